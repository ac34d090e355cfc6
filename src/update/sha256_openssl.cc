/*
 * Feeds pieces to an OpenSSL digest context; is_ok_ carries a failure through later calls, so it
 * shows only as empty text at the end.
 */
#include "update/sha256_openssl.h"

#include <openssl/evp.h>

#include "base/text.h"

namespace tolvi {

void Sha256::Free::operator()(evp_md_ctx_st* context) const { EVP_MD_CTX_free(context); }

Sha256::Sha256() : context_(EVP_MD_CTX_new()) {
  is_ok_ = context_ && EVP_DigestInit_ex(context_.get(), EVP_sha256(), nullptr) == 1;
}

Sha256::~Sha256() = default;

void Sha256::update(std::string_view bytes) {
  if (is_ok_) is_ok_ = EVP_DigestUpdate(context_.get(), bytes.data(), bytes.size()) == 1;
}

std::string Sha256::finish_hex() {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int size = 0;
  if (!is_ok_ || EVP_DigestFinal_ex(context_.get(), digest, &size) != 1) return {};
  // The context is now finalised: a later update does nothing and a second finish returns empty
  // text.
  is_ok_ = false;
  return hex_lower(std::span<const unsigned char>(digest, size));
}

}  // namespace tolvi
