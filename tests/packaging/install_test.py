"""install.sh and uninstall.sh of the release tree, run with the real sh in
sandbox home directories: what they install and where, re-installing over a
running executable, what a concurrent reader sees, failures, cache refresh,
and an uninstall that leaves nothing behind.

Environment: TOLVI_STAGE_DIR (the build's staged tree "Tolvi"),
TOLVI_SOURCE_DIR (the catalogs of po/) and TOLVI_DESKTOP_FILE_VALIDATE
(optional: validates the installed entry).
"""

import hashlib
import os
import re
import shutil
import stat
import subprocess
import tempfile
import threading
import unittest
from pathlib import Path

STAGE = Path(os.environ["TOLVI_STAGE_DIR"])
VALIDATE = os.environ.get("TOLVI_DESKTOP_FILE_VALIDATE") or shutil.which("desktop-file-validate")
APP_ID = "de.tolvi.Tolvi"
DATA_FILES = [
    f"applications/{APP_ID}.desktop",
    f"icons/hicolor/64x64/apps/{APP_ID}.png",
    f"icons/hicolor/128x128/apps/{APP_ID}.png",
    f"icons/hicolor/256x256/apps/{APP_ID}.png",
    f"icons/hicolor/scalable/apps/{APP_ID}.svg",
    f"metainfo/{APP_ID}.metainfo.xml",
]
# One compiled catalog per language of po/, below share/locale.
CATALOGS = [f"{po.stem}/LC_MESSAGES/tolvi.mo"
            for po in sorted((Path(os.environ["TOLVI_SOURCE_DIR"]) / "po").glob("*.po"))]


def copy_tree(destination: Path, executable: bytes | None = None) -> Path:
    """A copy of the staged tree at destination/Tolvi, optionally with other
    bytes as its bin/tolvi."""
    tree = destination / "Tolvi"
    shutil.copytree(STAGE, tree)
    if executable is not None:
        (tree / "bin" / "tolvi").write_bytes(executable)
    return tree


def base_env(home: Path, **extra: str) -> dict:
    env = {"PATH": os.environ.get("PATH", "/usr/bin:/bin"), "HOME": str(home), "LC_ALL": "C"}
    env.update(extra)
    return env


def run(script: Path, env: dict, cwd: Path | str = "/", argv0: str | None = None):
    """Runs a script through sh, as the updater's swap script does: no
    arguments, no input."""
    return subprocess.run(
        ["sh", argv0 or str(script)], cwd=cwd, env=env, stdin=subprocess.DEVNULL,
        capture_output=True, text=True, timeout=60)


def files_under(root: Path) -> dict:
    """Every entry below root, relative path -> kind, for before/after checks."""
    entries = {}
    for path in sorted(root.rglob("*")):
        kind = "dir" if path.is_dir() and not path.is_symlink() else "file"
        entries[str(path.relative_to(root))] = kind
    return entries


def desktop_exec_path(entry: str) -> str:
    """The program of the Exec key, unescaped and unquoted as the desktop
    entry format describes it."""
    line = next(l for l in entry.splitlines() if l.startswith("Exec="))
    value = line[len("Exec="):]
    # The link tolvi is opened with follows the program.
    assert value.endswith(" %u"), value
    value = value[:-len(" %u")]
    # String level: \\ is one backslash (\s, \n, \t, \r do not occur here).
    value = re.sub(r"\\(.)", lambda m: {"s": " ", "n": "\n", "t": "\t", "r": "\r"}.get(
        m.group(1), m.group(1)), value)
    value = value.replace("%%", "%")
    if value.startswith('"'):
        assert value.endswith('"'), value
        return re.sub(r'\\([\"`$\\])', r"\1", value[1:-1])
    assert " " not in value, value
    return value


class Sandbox:
    """A temporary directory holding a home directory and release trees."""

    def __init__(self, test: unittest.TestCase, home_name: str = "home"):
        self.root = Path(tempfile.mkdtemp(prefix="tolvi-install-test-"))
        test.addCleanup(shutil.rmtree, self.root, ignore_errors=True)
        self.home = self.root / home_name
        self.home.mkdir()


