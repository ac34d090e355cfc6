/*
 * Prints the message and its source position to stderr, then ends the process without exit
 * handlers or destructors.
 */
#include "main/fatal.h"

#include <unistd.h>

#include <cstdio>

namespace tolvi {

void fatal(const char* message, std::source_location where) {
  std::fprintf(stderr, "tolvi: fatal error at %s:%u: %s\n", where.file_name(),
               static_cast<unsigned>(where.line()), message);
  std::fflush(stderr);
  _exit(101);
}

}  // namespace tolvi
