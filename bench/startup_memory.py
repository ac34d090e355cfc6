#!/usr/bin/env python3
"""Start-up time, memory and idle wake-ups of tolvi against a minimal WebKitGTK window.

Usage: python3 bench/startup_memory.py [options] FLOOR_BINARY TOLVI_BINARY

Starts its own Xvfb, a private D-Bus session bus and a loopback HTTP server,
then runs the floor program and tolvi in interleaved runs on the same page and
prints, for each run, the time from exec to the server's receipt of the page's
load report and the proportional set size (PSS) of the whole process tree after
load, the time until the page's first request, and the user-interface process's
resident memory per mapped library against the floor's; then a summary and the
idle wake-ups of each main thread. With --first-run each start finds an
empty home, as a new user's first start does, with the conditions the
first-request figures were taken under (see bench/README.md). Figures only:
the exit status is 0 whatever the figures, and non-zero only when the harness
itself fails (a program that does not load the page, a missing tool).

Python standard library only.
"""

import argparse
import collections
import os
import re
import shutil
import signal
import statistics
import sys
import tempfile
import threading
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tests",
                                "support"))
from tolvi_support import (HarnessError, LoopbackHttpServer, Process, all_stats,  # noqa: E402
                           become_subreaper, home_environment, process_tree, start_fake_service,
                           start_private_bus, start_xvfb, stop_all)

START_UP_TARGET_RATIO = 1.01
FIRST_REQUEST_TARGET_MS = 5.0
PSS_TARGET_MB = 4.0
# The shell's 15-second tick: two wake-ups in 30 s more than the floor.
WAKEUPS_TARGET_PER_S = 2 / 30

PAGE = b"""<!doctype html>
<html lang="en">
<head>
<meta charset="utf-8">
<title>bench page</title>
<style>body { font: 16px sans-serif; margin: 2em; background: #fafafa; }</style>
</head>
<body>
<h1>Start-up benchmark</h1>
<p>A small local page. Its load handler reports to the server that served it.</p>
<script>
addEventListener('load', () => {
  const url = '/loaded' + location.search;
  if (!navigator.sendBeacon(url, 'loaded'))
    fetch(url, { method: 'POST', body: 'loaded', keepalive: true });
});
</script>
</body>
</html>
"""

# Variables of the caller's session that would lead the programs to its
# display, bus, accessibility bus or a running tolvi.
DROPPED_ENV = (
    "DISPLAY", "WAYLAND_DISPLAY", "XAUTHORITY", "DBUS_SESSION_BUS_ADDRESS",
    "AT_SPI_BUS_ADDRESS", "XDG_RUNTIME_DIR", "XDG_DATA_HOME", "XDG_CACHE_HOME",
    "XDG_CONFIG_HOME", "XDG_STATE_HOME", "HOME", "TOLVI_SERVER_URL", "TOLVI_UPDATE_URL",
    "GDK_BACKEND", "GTK_MODULES",
)


class Interrupted(Exception):
    """Raised from SIGTERM and SIGHUP so that cleanup runs as it does for Ctrl+C."""


def on_signal(signum, _frame):
    raise Interrupted(signal.Signals(signum).name)


def run_benchmark_frame(prefix, body):
    """The frame every benchmark runs in: a fresh work folder named `prefix`,
    then body(workdir, at_end, has_subreaper), which returns True when a part
    of it failed and may append to `at_end` what is to be closed once every
    started process has stopped. Ctrl+C, SIGTERM and SIGHUP stop it; a
    HarnessError is one line; every started process is stopped and the
    folder removed however it ends. Returns the exit status: 1 when anything
    failed."""
    # Explicitly, as a shell without job control starts background commands with SIGINT ignored.
    signal.signal(signal.SIGINT, signal.default_int_handler)
    for signum in (signal.SIGTERM, signal.SIGHUP):
        signal.signal(signum, on_signal)
    has_subreaper = become_subreaper()
    workdir = tempfile.mkdtemp(prefix=prefix)
    at_end = []
    failed = False
    try:
        failed = body(workdir, at_end, has_subreaper)
    except (KeyboardInterrupt, Interrupted) as e:
        print(f"\ninterrupted ({str(e) or 'SIGINT'}): stopping every started process", file=sys.stderr)
        failed = True
    except HarnessError as e:
        print(f"error: {e}", file=sys.stderr)
        failed = True
    finally:
        # A second Ctrl+C must not cut the cleanup short.
        for signum in (signal.SIGINT, signal.SIGTERM, signal.SIGHUP):
            signal.signal(signum, signal.SIG_IGN)
        stop_all()
        for close in at_end:
            close()
        shutil.rmtree(workdir, ignore_errors=True)
    return 1 if failed else 0


