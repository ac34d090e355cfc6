"""The release command takes only an Ed25519 private key: any other key, a
public key or a file that is no key is refused with status 2 before anything
is built, and the output folder keeps what it had.

    python3 tests/release/release_key_test.py SOURCE_DIR
"""
import os
import subprocess
import sys
import tempfile
import unittest

SOURCE_DIR = ""


def openssl(*args):
    subprocess.run(["openssl", *args], check=True, capture_output=True)


class ReleaseKey(unittest.TestCase):
    def test_refuses_every_key_but_an_ed25519_private_key(self):
        with tempfile.TemporaryDirectory(prefix="tolvi-release-key-") as scratch:
            def key(name, *genpkey):
                path = os.path.join(scratch, name + ".pem")
                openssl("genpkey", *genpkey, "-out", path)
                return path

            ed25519 = key("ed25519", "-algorithm", "ed25519")
            public = os.path.join(scratch, "ed25519-public.pem")
            openssl("pkey", "-in", ed25519, "-pubout", "-out", public)
            not_a_key = os.path.join(scratch, "notes.pem")
            with open(not_a_key, "w") as handle:
                handle.write("not a key\n")
            cases = [
                ("X25519", key("x25519", "-algorithm", "x25519")),
                ("Ed448", key("ed448", "-algorithm", "ed448")),
                ("RSA", key("rsa", "-algorithm", "rsa", "-pkeyopt", "rsa_keygen_bits:2048")),
                ("EC P-256", key("ec", "-algorithm", "ec", "-pkeyopt",
                                 "ec_paramgen_curve:P-256")),
                ("an Ed25519 public key", public),
                ("no key at all", not_a_key),
                ("a missing file", os.path.join(scratch, "missing.pem")),
            ]
            outdir = os.path.join(scratch, "out")
            os.makedirs(outdir)
            published = os.path.join(outdir, "desktop-linux-x86_64.json")
            with open(published, "w") as handle:
                handle.write('{"version":"0.3.0","signature":"kept"}\n')
            build = os.path.join(scratch, "build")
            for name, path in cases:
                with self.subTest(name):
                    result = subprocess.run(
                        ["sh", os.path.join(SOURCE_DIR, "scripts/make-release.sh"), "0.3.1",
                         "https://dl.test/tolvi", outdir, path],
                        env=dict(os.environ, TOLVI_RELEASE_BUILD_DIR=build),
                        capture_output=True, text=True, timeout=60)
                    self.assertEqual(2, result.returncode, result.stderr)
                    self.assertEqual(
                        "make-release.sh: %s is not an Ed25519 private key "
                        "(openssl genpkey -algorithm ed25519)\n" % path, result.stderr)
                    self.assertEqual(["desktop-linux-x86_64.json"], os.listdir(outdir))
                    with open(published) as handle:
                        self.assertEqual('{"version":"0.3.0","signature":"kept"}\n',
                                         handle.read())
                    self.assertFalse(os.path.exists(build), "a build was started")


if __name__ == "__main__":
    SOURCE_DIR = sys.argv.pop(1)
    unittest.main()
