#!/usr/bin/python3
"""The network monitor of a desktop portal, for tests, on the bus in
DBUS_SESSION_BUS_ADDRESS. GLib follows it in a program started with
GTK_USE_PORTAL=1 (as it does in a sandbox).

It owns org.freedesktop.portal.Desktop with the interface
org.freedesktop.portal.NetworkMonitor (version 3): GetStatus answers a
network that is available, not metered, with full connectivity; and with
org.freedesktop.portal.ProxyResolver, which such a program asks too: no
proxy for any address. When the
test asks through its control object (/control, interface
de.tolvi.Test.NetworkPortal), Change() sends the portal's "changed" signal,
as the portal does whenever the network changes.

Prints "ready" on standard output once it owns the name.
"""

import dbus
import dbus.service

from tolvi_support import serve_on_session_bus

NAME = "org.freedesktop.portal.Desktop"
PATH = "/org/freedesktop/portal/desktop"
IFACE = "org.freedesktop.portal.NetworkMonitor"
PROXY_IFACE = "org.freedesktop.portal.ProxyResolver"
CONTROL_IFACE = "de.tolvi.Test.NetworkPortal"
CONNECTIVITY_FULL = 4


class NetworkMonitor(dbus.service.Object):
    def __init__(self, bus):
        super().__init__(bus, PATH)

    @dbus.service.method(IFACE, in_signature="", out_signature="a{sv}")
    def GetStatus(self):
        return dbus.Dictionary({
            "available": dbus.Boolean(True),
            "metered": dbus.Boolean(False),
            "connectivity": dbus.UInt32(CONNECTIVITY_FULL),
        }, signature="sv")

    @dbus.service.signal(IFACE, signature="")
    def changed(self):
        pass

    @dbus.service.method(PROXY_IFACE, in_signature="s", out_signature="as")
    def Lookup(self, uri):
        return dbus.Array(["direct://"], signature="s")


class Control(dbus.service.Object):
    def __init__(self, bus, monitor):
        super().__init__(bus, "/control")
        self.monitor = monitor

    @dbus.service.method(CONTROL_IFACE, in_signature="", out_signature="")
    def Change(self):
        self.monitor.changed()


def main():
    def export(bus):
        monitor = NetworkMonitor(bus)
        return [monitor, Control(bus, monitor)]

    serve_on_session_bus(NAME, export)


if __name__ == "__main__":
    main()
