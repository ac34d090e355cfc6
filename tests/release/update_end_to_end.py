#!/usr/bin/env python3
"""A release that updates itself, end to end.

Installs the build's 0.3.0 into a sandbox home through the project's own
install script, builds a 0.3.1 release with the project's release command and
serves it on 127.0.0.1, starts the installed tolvi under Xvfb on a private bus
with a test page, and follows the update: the offer (install true), the page's
update request, "installing", the old process ending with status 0, the new
0.3.1 process started from ~/.local/bin/tolvi reporting its version, the work
directory gone. Then a second start hands off to the running instance.

usage: update_end_to_end.py SOURCE_DIR BUILD_DIR
"""

import http.server
import json
import os
import queue
import shutil
import signal
import subprocess
import sys
import tempfile
import threading
import time

TIMEOUT = 120

PAGE = b"""<!doctype html><meta charset="utf-8"><title>update test</title><script>
const report = (event) => fetch("/report", {method: "POST", body: JSON.stringify(event)});
report({event: "load", version: window.tolviDesktop.version});
window.addEventListener("tolvi:update", (e) => {
  report({event: "update", detail: e.detail});
  if (e.detail.state === "available" && e.detail.install) window.tolviDesktop.update();
});
</script>"""


class Server(http.server.ThreadingHTTPServer):
    daemon_threads = True


def serve(release_dir, reports):
    class Handler(http.server.BaseHTTPRequestHandler):
        def log_message(self, *args):
            pass

        def do_GET(self):
            path = self.path.split("?")[0]
            if path.startswith("/app"):
                body, kind = PAGE, "text/html"
            else:
                file = os.path.join(release_dir, os.path.basename(path))
                if not os.path.isfile(file):
                    self.send_error(404)
                    return
                with open(file, "rb") as handle:
                    body = handle.read()
                kind = "application/octet-stream"
            self.send_response(200)
            self.send_header("Content-Type", kind)
            self.send_header("Content-Length", str(len(body)))
            self.end_headers()
            self.wfile.write(body)

        def do_POST(self):
            length = int(self.headers.get("Content-Length", "0"))
            reports.put(json.loads(self.rfile.read(length)))
            self.send_response(204)
            self.end_headers()

    server = Server(("127.0.0.1", 0), Handler)
    threading.Thread(target=server.serve_forever, daemon=True).start()
    return server


def expect(reports, predicate, what):
    deadline = time.monotonic() + TIMEOUT
    while time.monotonic() < deadline:
        try:
            event = reports.get(timeout=deadline - time.monotonic())
        except queue.Empty:
            break
        if predicate(event):
            return event
    raise AssertionError("timed out waiting for " + what)


