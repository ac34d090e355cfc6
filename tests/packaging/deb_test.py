"""The Debian package that packaging/pack-deb.sh makes of the staged tree:
its files, owners and modes, its control fields, its changelog taken from
release-notes.xml, lintian's verdict, and the versions it refuses.

Environment: TOLVI_STAGE_DIR (the build's staged tree "Tolvi"),
TOLVI_SOURCE_DIR, TOLVI_VERSION (the build's version, which has release
notes) and TOLVI_APPSTREAMCLI.
"""

import gzip
import os
import shutil
import subprocess
import tempfile
import unittest
from pathlib import Path

STAGE = Path(os.environ["TOLVI_STAGE_DIR"])
SOURCE = Path(os.environ["TOLVI_SOURCE_DIR"])
VERSION = os.environ["TOLVI_VERSION"]
APPSTREAMCLI = os.environ.get("TOLVI_APPSTREAMCLI") or "appstreamcli"
APP_ID = "de.tolvi.Tolvi"
EPOCH = "1700000000"

# Every directory and file of the package, as dpkg-deb --contents names them.
EXPECTED_CONTENTS = [
    "./", "./usr/", "./usr/bin/", "./usr/bin/tolvi", "./usr/share/",
    "./usr/share/applications/", f"./usr/share/applications/{APP_ID}.desktop",
    "./usr/share/doc/", "./usr/share/doc/tolvi/", "./usr/share/doc/tolvi/changelog.gz",
    "./usr/share/doc/tolvi/copyright",
    "./usr/share/icons/", "./usr/share/icons/hicolor/",
    "./usr/share/icons/hicolor/128x128/", "./usr/share/icons/hicolor/128x128/apps/",
    f"./usr/share/icons/hicolor/128x128/apps/{APP_ID}.png",
    "./usr/share/icons/hicolor/256x256/", "./usr/share/icons/hicolor/256x256/apps/",
    f"./usr/share/icons/hicolor/256x256/apps/{APP_ID}.png",
    "./usr/share/icons/hicolor/64x64/", "./usr/share/icons/hicolor/64x64/apps/",
    f"./usr/share/icons/hicolor/64x64/apps/{APP_ID}.png",
    "./usr/share/icons/hicolor/scalable/", "./usr/share/icons/hicolor/scalable/apps/",
    f"./usr/share/icons/hicolor/scalable/apps/{APP_ID}.svg",
    "./usr/share/locale/", "./usr/share/locale/en/", "./usr/share/locale/en/LC_MESSAGES/",
    "./usr/share/locale/en/LC_MESSAGES/tolvi.mo",
    "./usr/share/man/", "./usr/share/man/man1/", "./usr/share/man/man1/tolvi.1.gz",
    "./usr/share/metainfo/", f"./usr/share/metainfo/{APP_ID}.metainfo.xml",
]


def pack(outdir: Path, version: str = VERSION):
    env = {"PATH": os.environ.get("PATH", "/usr/bin:/bin"), "SOURCE_DATE_EPOCH": EPOCH,
           "LC_ALL": "C"}
    return subprocess.run(
        ["sh", str(SOURCE / "packaging/pack-deb.sh"), str(STAGE), version, str(outdir)],
        env=env, stdin=subprocess.DEVNULL, capture_output=True, text=True, timeout=120)


def run(*command: str) -> str:
    return subprocess.run(command, check=True, capture_output=True, text=True,
                          timeout=300).stdout


class DebianPackageTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.root = Path(tempfile.mkdtemp(prefix="tolvi-deb-test-"))
        arch = run("dpkg", "--print-architecture").strip()
        result = pack(cls.root / "out")
        if result.returncode != 0:
            shutil.rmtree(cls.root, ignore_errors=True)
            raise AssertionError(f"pack-deb.sh failed: {result.stderr}")
        cls.deb = cls.root / "out" / f"tolvi_{VERSION}_{arch}.deb"
        cls.arch = arch

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.root, ignore_errors=True)

    def test_holds_exactly_the_expected_files_owned_by_root(self):
        self.assertEqual([self.deb.name], [p.name for p in (self.root / "out").iterdir()])
        entries = [line.split(None, 5) for line in
                   run("dpkg-deb", "--contents", str(self.deb)).splitlines()]
        self.assertEqual(sorted(EXPECTED_CONTENTS), sorted(e[5] for e in entries))
        for mode, owner, _, _, _, name in entries:
            with self.subTest(name=name):
                self.assertEqual("root/root", owner)
                expected = ("drwxr-xr-x" if name.endswith("/") else
                            "-rwxr-xr-x" if name == "./usr/bin/tolvi" else "-rw-r--r--")
                self.assertEqual(expected, mode)

    def test_control_fields(self):
        cases = [
            ("Package", "tolvi"),
            ("Version", VERSION),
            ("Architecture", self.arch),
            ("Recommends", "libayatana-appindicator3-1"),
            ("Section", "web"),
            ("Priority", "optional"),
            ("Homepage", "https://tolvi.de/"),
        ]
        for field, expected in cases:
            with self.subTest(field=field):
                self.assertEqual(expected, run("dpkg-deb", "--field", str(self.deb), field).strip())

    def test_depends_on_the_libraries_it_links_and_not_on_the_one_it_loads(self):
        depends = [d.strip().split()[0] for d in
                   run("dpkg-deb", "--field", str(self.deb), "Depends").split(",")]
        for package in ("libc6", "libgtk-3-0", "libwebkit2gtk-4.1-0", "libsoup-3.0-0",
                        "libglib2.0-0"):
            with self.subTest(package=package):
                self.assertIn(package, depends)
        self.assertNotIn("libayatana-appindicator3-1", depends)

    def test_installed_files_are_the_stripped_build_and_valid_metainfo(self):
        tree = self.root / "tree"
        run("dpkg-deb", "--extract", str(self.deb), str(tree))
        self.assertNotIn(".debug_info", run("readelf", "-S", str(tree / "usr/bin/tolvi")))
        for name in (f"applications/{APP_ID}.desktop", f"metainfo/{APP_ID}.metainfo.xml",
                     f"icons/hicolor/scalable/apps/{APP_ID}.svg",
                     "locale/en/LC_MESSAGES/tolvi.mo"):
            with self.subTest(name=name):
                self.assertEqual((STAGE / "share" / name).read_bytes(),
                                 (tree / "usr/share" / name).read_bytes())
        result = subprocess.run(
            [APPSTREAMCLI, "validate", "--no-net", "--strict",
             str(tree / f"usr/share/metainfo/{APP_ID}.metainfo.xml")],
            capture_output=True, text=True, timeout=120)
        self.assertEqual(0, result.returncode, result.stdout + result.stderr)

    def test_changelog_is_the_versions_release_notes(self):
        tree = self.root / "changelog"
        run("dpkg-deb", "--extract", str(self.deb), str(tree))
        changelog = gzip.decompress(
            (tree / "usr/share/doc/tolvi/changelog.gz").read_bytes()).decode()
        lines = changelog.splitlines()
        self.assertEqual(f"tolvi ({VERSION}) unstable; urgency=medium", lines[0])
        self.assertTrue(lines[-1].startswith(" -- Tolvi <"), lines[-1])
        self.assertIn("  * Spell checking in text fields", lines)

    def test_lintian_finds_no_error_or_warning(self):
        result = subprocess.run(["lintian", "--info", str(self.deb)], capture_output=True,
                                text=True, timeout=600)
        findings = [line for line in result.stdout.splitlines()
                    if line.startswith(("E:", "W:"))]
        self.assertEqual([], findings, result.stdout + result.stderr)
        self.assertEqual(0, result.returncode, result.stdout + result.stderr)


class RefusedVersionTest(unittest.TestCase):
    def test_refuses_versions_it_cannot_name_or_describe(self):
        cases = [
            ("", "VERSION must be dotted numbers"),
            ("v1.0", "VERSION must be dotted numbers"),
            ("1.0/2", "VERSION must be dotted numbers"),
            ("1.0_2", "VERSION must be dotted numbers"),
            ("99.0.0", "release-notes.xml has no entry for 99.0.0"),
        ]
        for version, message in cases:
            with self.subTest(version=version), tempfile.TemporaryDirectory() as out:
                result = pack(Path(out) / "out", version)
                self.assertNotEqual(0, result.returncode)
                self.assertIn(message, result.stderr)
                self.assertFalse((Path(out) / "out").exists())


if __name__ == "__main__":
    unittest.main()
