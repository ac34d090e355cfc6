#!/usr/bin/env python3
"""Hand-off benchmark: how long a second start takes to wake the running
instance and exit, against the same process image exiting before main (a
preloaded module that exits once every library is initialised). Prints
figures; asserts nothing.

A small listener in this script stands in for the running instance (it
accepts, reads the request and closes, as tolvi's listener does), so no
display is needed. Runs are interleaved.

usage: handoff.py TOLVI EXIT_AT_TOP_MODULE [--runs N]
"""

import argparse
import os
import socket
import statistics
import subprocess
import sys
import tempfile
import threading
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tests",
                                "support"))
from tolvi_support import home_environment  # noqa: E402


def listener(path, requests):
    server = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
    server.bind(path)
    server.listen(128)

    def serve():
        while True:
            try:
                connection, _ = server.accept()
            except OSError:
                return
            with connection:
                data = b""
                while len(data) <= 16:
                    chunk = connection.recv(64)
                    if not chunk:
                        break
                    data += chunk
                requests.append(data)

    thread = threading.Thread(target=serve, daemon=True)
    thread.start()
    return server


def timed(argv, env):
    argv = [os.path.abspath(argv[0])] + argv[1:]
    start = time.perf_counter()
    status = subprocess.run(argv, env=env, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                            stderr=subprocess.DEVNULL).returncode
    return time.perf_counter() - start, status


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("tolvi")
    parser.add_argument("exit_at_top")
    parser.add_argument("--runs", type=int, default=200)
    options = parser.parse_args()

    with tempfile.TemporaryDirectory(prefix="tolvi-handoff-") as root:
        env = {"PATH": os.environ.get("PATH", "/usr/bin:/bin"), **home_environment(root),
               "DBUS_SESSION_BUS_ADDRESS": "disabled:"}
        requests = []
        server = listener(os.path.join(env["XDG_RUNTIME_DIR"], "tolvi.sock"), requests)
        preloaded = dict(env, LD_PRELOAD=os.path.abspath(options.exit_at_top))
        handoff, baseline = [], []
        for _ in range(10):  # warm the page cache
            timed([options.tolvi], env)
            timed([options.tolvi], preloaded)
        requests.clear()
        for i in range(options.runs):
            pair = [(handoff, env), (baseline, preloaded)]
            if i % 2:
                pair.reverse()
            for samples, run_env in pair:
                seconds, status = timed([options.tolvi], run_env)
                if status != 0:
                    print(f"tolvi exited with {status}", file=sys.stderr)
                    return 1
                samples.append(seconds * 1000)
        server.close()

    shows = sum(1 for r in requests if r == b"show")
    h, b = statistics.median(handoff), statistics.median(baseline)
    print(f"runs: {options.runs} each, interleaved; 'show' requests received: {shows}")
    print(f"second start (hand-off):   median {h:7.3f} ms   min {min(handoff):7.3f} ms")
    print(f"same image, exit before main: median {b:7.3f} ms   min {min(baseline):7.3f} ms")
    print(f"hand-off adds {h - b:+.3f} ms (median), {min(handoff) - min(baseline):+.3f} ms (min);"
          f" ratio {h / b:.3f}")
    return 0


if __name__ == "__main__":
    sys.exit(main())
