#!/usr/bin/python3
"""Starts a desktop entry as a desktop's launcher does when the user clicks it.

Usage: launch_entry.py ENTRY TIMESTAMP

GLib's GDesktopAppInfo launches the entry with GDK's launch context for the
display in DISPLAY, stamped with the X server time TIMESTAMP of the click,
as panels and docks do (they call launch_uris_as_manager to learn the pid).
The context gives the start a startup id (DESKTOP_STARTUP_ID on X11) only
when the entry says StartupNotify=true, and announces the startup sequence
on the display ("new:").

Prints the startup id ("" for none) and the started process's id, a line
each, then waits for the start to end and prints its exit status (or
"signal N"). Ends with status 0 once all three are printed.
"""

import os
import sys

import gi

gi.require_version("Gdk", "3.0")
from gi.repository import Gdk, Gio, GLib  # noqa: E402


def main():
    entry, timestamp = sys.argv[1], int(sys.argv[2])
    display = Gdk.Display.get_default()
    if display is None:
        sys.exit("no display")
    context = display.get_app_launch_context()
    context.set_timestamp(timestamp)
    launched = {}
    context.connect("launched", lambda _ctx, _info, data: launched.update(data.unpack()))
    info = Gio.DesktopAppInfo.new_from_filename(entry)
    if info is None:
        sys.exit(f"cannot read {entry}")
    # The start stays this process's child, to be waited for below.
    flags = GLib.SpawnFlags.SEARCH_PATH | GLib.SpawnFlags.DO_NOT_REAP_CHILD
    info.launch_uris_as_manager([], context, flags, None, None, None, None)
    display.flush()
    print(launched.get("startup-notification-id", ""), flush=True)
    print(launched["pid"], flush=True)
    _, status = os.waitpid(launched["pid"], 0)
    if os.WIFSIGNALED(status):
        print(f"signal {os.WTERMSIG(status)}", flush=True)
    else:
        print(os.WEXITSTATUS(status), flush=True)


if __name__ == "__main__":
    main()
