"""The release command never replaces an archive of the same version that is
already in the output folder, which the published manifest may still
describe: it ends with status 1 before it builds anything, and the folder
keeps what it had. --force is the one way past that.

    python3 tests/release/release_overwrite_test.py SOURCE_DIR
"""
import os
import platform
import subprocess
import sys
import tempfile
import unittest

SOURCE_DIR = ""


def make_release(*args, build):
    return subprocess.run(
        ["sh", os.path.join(SOURCE_DIR, "scripts/make-release.sh"), *args],
        env=dict(os.environ, TOLVI_RELEASE_BUILD_DIR=build,
                 TOLVI_RELEASE_CMAKE_ARGS="-DTOLVI_ARCH=" + platform.machine()),
        capture_output=True, text=True, timeout=240)


class ReleaseOverwrite(unittest.TestCase):
    def test_an_archive_of_the_same_version_is_kept_unless_forced(self):
        with tempfile.TemporaryDirectory(prefix="tolvi-release-overwrite-") as scratch:
            outdir = os.path.join(scratch, "out")
            os.makedirs(outdir)
            archive_name = "tolvi-0.3.1-linux-%s.tar.gz" % platform.machine()
            archive = os.path.join(outdir, archive_name)
            manifest = os.path.join(outdir, "desktop-linux-%s.json" % platform.machine())
            for path, text in ((archive, "published archive\n"),
                               (manifest, '{"version":"0.3.1","signature":"kept"}\n')):
                with open(path, "w") as handle:
                    handle.write(text)
            build = os.path.join(scratch, "build")

            result = make_release("0.3.1", "https://dl.test/tolvi", outdir, build=build)
            self.assertEqual(1, result.returncode, result.stderr)
            self.assertEqual(
                "make-release.sh: %s exists; the manifest published with it may still "
                "describe it (--force replaces it)\n" % archive,
                result.stderr[result.stderr.rfind("make-release.sh:"):])
            self.assertEqual(sorted([archive_name, os.path.basename(manifest)]),
                             sorted(os.listdir(outdir)))
            with open(archive) as handle:
                self.assertEqual("published archive\n", handle.read())
            with open(manifest) as handle:
                self.assertEqual('{"version":"0.3.1","signature":"kept"}\n', handle.read())
            self.assertFalse(os.path.exists(os.path.join(build, "stage")), "a build was started")

            # --force is taken as the option it is, not as the version (the
            # key is refused next, before anything is built).
            not_a_key = os.path.join(scratch, "notes.pem")
            with open(not_a_key, "w") as handle:
                handle.write("not a key\n")
            forced = make_release("--force", "0.3.1", "https://dl.test/tolvi", outdir, not_a_key,
                                  build=build)
            self.assertEqual(2, forced.returncode, forced.stderr)
            self.assertIn("is not an Ed25519 private key", forced.stderr)


if __name__ == "__main__":
    SOURCE_DIR = sys.argv.pop(1)
    unittest.main()
