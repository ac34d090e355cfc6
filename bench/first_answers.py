#!/usr/bin/env python3
"""How soon the page's first calls are answered, and how soon the tray item follows.

Usage: python3 bench/first_answers.py [--starts N] TOLVI_BINARY

Starts tolvi N times (a fresh home each time) on a local page whose first
script asks updateState() and permission() and reports state and notify at
once, and prints, per start and as median, min and max: the time in the
page from its first script to each answer and to both; the time of the same
calls once the shell's own start is over; and, so that an earlier answer is
not paid for by a later tray, the time from exec (and from the first
script) until the tray item registers with the fake StatusNotifier host.
Figures only: the exit status is non-zero only when the harness fails.

Python standard library only.
"""

import argparse
import json
import os
import statistics
import sys
import time

from page_harness import run_page_benchmark, start_tolvi

FIRST_MEDIAN_TARGET_MS = 5.0
FIRST_MAX_TARGET_MS = 20.0
LATER_TARGET_MS = 2.0
LATER_CALLS = 10

# The first script runs before anything else on the page. It waits for the
# harness (the "later" gate) before it times the later calls, so that those
# find the shell's start over and the tray item on the panel.
PAGE = b"""<!doctype html>
<html lang="en">
<head>
<meta charset="utf-8">
<title>first answers</title>
<script>
(() => {
  const t0 = performance.now();
  const run = new URLSearchParams(location.search).get('run');
  const post = (kind, data) =>
    fetch(`/${kind}?run=${run}`, { method: 'POST', body: JSON.stringify(data) });
  const desktop = window.tolviDesktop;
  if (!desktop) {
    post('result', { error: 'no window.tolviDesktop' });
    return;
  }
  const since = () => performance.now() - t0;
  const times = { first_script_epoch_ms: performance.timeOrigin + t0 };
  const bots = Array.from({ length: 20 }, (_, i) => ({
    id: `bot-${i}`, name: `Assistant ${i}`, color: '#3366cc',
    unread: i % 3 === 0, running: i % 5 === 0 }));
  const update = desktop.updateState().then(() => { times.update_state_ms = since(); });
  const permission = desktop.permission().then(() => { times.permission_ms = since(); });
  desktop.state({ bots, badge: 3, notifications: true, tray: true, show_badge: true });
  desktop.notify({ title: 'First', body: 'The first note of this start', bot: 'bot-0' });
  Promise.all([update, permission]).then(async () => {
    times.both_ms = since();
    await fetch(`/gate/later?run=${run}`);
    times.later_ms = [];
    for (let i = 0; i < __LATER_CALLS__; ++i) {
      const began = performance.now();
      await (i % 2 ? desktop.permission() : desktop.updateState());
      times.later_ms.push(performance.now() - began);
    }
    post('result', times);
  });
})();
</script>
</head>
<body>
<h1>First answers</h1>
<p>The first script asks the shell at once and reports the times to the server.</p>
</body>
</html>
""".replace(b"__LATER_CALLS__", str(LATER_CALLS).encode())


def one_start(args, desktop, server, workdir, run):
    """A dict of the start's figures (ms), or one with "error"."""
    log_path = os.path.join(workdir, f"output-{run}.log")
    with open(log_path, "wb") as log:
        proc, began = start_tolvi(args.tolvi, desktop, workdir, f"{server.url}?run={run}", log)
    try:
        alive = proc.alive
        if not server.wait_gate_requested(run, "later", args.timeout, alive):
            return {"error": "the page's first calls were not answered"
                             + ("" if proc.alive() else f" (exited {proc.popen.poll()})")}
        # The later calls wait for the shell's start: the tray item on the
        # panel, then a moment for the rest of the start (update check).
        deadline = time.monotonic() + args.tray_timeout
        tray = None
        while tray is None and time.monotonic() < deadline and proc.alive():
            tray = desktop.tray_registered_since(began)
            if tray is None:
                time.sleep(0.05)
        time.sleep(args.settle)
        server.open_gate(run, "later")
        posted = server.wait_post(run, "result", args.timeout, alive)
        if posted is None:
            return {"error": "no result from the page"}
        figures = json.loads(posted[1])
        if "error" in figures:
            return figures
        first_script = figures["first_script_epoch_ms"] / 1000
        figures["exec_to_script_ms"] = (first_script - began) * 1000
        if tray is not None:
            figures["exec_to_tray_ms"] = (tray - began) * 1000
            figures["script_to_tray_ms"] = (tray - first_script) * 1000
        return figures
    finally:
        proc.stop()