# ---------------------------------------------------------------------------
# Processes

def process_name(pid, fallback):
    try:
        with open(f"/proc/{pid}/cmdline", "rb") as f:
            argv0 = f.read().split(b"\0")[0].decode(errors="replace")
    except OSError:
        argv0 = ""
    return os.path.basename(argv0) or fallback


def memory_kib(pid):
    """(PSS, anonymous part of the PSS) of a process in KiB, from smaps_rollup.

    Anonymous pages (heaps, JIT code, stacks) are shared only with a forked
    parent or child, so their PSS does not change when some other program maps
    the same libraries; the file-backed part does."""
    fields = {}
    try:
        with open(f"/proc/{pid}/smaps_rollup") as f:
            for line in f:
                name, _, rest = line.partition(":")
                if name in ("Pss", "Pss_Anon"):
                    fields[name] = int(rest.split()[0])
    except OSError:
        pass
    return fields.get("Pss", 0), fields.get("Pss_Anon", 0)


def thread_counters(pid, tid):
    """(voluntary context switches, CPU ns) of one thread."""
    with open(f"/proc/{pid}/task/{tid}/status") as f:
        voluntary = int(re.search(r"^voluntary_ctxt_switches:\s+(\d+)", f.read(), re.M)[1])
    with open(f"/proc/{pid}/task/{tid}/schedstat") as f:
        cpu_ns = int(f.read().split()[0])
    return voluntary, cpu_ns


def threads_counters(pid):
    """tid -> (voluntary context switches, CPU ns) for every thread of a process."""
    counters = {}
    for tid in os.listdir(f"/proc/{pid}/task"):
        try:
            counters[tid] = thread_counters(pid, tid)
        except (OSError, TypeError):
            pass  # the thread ended meanwhile
    return counters


# ---------------------------------------------------------------------------
# The page server

class PageServer:
    """Serves the page on 127.0.0.1 and records when each run's load report arrives."""

    def __init__(self):
        self._reports = {}
        self._requests = {}
        self._cond = threading.Condition()

        def respond(method, target, _body):
            received = time.monotonic()
            if method == "POST":
                if target.startswith("/loaded"):
                    self._record(target.partition("run=")[2], received)
                return 204, "text/plain", b""
            if target == "/" or target.startswith("/?"):
                with self._cond:
                    self._requests.setdefault(target.partition("run=")[2], received)
                return 200, "text/html; charset=utf-8", PAGE
            return 404, "text/plain", b""

        self.http = LoopbackHttpServer(respond)
        self.url = self.http.url + "/"

    def _record(self, token, received):
        with self._cond:
            self._reports.setdefault(token, received)
            self._cond.notify_all()

    def wait_for(self, token, timeout_s):
        with self._cond:
            self._cond.wait_for(lambda: token in self._reports, timeout_s)
            return self._reports.get(token)

    def first_request(self, token):
        """When the page itself was first asked for in run `token`, or None."""
        with self._cond:
            return self._requests.get(token)

    def close(self):
        self.http.close()


# ---------------------------------------------------------------------------
# One run

Run = collections.namedtuple(
    "Run", "program startup_s pss_kib anon_kib roles cpu_s disk_kib stderr_lines idle error"
    " foreign_web first_request_s libraries")


