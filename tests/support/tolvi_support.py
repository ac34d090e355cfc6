#!/usr/bin/python3
"""What the python tests, the fake desktop services and the benchmarks share.

- Processes: start() runs a program as the leader of a session of its own;
  Process.stop() and stop_all() end its whole tree (SIGTERM, a grace period,
  then SIGKILL), also what it left behind in its session.
- start_xvfb(), start_private_bus(), start_fake_service(): a virtual display,
  a private session bus from private-bus.conf (no service directories, so
  nothing is activated on it) and the fake services of this directory.
- home_environment(): a fresh home with its XDG directories.
- LoopbackHttpServer: an HTTP server on 127.0.0.1 on threads of its own.
- serve_on_session_bus(): the main loop of a fake service (needs dbus-python
  and PyGObject; imported only there).

Run as a program, "desktop [--tray-host]" starts a display, a private bus
and optionally the fake tray host for a shell script, prints
"DISPLAY DBUS_SESSION_BUS_ADDRESS" as one line and keeps them until it is
ended (SIGTERM) or its parent goes.

Python standard library only at import.
"""

import argparse
import collections
import ctypes
import os
import select
import shutil
import signal
import subprocess
import sys
import tempfile
import threading
import time
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer
from pathlib import Path

SUPPORT_DIR = Path(__file__).resolve().parent
PRIVATE_BUS_CONFIG = SUPPORT_DIR / "private-bus.conf"
PYTHON = "/usr/bin/python3"

PR_SET_PDEATHSIG = 1
PR_SET_CHILD_SUBREAPER = 36


class HarnessError(Exception):
    """Something a test or benchmark needs could not be started."""


def _prctl(option, value):
    try:
        libc = ctypes.CDLL(None, use_errno=True)
        return libc.prctl(option, value, 0, 0, 0) == 0
    except (OSError, AttributeError):
        return False


def become_subreaper():
    """Orphaned descendants (a WebKit process whose parent died first) are then
    re-parented to this process rather than to init, so they stay in reach to
    be killed and reaped."""
    return _prctl(PR_SET_CHILD_SUBREAPER, 1)


def end_with_parent(signum=signal.SIGTERM):
    """This process gets `signum` when its parent ends."""
    return _prctl(PR_SET_PDEATHSIG, signum)


# ---------------------------------------------------------------------------
# The process table

ProcStat = collections.namedtuple("ProcStat",
                                  "pid comm state ppid pgrp session cpu_ticks start_ticks")


def read_stat(pid):
    try:
        with open(f"/proc/{pid}/stat") as f:
            data = f.read()
    except OSError:
        return None
    close = data.rindex(")")
    fields = data[close + 2:].split()
    return ProcStat(pid=pid, comm=data[data.index("(") + 1:close], state=fields[0],
                    ppid=int(fields[1]), pgrp=int(fields[2]), session=int(fields[3]),
                    cpu_ticks=int(fields[11]) + int(fields[12]), start_ticks=int(fields[19]))


def all_stats():
    stats = {}
    for name in os.listdir("/proc"):
        if name.isdigit():
            st = read_stat(int(name))
            if st is not None:
                stats[st.pid] = st
    return stats


def process_tree(root):
    """The root and all its descendants, plus every process left in the root's session.

    Each program is started in a session of its own, so the session catches a
    descendant even after its parent has died."""
    stats = all_stats()
    children = collections.defaultdict(list)
    for st in stats.values():
        children[st.ppid].append(st.pid)
    found = set()
    queue = [root] if root in stats else []
    while queue:
        pid = queue.pop()
        if pid not in found:
            found.add(pid)
            queue.extend(children[pid])
    found.update(st.pid for st in stats.values() if st.session == root)
    return {pid: stats[pid] for pid in found if stats[pid].state != "Z"}


def signal_all(pids, signum):
    for pid in pids:
        try:
            os.kill(pid, signum)
        except ProcessLookupError:
            pass


# ---------------------------------------------------------------------------
# Processes

_started = []


def reap_orphans():
    """Reaps zombies re-parented to this process, leaving alone the children
    started here, which their Process waits for."""
    me = os.getpid()
    owned = {p.pid for p in _started}
    for st in all_stats().values():
        if st.ppid == me and st.state == "Z" and st.pid not in owned:
            try:
                os.waitpid(st.pid, os.WNOHANG)
            except ChildProcessError:
                pass


