#!/usr/bin/env python3
# SPDX-License-Identifier: GPL-3.0-or-later
"""What a screen reader finds of a running Kelvaro, through AT-SPI on the session bus in
DBUS_SESSION_BUS_ADDRESS: its main window's role and children, the order the Tab key visits
them (pressed with xdotool), whether the version label's action opens the menu, and the About
dialog's link and image. Prints one JSON object; exits 2 when AT-SPI cannot be reached.

Usage: atspi_tree.py PID"""

import json
import subprocess
import sys
import time

try:
    import gi

    gi.require_version("Atspi", "2.0")
    from gi.repository import Atspi, GLib
except (ImportError, ValueError) as error:
    print(f"no AT-SPI bindings: {error}", file=sys.stderr)
    sys.exit(2)

DEADLINE = time.monotonic() + 20


def wait_for(probe, seconds=5.0):
    """probe() until it gives something true, at most seconds (and the script's deadline)."""
    end = min(time.monotonic() + seconds, DEADLINE)
    while True:
        value = probe()
        if value or time.monotonic() >= end:
            return value
        time.sleep(0.1)


def children(node):
    try:
        return [node.get_child_at_index(i) for i in range(node.get_child_count())]
    except GLib.Error:
        return []


def states(node):
    state = node.get_state_set()
    return {name: state.contains(value) for name, value in (
        ("focusable", Atspi.StateType.FOCUSABLE), ("focused", Atspi.StateType.FOCUSED),
        ("showing", Atspi.StateType.SHOWING))}


def actions(node):
    action = node.get_action_iface()
    if action is None:
        return []
    return [action.get_action_name(i) for i in range(action.get_n_actions())]


def describe(node):
    return {"role": node.get_role_name(), "name": node.get_name() or "", **states(node),
            "actions": actions(node)}


def application(pid):
    desktop = Atspi.get_desktop(0)
    for app in children(desktop):
        try:
            if app is not None and app.get_process_id() == pid:
                return app
        except GLib.Error:
            pass
    return None


def window(app, role):
    for node in children(app):
        if node is not None and node.get_role_name() == role and states(node)["showing"]:
            return node
    return None


def press(node, names):
    action = node.get_action_iface()
    for i in range(action.get_n_actions() if action else 0):
        if action.get_action_name(i) in names:
            return action.do_action(i)
    return False


def main():
    pid = int(sys.argv[1])
    Atspi.init()
    app = wait_for(lambda: application(pid), 10)
    if app is None:
        print("the program is not on the accessibility bus", file=sys.stderr)
        return 2
    result = {}

    frame = wait_for(lambda: window(app, "frame") or window(app, "filler"))
    if frame is None:
        result["windows"] = [describe(node) for node in children(app) if node is not None]
        print(json.dumps(result))
        return 0
    result["window"] = describe(frame)
    kids = children(frame)
    result["children"] = [describe(node) for node in kids]

    # The Tab key's round, as the focused child of the window after each press.
    def focused():
        for node in kids:
            if states(node)["focused"]:
                return node.get_name()
            for inner in children(node):  # the profile box's line edit
                if inner is not None and states(inner)["focused"]:
                    return node.get_name()
        return None

    visits = []
    for _ in range(sum(1 for node in kids if states(node)["focusable"]) + 1):
        visits.append(wait_for(focused, 2))
        subprocess.run(["xdotool", "key", "Tab"], check=False, timeout=5)
        time.sleep(0.15)
    result["tabOrder"] = visits

    # A pop-up menu is no child of the application in Qt's tree: a screen reader learns of it
    # from the events sent as it shows.
    shown = []

    def on_event(event):
        try:
            if event.source.get_role_name() in ("popup menu", "menu"):
                shown.append(event.source)
        except GLib.Error:
            pass

    listener = Atspi.EventListener.new(on_event)
    for kind in ("object:state-changed:showing", "object:state-changed:focused",
                 "window:activate", "focus:"):
        listener.register(kind)
    context = GLib.MainContext.default()

    def menu_shown():
        while context.iteration(False):
            pass
        return shown[-1] if shown else None

    label = next((node for node in kids if "ShowMenu" in actions(node)), None)
    result["menuOpened"] = False
    if label is not None:
        press(label, ("ShowMenu",))
        menu = wait_for(menu_shown, 3)
        result["menuOpened"] = menu is not None
        if menu is not None:
            result["menu"] = [describe(node) for node in children(menu) if node is not None]
            # The About dialog runs modally: chosen from the keyboard, so that no call of this
            # script's waits for it to close.
            if any(item["name"].startswith("About") for item in result["menu"]):
                subprocess.run(["xdotool", "key", "a"], check=False, timeout=5)
                dialog = wait_for(lambda: window(app, "dialog"), 3)
                if dialog is not None:
                    result["dialog"] = describe(dialog)
                    result["dialogChildren"] = [describe(node) for node in children(dialog)]
                    ok = next((node for node in children(dialog)
                               if node.get_role_name() == "push button"), None)
                    if ok is not None:
                        press(ok, ("Press",))
    print(json.dumps(result))
    return 0


if __name__ == "__main__":
    sys.exit(main())
