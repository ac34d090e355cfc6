#!/usr/bin/python3
"""Another browser's page for a test to drag from: a small WebKitGTK window
on the display in DISPLAY, placed at X, Y, whose page is one draggable box
that writes ADDRESS into its drag (text/uri-list and text/plain), as any page
in any WebKitGTK program can.

  web_drag_source.py ADDRESS X Y

Prints "ready" once the page has loaded, then runs until it is ended.
"""

import json
import sys

import gi

gi.require_version("Gtk", "3.0")
gi.require_version("WebKit2", "4.1")
from gi.repository import Gtk, WebKit2  # noqa: E402

SIZE = 140

PAGE = """<!doctype html>
<meta charset="utf-8">
<title>web drag source</title>
<style>html, body { margin: 0; } #box { width: 100vw; height: 100vh; background: #9cf; }</style>
<div id="box" draggable="true">ziehen</div>
<script>
  document.getElementById("box").addEventListener("dragstart", (event) => {
    event.dataTransfer.setData("text/uri-list", ADDRESS);
    event.dataTransfer.setData("text/plain", ADDRESS);
  });
</script>
"""


def main():
    address, x, y = sys.argv[1], int(sys.argv[2]), int(sys.argv[3])
    window = Gtk.Window(title="web drag source")
    window.set_default_size(SIZE, SIZE)
    window.move(x, y)
    view = WebKit2.WebView()
    window.add(view)

    def changed(_view, event):
        if event == WebKit2.LoadEvent.FINISHED:
            print("ready", flush=True)

    view.connect("load-changed", changed)
    view.load_html(PAGE.replace("ADDRESS", json.dumps(address)), "http://127.0.0.1/")
    window.connect("destroy", Gtk.main_quit)
    window.show_all()
    Gtk.main()


if __name__ == "__main__":
    sys.exit(main())
