#!/bin/sh
# Sets up a Debian 12 machine, builds tolvi and runs every test: the unit and
# end-to-end suites, the page-script tests, the unit suite again under
# AddressSanitizer and UndefinedBehaviorSanitizer, the fuzz targets for a
# bounded time, and the format and shell-script checks.
set -eu
cd "$(dirname "$0")/.."
root=$(pwd)
jobs=$(nproc 2>/dev/null || echo 2)
fuzz_seconds=${TOLVI_FUZZ_SECONDS:-60}
fuzz_targets="decode_ipc read_manifest download_file_name read_picture_header"

sh scripts/setup-debian.sh

echo "== build"
cmake -S . -B build -G Ninja -DTOLVI_WERROR=ON
cmake --build build -j "$jobs"

echo "== tests"
(cd build && ctest --output-on-failure -j 1)

echo "== unit tests under AddressSanitizer and UndefinedBehaviorSanitizer"
cmake -S . -B build-asan -G Ninja -DTOLVI_WERROR=ON -DTOLVI_SANITIZE=ON -DCMAKE_BUILD_TYPE=Debug
cmake --build build-asan -j "$jobs" --target tolvi_unit_tests tolvi_update_unit_tests
ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 ./build-asan/tests/tolvi_unit_tests
ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 ./build-asan/tests/update/tolvi_update_unit_tests

echo "== threads under ThreadSanitizer"
cmake -S . -B build-tsan -G Ninja -DTOLVI_WERROR=ON -DTOLVI_TSAN=ON -DCMAKE_BUILD_TYPE=Debug
cmake --build build-tsan -j "$jobs" --target tolvi_unit_tests tolvi_dbus_tests
export G_SLICE=always-malloc
export TSAN_OPTIONS="halt_on_error=1 second_deadlock_stack=1 suppressions=$root/tests/tsan.supp"
./build-tsan/tests/tolvi_unit_tests
./build-tsan/tests/tolvi_dbus_tests
unset G_SLICE TSAN_OPTIONS

echo "== fuzzing (${fuzz_seconds} s per target)"
CC=clang CXX=clang++ cmake -S . -B build-fuzz -G Ninja -DTOLVI_FUZZ=ON -DTOLVI_BUILD_TESTS=OFF
for target in $fuzz_targets; do
  cmake --build build-fuzz -j "$jobs" --target "${target}_fuzz"
done
for target in $fuzz_targets; do
  corpus=$(mktemp -d)
  cp "$root/tests/fuzz/corpus/$target/"* "$corpus/"
  (cd "$corpus" && "$root/build-fuzz/tests/fuzz/${target}_fuzz" -max_total_time="$fuzz_seconds" \
    -print_final_stats=1 "$corpus" 2>&1 | tail -n 12)
  rm -rf "$corpus"
done

echo "== folder includes, format and shell scripts"
python3 scripts/folder-includes.py
git ls-files '*.h' '*.cc' | xargs clang-format --dry-run --Werror \
  || { echo "clang-format: sources are not formatted (run scripts/format.sh)"; exit 1; }
shellcheck -x scripts/*.sh packaging/*.sh demo/*.sh tests/packaging/*.sh tests/release/*.sh .ci/run

echo "== all tests passed"