def library_rss_kib(pid):
    """Resident KiB of a process per mapped file (by base name), from /proc/PID/smaps.

    Anonymous mappings count under "[anon]"; heaps, stacks and the like under their
    bracketed names.
    """
    libraries = collections.Counter()
    current = None
    try:
        with open(f"/proc/{pid}/smaps") as f:
            for line in f:
                fields = line.split()
                if not fields:
                    continue
                if re.match(r"^[0-9a-f]+-[0-9a-f]+$", fields[0]):
                    path = fields[5] if len(fields) > 5 else "[anon]"
                    current = os.path.basename(path) if path.startswith("/") else path
                elif fields[0] == "Rss:" and current is not None:
                    libraries[current] += int(fields[1])
    except OSError:
        return {}
    return dict(libraries)


def disk_usage_kib(root):
    total = 0
    for folder, _dirs, files in os.walk(root):
        for name in files:
            try:
                total += os.lstat(os.path.join(folder, name)).st_blocks * 512
            except OSError:
                pass
    return total // 1024


def make_sandbox(parent, is_first_run=False):
    """A fresh home for one run: nothing cached from an earlier run.

    A first run's home is empty and only HOME, TMPDIR and XDG_RUNTIME_DIR
    are set (the session makes the last two): the program makes its data,
    cache and configuration folders itself, as at a new user's first start."""
    root = tempfile.mkdtemp(prefix="run-", dir=parent)
    if not is_first_run:
        return root, home_environment(root)
    dirs = {"HOME": os.path.join(root, "home"), "TMPDIR": os.path.join(root, "tmp"),
            "XDG_RUNTIME_DIR": os.path.join(root, "runtime")}
    for path in dirs.values():
        os.makedirs(path, mode=0o700)
    return root, dirs


class Bench:
    """Runs one program at a time on the shared display, bus and page server, each in a fresh home."""

    def __init__(self, args, display, bus_address, server, workdir):
        self.args = args
        self.server = server
        self.workdir = workdir
        self.counter = 0
        self.base_env = {k: v for k, v in os.environ.items() if k not in DROPPED_ENV}
        self.base_env.update(DISPLAY=display, DBUS_SESSION_BUS_ADDRESS=bus_address,
                             NO_AT_BRIDGE="1", TOLVI_UPDATE_URL="http://127.0.0.1:9")
        if args.first_run:
            self.base_env["WEBKIT_DISABLE_COMPOSITING_MODE"] = "1"

    def run(self, program, binary, idle_s=0.0):
        self.counter += 1
        token = str(self.counter)
        url = f"{self.server.url}?run={token}"
        root, dirs = make_sandbox(self.workdir, self.args.first_run)
        env = dict(self.base_env, TOLVI_SERVER_URL=url, **dirs)
        # The floor takes the address as its argument; tolvi reads it from the environment.
        # Given the floor in tolvi's place (an A/A run that shows the noise), pass it too.
        takes_url = program == "floor" or os.path.samefile(binary, self.args.floor)
        argv = [binary, url] if takes_url else [binary]
        log_path = os.path.join(root, "output.log")
        proc = None
        try:
            with open(log_path, "wb") as log:
                started = time.monotonic()
                proc = Process(argv, env=env, stdout=log, stderr=log, cwd=dirs["HOME"])
            loaded = None
            deadline = started + self.args.timeout
            while loaded is None and proc.alive() and time.monotonic() < deadline:
                loaded = self.server.wait_for(token, 0.05)
            if loaded is None:
                status = proc.popen.poll()
                reason = (f"exited with status {status}" if status is not None
                          else f"no load report within {self.args.timeout:.0f} s")
                return self._failed(program, reason, log_path)
            time.sleep(self.args.settle)
            if not proc.alive():
                return self._failed(program, f"exited with status {proc.popen.poll()} after load",
                                    log_path)
            tree = process_tree(proc.pid)
            roles = collections.defaultdict(lambda: [0, 0, 0])  # name -> [count, PSS, anon KiB]
            total_pss = total_anon = 0
            for pid, st in tree.items():
                pss, anon = memory_kib(pid)
                total_pss += pss
                total_anon += anon
                role = roles[process_name(pid, st.comm)]
                role[0] += 1
                role[1] += pss
                role[2] += anon
            cpu_s = sum(st.cpu_ticks for st in tree.values()) / os.sysconf("SC_CLK_TCK")
            libraries = library_rss_kib(proc.pid)
            requested = self.server.first_request(token)
            first_request_s = None if requested is None else requested - started
            # Web processes of other programs share library pages with this tree.
            foreign_web = sum(1 for st in all_stats().values()
                              if st.comm.startswith("WebKitWebProc") and st.pid not in tree)
            idle = self._idle(proc.pid, idle_s) if idle_s > 0 else None
            proc.stop()
            proc = None
            return Run(program, loaded - started, total_pss, total_anon, dict(roles), cpu_s,
                       disk_usage_kib(dirs["HOME"]), self._stderr_lines(log_path), idle, None,
                       foreign_web, first_request_s, libraries)
        finally:
            if proc is not None:
                proc.stop()
            shutil.rmtree(root, ignore_errors=True)

    def _idle(self, pid, idle_s):
        t0 = time.monotonic()
        main0 = thread_counters(pid, pid)
        all0 = threads_counters(pid)
        time.sleep(idle_s)
        t1 = time.monotonic()
        main1 = thread_counters(pid, pid)
        all1 = threads_counters(pid)
        span = t1 - t0
        # Threads alive at the end only; one that started in the window counts in full.
        all_switches = sum(n - all0.get(tid, (0, 0))[0] for tid, (n, _) in all1.items())
        return {
            "span_s": span,
            "main_wakeups": main1[0] - main0[0],
            "main_wakeups_per_s": (main1[0] - main0[0]) / span,
            "main_cpu_ms_per_s": (main1[1] - main0[1]) / 1e6 / span,
            "all_wakeups_per_s": all_switches / span,
            "threads": len(all1),
        }

    def _stderr_lines(self, log_path):
        try:
            with open(log_path, errors="replace") as f:
                lines = f.read().splitlines()
        except OSError:
            return []
        return lines

    def _failed(self, program, reason, log_path):
        lines = self._stderr_lines(log_path)
        return Run(program, None, None, None, {}, None, None, lines, None, reason, 0, None, {})


