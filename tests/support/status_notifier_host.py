#!/usr/bin/python3
"""A stand-in desktop tray for tests, on the session bus named by DBUS_SESSION_BUS_ADDRESS.

  status_notifier_host.py watch              serve org.kde.StatusNotifierWatcher with a host
                                             registered; prints "READY", then
                                             "REGISTERED <service>" for every item
  status_notifier_host.py describe SERVICE   prints the item as one JSON line
  status_notifier_host.py click SERVICE LABEL
                                             chooses the item's menu entry with that label
"""
import json
import sys
import time

import dbus
import dbus.service
from dbus.mainloop.glib import DBusGMainLoop
from gi.repository import GLib

WATCHER = "org.kde.StatusNotifierWatcher"
ITEM = "org.kde.StatusNotifierItem"
MENU = "com.canonical.dbusmenu"
PROPERTIES = "org.freedesktop.DBus.Properties"

INTROSPECTION = """<!DOCTYPE node PUBLIC "-//freedesktop//DTD D-BUS Object Introspection 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/introspect.dtd">
<node>
  <interface name="org.kde.StatusNotifierWatcher">
    <method name="RegisterStatusNotifierItem"><arg name="service" type="s" direction="in"/></method>
    <method name="RegisterStatusNotifierHost"><arg name="service" type="s" direction="in"/></method>
    <property name="RegisteredStatusNotifierItems" type="as" access="read"/>
    <property name="IsStatusNotifierHostRegistered" type="b" access="read"/>
    <property name="ProtocolVersion" type="i" access="read"/>
    <signal name="StatusNotifierItemRegistered"><arg type="s"/></signal>
    <signal name="StatusNotifierItemUnregistered"><arg type="s"/></signal>
    <signal name="StatusNotifierHostRegistered"/>
  </interface>
  <interface name="org.freedesktop.DBus.Properties">
    <method name="Get">
      <arg name="interface" type="s" direction="in"/><arg name="name" type="s" direction="in"/>
      <arg name="value" type="v" direction="out"/>
    </method>
    <method name="GetAll">
      <arg name="interface" type="s" direction="in"/>
      <arg name="properties" type="a{sv}" direction="out"/>
    </method>
  </interface>
  <interface name="org.freedesktop.DBus.Introspectable">
    <method name="Introspect"><arg name="data" type="s" direction="out"/></method>
  </interface>
</node>
"""


class Watcher(dbus.service.Object):
    def __init__(self, bus):
        self.items = []
        self.bus_name = dbus.service.BusName(WATCHER, bus, do_not_queue=True)
        super().__init__(self.bus_name, "/StatusNotifierWatcher")

    @dbus.service.method(WATCHER, in_signature="s", out_signature="", sender_keyword="sender")
    def RegisterStatusNotifierItem(self, service, sender=None):
        # An item names either its bus name or, on the sender's connection, its path.
        full = sender + service if service.startswith("/") else service
        self.items.append(full)
        print("REGISTERED " + full, flush=True)
        self.StatusNotifierItemRegistered(full)

    @dbus.service.method(WATCHER, in_signature="s", out_signature="")
    def RegisterStatusNotifierHost(self, service):
        pass

    @dbus.service.signal(WATCHER, signature="s")
    def StatusNotifierItemRegistered(self, service):
        pass

    @dbus.service.signal(WATCHER, signature="s")
    def StatusNotifierItemUnregistered(self, service):
        pass

    @dbus.service.signal(WATCHER, signature="")
    def StatusNotifierHostRegistered(self):
        pass

    # Clients such as Qt find the properties through introspection, which dbus-python
    # would answer without them.
    @dbus.service.method("org.freedesktop.DBus.Introspectable", out_signature="s")
    def Introspect(self):
        return INTROSPECTION

    def properties(self):
        return {
            "RegisteredStatusNotifierItems": dbus.Array(self.items, signature="s"),
            "IsStatusNotifierHostRegistered": dbus.Boolean(True),
            "ProtocolVersion": dbus.Int32(0),
        }

    @dbus.service.method(PROPERTIES, in_signature="ss", out_signature="v")
    def Get(self, interface, name):
        return self.properties()[name]

    @dbus.service.method(PROPERTIES, in_signature="s", out_signature="a{sv}")
    def GetAll(self, interface):
        return self.properties()


def watch():
    DBusGMainLoop(set_as_default=True)
    bus = dbus.SessionBus()
    watcher = Watcher(bus)  # noqa: F841 (kept alive by the loop)
    print("READY", flush=True)
    GLib.MainLoop().run()


def item_address(service):
    # "org.kde.StatusNotifierItem-1-1" or ":1.5/StatusNotifierItem"
    if "/" in service:
        name, path = service.split("/", 1)
        return name, "/" + path
    return service, "/StatusNotifierItem"


def menu_entries(bus, name, menu_path):
    menu = dbus.Interface(bus.get_object(name, menu_path), MENU)
    _revision, layout = menu.GetLayout(0, -1, dbus.Array([], signature="s"))
    entries = []
    for child in layout[2]:
        item_id, props = int(child[0]), child[1]
        if props.get("type") == "separator" or not props.get("visible", True):
            continue
        entries.append((item_id, str(props.get("label", ""))))
    return menu, entries


def describe(service):
    bus = dbus.SessionBus()
    name, path = item_address(service)
    props = dbus.Interface(bus.get_object(name, path), PROPERTIES).GetAll(ITEM)
    tooltip = props.get("ToolTip", ("", [], "", ""))
    _menu, entries = menu_entries(bus, name, props["Menu"])
    print(json.dumps({
        "id": str(props.get("Id", "")),
        "title": str(props.get("Title", "")),
        "status": str(props.get("Status", "")),
        "tooltip_title": str(tooltip[2]),
        "tooltip_text": str(tooltip[3]),
        # Each pixmap: width, height and ARGB32 pixels in network byte order, as hex.
        "icons": [{"width": int(w), "height": int(h), "argb_hex": bytes(data).hex()}
                  for w, h, data in props.get("IconPixmap", [])],
        "menu": [label for _id, label in entries],
    }), flush=True)


def click(service, label):
    bus = dbus.SessionBus()
    name, path = item_address(service)
    menu_path = dbus.Interface(bus.get_object(name, path), PROPERTIES).Get(ITEM, "Menu")
    menu, entries = menu_entries(bus, name, menu_path)
    for item_id, item_label in entries:
        if item_label == label:
            menu.Event(dbus.Int32(item_id), "clicked", dbus.Int32(0, variant_level=1),
                       dbus.UInt32(int(time.time())))
            print("CLICKED %d" % item_id, flush=True)
            return
    sys.exit("no menu entry labelled %r among %r" % (label, [l for _i, l in entries]))


if __name__ == "__main__":
    command = sys.argv[1] if len(sys.argv) > 1 else ""
    if command == "watch":
        watch()
    elif command == "describe" and len(sys.argv) == 3:
        describe(sys.argv[2])
    elif command == "click" and len(sys.argv) == 4:
        click(sys.argv[2], sys.argv[3])
    else:
        sys.exit(__doc__)
