#!/bin/sh
# Runs tolvi against the bundled demo application.
#
# Starts demo/server.py on a free loopback port, points TOLVI_SERVER_URL at
# it and runs tolvi ($TOLVI_BIN, by default build/tolvi in the repository).
# The script exits with tolvi's status and never leaves the server behind:
# it is stopped when tolvi exits, and Ctrl+C, SIGTERM or SIGHUP stop both.
set -eu

demo_dir=$(CDPATH='' cd -- "$(dirname -- "$0")" && pwd)
repo_dir=$(dirname -- "$demo_dir")
tolvi=${TOLVI_BIN:-$repo_dir/build/tolvi}

# The server needs nothing beyond the standard library; prefer the system
# interpreter, which every Debian machine has.
if [ -x /usr/bin/python3 ]; then
  python=/usr/bin/python3
else
  python=python3
fi

if [ ! -x "$tolvi" ]; then
  echo "run.sh: no tolvi executable at $tolvi; build it first or set TOLVI_BIN" >&2
  exit 127
fi

work_dir=$(mktemp -d "${TMPDIR:-/tmp}/tolvi-demo.XXXXXX")
server_pid=
tolvi_pid=

# shellcheck disable=SC2317 # only reached through the traps
stop() {
  if [ -n "$1" ]; then
    kill -TERM "$1" 2>/dev/null || true
    wait "$1" 2>/dev/null || true
  fi
}

# shellcheck disable=SC2317
cleanup() {
  stop "$tolvi_pid"
  stop "$server_pid"
  tolvi_pid=
  server_pid=
  rm -rf -- "$work_dir"
}
trap cleanup EXIT
# Exiting from a signal trap runs the EXIT trap, so both processes are
# stopped however the script ends.
trap 'exit 130' INT
trap 'exit 143' TERM
trap 'exit 129' HUP

# The server prints its URL as its first line; a FIFO hands it over without
# polling a file.
mkfifo "$work_dir/url"
"$python" "$demo_dir/server.py" 0 >"$work_dir/url" &
server_pid=$!

url=
read -r url <"$work_dir/url" || true
case $url in
  http://127.0.0.1:*/) ;;
  *)
    echo "run.sh: the demo server did not start" >&2
    exit 1
    ;;
esac

# tolvi runs in the background so that a signal interrupts the wait below at
# once; a shell runs traps only after a foreground command has ended. A
# background command ignores Ctrl+C, so the INT trap stops tolvi itself.
TOLVI_SERVER_URL=$url TOLVI_UPDATE_URL=${url}releases "$tolvi" &
tolvi_pid=$!
status=0
wait "$tolvi_pid" || status=$?
tolvi_pid=
exit "$status"
