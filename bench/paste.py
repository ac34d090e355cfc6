#!/usr/bin/env python3
"""Paste benchmark: Ctrl+V with a large picture on the clipboard. For each
picture, the longest stall of tolvi's main thread from the key press on
(a preloaded 5 ms timer on its loop writes every gap longer than a frame,
see main_thread_gaps.cc), the time until the page's paste event, and the
peak resident memory of tolvi's own process (VmHWM) before and after.
Prints figures; asserts nothing.

Pictures: an 8K screenshot (7680 x 4320 RGB PNG of about 12 MB, one eighth
of each row noise) and a white 20000 x 20000 PNG of a few kilobytes. The
clipboard is held by tests/support/clipboard_holder.py.

usage: paste.py TOLVI GAPS_MODULE [--runs N] [--label NAME]
"""

import argparse
import json
import os
import subprocess
import sys
import time
import zlib

from page_harness import base_environment, run_page_benchmark
from tolvi_support import Process, home_environment, read_line_from_fd

HOLDER = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tests", "support",
                      "clipboard_holder.py")

PAGE = b"""<!doctype html>
<html lang="en">
<head><meta charset="utf-8"><title>paste</title></head>
<body>
<textarea id="area"></textarea>
<script>
const run = new URLSearchParams(location.search).get('run');
const post = (kind, data) =>
  fetch(`/${kind}?run=${run}`, { method: 'POST', body: JSON.stringify(data) });
const area = document.getElementById('area');
area.focus();
area.addEventListener('paste', async (event) => {
  const files = Array.from(event.clipboardData.files);
  const entry = { at: performance.now(), files: files.map((f) => f.size) };
  if (files.length > 0) {
    const picture = await createImageBitmap(files[0]);
    entry.size = [picture.width, picture.height];
  }
  post(files.length > 0 ? 'picture' : 'paste', entry);
});
addEventListener('load', () => post('ready', {}));
</script>
</body>
</html>
"""


def chunk(kind, body):
    return len(body).to_bytes(4, "big") + kind + body + zlib.crc32(kind + body).to_bytes(4, "big")


def screenshot_png(path, width=7680, height=4320):
    header = width.to_bytes(4, "big") + height.to_bytes(4, "big") + bytes([8, 2, 0, 0, 0])
    flat = b"\xf4\xf4\xf4" * (width - width // 8)
    compressor = zlib.compressobj(6)
    parts = [compressor.compress(b"\x00" + os.urandom(width // 8 * 3) + flat)
             for _ in range(height)]
    parts.append(compressor.flush())
    with open(path, "wb") as file:
        file.write(b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) +
                   chunk(b"IDAT", b"".join(parts)) + chunk(b"IEND", b""))


def status_kib(pid, field):
    with open(f"/proc/{pid}/status") as status:
        for line in status:
            if line.startswith(field + ":"):
                return int(line.split()[1])
    return -1


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("tolvi")
    parser.add_argument("gaps_module")
    parser.add_argument("--runs", type=int, default=3)
    parser.add_argument("--label", default="tolvi")
    options = parser.parse_args()
    tolvi = os.path.abspath(options.tolvi)
    module = os.path.abspath(options.gaps_module)

    def body(desktop, server, workdir):
        screenshot = os.path.join(workdir, "screenshot-8k.png")
        screenshot_png(screenshot)
        pictures = [
            (f"8K screenshot ({os.path.getsize(screenshot) // 1024} KiB)", ["--png", screenshot],
             "picture"),
            ("20000x20000 blank PNG", ["--blank-png", "20000x20000"], "refusal"),
        ]
        failed = False
        run = 0
        for name, holder_args, awaited in pictures:
            for _ in range(options.runs):
                run += 1
                env = base_environment(desktop)
                holder = Process(["/usr/bin/python3", HOLDER] + holder_args, env=env,
                                 stdout=subprocess.PIPE, stderr=subprocess.DEVNULL)
                try:
                    if read_line_from_fd(os.dup(holder.popen.stdout.fileno()), 60,
                                         "holder") != "ready":
                        raise RuntimeError("holder not ready")
                    gaps = os.path.join(workdir, f"gaps-{run}")
                    home = os.path.join(workdir, f"home-{run}")
                    os.mkdir(home)
                    tolvi_env = dict(env, TOLVI_SERVER_URL=f"{server.url}?run={run}",
                                     LD_PRELOAD=module, TOLVI_BENCH_GAPS_FILE=gaps,
                                     **home_environment(home))
                    log_path = os.path.join(workdir, f"tolvi-{run}.log")
                    with open(log_path, "wb") as log:
                        app = Process([tolvi], env=tolvi_env, stdout=log, stderr=log, cwd=home)
                    try:
                        if server.wait_post(str(run), "ready", 60, app.alive) is None:
                            raise RuntimeError("page not ready")
                        time.sleep(3)
                        before = status_kib(app.pid, "VmHWM")
                        window = subprocess.run(
                            ["xdotool", "search", "--sync", "--onlyvisible", "--pid",
                             str(app.pid)], env=env, capture_output=True, text=True,
                            timeout=30).stdout.split()[0]
                        subprocess.run(["xdotool", "windowfocus", "--sync", window], env=env,
                                       check=True, timeout=30)
                        time.sleep(0.5)
                        pressed_ms = time.monotonic() * 1000
                        pressed_wall = time.time()
                        subprocess.run(["xdotool", "key", "ctrl+v"], env=env, check=True,
                                       timeout=30)
                        if awaited == "picture":
                            pasted = server.wait_post(str(run), "picture", 60, app.alive)
                        else:
                            deadline = time.monotonic() + 60
                            while time.monotonic() < deadline:
                                with open(log_path, "rb") as said:
                                    if b"Pasted image" in said.read():
                                        break
                                time.sleep(0.02)
                            pasted = (time.time(), json.dumps({"refused": True}))
                        time.sleep(1)
                        after = status_kib(app.pid, "VmHWM")
                        stalls = []
                        if os.path.exists(gaps):
                            with open(gaps) as lines:
                                for line in lines:
                                    at, gap = (int(n) for n in line.split())
                                    if at >= pressed_ms:
                                        stalls.append(gap)
                        event = json.loads(pasted[1]) if pasted else None
                        waited = f"{pasted[0] - pressed_wall:.2f} s" if pasted else "none in 60 s"
                        if awaited == "refusal":
                            waited = f"{pasted[0] - pressed_wall:.2f} s (the refusal)"
                        print(f"{options.label} | {name} | run {run}: longest main-thread stall "
                              f"{max(stalls, default=0)} ms (over a frame: {sorted(stalls, reverse=True)[:6]} ms), "
                              f"answer after {waited}: {event}, "
                              f"peak RSS {before // 1024} -> {after // 1024} MiB", flush=True)
                    finally:
                        app.stop()
                except Exception as error:  # noqa: BLE001 - a figure is missing, say which
                    print(f"{options.label} | {name} | run {run}: failed: {error}", flush=True)
                    failed = True
                finally:
                    holder.stop()
        return failed

    return run_page_benchmark("tolvi-bench-paste-", PAGE, body)


if __name__ == "__main__":
    sys.exit(main())
