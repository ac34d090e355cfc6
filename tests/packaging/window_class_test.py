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
import subprocess
import sys
import tempfile
import time
import unittest
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parents[1] / "support"))
import tolvi_support  # noqa: E402

EXECUTABLE = os.environ["TOLVI_EXECUTABLE"]
STAGE = Path(os.environ["TOLVI_STAGE_DIR"])
APP_ID = "de.tolvi.Tolvi"


def desktop_entry() -> configparser.SectionProxy:
    parser = configparser.ConfigParser(interpolation=None)
    parser.optionxform = str  # keys are case-sensitive
    parser.read(STAGE / "share/applications" / f"{APP_ID}.desktop", encoding="utf-8")
    return parser["Desktop Entry"]


class WindowClassTest(unittest.TestCase):
    def setUp(self):
        for tool in ("Xvfb", "dbus-daemon", "xdotool", "xprop"):
            self.assertIsNotNone(shutil.which(tool), f"{tool} is missing")
        self.root = Path(tempfile.mkdtemp(prefix="tolvi-window-class-test-"))
        self.addCleanup(shutil.rmtree, self.root, ignore_errors=True)
        # Every process started here ends with the test, its whole tree.
        self.addCleanup(tolvi_support.stop_all)
        _, self.display = tolvi_support.start_xvfb()
        _, self.bus_address = tolvi_support.start_private_bus(str(self.root))
        self.assertTrue(self.bus_address.startswith("unix:"), self.bus_address)

    def test_window_class_matches_the_desktop_entry(self):
        page = self.root / "page.html"
        page.write_text("<!doctype html><title>page</title><p>window class test</p>")
        env = {
            "PATH": os.environ.get("PATH", "/usr/bin:/bin"),
            **tolvi_support.home_environment(str(self.root)),
            "DISPLAY": self.display,
            "DBUS_SESSION_BUS_ADDRESS": self.bus_address,
            "NO_AT_BRIDGE": "1",
            "TOLVI_SERVER_URL": page.as_uri(),
            "TOLVI_UPDATE_URL": "http://127.0.0.1:9/",
        }
        errors = self.root / "tolvi.stderr"
        with open(errors, "wb") as stderr:
            tolvi = tolvi_support.start([EXECUTABLE], env=env, stdout=subprocess.DEVNULL,
                                        stderr=stderr).popen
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