# ---------------------------------------------------------------------------
# Output

def fmt_ms(seconds):
    return f"{seconds * 1000:7.0f} ms"


def fmt_mib(kib):
    return f"{kib / 1024:7.1f} MiB"


def load_average():
    with open("/proc/loadavg") as f:
        return " ".join(f.read().split()[:3])


def print_row(label, run):
    if run.error:
        print(f"{label:>8}  {run.program:<6}  FAILED: {run.error}", flush=True)
        for line in run.stderr_lines[-10:]:
            print(f"{'':>8}    | {line}")
        return
    procs = sum(role[0] for role in run.roles.values())
    note = f"  output: {len(run.stderr_lines)} lines" if run.stderr_lines else ""
    if run.foreign_web:
        note += f"  other web processes: {run.foreign_web}"
    print(f"{label:>8}  {run.program:<6}  {fmt_ms(run.startup_s)}  {fmt_mib(run.pss_kib)}"
          f"  {fmt_mib(run.anon_kib)}"
          f"  {procs:5d}  {run.cpu_s:6.2f} s  {run.disk_kib:7d} KiB{note}", flush=True)


def print_libraries(ok, names, threshold_kib=64):
    """The user-interface process's resident memory per mapped file, tolvi against the
    floor (medians over the runs), where the two differ by at least `threshold_kib`."""
    medians = {}
    for n in names:
        files = {name for r in ok[n] for name in r.libraries}
        medians[n] = {name: statistics.median(r.libraries.get(name, 0) for r in ok[n])
                      for name in files}
    rows = []
    for name in set(medians["floor"]) | set(medians["tolvi"]):
        floor_kib = medians["floor"].get(name, 0)
        tolvi_kib = medians["tolvi"].get(name, 0)
        if abs(tolvi_kib - floor_kib) >= threshold_kib:
            rows.append((tolvi_kib - floor_kib, name, floor_kib, tolvi_kib))
    totals = {n: statistics.median(sum(r.libraries.values()) for r in ok[n]) for n in names}
    print(f"  resident memory of the user-interface process per mapped file (medians, KiB;"
          f" rows differing by >= {threshold_kib} KiB)")
    print(f"    {'total':<40} floor {totals['floor']:8.0f}  tolvi {totals['tolvi']:8.0f}"
          f"  {totals['tolvi'] - totals['floor']:+8.0f}")
    for diff, name, floor_kib, tolvi_kib in sorted(rows, key=lambda row: -abs(row[0])):
        print(f"    {name[:40]:<40} floor {floor_kib:8.0f}  tolvi {tolvi_kib:8.0f}  {diff:+8.0f}")


