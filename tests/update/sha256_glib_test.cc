// The digest computed one piece behind on a thread of its own, fed the way
// the installer feeds it: the halves of one buffer in turn, each refilled as
// soon as the piece after it has been handed over.
#include "update/sha256_glib.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "update/sha256_glib.h"
#include "update_helpers.h"

namespace update_test {
namespace {

std::string digest_of(const std::string& content) {
  tolvi::Sha256 digest;
  digest.update(content);
  return digest.finish_hex();
}

TEST(Sha256Thread, HalvesOfOneBufferRefilledBehindItGiveTheDigestOfTheWhole) {
  struct Case {
    const char* name;
    std::size_t size;
    std::size_t piece;
  };
  const Case cases[] = {
      {"nothing", 0, 32768},
      {"one byte", 1, 32768},
      {"one piece", 32768, 32768},
      {"many whole pieces", 40 * 32768, 32768},
      {"a short last piece", 40 * 32768 + 5, 32768},
      {"pieces of one byte", 3000, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string content = random_bytes(c.size, 7);
    std::vector<char> buffer(2 * c.piece);
    tolvi::Sha256Thread digest;
    std::size_t half = 0;
    for (std::size_t at = 0; at < content.size(); at += c.piece) {
      const std::size_t size = std::min(c.piece, content.size() - at);
      // The half handed over two pieces ago, which the thread must be done
      // with by now.
      char* const piece = buffer.data() + half * c.piece;
      content.copy(piece, size, at);
      digest.add(std::string_view(piece, size));
      half = 1 - half;
    }
    const std::string hex = digest.finish_hex();
    EXPECT_EQ(digest_of(content), hex);
    EXPECT_EQ(64u, hex.size());
  }
}

}  // namespace
}  // namespace update_test
