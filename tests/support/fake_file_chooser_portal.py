#!/usr/bin/python3
"""The desktop portal's file dialog for tests, on the bus in
DBUS_SESSION_BUS_ADDRESS.

It owns org.freedesktop.portal.Desktop and serves
org.freedesktop.portal.FileChooser (version 3) at
/org/freedesktop/portal/desktop. OpenFile(parent_window, title, options)
makes a request object at the path the portal's rule gives for the caller and
the options' handle_token, answers with that path, and then, as the user
would, sends the request's Response signal:
  --choose PATH    response 0 with {"uris": ["file://PATH"]}
  --cancel         response 1 (the user cancelled) with no results
  --fail           no request: the call fails (org.freedesktop.DBus.Error.Failed)
  --no-file-chooser
                   the name is owned, but the object has no FileChooser
                   interface, as on sessions without a file-chooser backend
The test reads every OpenFile call through the control object (/control,
interface de.tolvi.Test.FileChooser): Calls() -> JSON list of
{"parent_window", "title", "options", "sender"}.
Prints "ready" once it owns the name.
"""

import argparse
import json

import dbus
import dbus.exceptions
import dbus.service
from gi.repository import Gio, GLib

from tolvi_support import serve_on_session_bus

NAME = "org.freedesktop.portal.Desktop"
PATH = "/org/freedesktop/portal/desktop"
IFACE = "org.freedesktop.portal.FileChooser"
REQUEST_IFACE = "org.freedesktop.portal.Request"
CONTROL_IFACE = "de.tolvi.Test.FileChooser"


class Request(dbus.service.Object):
    @dbus.service.signal(REQUEST_IFACE, signature="ua{sv}")
    def Response(self, response, results):
        pass


def plain(value):
    if isinstance(value, (dbus.Array, list)):
        return [plain(v) for v in value]
    if isinstance(value, (dbus.Struct, tuple)):
        return [plain(v) for v in value]
    if isinstance(value, dbus.Dictionary):
        return {str(k): plain(v) for k, v in value.items()}
    if isinstance(value, dbus.Boolean):
        return bool(value)
    if isinstance(value, (dbus.UInt32, dbus.Int32)):
        return int(value)
    return str(value)


class FileChooser(dbus.service.Object):
    def __init__(self, bus, chosen, fails):
        super().__init__(bus, PATH)
        self.bus = bus
        self.chosen = chosen
        self.fails = fails
        self.calls = []
        self.requests = []

    @dbus.service.method(IFACE, in_signature="ssa{sv}", out_signature="o",
                         sender_keyword="sender")
    def OpenFile(self, parent_window, title, options, sender=None):
        self.calls.append({"parent_window": str(parent_window), "title": str(title),
                           "options": plain(options), "sender": str(sender)})
        if self.fails:
            raise dbus.exceptions.DBusException(
                "the file dialog cannot be shown", name="org.freedesktop.DBus.Error.Failed")
        token = str(options.get("handle_token", "t%d" % len(self.calls)))
        path = "%s/request/%s/%s" % (PATH, sender[1:].replace(".", "_"), token)
        request = Request(self.bus, path)
        self.requests.append(request)

        def answer():
            if self.chosen is None:
                request.Response(dbus.UInt32(1), dbus.Dictionary({}, signature="sv"))
            else:
                uri = Gio.File.new_for_path(self.chosen).get_uri()
                request.Response(dbus.UInt32(0), dbus.Dictionary(
                    {"uris": dbus.Array([uri], signature="s")}, signature="sv"))
            return False

        # As a dialog does: the answer comes after the call's reply.
        GLib.timeout_add(200, answer)
        return dbus.ObjectPath(path)

    @dbus.service.method(dbus.PROPERTIES_IFACE, in_signature="ss", out_signature="v")
    def Get(self, interface, prop):
        return dbus.UInt32(3, variant_level=1)


class WithoutFileChooser(dbus.service.Object):
    """The portal's object with other interfaces only."""

    def __init__(self, bus):
        super().__init__(bus, PATH)
        self.calls = []

    @dbus.service.method(dbus.PROPERTIES_IFACE, in_signature="ss", out_signature="v")
    def Get(self, interface, prop):
        raise dbus.exceptions.DBusException(
            "No such interface “%s”" % interface,
            name="org.freedesktop.DBus.Error.UnknownInterface")


class Control(dbus.service.Object):
    def __init__(self, bus, chooser):
        super().__init__(bus, "/control")
        self.chooser = chooser

    @dbus.service.method(CONTROL_IFACE, in_signature="", out_signature="s")
    def Calls(self):
        return json.dumps(self.chooser.calls)


def main():
    parser = argparse.ArgumentParser()
    what = parser.add_mutually_exclusive_group(required=True)
    what.add_argument("--choose")
    what.add_argument("--cancel", action="store_true")
    what.add_argument("--fail", action="store_true")
    what.add_argument("--no-file-chooser", action="store_true")
    args = parser.parse_args()

    def export(bus):
        if args.no_file_chooser:
            chooser = WithoutFileChooser(bus)
        else:
            chooser = FileChooser(bus, args.choose, args.fail)
        return [chooser, Control(bus, chooser)]

    serve_on_session_bus(NAME, export)


if __name__ == "__main__":
    main()
