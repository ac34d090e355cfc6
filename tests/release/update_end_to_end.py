#!/usr/bin/env python3
"""A release that updates itself, end to end.

Installs the build's 0.3.0 into a sandbox home through the project's own
install script, builds a 0.3.1 release with the project's release command and
serves it on 127.0.0.1, starts the installed tolvi under Xvfb on a private bus
with a test page, and follows the update: the offer (install true), the page's
update request, "installing", the old process ending with status 0, the new
0.3.1 process started from ~/.local/bin/tolvi reporting its version, the work
directory gone. Then a second start hands off to the running instance.

With --signed both versions are releases signed with the tests' release key
(tests/update/keys/test_release_key.pem, never used for a real release) by the
release command, so 0.3.0 is a keyed build that takes only a signed manifest.

With --failing-install the 0.3.1 release is the build's own tree packed under
that version by the project's packing script, with an install.sh that fails as
on a full disk. The old 0.3.0 ends, the swap script starts 0.3.0 again, and
that start writes the one "update: " line naming the failure to the standard
error it got from the old one; a further start writes nothing.

usage: update_end_to_end.py SOURCE_DIR BUILD_DIR [--signed | --failing-install]
"""

import glob
import json
import os
import queue
import re
import shutil
import signal
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
import tolvi_support  # noqa: E402

TIMEOUT = 120

PAGE = b"""<!doctype html><meta charset="utf-8"><title>update test</title><script>
const report = (event) => fetch("/report", {method: "POST", body: JSON.stringify(event)});
report({event: "load", version: window.tolviDesktop.version});
const offered = (detail) => {
  report({event: "update", detail});
  if (detail.state === "available" && detail.install) window.tolviDesktop.update();
};
window.addEventListener("tolvi:update", (e) => offered(e.detail));
// An offer raised before this listener existed (the first check can finish
// before the page has run its script) is asked for, as a real page does.
window.tolviDesktop.updateState().then((detail) => { if (detail) offered(detail); });
</script>"""


def serve(release_dir, reports):
    """The page at /app..., the release's files by name, the page's reports
    (POST) into `reports`."""
    def respond(method, target, body):
        if method == "POST":
            reports.put(json.loads(body))
            return 204, "", b""
        path = target.split("?")[0]
        if path.startswith("/app"):
            return 200, "text/html", PAGE
        file = os.path.join(release_dir, os.path.basename(path))
        if not os.path.isfile(file):
            return 404, "text/plain", b"not found"
        with open(file, "rb") as handle:
            return 200, "application/octet-stream", handle.read()

    return tolvi_support.LoopbackHttpServer(respond)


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


def make_release(source_dir, build_dir, version, base, outdir, key, check=True, path=None,
                 force=False):
    """Runs the project's release command; with `key` the release is signed;
    `force` lets it replace a release of the same version."""
    release_env = dict(os.environ, TOLVI_RELEASE_BUILD_DIR=os.path.join(
        build_dir, "release-signed" if key else "release-" + version))
    if path:
        release_env["PATH"] = path + os.pathsep + release_env.get("PATH", "/usr/bin:/bin")
    return subprocess.run(["sh", os.path.join(source_dir, "scripts/make-release.sh")] +
                          (["--force"] if force else []) + [version, base, outdir] +
                          ([key] if key else []), env=release_env, check=check,
                          stdout=subprocess.DEVNULL, stderr=None if check else subprocess.PIPE,
                          text=True)


def folder_contents(folder):
    """Every file in `folder` (hidden ones too) with its bytes."""
    contents = {}
    for name in os.listdir(folder):
        with open(os.path.join(folder, name), "rb") as handle:
            contents[name] = handle.read()
    return contents


def signing_that_fails_leaves_the_release(source_dir, build_dir, base, release_dir, key,
                                          sandbox):
    """The release command again, asked to replace the release, its signing
    step failing: the output folder keeps the signed release it had, byte for
    byte, and gains nothing."""
    tools = os.path.join(sandbox, "failing-signer")
    os.makedirs(tools)
    with open(os.path.join(tools, "openssl"), "w") as handle:
        handle.write('#!/bin/sh\n[ "$1" = pkeyutl ] && exit 1\n'
                     'PATH=%s exec openssl "$@"\n' % os.environ.get("PATH", "/usr/bin:/bin"))
    os.chmod(os.path.join(tools, "openssl"), 0o755)
    before = folder_contents(release_dir)
    result = make_release(source_dir, build_dir, "0.3.1", base, release_dir, key, check=False,
                          path=tools, force=True)
    assert result.returncode != 0, "the release command succeeded without a signature"
    assert "signing with" in result.stderr, result.stderr
    assert folder_contents(release_dir) == before, "a failed release changed the output folder"


