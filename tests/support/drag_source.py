#!/usr/bin/python3
"""A file manager's file for a test to drag: a small GTK window on the
display in DISPLAY, placed at X, Y, whose whole area is the drag source of
one file, or of several (text/uri-list, as file managers offer files over
XDND).

  drag_source.py FILE X Y [MORE_FILES...]

Prints "ready" once the window is on screen, then runs until it is ended.
"""

import sys

import gi

gi.require_version("Gdk", "3.0")
gi.require_version("Gtk", "3.0")
from gi.repository import Gdk, Gio, Gtk  # noqa: E402

SIZE = 120


def main():
    path, x, y = sys.argv[1], int(sys.argv[2]), int(sys.argv[3])
    uris = [Gio.File.new_for_path(p).get_uri() for p in [path] + sys.argv[4:]]

    window = Gtk.Window(title="drag source")
    window.set_default_size(SIZE, SIZE)
    window.move(x, y)
    area = Gtk.EventBox()
    area.add(Gtk.Label(label="file"))
    window.add(area)
    area.drag_source_set(Gdk.ModifierType.BUTTON1_MASK,
                         [Gtk.TargetEntry.new("text/uri-list", 0, 0)],
                         Gdk.DragAction.COPY)

    def give(_widget, _context, data, _info, _time):
        data.set_uris(uris)

    area.connect("drag-data-get", give)

    def mapped(_widget, _event):
        print("ready", flush=True)
        return False

    window.connect("map-event", mapped)
    window.connect("destroy", Gtk.main_quit)
    window.show_all()
    Gtk.main()


if __name__ == "__main__":
    sys.exit(main())