def fmt(value):
    return "      -" if value is None else f"{value:7.1f}"


def print_summary(results):
    ok = [r for r in results if "error" not in r]
    if not ok:
        print("\nno summary: no start answered")
        return
    print(f"\nSummary over {len(ok)} starts (ms): median, min, max")
    rows = [("first script to updateState() answer", "update_state_ms"),
            ("first script to permission() answer", "permission_ms"),
            ("first script to both answers", "both_ms"),
            ("exec to the first script", "exec_to_script_ms"),
            ("exec to the tray item's registration", "exec_to_tray_ms"),
            ("first script to the tray item", "script_to_tray_ms")]
    for label, key in rows:
        values = [r[key] for r in ok if key in r]
        if values:
            print(f"  {label:<40} {fmt(statistics.median(values))} {fmt(min(values))}"
                  f" {fmt(max(values))}")
        else:
            print(f"  {label:<40}  none (no tray item registered)")
    later = [t for r in ok for t in r["later_ms"]]
    print(f"  {'a later call (' + str(len(later)) + ' calls)':<40} {fmt(statistics.median(later))}"
          f" {fmt(min(later))} {fmt(max(later))}")
    both = [r["both_ms"] for r in ok]
    median_ok = statistics.median(both) <= FIRST_MEDIAN_TARGET_MS
    max_ok = max(both) <= FIRST_MAX_TARGET_MS
    later_ok = statistics.median(later) <= LATER_TARGET_MS
    print(f"  targets: first answers median <= {FIRST_MEDIAN_TARGET_MS:g} ms"
          f" ({'within' if median_ok else 'over'}), max <= {FIRST_MAX_TARGET_MS:g} ms"
          f" ({'within' if max_ok else 'over'}); later calls <= {LATER_TARGET_MS:g} ms"
          f" ({'within' if later_ok else 'over'}, by their median)")


def parse_args():
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("tolvi", help="the tolvi executable (build/tolvi)")
    parser.add_argument("--starts", type=int, default=8, help="starts (default 8)")
    parser.add_argument("--settle", type=float, default=1.0,
                        help="seconds after the tray item before the later calls (default 1)")
    parser.add_argument("--tray-timeout", type=float, default=10.0,
                        help="seconds to wait for the tray item (default 10)")
    parser.add_argument("--timeout", type=float, default=60.0,
                        help="seconds to wait for the page (default 60)")
    args = parser.parse_args()
    if not (os.path.isfile(args.tolvi) and os.access(args.tolvi, os.X_OK)):
        parser.error(f"not an executable file: {args.tolvi}")
    if args.starts < 1:
        parser.error("--starts must be at least 1")
    args.tolvi = os.path.abspath(args.tolvi)
    return args


def main():
    args = parse_args()

    def run(desktop, server, workdir):
        failed = False
        print(f"tolvi: {args.tolvi}\npage {server.url}, display {desktop.display},"
              f" {args.starts} starts, each with a fresh home")
        print(f"\n{'start':>5}  {'updateState':>11}  {'permission':>10}  {'both':>7}"
              f"  {'later med':>9}  {'later max':>9}  {'exec>script':>11}  {'exec>tray':>9}"
              f"  {'script>tray':>11}   (ms)")
        results = []
        for run in range(1, args.starts + 1):
            result = one_start(args, desktop, server, workdir, str(run))
            results.append(result)
            if "error" in result:
                failed = True
                print(f"{run:>5}  FAILED: {result['error']}", flush=True)
                continue
            print(f"{run:>5}  {fmt(result['update_state_ms']):>11}  {fmt(result['permission_ms']):>10}"
                  f"  {fmt(result['both_ms'])}  {fmt(statistics.median(result['later_ms'])):>9}"
                  f"  {fmt(max(result['later_ms'])):>9}  {fmt(result['exec_to_script_ms']):>11}"
                  f"  {fmt(result.get('exec_to_tray_ms')):>9}"
                  f"  {fmt(result.get('script_to_tray_ms')):>11}", flush=True)
        print_summary(results)
        return failed

    return run_page_benchmark("tolvi-first-answers-", PAGE, run)


if __name__ == "__main__":
    sys.exit(main())