FAILING_INSTALL_SH = """#!/bin/sh
echo 'copying files'
echo 'install.sh: No space left on device' >&2
exit 1
"""

FAILURE_LINE = "update: installing 0.3.1 failed: install.sh: No space left on device\n"


def make_failing_release(source_dir, build_dir, version, base, outdir, scratch):
    """The build's own tree as release `version`, with an install.sh that
    fails, packed by the project's packing script."""
    tree = os.path.join(scratch, "Tolvi")
    shutil.copytree(os.path.join(build_dir, "stage/Tolvi"), tree)
    with open(os.path.join(tree, "install.sh"), "w") as handle:
        handle.write(FAILING_INSTALL_SH)
    # The packing script checks that the tree was built as the version.
    metainfo = glob.glob(os.path.join(tree, "share/metainfo/*.metainfo.xml"))[0]
    with open(metainfo) as handle:
        text = handle.read()
    with open(metainfo, "w") as handle:
        handle.write(re.sub(r'<release version="[^"]*"', '<release version="%s"' % version, text,
                            count=1))
    subprocess.run(["sh", os.path.join(source_dir, "packaging/pack-release.sh"), tree, version,
                    base, outdir], check=True, stdout=subprocess.DEVNULL)


def wait_for(predicate, what):
    deadline = time.monotonic() + TIMEOUT
    while not predicate():
        if time.monotonic() >= deadline:
            raise AssertionError("timed out waiting for " + what)
        time.sleep(0.1)


def read_text(path):
    with open(path) as handle:
        return handle.read()


def running_pid(installed):
    """The newest process running `installed`, or None."""
    found = subprocess.run(["pgrep", "-n", "-f", "^" + installed + "$"], capture_output=True,
                           text=True).stdout.split()
    return int(found[0]) if found else None


