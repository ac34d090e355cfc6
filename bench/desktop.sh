# shellcheck shell=sh
# shellcheck disable=SC2034,SC2154 # $root comes from, $display goes to the sourcing script
# Sourced by the bench scripts: starts an Xvfb, a private session bus and the
# tests' fake tray host in a new temporary directory, and stops them and
# removes the directory when the script exits. Leaves $work (the directory),
# $display (the X display number) and an exported DBUS_SESSION_BUS_ADDRESS.
# Needs $root, the source tree.

work=$(mktemp -d)
pids=""
cleanup() {
  for pid in $pids; do kill "$pid" 2>/dev/null || true; done
  rm -rf "$work"
}
trap cleanup EXIT INT TERM

mkfifo "$work/display"
Xvfb -displayfd 3 -nolisten tcp 3>"$work/display" 2>/dev/null &
pids="$pids $!"
read -r display <"$work/display"
cat >"$work/bus.conf" <<CONF
<busconfig><type>session</type><listen>unix:dir=$work</listen>
<policy context="default"><allow send_destination="*" eavesdrop="true"/><allow eavesdrop="true"/><allow own="*"/></policy></busconfig>
CONF
dbus-daemon --nofork --print-address --config-file="$work/bus.conf" >"$work/address" 2>/dev/null &
pids="$pids $!"
tries=0
until [ -s "$work/address" ]; do
  tries=$((tries + 1))
  if [ "$tries" -gt 200 ]; then echo "no bus" >&2; exit 1; fi
  sleep 0.05
done
DBUS_SESSION_BUS_ADDRESS=$(head -n 1 "$work/address")
export DBUS_SESSION_BUS_ADDRESS
/usr/bin/python3 "$root/tests/fixtures/fake_tray_host.py" >"$work/host" 2>"$work/host.err" &
pids="$pids $!"
tries=0
until grep -q ready "$work/host"; do
  tries=$((tries + 1))
  if [ "$tries" -gt 200 ]; then cat "$work/host.err" >&2; exit 1; fi
  sleep 0.05
done
