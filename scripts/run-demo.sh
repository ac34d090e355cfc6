#!/bin/sh
# Sets up a Debian 12 machine, builds tolvi and runs it against the bundled
# demo application on 127.0.0.1.
set -eu
cd "$(dirname "$0")/.."
sh scripts/setup-debian.sh
cmake -S . -B build -G Ninja
cmake --build build -j "$(nproc 2>/dev/null || echo 2)" --target tolvi
exec sh demo/run.sh
