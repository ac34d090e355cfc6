#!/bin/sh
# Fails when the executable $1 loads libcurl, libssl or libcrypto, directly or
# through another library: HTTPS goes through GIO's TLS alone. Prints what
# ldd says of the offending libraries.
set -u

if [ "$#" -ne 1 ]; then
  echo "usage: $0 EXECUTABLE" >&2
  exit 2
fi
if ! listing=$(ldd "$1"); then
  echo "ldd failed on $1" >&2
  exit 2
fi
# A library's name starts its line: "libcurl.so.4 => /path (0x...)"; the
# match needs the name's end, so that libcrypt (libxcrypt) is not taken.
offending=$(printf '%s\n' "$listing" | grep -E '^[[:space:]]*(libcurl|libssl|libcrypto)([-.][^[:space:]]*)?[[:space:]]')
if [ -n "$offending" ]; then
  echo "$1 loads libraries it must not:" >&2
  printf '%s\n' "$offending" >&2
  exit 1
fi
echo "$1 loads neither libcurl nor libssl nor libcrypto"