class InstallScriptTest(unittest.TestCase):
    def assert_installed(self, tree: Path, bin_path: Path, data: Path):
        self.assertEqual((tree / "bin/tolvi").read_bytes(), bin_path.read_bytes())
        self.assertEqual(0o755, stat.S_IMODE(bin_path.stat().st_mode))
        self.assertTrue(stat.S_ISREG(bin_path.lstat().st_mode))
        for name in DATA_FILES:
            with self.subTest(file=name):
                installed = data / name
                self.assertEqual(0o644, stat.S_IMODE(installed.stat().st_mode))
                if name.startswith("applications/"):
                    continue
                self.assertEqual((tree / "share" / name).read_bytes(), installed.read_bytes())
        # The catalogs lie beside the executable's directory, where tolvi
        # looks for them, whatever the data directory.
        self.assertIn("en/LC_MESSAGES/tolvi.mo", CATALOGS)
        for name in CATALOGS:
            with self.subTest(catalog=name):
                installed = bin_path.parent.parent / "share/locale" / name
                self.assertEqual(0o644, stat.S_IMODE(installed.stat().st_mode))
                self.assertEqual((tree / "share/locale" / name).read_bytes(),
                                 installed.read_bytes())
        entry = (data / DATA_FILES[0]).read_text()
        original = (tree / "share" / DATA_FILES[0]).read_text()
        self.assertEqual(str(bin_path), desktop_exec_path(entry))
        # Only the Exec line differs from the packaged entry.
        strip = lambda text: [l for l in text.splitlines() if not l.startswith("Exec=")]
        self.assertEqual(strip(original), strip(entry))
        if VALIDATE:
            result = subprocess.run([VALIDATE, str(data / DATA_FILES[0])],
                                    capture_output=True, text=True)
            self.assertEqual(0, result.returncode, result.stdout + result.stderr)
        leftovers = [p for p in bin_path.parent.parent.parent.rglob(".*") if p.is_file()]
        leftovers += [p for p in data.rglob(".*") if p.is_file()]
        self.assertEqual([], leftovers, "temporary files left behind")

    def test_installs_reinstalls_and_uninstalls_in_each_layout(self):
        # The home directory names exercise the quoting of the Exec key.
        cases = [
            {"name": "plain home, default data directory", "home": "home", "data": None},
            {"name": "home with a blank", "home": "Home Dir", "data": None},
            {"name": "home with reserved characters", "home": 'we$ird "home" `x` back\\slash',
             "data": None},
            {"name": "XDG_DATA_HOME elsewhere", "home": "home", "data": "xdg data"},
            {"name": "relative XDG_DATA_HOME is ignored", "home": "home", "data": "relative"},
        ]
        for case in cases:
            with self.subTest(case["name"]):
                box = Sandbox(self, case["home"])
                extra = {}
                data = box.home / ".local/share"
                if case["data"] == "relative":
                    extra["XDG_DATA_HOME"] = "relative/share"
                elif case["data"]:
                    data = box.root / case["data"]
                    extra["XDG_DATA_HOME"] = str(data)
                env = base_env(box.home, **extra)
                # Things of other programs that must survive.
                (box.home / ".local/bin").mkdir(parents=True)
                (box.home / ".local/bin/other-tool").write_text("x")
                (data / "applications").mkdir(parents=True)
                (data / "applications/other.desktop").write_text("x")
                other_catalog = box.home / ".local/share/locale/en/LC_MESSAGES/other.mo"
                other_catalog.parent.mkdir(parents=True)
                other_catalog.write_text("x")
                before = files_under(box.root)

                first = copy_tree(box.root / "release one")
                result = run(first / "install.sh", env)
                self.assertEqual(0, result.returncode, result.stderr)
                self.assertEqual("", result.stderr)
                bin_path = box.home / ".local/bin/tolvi"
                self.assert_installed(first, bin_path, data)

                # A second release over the first one.
                second = copy_tree(box.root / "release two",
                                   executable=first.joinpath("bin/tolvi").read_bytes() + b"two")
                old_inode = bin_path.stat().st_ino
                result = run(second / "install.sh", env)
                self.assertEqual(0, result.returncode, result.stderr)
                self.assert_installed(second, bin_path, data)
                self.assertNotEqual(old_inode, bin_path.stat().st_ino)

                uninstall = run(second / "uninstall.sh", env)
                self.assertEqual(0, uninstall.returncode, uninstall.stderr)
                after = {k: v for k, v in files_under(box.root).items()
                         if not k.startswith(("release one", "release two"))}
                self.assertEqual(before, after)

    def test_uninstall_removes_the_directories_it_emptied(self):
        box = Sandbox(self)
        tree = copy_tree(box.root / "release")
        self.assertEqual(0, run(tree / "install.sh", base_env(box.home)).returncode)
        result = run(tree / "uninstall.sh", base_env(box.home))
        self.assertEqual(0, result.returncode, result.stderr)
        self.assertEqual({}, files_under(box.home))
        # Nothing installed: still nothing to do, and still success.
        result = run(tree / "uninstall.sh", base_env(box.home))
        self.assertEqual(0, result.returncode, result.stderr)
        self.assertEqual({}, files_under(box.home))

    @unittest.skipUnless(shutil.which("update-desktop-database"), "needs update-desktop-database")
    def test_registers_the_link_scheme_and_the_uninstall_takes_it_back(self):
        cases = [
            {"name": "no other handler", "other": None},
            {"name": "another program's handler stays",
             "other": "[Desktop Entry]\nType=Application\nName=O\nExec=o %u\n"
                      "MimeType=x-scheme-handler/other;\n"},
        ]
        for case in cases:
            with self.subTest(case["name"]):
                box = Sandbox(self)
                applications = box.home / ".local/share/applications"
                if case["other"]:
                    applications.mkdir(parents=True)
                    (applications / "other.desktop").write_text(case["other"])
                tree = copy_tree(box.root / "release")
                env = base_env(box.home)
                self.assertEqual(0, run(tree / "install.sh", env).returncode)
                cache = (applications / "mimeinfo.cache").read_text()
                self.assertIn("\nx-scheme-handler/tolvi=de.tolvi.Tolvi.desktop;\n", cache)
                result = run(tree / "uninstall.sh", env)
                self.assertEqual(0, result.returncode, result.stderr)
                if case["other"]:
                    self.assertEqual("[MIME Cache]\nx-scheme-handler/other=other.desktop;\n",
                                     (applications / "mimeinfo.cache").read_text())
                else:
                    self.assertEqual({}, files_under(box.home))

    def test_runs_from_any_working_directory_and_invocation(self):
        box = Sandbox(self)
        tree = copy_tree(box.root / "release")
        elsewhere = box.root / "elsewhere"
        elsewhere.mkdir()
        cases = [
            ("absolute path, other directory", elsewhere, str(tree / "install.sh")),
            ("relative path from the parent", box.root / "release", "Tolvi/install.sh"),
            ("bare name inside the tree", tree, "install.sh"),
            ("path through ..", elsewhere, "../release/Tolvi/install.sh"),
        ]
        for name, cwd, argv0 in cases:
            with self.subTest(name):
                result = run(tree / "install.sh", base_env(box.home), cwd=cwd, argv0=argv0)
                self.assertEqual(0, result.returncode, result.stderr)
                self.assert_installed(tree, box.home / ".local/bin/tolvi", box.home / ".local/share")
                self.assertEqual([], list(cwd.glob(".*")))

    def test_replaces_an_executable_that_is_running(self):
        # Writing into a running executable fails (ETXTBSY); replacing its
        # name does not, and the running process keeps its own file.
        box = Sandbox(self)
        sleeper = Path(shutil.which("sleep")).read_bytes()
        first = copy_tree(box.root / "one", executable=sleeper)
        second = copy_tree(box.root / "two", executable=sleeper + b"\0two")
        env = base_env(box.home)
        self.assertEqual(0, run(first / "install.sh", env).returncode)
        bin_path = box.home / ".local/bin/tolvi"
        running = subprocess.Popen([str(bin_path), "30"], start_new_session=True)
        self.addCleanup(running.wait)
        self.addCleanup(running.kill)
        result = run(second / "install.sh", env)
        self.assertEqual(0, result.returncode, result.stderr)
        self.assertEqual(sleeper + b"\0two", bin_path.read_bytes())
        self.assertIsNone(running.poll())
        self.assertEqual(sleeper, Path(f"/proc/{running.pid}/exe").read_bytes())

    def test_old_executable_stays_whole_until_the_new_one_replaces_it(self):
        box = Sandbox(self)
        # Several megabytes each, so that a copy in place would be seen half done.
        base = (STAGE / "bin/tolvi").read_bytes()
        versions = [base + b"A" * 3_000_000, base + b"B" * 5_000_000]
        digests = {hashlib.sha256(v).hexdigest(): name for v, name in zip(versions, "AB")}
        trees = [copy_tree(box.root / name, executable=v) for name, v in zip("AB", versions)]
        env = base_env(box.home)
        self.assertEqual(0, run(trees[0] / "install.sh", env).returncode)
        bin_path = box.home / ".local/bin/tolvi"

        # An open file of the old executable reads the old bytes to the end,
        # after the new one is in place: the old file was never written.
        with open(bin_path, "rb") as old:
            self.assertEqual(0, run(trees[1] / "install.sh", env).returncode)
            self.assertEqual(versions[0], old.read())
        self.assertEqual(versions[1], bin_path.read_bytes())

        seen = {"A": 0, "B": 0}
        problems = []
        stop = threading.Event()

        def reader():
            while not stop.is_set():
                try:
                    content = bin_path.read_bytes()
                except OSError as error:  # the name must never be missing
                    problems.append(repr(error))
                    continue
                name = digests.get(hashlib.sha256(content).hexdigest())
                if name is None:
                    problems.append(f"partial file of {len(content)} bytes")
                else:
                    seen[name] += 1

        thread = threading.Thread(target=reader)
        thread.start()
        try:
            for round_ in range(12):
                result = run(trees[round_ % 2] / "install.sh", env)
                self.assertEqual(0, result.returncode, result.stderr)
        finally:
            stop.set()
            thread.join()
        print(f"concurrent reads: {seen['A']} of A, {seen['B']} of B, {len(problems)} problems")
        self.assertEqual([], problems[:5])
        self.assertGreater(seen["A"] + seen["B"], 0)

    def test_failures_report_and_leave_the_installation_intact(self):
        def remove(relative):
            return lambda tree, home: (tree / relative).unlink()

        def directory_at_target(tree, home):
            (home / ".local/bin/tolvi").unlink()
            (home / ".local/bin/tolvi").mkdir()

        cases = [
            ("no executable in the tree", remove("bin/tolvi"), {}, "bin/tolvi is missing"),
            ("an icon missing from the tree", remove(f"share/{DATA_FILES[2]}"), {},
             "128x128/apps/de.tolvi.Tolvi.png is missing"),
            ("a directory where the executable goes", directory_at_target, {},
             ".local/bin/tolvi is a directory"),
            ("relative HOME", None, {"HOME": "relative/home"}, "no home directory"),
        ]
        for name, damage, env_change, message in cases:
            with self.subTest(name):
                box = Sandbox(self)
                good = copy_tree(box.root / "good")
                env = base_env(box.home)
                self.assertEqual(0, run(good / "install.sh", env).returncode)
                bad = copy_tree(box.root / "bad", executable=b"#!/bin/sh\necho new\n")
                if damage:
                    damage(bad, box.home)
                before = {p: p.read_bytes() for p in box.home.rglob("*") if p.is_file()}
                result = run(bad / "install.sh", {**env, **env_change})
                self.assertNotEqual(0, result.returncode)
                self.assertIn(message, result.stderr)
                self.assertTrue(result.stderr.startswith("install.sh: "), result.stderr)
                after = {p: p.read_bytes() for p in box.home.rglob("*") if p.is_file()}
                self.assertEqual(before, after)

    def test_refreshes_only_caches_that_exist_and_ignores_their_failures(self):
        for exists in (False, True):
            for tool_status in (0, 1):
                with self.subTest(cache_exists=exists, tool_status=tool_status):
                    box = Sandbox(self)
                    tools = box.root / "tools"
                    tools.mkdir()
                    log = box.root / "tools.log"
                    for tool in ("gtk-update-icon-cache", "update-desktop-database"):
                        (tools / tool).write_text(
                            f'#!/bin/sh\necho "{tool} $*" >>"{log}"\nexit {tool_status}\n')
                        (tools / tool).chmod(0o755)
                    data = box.home / ".local/share"
                    caches = [data / "icons/hicolor/icon-theme.cache",
                              data / "applications/mimeinfo.cache"]
                    if exists:
                        for cache in caches:
                            cache.parent.mkdir(parents=True, exist_ok=True)
                            cache.write_text("old")
                    env = base_env(box.home, PATH=f"{tools}:{os.environ.get('PATH', '/usr/bin:/bin')}")
                    tree = copy_tree(box.root / "release")
                    for script in ("install.sh", "uninstall.sh"):
                        result = run(tree / script, env)
                        self.assertEqual(0, result.returncode, result.stderr)
                    calls = log.read_text().splitlines() if log.exists() else []
                    if exists:
                        self.assertEqual(
                            [f"gtk-update-icon-cache -q -t -f {data}/icons/hicolor",
                             f"update-desktop-database -q {data}/applications"] * 2, calls)
                    else:
                        # The install makes the desktop entries' cache that
                        # registers the link scheme (this fake tool makes
                        # none, so the uninstall finds none to refresh).
                        self.assertEqual([f"update-desktop-database -q {data}/applications"],
                                         calls)
                        self.assertEqual([], [c for c in caches if c.exists()])


if __name__ == "__main__":
    unittest.main()
