#!/usr/bin/env python3
"""Memory over a long day of state reports and notifications.

Usage: python3 bench/long_day.py [options] TOLVI_BINARY
       python3 bench/long_day.py --slow TOLVI_BINARY     (30 minutes)

Starts tolvi once (fresh home, Xvfb, private bus with the fake tray host and
the fake notification server) on a local page that sends state + notify
pairs: twenty assistants whose unread marks change with every report, so
each report changes the tray menu. First a warm-up (1,000 pairs), then the
measured pairs (10,000); by default ten pairs every 50 ms. The PSS of the
user-interface process and of the web process is read after the warm-up,
once the server has had every notification, and again 20 s later, and printed with
the growth per pair. Figures only: the exit status is non-zero only when the
harness fails.

Python standard library only.
"""

import argparse
import os
import sys
import time

from page_harness import process_pss, run_page_benchmark, start_tolvi
from tolvi_support import HarnessError

UI_TARGET_BYTES_PER_PAIR = 100

# Every tick sends `per` pairs; the unread marks and the badge follow the
# pair's number, so no two reports in a row are the same.
PAGE = b"""<!doctype html>
<html lang="en">
<head>
<meta charset="utf-8">
<title>long day</title>
<script>
(() => {
  const params = new URLSearchParams(location.search);
  const run = params.get('run');
  const warmup = Number(params.get('warmup'));
  const pairs = Number(params.get('pairs'));
  const per = Number(params.get('per'));
  const every = Number(params.get('every'));
  const desktop = window.tolviDesktop;
  const post = (kind, data) =>
    fetch(`/${kind}?run=${run}`, { method: 'POST', body: JSON.stringify(data) });
  if (!desktop) {
    post('done', { error: 'no window.tolviDesktop' });
    return;
  }
  let sent = 0;
  const pair = () => {
    const n = sent++;
    const bots = Array.from({ length: 20 }, (_, i) => ({
      id: `bot-${i}`, name: `Assistant ${i}`, color: `hsl(${i * 18}, 60%, 50%)`,
      unread: (n + i) % 4 === 0, running: i % 5 === 0 }));
    desktop.state({ bots, badge: n % 40, notifications: true, tray: true, show_badge: true });
    desktop.notify({ title: `Assistant ${n % 20}`, body: `Message number ${n}`,
                     bot: `bot-${n % 20}` });
  };
  const phase = (count) => new Promise((resolve) => {
    let left = count;
    if (left === 0) { resolve(); return; }
    const timer = setInterval(() => {
      for (let j = 0; j < per && left > 0; ++j, --left) pair();
      if (left === 0) { clearInterval(timer); resolve(); }
    }, every);
  });
  (async () => {
    await phase(warmup);
    await fetch(`/gate/warm?run=${run}`);
    const began = performance.now();
    await phase(pairs);
    post('done', { sent, seconds: (performance.now() - began) / 1000 });
  })();
})();
</script>
</head>
<body>
<h1>Long day</h1>
<p>State reports and notifications, paced by a timer.</p>
</body>
</html>
"""


def wait_for_notifications(desktop, count, timeout_s, alive):
    """Waits until the notification server has had `count` notifications (the
    shell sends them one at a time, and a slow server leaves some queued in
    the shell); returns the seconds waited, or None when they did not all come."""
    began = time.monotonic()
    while time.monotonic() - began < timeout_s and alive():
        if desktop.notifications_shown() >= count:
            return time.monotonic() - began
        time.sleep(0.5)
    return None


def sample(pid):
    figures = process_pss(pid)
    return {role: figures.get(role, (0, 0)) for role in ("ui", "web")}


def print_samples(samples, pairs):
    print(f"\n{'moment':<28} {'UI PSS':>10} {'UI anon':>10} {'web PSS':>10} {'web anon':>10}"
          "   (KiB)")
    for label, s in samples:
        print(f"{label:<28} {s['ui'][0]:10d} {s['ui'][1]:10d} {s['web'][0]:10d} {s['web'][1]:10d}")
    before = samples[0][1]
    print(f"\ngrowth from after the warm-up, per pair (one state + one notify; {pairs} pairs)")
    for label, s in samples[1:]:
        parts = []
        for role in ("ui", "web"):
            grown_kib = s[role][0] - before[role][0]
            anon_kib = s[role][1] - before[role][1]
            parts.append(f"{role} {grown_kib / 1024:+7.1f} MiB PSS = {grown_kib * 1024 / pairs:+7.0f}"
                         f" B/pair (anon {anon_kib * 1024 / pairs:+6.0f})")
        print(f"  {label:<26} " + ";  ".join(parts))
    last = samples[-1][1]
    per_pair = (last["ui"][0] - before["ui"][0]) * 1024 / pairs
    verdict = "within" if per_pair < UI_TARGET_BYTES_PER_PAIR else "over"
    print(f"  target: UI process under {UI_TARGET_BYTES_PER_PAIR} B per pair at the last sample"
          f" ({verdict}: {per_pair:+.0f} B, {per_pair / 2:+.0f} B per message)")


