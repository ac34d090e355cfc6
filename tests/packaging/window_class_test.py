"""The desktop entry against the running program: under Xvfb, with a private
session bus, the main window's WM_CLASS (as xprop reports it) has the
application id as its instance name and the entry's StartupWMClass as its
class, and the entry's file name and icon are the application id too.

Environment: TOLVI_EXECUTABLE (the built tolvi) and TOLVI_STAGE_DIR.
"""

import configparser
import os
import re
import shutil
import signal
import subprocess
import tempfile
import time
import unittest
from pathlib import Path

EXECUTABLE = os.environ["TOLVI_EXECUTABLE"]
STAGE = Path(os.environ["TOLVI_STAGE_DIR"])
APP_ID = "de.tolvi.Tolvi"

BUS_CONFIG = """<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <type>session</type>
  <listen>unix:dir={dir}</listen>
  <policy context="default">
    <allow send_destination="*" eavesdrop="true"/>
    <allow eavesdrop="true"/>
    <allow own="*"/>
  </policy>
</busconfig>
"""


def desktop_entry() -> configparser.SectionProxy:
    parser = configparser.ConfigParser(interpolation=None)
    parser.optionxform = str  # keys are case-sensitive
    parser.read(STAGE / "share/applications" / f"{APP_ID}.desktop", encoding="utf-8")
    return parser["Desktop Entry"]


class WindowClassTest(unittest.TestCase):
    def start(self, argv, **kwargs):
        """Starts a process in its own group, stopped with the group at the end."""
        process = subprocess.Popen(argv, start_new_session=True, **kwargs)

        def stop():
            try:
                os.killpg(process.pid, signal.SIGTERM)
            except ProcessLookupError:
                pass
            try:
                process.wait(timeout=10)
            except subprocess.TimeoutExpired:
                os.killpg(process.pid, signal.SIGKILL)
                process.wait()
        self.addCleanup(stop)
        return process

    def setUp(self):
        for tool in ("Xvfb", "dbus-daemon", "xdotool", "xprop"):
            self.assertIsNotNone(shutil.which(tool), f"{tool} is missing")
        self.root = Path(tempfile.mkdtemp(prefix="tolvi-window-class-test-"))
        self.addCleanup(shutil.rmtree, self.root, ignore_errors=True)

        read_end, write_end = os.pipe()
        self.start(["Xvfb", "-displayfd", str(write_end), "-nolisten", "tcp", "-screen", "0",
                    "1280x1024x24"], pass_fds=(write_end,), stdout=subprocess.DEVNULL,
                   stderr=subprocess.DEVNULL)
        os.close(write_end)
        with os.fdopen(read_end) as pipe:
            self.display = ":" + pipe.readline().strip()

        (self.root / "bus.conf").write_text(BUS_CONFIG.format(dir=self.root))
        bus = self.start(["dbus-daemon", f"--config-file={self.root / 'bus.conf'}", "--nofork",
                          "--print-address=1"], stdout=subprocess.PIPE,
                         stderr=subprocess.DEVNULL, text=True)
        self.bus_address = bus.stdout.readline().strip()
        self.assertTrue(self.bus_address.startswith("unix:"), self.bus_address)

    def test_window_class_matches_the_desktop_entry(self):
        page = self.root / "page.html"
        page.write_text("<!doctype html><title>page</title><p>window class test</p>")
        runtime = self.root / "runtime"
        runtime.mkdir(mode=0o700)
        env = {
            "PATH": os.environ.get("PATH", "/usr/bin:/bin"),
            "HOME": str(self.root / "home"),
            "XDG_RUNTIME_DIR": str(runtime),
            "XDG_DATA_HOME": str(self.root / "data"),
            "DISPLAY": self.display,
            "DBUS_SESSION_BUS_ADDRESS": self.bus_address,
            "NO_AT_BRIDGE": "1",
            "TOLVI_SERVER_URL": page.as_uri(),
            "TOLVI_UPDATE_URL": "http://127.0.0.1:9/",
        }
        errors = self.root / "tolvi.stderr"
        with open(errors, "wb") as stderr:
            tolvi = self.start([EXECUTABLE], env=env, stdout=subprocess.DEVNULL, stderr=stderr)
        x_env = {"PATH": env["PATH"], "DISPLAY": self.display}
        window = ""
        deadline = time.monotonic() + 60
        while not window and time.monotonic() < deadline:
            if tolvi.poll() is not None:
                self.fail(f"tolvi ended with {tolvi.returncode}: {errors.read_text()}")
            found = subprocess.run(["xdotool", "search", "--name", "^Tolvi$"], env=x_env,
                                   capture_output=True, text=True)
            window = found.stdout.split()[0] if found.stdout.split() else ""
            time.sleep(0.1)
        self.assertTrue(window, "no window named Tolvi appeared")

        reported = subprocess.run(["xprop", "-id", window, "WM_CLASS"], env=x_env,
                                  capture_output=True, text=True, check=True).stdout
        match = re.fullmatch(r'WM_CLASS\(STRING\) = "([^"]*)", "([^"]*)"\n', reported)
        self.assertIsNotNone(match, reported)
        instance, window_class = match.groups()
        print(f"WM_CLASS: instance {instance!r}, class {window_class!r}")

        entry = desktop_entry()
        self.assertEqual(APP_ID, instance)
        self.assertEqual(window_class, entry["StartupWMClass"])
        self.assertEqual(APP_ID, entry["Icon"])
        for size in (64, 128, 256):
            self.assertTrue(
                (STAGE / f"share/icons/hicolor/{size}x{size}/apps/{entry['Icon']}.png").is_file())


if __name__ == "__main__":
    unittest.main()
