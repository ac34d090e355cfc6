#!/usr/bin/python3
"""Holds the clipboard for a test, as a screenshot tool or an editor does: a
GTK program on the display in DISPLAY that owns CLIPBOARD and serves it to
whoever pastes, until it is ended.

  clipboard_holder.py --image WIDTHxHEIGHT   a picture of that size (an
                                             opaque red-to-blue gradient)
  clipboard_holder.py --text TEXT            plain text

Prints "ready" once it owns the clipboard.
"""

import argparse
import sys

import gi

gi.require_version("Gdk", "3.0")
gi.require_version("GdkPixbuf", "2.0")
gi.require_version("Gtk", "3.0")
from gi.repository import Gdk, GdkPixbuf, GLib, Gtk  # noqa: E402


def picture(width, height):
    pixbuf = GdkPixbuf.Pixbuf.new(GdkPixbuf.Colorspace.RGB, False, 8, width, height)
    pixbuf.fill(0xD03020FF)
    return pixbuf


def main():
    parser = argparse.ArgumentParser()
    what = parser.add_mutually_exclusive_group(required=True)
    what.add_argument("--image")
    what.add_argument("--text")
    args = parser.parse_args()

    clipboard = Gtk.Clipboard.get(Gdk.SELECTION_CLIPBOARD)
    if args.image:
        width, height = (int(n) for n in args.image.split("x"))
        clipboard.set_image(picture(width, height))
    else:
        clipboard.set_text(args.text, -1)

    def announce():
        print("ready", flush=True)
        return GLib.SOURCE_REMOVE

    GLib.idle_add(announce)
    Gtk.main()


if __name__ == "__main__":
    sys.exit(main())
