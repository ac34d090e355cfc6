#!/bin/sh
# Formats the C++ sources in place.
set -eu
cd "$(dirname "$0")/.."
git ls-files --cached --others --exclude-standard '*.h' '*.cc' | xargs clang-format -i
