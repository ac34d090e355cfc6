#!/usr/bin/python3
"""A file manager for tests, on the bus in DBUS_SESSION_BUS_ADDRESS.

It owns org.freedesktop.FileManager1 and records every ShowItems,
ShowFolders and ShowItemProperties call (the URIs and the startup id) without
showing anything. Calls() on its control object (/control, interface
de.tolvi.Test.FileManager) lists them as JSON.

Prints "ready" on standard output once it owns the name.
"""

import json

import dbus
import dbus.service

from tolvi_support import serve_on_session_bus

NAME = "org.freedesktop.FileManager1"
PATH = "/org/freedesktop/FileManager1"
IFACE = "org.freedesktop.FileManager1"
CONTROL_IFACE = "de.tolvi.Test.FileManager"


class FileManager(dbus.service.Object):
    def __init__(self, bus):
        super().__init__(bus, PATH)
        self.calls = []

    def _record(self, method, uris, startup_id):
        self.calls.append({"method": method, "uris": [str(uri) for uri in uris],
                           "startup_id": str(startup_id)})

    @dbus.service.method(IFACE, in_signature="ass", out_signature="")
    def ShowItems(self, uris, startup_id):
        self._record("ShowItems", uris, startup_id)

    @dbus.service.method(IFACE, in_signature="ass", out_signature="")
    def ShowFolders(self, uris, startup_id):
        self._record("ShowFolders", uris, startup_id)

    @dbus.service.method(IFACE, in_signature="ass", out_signature="")
    def ShowItemProperties(self, uris, startup_id):
        self._record("ShowItemProperties", uris, startup_id)


class Control(dbus.service.Object):
    def __init__(self, bus, manager):
        super().__init__(bus, "/control")
        self.manager = manager

    @dbus.service.method(CONTROL_IFACE, in_signature="", out_signature="s")
    def Calls(self):
        return json.dumps(self.manager.calls)


def main():
    def export(bus):
        manager = FileManager(bus)
        return manager, Control(bus, manager)

    serve_on_session_bus(NAME, export)


if __name__ == "__main__":
    main()
