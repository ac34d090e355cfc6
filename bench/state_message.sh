#!/bin/sh
# Runs the state-message benchmark with its own Xvfb, private bus and tray
# host, and stops them afterwards. usage: state_message.sh BENCH_BINARY
set -eu
bench=$1
root=$(cd "$(dirname "$0")/.." && pwd)
# shellcheck source=bench/desktop.sh
. "$root/bench/desktop.sh"
DISPLAY=$display NO_AT_BRIDGE=1 XDG_RUNTIME_DIR=$work "$bench"
