"""What the benchmarks that drive tolvi through its page share.

- Desktop: an Xvfb, a private session bus and the tests' fake tray host and
  fake notification server on it (tests/support), with a way to ask the
  fakes through gdbus.
- PageServer: serves one page on 127.0.0.1, keeps what the page posts back
  (per run and kind) and holds the page's "gate" requests until the
  benchmark opens them, so a page can wait for the harness.
- start_tolvi(): one start of tolvi on a fresh home, as the start-up
  benchmark does it.
- process_pss(): the PSS of the user-interface and web processes of a tree.

Python standard library only; the fakes run under /usr/bin/python3.
"""

import ast
import json
import os
import subprocess
import sys
import tempfile
import threading
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tests",
                                "support"))
from tolvi_support import (HarnessError, LoopbackHttpServer, Process,  # noqa: E402
                           home_environment, process_tree, start_fake_service, start_private_bus,
                           start_xvfb)
from startup_memory import (DROPPED_ENV, memory_kib, process_name,  # noqa: E402
                            run_benchmark_frame)

TRAY_HOST = "org.kde.StatusNotifierWatcher"
TRAY_CONTROL = "de.tolvi.Test.TrayHost"
NOTIFICATIONS = "org.freedesktop.Notifications"
NOTIFICATIONS_CONTROL = "de.tolvi.Test.Notifications"


class Desktop:
    """Xvfb, a private bus, the fake tray host and the fake notification
    server, all stopped by tolvi_support.stop_all()."""

    def __init__(self, workdir, log):
        _xvfb, self.display = start_xvfb("1920x1080x24", log)
        _bus, self.bus_address = start_private_bus(workdir, log)
        start_fake_service("fake_tray_host.py", self.bus_address, log)
        start_fake_service("fake_notification_server.py", self.bus_address, log)

    def call(self, name, method):
        """The string a fake's control method (no arguments) returns."""
        result = subprocess.run(
            ["gdbus", "call", "--session", "--dest", name, "--object-path", "/control",
             "--method", method],
            env=dict(os.environ, DBUS_SESSION_BUS_ADDRESS=self.bus_address),
            capture_output=True, text=True, timeout=20, check=False)
        if result.returncode != 0:
            raise HarnessError(f"{name} {method}: {result.stderr.strip()}")
        # gdbus prints a one-string tuple in GVariant text form, which reads
        # as a Python literal.
        return ast.literal_eval(result.stdout.strip())[0]

    def tray_registered_since(self, wall_time):
        """The wall-clock time of the first tray item registration at or after
        `wall_time`, or None."""
        signals = json.loads(self.call(TRAY_HOST, f"{TRAY_CONTROL}.Signals"))
        times = [s["time"] for s in signals
                 if s["member"] == "StatusNotifierItemRegistered" and s.get("time", 0) >= wall_time]
        return min(times) if times else None

    def notifications_shown(self):
        return len(json.loads(self.call(NOTIFICATIONS, f"{NOTIFICATIONS_CONTROL}.Calls")))


class PageServer:
    """Serves `page` at / and keeps what the page posts to /KIND?run=N.

    A GET of /gate/NAME?run=N is answered only once open_gate(N, NAME) was
    called (or `gate_timeout_s` passed): the page waits on it for the
    harness."""

    def __init__(self, page, gate_timeout_s=120.0):
        self._posts = {}
        self._gates = {}
        self._requested_gates = {}
        self._cond = threading.Condition()

        def respond(method, target, body):
            path, _, query = target.partition("?")
            run = query.partition("run=")[2].partition("&")[0]
            if method == "POST":
                with self._cond:
                    self._posts.setdefault((run, path.strip("/")), (time.time(), body))
                    self._cond.notify_all()
                return 204, "text/plain", b""
            if path == "/":
                return 200, "text/html; charset=utf-8", page
            if path.startswith("/gate/"):
                key = (run, path[len("/gate/"):])
                with self._cond:
                    self._requested_gates.setdefault(key, time.time())
                    self._cond.notify_all()
                    self._cond.wait_for(lambda: key in self._gates, gate_timeout_s)
                return 200, "text/plain", b"open"
            return 404, "text/plain", b""

        self.http = LoopbackHttpServer(respond)
        self.url = self.http.url + "/"

    def wait_post(self, run, kind, timeout_s, alive=lambda: True):
        """(wall time, body) of the page's post of `kind` in `run`, or None."""
        deadline = time.monotonic() + timeout_s
        with self._cond:
            while (run, kind) not in self._posts and time.monotonic() < deadline and alive():
                self._cond.wait(0.05)
            return self._posts.get((run, kind))

    def wait_gate_requested(self, run, name, timeout_s, alive=lambda: True):
        """Whether the page came to gate `name` in `run` within the time."""
        deadline = time.monotonic() + timeout_s
        with self._cond:
            while (run, name) not in self._requested_gates and time.monotonic() < deadline \
                    and alive():
                self._cond.wait(0.05)
            return (run, name) in self._requested_gates

    def open_gate(self, run, name):
        with self._cond:
            self._gates[(run, name)] = True
            self._cond.notify_all()

    def close(self):
        # Let every waiting page request go, or shutdown() waits for them.
        with self._cond:
            for key in list(self._requested_gates):
                self._gates[key] = True
            self._cond.notify_all()
        self.http.close()


def base_environment(desktop):
    """The caller's environment without its session, plus the private display
    and bus, no accessibility bus and an update address that refuses at once."""
    env = {k: v for k, v in os.environ.items() if k not in DROPPED_ENV}
    env.update(DISPLAY=desktop.display, DBUS_SESSION_BUS_ADDRESS=desktop.bus_address,
               NO_AT_BRIDGE="1", TOLVI_UPDATE_URL="http://127.0.0.1:9")
    return env


def start_tolvi(binary, desktop, workdir, url, log):
    """tolvi on `url` with a fresh home under `workdir`: (Process, wall time
    just before exec)."""
    root = tempfile.mkdtemp(prefix="run-", dir=workdir)
    env = dict(base_environment(desktop), TOLVI_SERVER_URL=url, **home_environment(root))
    began = time.time()
    return Process([binary], env=env, stdout=log, stderr=log, cwd=env["HOME"]), began


def process_pss(root_pid):
    """{"ui": (PSS, anon KiB), "web": (...), "network": (...)} of the tree."""
    found = {}
    for pid, st in process_tree(root_pid).items():
        name = process_name(pid, st.comm)
        if pid == root_pid:
            role = "ui"
        elif "WebProcess" in name:
            role = "web"
        elif "NetworkProcess" in name:
            role = "network"
        else:
            continue
        pss, anon = memory_kib(pid)
        old = found.get(role, (0, 0))
        found[role] = (old[0] + pss, old[1] + anon)
    return found


def run_page_benchmark(prefix, page, body, **server_options):
    """The frame the page benchmarks run in (run_benchmark_frame): a work
    folder named `prefix`, the display and bus with the fakes (`Desktop`),
    the page server for `page`, then body(desktop, server, workdir), which
    returns True when a part of it failed. The exit status: 1 when anything
    failed."""
    def run(workdir, at_end, _has_subreaper):
        with open(os.path.join(workdir, "services.log"), "wb") as log:
            desktop = Desktop(workdir, log)
        server = PageServer(page, **server_options)
        at_end.append(server.close)
        return body(desktop, server, workdir)

    return run_benchmark_frame(prefix, run)