def parse_args():
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("tolvi", help="the tolvi executable (build/tolvi)")
    parser.add_argument("--warmup", type=int, default=1000, help="warm-up pairs (default 1000)")
    parser.add_argument("--pairs", type=int, default=10000, help="measured pairs (default 10000)")
    parser.add_argument("--per-tick", type=int, default=10, help="pairs per tick (default 10)")
    parser.add_argument("--every-ms", type=int, default=50, help="ms between ticks (default 50)")
    parser.add_argument("--settle", type=float, default=3.0,
                        help="seconds before each sample (default 3)")
    parser.add_argument("--after", type=float, default=20.0,
                        help="seconds between the last two samples (default 20)")
    parser.add_argument("--slow", action="store_true",
                        help="the release check: one pair a second (2 messages/s) for 30 minutes"
                             " after 60 warm-up pairs")
    args = parser.parse_args()
    if args.slow:
        args.warmup, args.pairs, args.per_tick, args.every_ms = 60, 1800, 1, 1000
    if not (os.path.isfile(args.tolvi) and os.access(args.tolvi, os.X_OK)):
        parser.error(f"not an executable file: {args.tolvi}")
    if args.pairs < 1 or args.per_tick < 1 or args.every_ms < 1 or args.warmup < 0:
        parser.error("--pairs, --per-tick and --every-ms must be positive")
    args.tolvi = os.path.abspath(args.tolvi)
    return args


def main():
    args = parse_args()

    def run(desktop, server, workdir):
        url = (f"{server.url}?run=1&warmup={args.warmup}&pairs={args.pairs}"
               f"&per={args.per_tick}&every={args.every_ms}")
        duration_s = args.pairs / args.per_tick * args.every_ms / 1000
        print(f"tolvi: {args.tolvi}\n{args.warmup} warm-up pairs, then {args.pairs} pairs,"
              f" {args.per_tick} every {args.every_ms} ms (about {duration_s:.0f} s);"
              f" display {desktop.display}")
        with open(os.path.join(workdir, "tolvi.log"), "wb") as log:
            proc, _began = start_tolvi(args.tolvi, desktop, workdir, url, log)
        alive = proc.alive
        warm_timeout = 60 + args.warmup / args.per_tick * args.every_ms / 1000 * 3
        if not server.wait_gate_requested("1", "warm", warm_timeout, alive):
            raise HarnessError("the page did not finish its warm-up"
                               + ("" if proc.alive() else f" (tolvi exited {proc.popen.poll()})"))
        drain_timeout = 60 + (args.warmup + args.pairs) / 20
        if wait_for_notifications(desktop, args.warmup, drain_timeout, alive) is None:
            raise HarnessError("the warm-up's notifications did not all reach the server")
        time.sleep(args.settle)
        samples = [("after the warm-up", sample(proc.pid))]
        server.open_gate("1", "warm")
        done = server.wait_post("1", "done", 120 + duration_s * 3, alive)
        if done is None:
            raise HarnessError("the page did not finish"
                               + ("" if proc.alive() else f" (tolvi exited {proc.popen.poll()})"))
        drained_s = wait_for_notifications(desktop, args.warmup + args.pairs, drain_timeout, alive)
        if drained_s is None:
            raise HarnessError("the notifications did not all reach the server")
        time.sleep(args.settle)
        samples.append(("once all were shown", sample(proc.pid)))
        time.sleep(args.after)
        samples.append((f"{args.after:g} s later", sample(proc.pid)))
        print(f"the page sent its pairs in {done[1].decode()}; the last notification reached"
              f" the server {drained_s:.1f} s after the last pair")
        print_samples(samples, args.pairs)
        proc.stop()
        return False

    return run_page_benchmark("tolvi-long-day-", PAGE, run, gate_timeout_s=600)


if __name__ == "__main__":
    sys.exit(main())
