#!/usr/bin/env python3
# SPDX-License-Identifier: GPL-3.0-or-later
"""What a screen reader finds of a running Kelvaro, through AT-SPI on the session bus in
DBUS_SESSION_BUS_ADDRESS: its main window's role and children, the order the Tab key visits
them (pressed with xdotool), the number box's text as a screen reader queries it while the
caret moves (each query bounded: a program that does not answer gives an error, not a hang),
whether the version label's action opens the menu, and the About dialog's link, image and
description. Prints one JSON object; exits 2 when AT-SPI cannot be reached.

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

DEADLINE = time.monotonic() + 40
# Each call into the program: one that gets no answer in this time fails.
CALL_TIMEOUT_MS = 3000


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
            "actions": actions(node), "description": node.get_description() or ""}


def call(query):
    """query()'s answer, or the error it met (the program's silence among them)."""
    try:
        return query()
    except GLib.Error as error:
        return {"error": error.message}


def text_range(answer):
    if isinstance(answer, dict):
        return answer
    return {"text": answer.content, "start": answer.start_offset, "end": answer.end_offset}


# The queries a screen reader makes where the caret is: the character, the word and the line
# there, the word after and before it, and the same by granularity.
def text_queries(box):
    caret = call(lambda: Atspi.Text.get_caret_offset(box))
    if isinstance(caret, dict):
        return {"caret": caret}
    boundary = Atspi.TextBoundaryType
    answers = {"caret": caret, "text": call(lambda: Atspi.Text.get_text(box, 0, -1))}
    if isinstance(answers["text"], dict):
        return answers
    for name, kind in (("char", boundary.CHAR), ("wordStart", boundary.WORD_START),
                       ("wordEnd", boundary.WORD_END), ("sentenceStart", boundary.SENTENCE_START),
                       ("lineStart", boundary.LINE_START)):
        answers["at " + name] = text_range(
            call(lambda: Atspi.Text.get_text_at_offset(box, caret, kind)))
        if "error" in answers["at " + name]:
            return answers  # the rest would wait as long again
    answers["after wordStart"] = text_range(
        call(lambda: Atspi.Text.get_text_after_offset(box, caret, boundary.WORD_START)))
    answers["before wordStart"] = text_range(
        call(lambda: Atspi.Text.get_text_before_offset(box, caret, boundary.WORD_START)))
    answers["string word"] = text_range(
        call(lambda: Atspi.Text.get_string_at_offset(box, caret, Atspi.TextGranularity.WORD)))
    return answers


def selection(box):
    count = call(lambda: Atspi.Text.get_n_selections(box))
    if isinstance(count, dict) or count < 1:
        return {"count": count}
    span = call(lambda: Atspi.Text.get_selection(box, 0))
    if isinstance(span, dict):
        return {"count": count, "error": span}
    return {"count": count, "start": span.start_offset, "end": span.end_offset,
            "text": call(lambda: Atspi.Text.get_text(box, span.start_offset, span.end_offset))}


def key(name):
    subprocess.run(["xdotool", "key", name], check=False, timeout=5)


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
    Atspi.set_timeout(CALL_TIMEOUT_MS, CALL_TIMEOUT_MS)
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

    # The number box as a screen reader meets it: Alt+V, a number typed, the caret walked over
    # it by character and by word with a character deleted on the way (as a user did when the
    # program hung), the queries made after every key.
    box = next((node for node in kids if node.get_role_name() == "text"), None)
    if box is not None:
        steps = []
        # What each key changes; the next step waits (bounded) until the program has handled
        # the key.
        def snapshot():
            return (call(lambda: Atspi.Text.get_caret_offset(box)),
                    call(lambda: Atspi.Text.get_n_selections(box)),
                    call(lambda: Atspi.Text.get_text(box, 0, -1)))

        key("alt+v")
        wait_for(lambda: states(box)["focused"], 3)
        subprocess.run(["xdotool", "type", "--delay", "50", "65535"], check=False, timeout=10)
        wait_for(lambda: call(lambda: Atspi.Text.get_text(box, 0, -1)) == "65535", 3)
        key("Tab")
        wait_for(lambda: not states(box)["focused"], 3)
        key("alt+v")
        wait_for(lambda: states(box)["focused"] and selection(box).get("count") == 1, 3)
        result["numberBoxSelection"] = selection(box)
        for name in ("End", "ctrl+Left", "ctrl+Right", "Left", "BackSpace", "ctrl+Right"):
            before = snapshot()
            key(name)
            wait_for(lambda: snapshot() != before, 3)
            steps.append({"key": name, **text_queries(box)})
            # A query the bridge does not offer is refused at once; any other error is the
            # program's silence, and every later query would wait as long.
            if any(isinstance(v, dict) and "error" in v
                   for k, v in steps[-1].items() if k != "string word"):
                break
        result["numberBox"] = steps
        # Still answering after them all.
        result["numberBoxAfter"] = call(lambda: box.get_name())
        key("Tab")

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