class Process:
    """A program started here as the leader of a session of its own."""

    def __init__(self, argv, **popen_kwargs):
        self.name = os.path.basename(argv[0])
        popen_kwargs.setdefault("stdin", subprocess.DEVNULL)
        self.popen = subprocess.Popen(argv, start_new_session=True, **popen_kwargs)
        self.pid = self.popen.pid
        leader = read_stat(self.pid)
        self.start_ticks = leader.start_ticks if leader else None
        _started.append(self)

    def alive(self):
        return self.popen.poll() is None

    def stop(self, grace_s=3.0):
        """Ends the whole session tree: SIGTERM to the leader, a grace period
        for the tree to go down, then SIGKILL to whatever is left."""
        # A process is known by its pid and start time, so that a pid reused by
        # some unrelated process meanwhile is never signalled.
        def members():
            # Once the leader's pid belongs to another process, nothing of its
            # session is left: the kernel keeps a pid while a session has it.
            leader = read_stat(self.pid)
            if leader and self.start_ticks is not None and leader.start_ticks != self.start_ticks:
                return set()
            return {(pid, st.start_ticks) for pid, st in process_tree(self.pid).items()}

        tree = members()
        if self.alive():
            signal_all([self.pid], signal.SIGTERM)
        deadline = time.monotonic() + grace_s
        while True:
            self.popen.poll()
            reap_orphans()
            tree |= members()
            left = [pid for pid, start in tree
                    if (st := read_stat(pid)) and st.start_ticks == start and st.state != "Z"]
            if not left:
                break
            if time.monotonic() > deadline:
                signal_all(left, signal.SIGKILL)
            if time.monotonic() > deadline + 5:
                print(f"warning: could not end {left} of {self.name}", file=sys.stderr)
                break
            time.sleep(0.02)
        try:
            self.popen.wait(timeout=5)
        except subprocess.TimeoutExpired:
            pass
        reap_orphans()
        if self in _started:
            _started.remove(self)


def start(argv, **popen_kwargs):
    """Starts `argv` (subprocess.Popen's keywords) as a Process."""
    return Process(argv, **popen_kwargs)


def stop_all():
    """Stops every Process started here and not yet stopped, newest first."""
    for process in reversed(list(_started)):
        process.stop()


def read_line_from_fd(fd, timeout_s, what):
    """One line from `fd` (closed afterwards), without its line feed."""
    deadline = time.monotonic() + timeout_s
    data = b""
    try:
        while not data.endswith(b"\n"):
            remaining = deadline - time.monotonic()
            if remaining <= 0 or not select.select([fd], [], [], remaining)[0]:
                raise HarnessError(f"{what} did not start within {timeout_s:.0f} s")
            chunk = os.read(fd, 256)
            if not chunk:
                raise HarnessError(f"{what} exited during start-up")
            data += chunk
    finally:
        os.close(fd)
    return data.decode().strip()


def _start_reporting(argv_with_fd, what, log, fd_is_stdout=False, **popen_kwargs):
    """Starts a program that writes one line to a pipe once it is ready:
    standard output with fd_is_stdout, else the descriptor it is told of
    (argv_with_fd(fd) is its command line). Returns the Process and the line."""
    read_fd, write_fd = os.pipe()
    argv = argv_with_fd(write_fd)
    if fd_is_stdout:
        popen_kwargs["stdout"] = write_fd
    else:
        popen_kwargs.update(pass_fds=(write_fd,), stdout=log or subprocess.DEVNULL)
    try:
        if not shutil.which(argv[0]):
            raise HarnessError(f"{argv[0]} not found")
        process = start(argv, stderr=log or subprocess.DEVNULL, **popen_kwargs)
    except BaseException:
        os.close(read_fd)
        raise
    finally:
        os.close(write_fd)
    return process, read_line_from_fd(read_fd, 20, what)


def start_xvfb(screen="1280x1024x24", log=None):
    """An Xvfb on a free display, without TCP; returns (Process, ":N")."""
    # Xvfb writes the number and the line feed separately, and dies if the
    # pipe has gone in between: the whole line is read before the pipe closes.
    process, number = _start_reporting(
        lambda fd: ["Xvfb", "-displayfd", str(fd), "-nolisten", "tcp", "-noreset", "-screen", "0",
                    screen], "Xvfb", log)
    return process, ":" + number


def start_private_bus(directory, log=None):
    """A private session bus with its socket in `directory`; returns
    (Process, address)."""
    socket = os.path.join(directory, "bus")
    return _start_reporting(
        lambda fd: ["dbus-daemon", "--nofork", f"--config-file={PRIVATE_BUS_CONFIG}",
                    f"--address=unix:path={socket}", f"--print-address={fd}"], "dbus-daemon",
        log)