def summarise(runs, pairs, names, pair_runs=()):
    ok = {name: [r for r in runs if r.program == name and not r.error] for name in names}
    if not all(ok.values()):
        print("\nno summary: a program has no successful run")
        return
    print("\nSummary")
    print(f"  start-up, exec to load report ({', '.join(f'{n}: {len(ok[n])} runs' for n in names)})")
    startup = {n: [r.startup_s for r in ok[n]] for n in names}
    for n in names:
        print(f"    {n:<6} median {fmt_ms(statistics.median(startup[n]))}"
              f"   min {fmt_ms(min(startup[n]))}   max {fmt_ms(max(startup[n]))}")
    ratio = statistics.median(startup["tolvi"]) / statistics.median(startup["floor"])
    ratio_min = min(startup["tolvi"]) / min(startup["floor"])
    print(f"    ratio tolvi/floor: {ratio:.3f} of the medians, {ratio_min:.3f} of the minima")
    ratios = [ratio for ratio, _ in pairs]
    if ratios:
        pair_ratio = statistics.median(ratios)
        verdict = "within" if pair_ratio <= START_UP_TARGET_RATIO else "over"
        print(f"    ratio within each interleaved pair: median {pair_ratio:.3f}"
              f" (range {min(ratios):.3f} to {max(ratios):.3f}, {len(ratios)} pairs;"
              f" {verdict} the target <= {START_UP_TARGET_RATIO})")
    spread = max(startup["floor"]) / min(startup["floor"])
    if spread > 1.25:
        print(f"    note: the floor's slowest run took {spread:.2f} x its fastest; the machine was"
              f" busy, so trust the minima and the pair ratios more than the medians")

    requests = {n: [r.first_request_s for r in ok[n] if r.first_request_s is not None]
                for n in names}
    if all(requests.values()):
        print("  first request for the page, exec to its arrival at the server")
        for n in names:
            print(f"    {n:<6} median {fmt_ms(statistics.median(requests[n]))}"
                  f"   min {fmt_ms(min(requests[n]))}   max {fmt_ms(max(requests[n]))}")
        gaps = [(t.first_request_s - f.first_request_s) * 1000 for t, f in pair_runs
                if t.first_request_s is not None and f.first_request_s is not None]
        if gaps:
            gap = statistics.median(gaps)
            verdict = "within" if gap <= FIRST_REQUEST_TARGET_MS else "over"
            print(f"    tolvi later than the floor within each pair: median"
                  f" {gap:+.1f} ms (range {min(gaps):+.1f} to"
                  f" {max(gaps):+.1f} ms; {verdict} the target <= +{FIRST_REQUEST_TARGET_MS:.0f} ms)")

    print("  PSS of the whole process tree after load")
    pss = {n: [r.pss_kib for r in ok[n]] for n in names}
    for n in names:
        print(f"    {n:<6} median {fmt_mib(statistics.median(pss[n]))}"
              f"   min {fmt_mib(min(pss[n]))}   max {fmt_mib(max(pss[n]))}")
    diff_kib = statistics.median(pss["tolvi"]) - statistics.median(pss["floor"])
    diff_mb = diff_kib * 1024 / 1e6
    verdict = "within" if diff_mb <= PSS_TARGET_MB else "over"
    print(f"    difference tolvi - floor: {diff_kib / 1024:+.1f} MiB = {diff_mb:+.1f} MB"
          f" ({verdict} the target <= +{PSS_TARGET_MB:.0f} MB)")
    if pairs:
        diffs = [diff / 1024 for _, diff in pairs]
        print(f"    difference within each interleaved pair: median {statistics.median(diffs):+.1f} MiB"
              f" (range {min(diffs):+.1f} to {max(diffs):+.1f} MiB)")
    anon = {n: [r.anon_kib for r in ok[n]] for n in names}
    anon_diff_kib = statistics.median(anon["tolvi"]) - statistics.median(anon["floor"])
    print(f"    anonymous part of the PSS (heaps; other programs do not change it): floor"
          f" {statistics.median(anon['floor']) / 1024:.1f} MiB, tolvi"
          f" {statistics.median(anon['tolvi']) / 1024:.1f} MiB, difference"
          f" {anon_diff_kib / 1024:+.1f} MiB")
    if max(pss["floor"]) - min(pss["floor"]) > 10 * 1024:
        print("    note: the floor's PSS moved by more than 10 MiB between runs: another program"
              " that maps the same libraries (another WebKit program?) started or ended; the"
              " pair differences and the anonymous part are the steadier view")

    print("  process tree (processes per run, median PSS and its anonymous part per kind)")
    for n in names:
        kinds = sorted({k for r in ok[n] for k in r.roles})
        parts = []
        for k in kinds:
            count, kib, anon_kib = (statistics.median(r.roles.get(k, [0, 0, 0])[i] for r in ok[n])
                                    for i in range(3))
            parts.append(f"{k} x{count:g} {kib / 1024:.1f} ({anon_kib / 1024:.1f}) MiB")
        print(f"    {n:<6} " + ", ".join(parts))
    print("  other")
    for n in names:
        cpu = statistics.median(r.cpu_s for r in ok[n])
        disk = statistics.median(r.disk_kib for r in ok[n])
        noisy = sum(1 for r in ok[n] if r.stderr_lines)
        crowded = sum(1 for r in ok[n] if r.foreign_web)
        print(f"    {n:<6} CPU time of the tree at sampling: median {cpu:.2f} s;"
              f" written to its home: median {disk:.0f} KiB; runs with output: {noisy};"
              f" runs beside another program's web process: {crowded}")
    print_libraries(ok, names)