def main():
    source_dir, build_dir = sys.argv[1], sys.argv[2]
    key = (os.path.join(source_dir, "tests/update/keys/test_release_key.pem")
           if sys.argv[3:] == ["--signed"] else None)
    failing = sys.argv[3:] == ["--failing-install"]
    sandbox = tempfile.mkdtemp(prefix="tolvi-update-e2e-")
    server = None
    try:
        env = {"PATH": os.environ.get("PATH", "/usr/bin:/bin"), "NO_AT_BRIDGE": "1",
               **tolvi_support.home_environment(sandbox)}
        home, tmp = env["HOME"], env["TMPDIR"]
        release_dir = os.path.join(sandbox, "release")
        os.makedirs(release_dir, mode=0o700)
        reports = queue.Queue()
        server = serve(release_dir, reports)
        base = server.url

        # 0.3.0 through the project's own install path: the build's own, or a
        # signed release of it unpacked.
        install_sh = os.path.join(build_dir, "stage/Tolvi/install.sh")
        if key:
            first = os.path.join(sandbox, "release-0.3.0")
            make_release(source_dir, build_dir, "0.3.0", base, first, key)
            archive = [name for name in os.listdir(first) if name.endswith(".tar.gz")][0]
            subprocess.run(["tar", "-xzf", os.path.join(first, archive), "-C", first],
                           check=True)
            install_sh = os.path.join(first, "Tolvi/install.sh")
        subprocess.run(["sh", install_sh], env=env, check=True, stdout=subprocess.DEVNULL)
        installed = os.path.join(home, ".local/bin/tolvi")
        assert os.access(installed, os.X_OK), "0.3.0 not installed"

        # 0.3.1 through the project's own release command, or a tree that
        # fails to install.
        if failing:
            make_failing_release(source_dir, build_dir, "0.3.1", base, release_dir,
                                 os.path.join(sandbox, "failing"))
        else:
            make_release(source_dir, build_dir, "0.3.1", base, release_dir, key)
        manifests = [name for name in os.listdir(release_dir) if name.endswith(".json")]
        with open(os.path.join(release_dir, manifests[0])) as handle:
            manifest = json.load(handle)
        assert ("signature" in manifest) == bool(key), "manifest %r" % manifest
        if key:
            signing_that_fails_leaves_the_release(source_dir, build_dir, base, release_dir, key,
                                                  sandbox)

        with open(os.path.join(sandbox, "xvfb.log"), "w") as xvfb_log:
            xvfb, display = tolvi_support.start_xvfb(log=xvfb_log)
        _, bus_address = tolvi_support.start_private_bus(sandbox)
        env.update(DISPLAY=display, DBUS_SESSION_BUS_ADDRESS=bus_address,
                   TOLVI_SERVER_URL=base + "/app/", TOLVI_UPDATE_URL=base + "/")

        errors = open(os.path.join(sandbox, "stderr-0.3.0"), "w")
        old = tolvi_support.start([installed], env=env, cwd=sandbox, stderr=errors).popen
        try:
            expect(reports, lambda e: e == {"event": "load", "version": "0.3.0"}, "0.3.0 page")
        except AssertionError:
            errors.flush()
            with open(os.path.join(sandbox, "stderr-0.3.0")) as handle:
                print("0.3.0 status %s, standard error: %r" % (old.poll(), handle.read()))
            with open(os.path.join(sandbox, "xvfb.log")) as handle:
                print("display %s, Xvfb status %s, its log: %r" % (display, xvfb.popen.poll(),
                                                                     handle.read()))
            raise
        expect(reports, lambda e: e.get("detail") == {"version": "0.3.1", "install": True,
                                                      "state": "available"}, "the offer")
        expect(reports, lambda e: e.get("detail") == {"version": "0.3.1", "install": True,
                                                      "state": "installing"}, "installing")
        if failing:
            # The restarted 0.3.0 finds no offer, so its page asks for none.
            os.remove(os.path.join(release_dir, manifests[0]))
        assert old.wait(TIMEOUT) == 0, "the old process did not end with status 0"
        if failing:
            check_failed_install(env, installed, sandbox, reports, errors)
            print("update end to end: 0.3.0 -> 0.3.1 failing install.sh passed")
            return 0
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
        print("update end to end: 0.3.0 -> 0.3.1%s passed" % (", signed" if key else ""))
        return 0
    finally:
        # The new shell runs in a session of its own, started by the swap script.
        subprocess.run(["pkill", "-KILL", "-f", sandbox], check=False)
        tolvi_support.stop_all()
        if server is not None:
            server.close()
        shutil.rmtree(sandbox, ignore_errors=True)


def check_failed_install(env, installed, sandbox, reports, errors):
    """After install.sh failed: 0.3.0 runs again and has said so once, on the
    old one's standard error; a further start says nothing."""
    expect(reports, lambda e: e == {"event": "load", "version": "0.3.0"}, "0.3.0 again")
    errors.flush()
    stderr_old = os.path.join(sandbox, "stderr-0.3.0")
    wait_for(lambda: read_text(stderr_old) == FAILURE_LINE, "the failure line")
    with open(installed, "rb") as handle:
        assert b"0.3.1" not in handle.read(), "~/.local/bin/tolvi changed"
    log = os.path.join(env["XDG_DATA_HOME"], "tolvi", "update-failure.log")
    assert not os.path.exists(log), "the failure's account is still there"
    work_dir = os.path.join(env["TMPDIR"], "tolvi-update-0.3.1")
    wait_for(lambda: not os.path.exists(work_dir), "the work directory to go")

    restarted = running_pid(installed)
    assert restarted is not None, "0.3.0 was not started again"
    os.kill(restarted, signal.SIGTERM)
    wait_for(lambda: not os.path.exists("/proc/%d" % restarted), "0.3.0 to end")

    stderr_again = os.path.join(sandbox, "stderr-again")
    with open(stderr_again, "w") as again_errors:
        again = tolvi_support.start([installed], env=env, cwd=sandbox, stderr=again_errors).popen
        expect(reports, lambda e: e == {"event": "load", "version": "0.3.0"}, "a further start")
        again.send_signal(signal.SIGTERM)
        assert again.wait(TIMEOUT) == 0, "the further start did not end with status 0"
    assert read_text(stderr_again) == "", "a further start wrote %r" % read_text(stderr_again)
    assert read_text(stderr_old) == FAILURE_LINE, "more than the one line: %r" % read_text(
        stderr_old)


if __name__ == "__main__":
    sys.exit(main())