def start_fake_service(script, bus_address, log=None):
    """A fake service of this directory (fake_tray_host.py, ...) on the bus,
    once it owns its name."""
    env = dict(os.environ, DBUS_SESSION_BUS_ADDRESS=bus_address)
    process, line = _start_reporting(lambda _fd: [PYTHON, str(SUPPORT_DIR / script)], script,
                                     log, fd_is_stdout=True, env=env)
    if line != "ready":
        raise HarnessError(f"{script} did not get ready")
    return process


def home_environment(root):
    """A fresh home under `root` for one program: HOME, TMPDIR and the XDG
    directories, each made with mode 0700, as variables."""
    home = os.path.join(root, "home")
    dirs = {"HOME": home, "TMPDIR": os.path.join(root, "tmp"),
            "XDG_DATA_HOME": os.path.join(home, ".local/share"),
            "XDG_CACHE_HOME": os.path.join(home, ".cache"),
            "XDG_CONFIG_HOME": os.path.join(home, ".config"),
            "XDG_STATE_HOME": os.path.join(home, ".local/state"),
            "XDG_RUNTIME_DIR": os.path.join(root, "runtime")}
    for path in dirs.values():
        os.makedirs(path, mode=0o700, exist_ok=True)
    return dirs


# ---------------------------------------------------------------------------
# The loopback HTTP server

class LoopbackHttpServer:
    """An HTTP server on 127.0.0.1 on a port the system picks, answering on
    threads of its own. respond(method, path, body) returns (status, content
    type, body bytes); `path` is the request target as sent."""

    def __init__(self, respond):
        class Handler(BaseHTTPRequestHandler):
            def _answer(self):
                length = int(self.headers.get("Content-Length") or 0)
                body = self.rfile.read(length) if length else b""
                status, content_type, data = respond(self.command, self.path, body)
                self.send_response(status)
                if status != 204:
                    self.send_header("Content-Type", content_type)
                    self.send_header("Content-Length", str(len(data)))
                self.send_header("Cache-Control", "no-store")
                self.end_headers()
                if status != 204 and self.command != "HEAD":
                    self.wfile.write(data)

            do_GET = do_POST = do_HEAD = _answer

            def log_message(self, *_args):
                pass

        self.httpd = ThreadingHTTPServer(("127.0.0.1", 0), Handler)
        self.httpd.daemon_threads = True
        self.port = self.httpd.server_address[1]
        self.url = f"http://127.0.0.1:{self.port}"
        self.thread = threading.Thread(target=self.httpd.serve_forever, daemon=True)
        self.thread.start()

    def close(self):
        self.httpd.shutdown()
        self.httpd.server_close()

    def __enter__(self):
        return self

    def __exit__(self, *_exc):
        self.close()


# ---------------------------------------------------------------------------
# The fake services' side

def serve_on_session_bus(name, export):
    """Runs a fake service: export(bus) puts its objects on the session bus
    of DBUS_SESSION_BUS_ADDRESS, then the service owns `name`, prints "ready"
    and serves until it is ended."""
    import dbus
    import dbus.mainloop.glib
    import dbus.service
    from gi.repository import GLib

    dbus.mainloop.glib.DBusGMainLoop(set_as_default=True)
    bus = dbus.SessionBus()
    objects = export(bus)
    owned = dbus.service.BusName(name, bus, do_not_queue=True)
    print("ready", flush=True)
    try:
        GLib.MainLoop().run()
    finally:
        del owned, objects


# ---------------------------------------------------------------------------
# For shell scripts

class _Ended(Exception):
    pass


def _raise_ended(_signum, _frame):
    raise _Ended()


def _desktop(tray_host):
    for signum in (signal.SIGTERM, signal.SIGHUP, signal.SIGINT):
        signal.signal(signum, _raise_ended)
    end_with_parent()
    workdir = tempfile.mkdtemp(prefix="tolvi-desktop-")
    try:
        _, display = start_xvfb()
        _, address = start_private_bus(workdir)
        if tray_host:
            start_fake_service("fake_tray_host.py", address, log=sys.stderr)
        print(display, address, flush=True)
        while True:
            signal.pause()
    except _Ended:
        return 0
    except HarnessError as error:
        print(f"error: {error}", file=sys.stderr)
        return 1
    finally:
        for signum in (signal.SIGTERM, signal.SIGHUP, signal.SIGINT):
            signal.signal(signum, signal.SIG_IGN)
        stop_all()
        shutil.rmtree(workdir, ignore_errors=True)


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    commands = parser.add_subparsers(dest="command", required=True)
    desktop = commands.add_parser("desktop", help="a display and a private bus for a script")
    desktop.add_argument("--tray-host", action="store_true", help="with the fake tray host")
    options = parser.parse_args()
    return _desktop(options.tray_host)


if __name__ == "__main__":
    sys.exit(main())
