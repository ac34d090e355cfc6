#!/usr/bin/python3
"""Holds the clipboard for a test, as a screenshot tool or an editor does: a
GTK program on the display in DISPLAY that owns CLIPBOARD and serves it to
whoever pastes, until it is ended.

  clipboard_holder.py --image WIDTHxHEIGHT   a picture of that size (an
                                             opaque red PNG); given again,
                                             the second request for the
                                             picture gets the second, and
                                             so on (the last one stays)
  clipboard_holder.py --image WIDTHxHEIGHT --format jpeg
                                             the same picture as JPEG (or
                                             bmp, gif: any format GdkPixbuf
                                             writes), offered as image/jpeg
  clipboard_holder.py --blank-png WIDTHxHEIGHT
                                             a white PNG of one bit per
                                             pixel: a few kilobytes however
                                             large it says it is
  clipboard_holder.py --png FILE             the bytes of FILE as image/png
  clipboard_holder.py --text TEXT            plain text

Text and a picture together are offered as spreadsheets offer copied cells.
--delay-ms N holds each answer for the picture N ms. Each request for the
picture is logged to standard error. Prints "ready" once it owns the
clipboard.
"""

import argparse
import sys
import time
import zlib

import gi

gi.require_version("Gdk", "3.0")
gi.require_version("GdkPixbuf", "2.0")
gi.require_version("Gtk", "3.0")
from gi.repository import Gdk, GdkPixbuf, GLib, Gtk  # noqa: E402

TEXT_TARGETS = ["UTF8_STRING", "text/plain;charset=utf-8", "text/plain", "STRING", "TEXT"]


def size_of(text):
    width, height = (int(n) for n in text.split("x"))
    return width, height


def red_picture(width, height, kind):
    pixbuf = GdkPixbuf.Pixbuf.new(GdkPixbuf.Colorspace.RGB, False, 8, width, height)
    pixbuf.fill(0xD03020FF)
    ok, data = pixbuf.save_to_bufferv(kind, [], [])
    assert ok
    return data


def chunk(kind, body):
    return (len(body).to_bytes(4, "big") + kind + body +
            zlib.crc32(kind + body).to_bytes(4, "big"))


def blank_png(width, height):
    """Grey, one bit per pixel, all white: compressed row by row, so that
    neither this program nor the file holds the decoded picture."""
    header = (width.to_bytes(4, "big") + height.to_bytes(4, "big") +
              bytes([1, 0, 0, 0, 0]))
    row = b"\x00" + b"\xff" * ((width + 7) // 8)
    compressor = zlib.compressobj(9)
    parts = [compressor.compress(row) for _ in range(height)]
    parts.append(compressor.flush())
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) + chunk(b"IDAT", b"".join(parts)) +
            chunk(b"IEND", b""))


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--image", action="append", default=[])
    parser.add_argument("--format", default="png")
    parser.add_argument("--blank-png")
    parser.add_argument("--png")
    parser.add_argument("--text")
    parser.add_argument("--html")
    parser.add_argument("--delay-ms", type=int, default=0)
    args = parser.parse_args()

    pictures = [red_picture(*size_of(size), args.format) for size in args.image]
    picture_type = "image/" + args.format
    if args.blank_png:
        pictures.append(blank_png(*size_of(args.blank_png)))
    if args.png:
        with open(args.png, "rb") as file:
            pictures.append(file.read())
    if not pictures and args.text is None and args.html is None:
        parser.error("nothing to hold")

    owner = Gtk.Invisible()
    clipboard = Gdk.Atom.intern("CLIPBOARD", False)
    if not Gtk.selection_owner_set(owner, clipboard, Gdk.CURRENT_TIME):
        sys.exit("could not own the clipboard")
    targets = []
    if args.html is not None:
        targets.append("text/html")
    if args.text is not None:
        targets += TEXT_TARGETS
    if pictures:
        targets.append(picture_type)
    for target in targets:
        Gtk.selection_add_target(owner, clipboard, Gdk.Atom.intern(target, False), 0)

    served = [0]

    def serve(_widget, data, _info, _time):
        target = data.get_target().name()
        if target == picture_type:
            served[0] += 1
            print(f"image request {served[0]}", file=sys.stderr, flush=True)
            if args.delay_ms:
                time.sleep(args.delay_ms / 1000)
            picture = pictures[min(served[0], len(pictures)) - 1]
            data.set(data.get_target(), 8, picture)
        elif target == "text/html":
            data.set(data.get_target(), 8, args.html.encode())
        else:
            data.set_text(args.text, -1)

    owner.connect("selection-get", serve)
    owner.connect("selection-clear-event", lambda *_: Gtk.main_quit())

    def announce():
        print("ready", flush=True)
        return GLib.SOURCE_REMOVE

    GLib.idle_add(announce)
    Gtk.main()


if __name__ == "__main__":
    sys.exit(main())
