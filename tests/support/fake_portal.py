#!/usr/bin/python3
"""The desktop portal's Settings interface for tests, on the bus in
DBUS_SESSION_BUS_ADDRESS.

It owns org.freedesktop.portal.Desktop and serves
org.freedesktop.portal.Settings at /org/freedesktop/portal/desktop in the
version given by --version, as portals of that version answer:
  version 1: Read(namespace, key) -> the value wrapped in one more variant
  version 2: the same Read, and ReadOne(namespace, key) -> the value itself
A setting that is not there answers org.freedesktop.portal.Error.NotFound.
The interface's "version" property comes through org.freedesktop.DBus.Properties.
--color-scheme N holds org.freedesktop.appearance color-scheme = uint32 N.

A test drives it through its control object (/control, interface
de.tolvi.Test.Portal):
  Change(namespace, key, value) -> stores the uint32 value and sends
      SettingChanged(namespace, key, <uint32 value>) as a portal does
  Calls() -> JSON list of every call to the portal's object, oldest first:
      {"method", "args", "sender"}
Prints "ready" once it owns the name.
"""

import argparse
import json
import sys

import dbus
import dbus.service

from tolvi_support import serve_on_session_bus

NAME = "org.freedesktop.portal.Desktop"
PATH = "/org/freedesktop/portal/desktop"
SETTINGS_IFACE = "org.freedesktop.portal.Settings"
CONTROL_IFACE = "de.tolvi.Test.Portal"


class NotFound(dbus.DBusException):
    _dbus_error_name = "org.freedesktop.portal.Error.NotFound"


class Settings(dbus.service.Object):
    def __init__(self, bus, version, values):
        super().__init__(bus, PATH)
        self.version = version
        self.values = values  # (namespace, key) -> int
        self.calls = []

    def _record(self, method, args, sender):
        self.calls.append({"method": method, "args": [str(a) for a in args],
                           "sender": str(sender)})

    def _value(self, namespace, key):
        if (str(namespace), str(key)) not in self.values:
            raise NotFound("Requested setting not found")
        return self.values[(str(namespace), str(key))]

    @dbus.service.method(SETTINGS_IFACE, in_signature="ss", out_signature="v",
                         sender_keyword="sender")
    def Read(self, namespace, key, sender=None):
        self._record("Read", [namespace, key], sender)
        # Portals of every version wrap Read's value in one variant more.
        return dbus.UInt32(self._value(namespace, key), variant_level=2)

    @dbus.service.method(SETTINGS_IFACE, in_signature="ss", out_signature="v",
                         sender_keyword="sender")
    def ReadOne(self, namespace, key, sender=None):
        self._record("ReadOne", [namespace, key], sender)
        if self.version < 2:
            raise dbus.DBusException("No such method ReadOne",
                                     name="org.freedesktop.DBus.Error.UnknownMethod")
        return dbus.UInt32(self._value(namespace, key), variant_level=1)

    @dbus.service.signal(SETTINGS_IFACE, signature="ssv")
    def SettingChanged(self, namespace, key, value):
        pass

    @dbus.service.method(dbus.PROPERTIES_IFACE, in_signature="ss", out_signature="v",
                         sender_keyword="sender")
    def Get(self, interface, prop, sender=None):
        self._record("Get", [interface, prop], sender)
        properties = self._properties(interface)
        if prop not in properties:
            raise dbus.DBusException("No such property " + prop,
                                     name="org.freedesktop.DBus.Error.UnknownProperty")
        return properties[prop]

    @dbus.service.method(dbus.PROPERTIES_IFACE, in_signature="s", out_signature="a{sv}",
                         sender_keyword="sender")
    def GetAll(self, interface, sender=None):
        self._record("GetAll", [interface], sender)
        return self._properties(interface)

    def _properties(self, interface):
        if interface != SETTINGS_IFACE:
            return {}
        return {"version": dbus.UInt32(self.version, variant_level=1)}


class Control(dbus.service.Object):
    def __init__(self, bus, settings):
        super().__init__(bus, "/control")
        self.settings = settings

    @dbus.service.method(CONTROL_IFACE, in_signature="ssu", out_signature="")
    def Change(self, namespace, key, value):
        self.settings.values[(str(namespace), str(key))] = int(value)
        self.settings.SettingChanged(namespace, key, dbus.UInt32(value, variant_level=1))

    @dbus.service.method(CONTROL_IFACE, in_signature="", out_signature="s")
    def Calls(self):
        return json.dumps(self.settings.calls)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--version", type=int, required=True)
    parser.add_argument("--color-scheme", type=int)
    options = parser.parse_args()
    values = {}
    if options.color_scheme is not None:
        values[("org.freedesktop.appearance", "color-scheme")] = options.color_scheme

    def export(bus):
        settings = Settings(bus, options.version, values)
        return settings, Control(bus, settings)

    serve_on_session_bus(NAME, export)


if __name__ == "__main__":
    sys.exit(main())
