#!/bin/sh
# Starts tolvi again and again with a tray host on a private bus and prints
# how long each start's tray item took to reach the host, and how many never
# did. usage: tray_starts.sh TOLVI [STARTS]
set -eu
tolvi=$1
starts=${2:-50}
root=$(cd "$(dirname "$0")/.." && pwd)
# shellcheck source=bench/desktop.sh
. "$root/bench/desktop.sh"

items() {
  gdbus call --session -d org.kde.StatusNotifierWatcher -o /control \
    -m de.tolvi.Test.TrayHost.Items 2>/dev/null || true
}

mkdir -m 700 "$work/home" "$work/run"
never=0
times=""
run=1
while [ "$run" -le "$starts" ]; do
  began=$(date +%s%N)
  DISPLAY=$display NO_AT_BRIDGE=1 HOME=$work/home XDG_RUNTIME_DIR=$work/run \
    TOLVI_SERVER_URL=about:blank TOLVI_UPDATE_URL=http://127.0.0.1:9 "$tolvi" 2>/dev/null &
  shell=$!
  took=""
  polls=0
  while [ "$polls" -lt 200 ]; do
    if items | grep -q '"Id"'; then
      took=$((($(date +%s%N) - began) / 1000000))
      break
    fi
    polls=$((polls + 1))
    sleep 0.05
  done
  if [ -n "$took" ]; then
    times="$times $took"
  else
    never=$((never + 1))
    if kill -0 "$shell" 2>/dev/null; then
      echo "start $run: no item, tolvi running"
    else
      status=0
      wait "$shell" || status=$?
      echo "start $run: no item, tolvi ended with status $status"
    fi
  fi
  kill "$shell" 2>/dev/null || true
  wait "$shell" 2>/dev/null || true
  polls=0
  while items | grep -q '"Id"' && [ "$polls" -lt 100 ]; do
    polls=$((polls + 1))
    sleep 0.05
  done
  run=$((run + 1))
done

echo "starts: $starts; tray item never reached the host (10 s): $never"
if [ -n "$times" ]; then
  # shellcheck disable=SC2086
  printf '%s\n' $times | sort -n | awk '
    { t[NR] = $1; if ($1 > 1500) late++ }
    END {
      printf "time from exec to registered item: median %d ms, min %d ms, max %d ms\n",
             t[int((NR + 1) / 2)], t[1], t[NR]
      printf "starts that took over 1.5 s (an indicator made anew): %d\n", late
    }'
fi
