"""The Debian package installed with apt-get, started from /usr/bin under
Xvfb by the end-to-end test InstalledPackage (the page loads, the bridge
answers, the update offer says install: false), then removed: nothing of it
stays. Needs root and apt-get (as in CI); skipped otherwise, and skipped when
a tolvi package is installed already, which it would replace.

Environment: TOLVI_STAGE_DIR, TOLVI_SOURCE_DIR, TOLVI_VERSION and
TOLVI_E2E_TESTS (the end-to-end test executable).
"""

import os
import shutil
import subprocess
import tempfile
import unittest
from pathlib import Path

STAGE = Path(os.environ["TOLVI_STAGE_DIR"])
SOURCE = Path(os.environ["TOLVI_SOURCE_DIR"])
VERSION = os.environ["TOLVI_VERSION"]
E2E_TESTS = os.environ["TOLVI_E2E_TESTS"]


def package_status() -> str:
    """dpkg's status of the tolvi package; empty when dpkg knows none."""
    result = subprocess.run(["dpkg-query", "-W", "-f=${Status}", "tolvi"],
                            capture_output=True, text=True, timeout=60)
    return result.stdout if result.returncode == 0 else ""


def why_not() -> str | None:
    if os.geteuid() != 0:
        return "installing a package needs root (CI runs this test as root)"
    if shutil.which("apt-get") is None:
        return "apt-get is not available"
    if "installed" in package_status().split():
        return "a tolvi package is installed on this machine; the test would replace it"
    return None


def apt_get(*args: str) -> subprocess.CompletedProcess:
    env = dict(os.environ, DEBIAN_FRONTEND="noninteractive")
    return subprocess.run(["apt-get", *args], env=env, stdin=subprocess.DEVNULL,
                          capture_output=True, text=True, timeout=600)


@unittest.skipIf(why_not(), why_not())
class InstalledPackageTest(unittest.TestCase):
    def setUp(self):
        self.root = Path(tempfile.mkdtemp(prefix="tolvi-deb-install-test-"))
        self.addCleanup(shutil.rmtree, self.root, ignore_errors=True)
        env = {"PATH": os.environ.get("PATH", "/usr/bin:/bin"), "LC_ALL": "C"}
        subprocess.run(["sh", str(SOURCE / "packaging/pack-deb.sh"), str(STAGE), VERSION,
                        str(self.root)], env=env, check=True, capture_output=True, timeout=120)
        (self.deb,) = self.root.glob("tolvi_*.deb")

    def test_installs_runs_without_offering_to_install_updates_and_removes_cleanly(self):
        files = [line for line in subprocess.run(
            ["dpkg-deb", "--contents", str(self.deb)], check=True, capture_output=True,
            text=True).stdout.splitlines()]
        installed_files = [line.split(None, 5)[5][1:] for line in files
                           if not line.startswith("d")]

        result = apt_get("install", "-y", "--no-install-recommends", str(self.deb))
        # Whatever happens below, the machine is left without the package.
        self.addCleanup(apt_get, "purge", "-y", "tolvi")
        self.assertEqual(0, result.returncode, result.stdout + result.stderr)
        self.assertEqual("install ok installed", package_status())
        for path in installed_files:
            with self.subTest(path=path):
                self.assertTrue(Path(path).is_file())

        env = dict(os.environ, TOLVI_E2E_INSTALLED_EXECUTABLE="/usr/bin/tolvi",
                   TOLVI_E2E_INSTALLED_VERSION=VERSION)
        result = subprocess.run(
            [E2E_TESTS, "--gtest_filter=InstalledPackage.*", "--gtest_brief=0"],
            env=env, stdin=subprocess.DEVNULL, capture_output=True, text=True, timeout=300)
        self.assertEqual(0, result.returncode, result.stdout + result.stderr)
        self.assertIn("[  PASSED  ] 1 test", result.stdout)

        result = apt_get("remove", "-y", "tolvi")
        self.assertEqual(0, result.returncode, result.stdout + result.stderr)
        # No conffiles, so a removed tolvi leaves nothing for a purge.
        self.assertIn(package_status(), ("", "deinstall ok not-installed",
                                         "unknown ok not-installed"))
        self.assertNotEqual(0, subprocess.run(["dpkg", "-L", "tolvi"],
                                              capture_output=True).returncode)
        for path in installed_files:
            with self.subTest(path=path):
                self.assertFalse(os.path.lexists(path))


if __name__ == "__main__":
    unittest.main()
