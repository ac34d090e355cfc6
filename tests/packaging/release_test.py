"""pack-release.sh on the build's staged tree: the archive's layout as the
updater unpacks and checks it, its reproducibility, the manifest's digest of
the archive's final bytes, the install from the unpacked archive, and the
arguments it refuses.

Environment: TOLVI_STAGE_DIR, TOLVI_SOURCE_DIR and TOLVI_VERSION (the version
the staged tree was built as).
"""

import hashlib
import json
import os
import shutil
import subprocess
import tarfile
import tempfile
import unittest
from pathlib import Path

STAGE = Path(os.environ["TOLVI_STAGE_DIR"])
PACK = Path(os.environ["TOLVI_SOURCE_DIR"]) / "packaging" / "pack-release.sh"
VERSION = os.environ["TOLVI_VERSION"]
EPOCH = "1700000000"


def pack(outdir: Path, *args: str, version: str = VERSION,
         base_url: str = "http://127.0.0.1:8080/releases", tree: Path = STAGE):
    env = {"PATH": os.environ.get("PATH", "/usr/bin:/bin"), "SOURCE_DATE_EPOCH": EPOCH,
           "LC_ALL": "C"}
    return subprocess.run(
        ["sh", str(PACK), str(tree), version, base_url, str(outdir), *args],
        env=env, stdin=subprocess.DEVNULL, capture_output=True, text=True, timeout=120)


class ReleaseArchiveTest(unittest.TestCase):
    def setUp(self):
        self.root = Path(tempfile.mkdtemp(prefix="tolvi-release-test-"))
        self.addCleanup(shutil.rmtree, self.root, ignore_errors=True)

    def test_writes_the_archive_the_updater_expects_and_its_manifest(self):
        out = self.root / "out"
        result = pack(out, "x86_64", base_url="http://127.0.0.1:8080/releases/")
        self.assertEqual(0, result.returncode, result.stderr)
        archive_name = f"tolvi-{VERSION}-linux-x86_64.tar.gz"
        self.assertEqual(sorted([archive_name, "desktop-linux-x86_64.json"]),
                         sorted(p.name for p in out.iterdir()))
        archive = out / archive_name

        manifest_text = (out / "desktop-linux-x86_64.json").read_text()
        manifest = json.loads(manifest_text)
        self.assertEqual(["version", "url", "sha256"], list(manifest))
        self.assertEqual(VERSION, manifest["version"])
        # One slash between base and name, whatever the base ended with.
        self.assertEqual(f"http://127.0.0.1:8080/releases/{archive_name}", manifest["url"])
        self.assertEqual(hashlib.sha256(archive.read_bytes()).hexdigest(), manifest["sha256"])

        with tarfile.open(archive, "r:gz") as tar:
            members = tar.getmembers()
        names = [m.name for m in members]
        self.assertEqual(sorted(names), names)
        self.assertTrue(all(n == "Tolvi" or n.startswith("Tolvi/") for n in names), names)
        staged = {str(Path("Tolvi") / p.relative_to(STAGE)) for p in STAGE.rglob("*")} | {"Tolvi"}
        self.assertEqual(staged, set(names))
        by_name = {m.name: m for m in members}
        for required in ("Tolvi/install.sh", "Tolvi/bin/tolvi",
                         "Tolvi/share/locale/en/LC_MESSAGES/tolvi.mo"):
            self.assertTrue(by_name[required].isfile(), required)
        for member in members:
            with self.subTest(member=member.name):
                self.assertEqual((0, 0), (member.uid, member.gid))
                self.assertEqual(int(EPOCH), member.mtime)
                if member.isdir():
                    self.assertEqual(0o755, member.mode)
                elif member.name in ("Tolvi/bin/tolvi", "Tolvi/install.sh", "Tolvi/uninstall.sh"):
                    self.assertEqual(0o755, member.mode)
                else:
                    self.assertTrue(member.isfile())
                    self.assertEqual(0o644, member.mode)

        # The same tree packs to the same bytes.
        again = self.root / "again"
        self.assertEqual(0, pack(again, "x86_64").returncode)
        self.assertEqual(archive.read_bytes(), (again / archive_name).read_bytes())

        # Unpacked as the updater does, its install.sh installs this release.
        work = self.root / "tolvi-update-x"
        work.mkdir()
        subprocess.run(["tar", "-xzf", str(archive), "-C", str(work)], check=True)
        home = self.root / "home"
        home.mkdir()
        result = subprocess.run(
            ["sh", str(work / "Tolvi/install.sh")], cwd=self.root, stdin=subprocess.DEVNULL,
            env={"PATH": os.environ.get("PATH", "/usr/bin:/bin"), "HOME": str(home)},
            capture_output=True, text=True, timeout=60)
        self.assertEqual(0, result.returncode, result.stderr)
        self.assertEqual((STAGE / "bin/tolvi").read_bytes(),
                         (home / ".local/bin/tolvi").read_bytes())
        self.assertIn(f'<release version="{VERSION}"',
                      (home / ".local/share/metainfo/de.tolvi.Tolvi.metainfo.xml").read_text())
        catalog = "share/locale/en/LC_MESSAGES/tolvi.mo"
        self.assertEqual((STAGE / catalog).read_bytes(), (home / ".local" / catalog).read_bytes())

    def test_names_the_files_after_the_machine_by_default(self):
        out = self.root / "out"
        self.assertEqual(0, pack(out).returncode)
        arch = os.uname().machine
        self.assertTrue((out / f"tolvi-{VERSION}-linux-{arch}.tar.gz").is_file())
        self.assertTrue((out / f"desktop-linux-{arch}.json").is_file())

    def test_refuses_what_would_make_a_wrong_or_broken_release(self):
        tree_without_binary = self.root / "broken" / "Tolvi"
        shutil.copytree(STAGE, tree_without_binary)
        (tree_without_binary / "bin/tolvi").unlink()
        cases = [
            ("a version the tree was not built as", {"version": VERSION + ".9"},
             f"not built as version {VERSION}.9"),
            ("a version with a slash", {"version": "1.0/../x"}, "VERSION must be"),
            ("an empty version", {"version": ""}, "VERSION must be"),
            ("a base that is not http", {"base_url": "ftp://example.test/r"}, "BASE_URL must be"),
            ("a base with a quote", {"base_url": 'http://example.test/"r'}, "BASE_URL must not"),
            ("a base with a blank", {"base_url": "http://example.test/a b"}, "BASE_URL must not"),
            ("a tree without bin/tolvi", {"tree": tree_without_binary}, "bin/tolvi is missing"),
        ]
        for name, arguments, message in cases:
            with self.subTest(name):
                out = self.root / name
                result = pack(out, "x86_64", **arguments)
                self.assertNotEqual(0, result.returncode)
                self.assertIn(message, result.stderr)
                self.assertEqual([], list(out.iterdir()) if out.exists() else [])


if __name__ == "__main__":
    unittest.main()
