/*
 * Checks an archive's digest text and words the failure when it does not match.
 */
#include "update/archive_digest.h"

#include <algorithm>

#include "update/install_texts.h"

namespace tolvi {

bool is_sha256_hex(std::string_view digest) {
  return digest.size() == 64 && std::all_of(digest.begin(), digest.end(), [](char c) {
           return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f');
         });
}

bool is_digest_match(std::string_view computed, std::string_view expected) {
  // Only `computed` needs the shape check: equality then proves it for `expected`, so an
  // upper-case `expected` never matches.
  return is_sha256_hex(computed) && computed == expected;
}

std::string digest_mismatch(std::string_view computed, std::string_view expected) {
  if (!is_sha256_hex(computed)) return std::string(DIGEST_NOT_COMPUTED);
  return checksum_mismatch(computed, expected);
}

}  // namespace tolvi
