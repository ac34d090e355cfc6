#!/bin/sh
# Runs the drop benchmark: tolvi on a page that takes drops, a file manager's
# drag source offering one file of SIZE_MIB random bytes, and
# tolvi_bench_drop_stall dragging it over while it times the main thread's
# answers; first with an empty file (what a drag costs by itself), then the
# large one. usage: drop_stall.sh BENCH_BINARY TOLVI [SIZE_MIB]
set -eu
bench=$1
tolvi=$2
size_mib=${3:-60}
root=$(cd "$(dirname "$0")/.." && pwd)
# shellcheck source=bench/desktop.sh
. "$root/bench/desktop.sh"

mkdir -p "$work/site/app" "$work/home" "$work/runtime"
chmod 700 "$work/runtime"
cat >"$work/site/app/index.html" <<'PAGE'
<!doctype html><meta charset="utf-8"><title>drop</title>
<body style="margin:0;height:100vh">
<script>
  for (const name of ["dragenter", "dragover"]) addEventListener(name, (e) => e.preventDefault());
  addEventListener("drop", (e) => e.preventDefault());
</script>
PAGE
: >"$work/home/empty.bin"
head -c "$((size_mib * 1024 * 1024))" /dev/urandom >"$work/home/large.bin"

(cd "$work/site" && exec /usr/bin/python3 -m http.server 0 --bind 127.0.0.1) \
  >"$work/http.log" 2>&1 &
server=$!
port=""
while [ -z "$port" ]; do
  sleep 0.2
  port=$(sed -n 's/.* port \([0-9]*\).*/\1/p' "$work/http.log")
done

run() {
  name=$1
  DISPLAY="$display" /usr/bin/python3 "$root/tests/support/drag_source.py" \
    "$work/home/$name" 1100 880 >/dev/null 2>&1 &
  source=$!
  env HOME="$work/home" XDG_RUNTIME_DIR="$work/runtime" XDG_CONFIG_HOME="$work/config" \
    XDG_DATA_HOME="$work/data" XDG_CACHE_HOME="$work/cache" NO_AT_BRIDGE=1 \
    DISPLAY="$display" TOLVI_UPDATE_URL=http://127.0.0.1:9 \
    TOLVI_SERVER_URL="http://127.0.0.1:$port/app/" "$tolvi" 2>"$work/tolvi.err" &
  shell=$!
  sleep 6
  echo "== $name"
  DISPLAY="$display" "$bench" "$shell" "drag source" 8 || true
  kill "$shell" "$source" 2>/dev/null || true
  wait "$shell" "$source" 2>/dev/null || true
  rm -rf "$work/config" "$work/data" "$work/cache"
}
run empty.bin
run large.bin
kill "$server" 2>/dev/null || true
wait "$server" 2>/dev/null || true
