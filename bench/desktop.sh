# shellcheck shell=sh
# shellcheck disable=SC2034,SC2154 # $root comes from, $display goes to the sourcing script
# Sourced by the bench scripts: starts an Xvfb, a private session bus and the
# tests' fake tray host through tests/support/tolvi_support.py in a new
# temporary directory, and stops them and removes the directory when the
# script exits. Leaves $work (the directory), $display (the value for DISPLAY)
# and an exported DBUS_SESSION_BUS_ADDRESS. Needs $root, the source tree.

work=$(mktemp -d)
desktop=""
cleanup() {
  if [ -n "$desktop" ]; then
    kill "$desktop" 2>/dev/null || true
    wait "$desktop" 2>/dev/null || true
  fi
  rm -rf "$work"
}
trap cleanup EXIT INT TERM

mkfifo "$work/desktop"
/usr/bin/python3 "$root/tests/support/tolvi_support.py" desktop --tray-host \
  >"$work/desktop" 2>"$work/desktop.err" &
desktop=$!
if ! read -r display DBUS_SESSION_BUS_ADDRESS <"$work/desktop"; then
  cat "$work/desktop.err" >&2
  exit 1
fi
export DBUS_SESSION_BUS_ADDRESS