def print_idle(runs):
    print("\nIdle wake-ups after load (window shown, no input)")
    for run in runs:
        if run.error or not run.idle:
            print(f"    {run.program:<6} FAILED: {run.error}")
            continue
        idle = run.idle
        print(f"    {run.program:<6} main thread {idle['main_wakeups_per_s']:5.2f} wake-ups/s"
              f" ({idle['main_wakeups']} in {idle['span_s']:.1f} s),"
              f" {idle['main_cpu_ms_per_s']:5.2f} ms CPU/s;"
              f" all {idle['threads']} threads {idle['all_wakeups_per_s']:5.2f} wake-ups/s")
    print("    (the 15-second tick alone gives 0.07/s; the floor shows what WebKit and GTK add)")
    idle = {run.program: run.idle for run in runs if not run.error and run.idle}
    if "floor" in idle and "tolvi" in idle:
        extra = idle["tolvi"]["main_wakeups"] - idle["floor"]["main_wakeups"]
        allowed = round(WAKEUPS_TARGET_PER_S * idle["tolvi"]["span_s"])
        verdict = "within" if extra <= allowed else "over"
        cpu_verdict = ("within" if idle["tolvi"]["main_cpu_ms_per_s"]
                       <= idle["floor"]["main_cpu_ms_per_s"] else "over")
        print(f"    tolvi - floor: {extra:+d} wake-ups ({verdict} the target <= +{allowed},"
              f" the tick's), main-thread CPU {cpu_verdict} the floor's")


# ---------------------------------------------------------------------------