def main():
    source_dir, build_dir = sys.argv[1], sys.argv[2]
    processes = []
    sandbox = tempfile.mkdtemp(prefix="tolvi-update-e2e-")
    try:
        home = os.path.join(sandbox, "home")
        tmp = os.path.join(sandbox, "tmp")
        runtime = os.path.join(sandbox, "run")
        release_dir = os.path.join(sandbox, "release")
        for path in (home, tmp, runtime, release_dir):
            os.makedirs(path, mode=0o700)
        reports = queue.Queue()
        server = serve(release_dir, reports)
        base = "http://127.0.0.1:%d" % server.server_address[1]

        env = {
            "PATH": os.environ.get("PATH", "/usr/bin:/bin"), "HOME": home, "TMPDIR": tmp,
            "XDG_RUNTIME_DIR": runtime, "XDG_DATA_HOME": os.path.join(home, ".local/share"),
            "XDG_CONFIG_HOME": os.path.join(home, ".config"),
            "XDG_CACHE_HOME": os.path.join(home, ".cache"), "NO_AT_BRIDGE": "1",
        }

        # 0.3.0 through the project's own install path.
        subprocess.run(["sh", os.path.join(build_dir, "stage/Tolvi/install.sh")], env=env,
                       check=True, stdout=subprocess.DEVNULL)
        installed = os.path.join(home, ".local/bin/tolvi")
        assert os.access(installed, os.X_OK), "0.3.0 not installed"

        # 0.3.1 through the project's own release command.
        release_env = dict(os.environ, TOLVI_RELEASE_BUILD_DIR=os.path.join(build_dir,
                                                                            "release-0.3.1"))
        subprocess.run(["sh", os.path.join(source_dir, "scripts/make-release.sh"), "0.3.1",
                        base, release_dir], env=release_env, check=True,
                       stdout=subprocess.DEVNULL)

        display_read, display_write = os.pipe()
        xvfb_log = open(os.path.join(sandbox, "xvfb.log"), "w")
        xvfb = subprocess.Popen(["Xvfb", "-displayfd", str(display_write), "-nolisten", "tcp",
                                 "-screen", "0", "1280x1024x24", "-noreset"],
                                pass_fds=[display_write], stderr=xvfb_log, start_new_session=True)
        xvfb_log.close()
        processes.append(xvfb)
        os.close(display_write)
        # Xvfb writes the number and the line feed separately, and dies if the
        # pipe has gone in between: read the whole line before closing it.
        with os.fdopen(display_read) as pipe:
            display = pipe.readline().strip()
        config = os.path.join(sandbox, "bus.conf")
        with open(config, "w") as handle:
            handle.write('<busconfig><type>session</type><listen>unix:dir=%s</listen>'
                         '<policy context="default"><allow send_destination="*" eavesdrop="true"/>'
                         '<allow eavesdrop="true"/>'
                         '<allow own="*"/></policy></busconfig>' % sandbox)
        bus = subprocess.Popen(["dbus-daemon", "--nofork", "--print-address",
                                "--config-file=" + config], stdout=subprocess.PIPE,
                               stderr=subprocess.DEVNULL, start_new_session=True)
        processes.append(bus)
        env.update(DISPLAY=":" + display,
                   DBUS_SESSION_BUS_ADDRESS=bus.stdout.readline().decode().strip(),
                   TOLVI_SERVER_URL=base + "/app/", TOLVI_UPDATE_URL=base + "/")

        errors = open(os.path.join(sandbox, "stderr-0.3.0"), "w")
        old = subprocess.Popen([installed], env=env, cwd=sandbox, stderr=errors,
                               start_new_session=True)
        processes.append(old)
        try:
            expect(reports, lambda e: e == {"event": "load", "version": "0.3.0"}, "0.3.0 page")
        except AssertionError:
            errors.flush()
            with open(os.path.join(sandbox, "stderr-0.3.0")) as handle:
                print("0.3.0 status %s, standard error: %r" % (old.poll(), handle.read()))
            with open(os.path.join(sandbox, "xvfb.log")) as handle:
                print("display :%s, Xvfb status %s, its log: %r" % (display, xvfb.poll(),
                                                                      handle.read()))
            raise
        expect(reports, lambda e: e.get("detail") == {"version": "0.3.1", "install": True,
                                                      "state": "available"}, "the offer")
        expect(reports, lambda e: e.get("detail") == {"version": "0.3.1", "install": True,
                                                      "state": "installing"}, "installing")
        assert old.wait(TIMEOUT) == 0, "the old process did not end with status 0"
        expect(reports, lambda e: e == {"event": "load", "version": "0.3.1"}, "0.3.1 page")
        with open(installed, "rb") as handle:
            assert b"0.3.1" in handle.read(), "~/.local/bin/tolvi is not 0.3.1"
        new_pid = int(subprocess.run(["pgrep", "-n", "-f", "^" + installed + "$"],
                                     capture_output=True, text=True).stdout.split()[0])
        assert os.readlink("/proc/%d/exe" % new_pid) == installed, "new shell not from ~/.local"
        work_dir = os.path.join(tmp, "tolvi-update-0.3.1")
        deadline = time.monotonic() + TIMEOUT
        while os.path.exists(work_dir) and time.monotonic() < deadline:
            time.sleep(0.1)
        assert not os.path.exists(work_dir), "the work directory is still there"
        with open(os.path.join(sandbox, "stderr-0.3.0")) as handle:
            assert handle.read() == "", "0.3.0 wrote to standard error"

        # A second start hands off to the running 0.3.1 and exits at once.
        second = subprocess.run([installed], env=dict(env, DISPLAY=""), timeout=TIMEOUT)
        assert second.returncode == 0, "second start ended with %d" % second.returncode
        assert os.path.exists("/proc/%d" % new_pid), "the running instance ended"
        os.kill(new_pid, signal.SIGTERM)
        print("update end to end: 0.3.0 -> 0.3.1 passed")
        return 0
    finally:
        subprocess.run(["pkill", "-KILL", "-f", sandbox], check=False)
        for process in reversed(processes):
            try:
                os.killpg(process.pid, signal.SIGKILL)
            except ProcessLookupError:
                pass
            process.wait()
        shutil.rmtree(sandbox, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main())
