// Runs ensure_private_dir on one path and prints "ok" or its error text on
// standard output, for tests that run it with a library preloaded.
//   tolvi_private_dir_probe own|shared PATH
#include <cstdio>
#include <string>

#include "base/private_dir_posix.h"

int main(int argc, char** argv) {
  using namespace tolvi;
  const std::string place = argc == 3 ? argv[1] : "";
  if (place != "own" && place != "shared") {
    std::fprintf(stderr, "usage: tolvi_private_dir_probe own|shared PATH\n");
    return 2;
  }
  const Expected<void> made =
      ensure_private_dir(argv[2], place == "own" ? DataDirPlace::Own : DataDirPlace::Shared);
  std::printf("%s\n", made ? "ok" : made.error().c_str());
  return 0;
}
