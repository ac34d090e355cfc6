#!/bin/sh
# Builds the current tree and installs tolvi for the current user, exactly as
# a release archive does: the executable at ~/.local/bin/tolvi (the place
# from which it updates itself) and the desktop entry, icons and metainfo
# under ~/.local/share (or $XDG_DATA_HOME). Arguments are extra CMake
# settings, such as -DTOLVI_DEFAULT_SERVER_URL=https://example.test/.
#   sh scripts/install-user.sh [-DSETTING=VALUE...]
set -eu
cd "$(dirname "$0")/.."
jobs=$(nproc 2>/dev/null || echo 2)

sh scripts/setup-debian.sh
cmake -S . -B build-user -G Ninja -DCMAKE_BUILD_TYPE=Release -DTOLVI_BUILD_TESTS=OFF "$@"
cmake --build build-user -j "$jobs" --target tolvi_stage
exec sh build-user/stage/Tolvi/install.sh