def parse_args():
    parser = argparse.ArgumentParser(
        description="Start-up time, memory and idle wake-ups of tolvi against a minimal "
                    "WebKitGTK window (figures only).")
    parser.add_argument("floor", help="the floor program (tolvi_bench_floor)")
    parser.add_argument("tolvi", help="the tolvi executable (build/tolvi)")
    parser.add_argument("--runs", type=int, default=10, help="measured runs of each (default 10)")
    parser.add_argument("--warmup", type=int, default=1,
                        help="unmeasured runs of each first, to warm the page cache (default 1)")
    # tolvi's own start (tray icon, update check) comes up to two seconds
    # after the load and does some one-off work for a few seconds more:
    # memory and idleness are read once that is over.
    parser.add_argument("--settle", type=float, default=6.0,
                        help="seconds between the load report and the PSS sample (default 6)")
    parser.add_argument("--idle", type=float, default=30.0,
                        help="idle window in seconds for the wake-up count; 0 skips it (default 30)")
    parser.add_argument("--timeout", type=float, default=60.0,
                        help="seconds to wait for a load report (default 60)")
    parser.add_argument("--first-run", action="store_true",
                        help="every start finds an empty home (only HOME, TMPDIR and"
                             " XDG_RUNTIME_DIR set), with the fake tray host and notification"
                             " server on the bus and WEBKIT_DISABLE_COMPOSITING_MODE=1")
    parser.add_argument("--show-output", action="store_true",
                        help="print what each program wrote to standard output and error")
    args = parser.parse_args()
    for path in (args.floor, args.tolvi):
        if not (os.path.isfile(path) and os.access(path, os.X_OK)):
            parser.error(f"not an executable file: {path}")
    if args.runs < 1:
        parser.error("--runs must be at least 1")
    args.floor = os.path.abspath(args.floor)
    args.tolvi = os.path.abspath(args.tolvi)
    return args


def main():
    args = parse_args()

    def run(workdir, at_end, has_subreaper):
        runs = []
        pairs = []
        pair_runs = []
        failed = False
        load_before = load_average()
        with open(os.path.join(workdir, "services.log"), "wb") as log:
            _xvfb, display = start_xvfb("1920x1080x24", log)
            _bus, bus_address = start_private_bus(workdir, log)
            if args.first_run:
                start_fake_service("fake_tray_host.py", bus_address, log)
                start_fake_service("fake_notification_server.py", bus_address, log)
        server = PageServer()
        at_end.append(server.close)
        bench = Bench(args, display, bus_address, server, workdir)
        binaries = {"floor": args.floor, "tolvi": args.tolvi}
        names = ("floor", "tolvi")

        print(f"floor: {args.floor}\ntolvi: {args.tolvi}")
        print(f"page {server.url}, display {display}, {args.runs} runs each,"
              f" settle {args.settle:g} s{'' if has_subreaper else ', no subreaper'}"
              f"{'; first runs: empty home, tray host and notification server, no compositing' if args.first_run else ''}")
        print(f"\n{'run':>8}  {'prog':<6}  {'start-up':>10}  {'PSS tree':>11}  {'anon part':>11}"
              f"  {'procs':>5}"
              f"  {'CPU':>8}  {'home':>11}")

        def one(label, name, idle_s=0.0):
            run = bench.run(name, binaries[name], idle_s)
            print_row(label, run)
            if args.show_output:
                for line in run.stderr_lines:
                    print(f"{'':>8}    | {line}")
            return run

        for i in range(args.warmup):
            for name in names:
                failed |= one(f"warm-up{i + 1}", name).error is not None
        for i in range(args.runs):
            # Alternate the order so neither program always follows the other.
            order = names if i % 2 == 0 else tuple(reversed(names))
            pair = {}
            for name in order:
                run = one(str(i + 1), name)
                failed |= run.error is not None
                runs.append(run)
                pair[name] = run
            if not any(r.error for r in pair.values()):
                pair_runs.append((pair["tolvi"], pair["floor"]))
                pairs.append((pair["tolvi"].startup_s / pair["floor"].startup_s,
                              pair["tolvi"].pss_kib - pair["floor"].pss_kib))
        print(f"load average {load_before} before, {load_average()} after")
        summarise(runs, pairs, names, pair_runs)

        if args.idle > 0:
            print(f"\nidle runs ({args.idle:g} s each after load and settle)")
            idle_runs = [one("idle", name, args.idle) for name in names]
            failed |= any(r.error for r in idle_runs)
            print_idle(idle_runs)
        return failed

    return run_benchmark_frame("tolvi-bench-", run)


if __name__ == "__main__":
    sys.exit(main())
