#!/usr/bin/python3
"""The Graph tab of the built program's Script Editor, used from outside under Xvfb in a private
network namespace:
1. the Global Script with two calls and an if, shown on "Graph": the accessibility bus lists
   "Node Editor", one "Node N" item per node and their pins; a clicked card turns "selected";
2. a pointer drag from a flow output to another card's flow input changes the Code tab's text,
   which luac5.4 -p accepts; Ctrl+Z brings the old text back;
3. a script that does not parse is shown view-only (no "Undo", "Redo" or "Delete selected").
The screenshots stay in the artefacts folder.

  unshare -n -- sh -c 'ip link set lo up; dbus-run-session -- xvfb-run -a -s "-screen 0 2560x1440x24" \
      /usr/bin/python3 node_graph_view_check.py <NembraViewer3> <artefacts>'
"""
import os
import subprocess
import sys
import time

import pyatspi

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from program_windows_check import (MAIN, accessible_frame, click_centre, run_check, screenshot,  # noqa: E402
                                   shown_nodes, wait_for)
from data_window_check import chord  # noqa: E402
from script_editor_window_check import TITLE, open_global_script, type_code  # noqa: E402

SCRIPT = 'print("a")\nif beat then\nprint("b")\nend\n'


def code_text(frame):
    nodes = shown_nodes(frame, "text")
    if not nodes:
        return None
    t = nodes[0][0].queryText()
    return t.getText(0, t.characterCount).replace("\u2029", "\n")


def luac_accepts(text, work):
    path = os.path.join(work, "graph.lua")
    with open(path, "w", encoding="utf-8") as f:
        f.write(text)
    return subprocess.run(["luac5.4", "-p", path], capture_output=True).returncode == 0


def drag(a, b):
    r = pyatspi.Registry
    r.generateMouseEvent(int(a[0]), int(a[1]), "abs")
    time.sleep(0.1)
    r.generateMouseEvent(int(a[0]), int(a[1]), "b1p")
    steps = 12
    for i in range(1, steps + 1):
        time.sleep(0.03)
        r.generateMouseEvent(int(a[0] + (b[0] - a[0]) * i / steps), int(a[1] + (b[1] - a[1]) * i / steps), "abs")
    time.sleep(0.1)
    r.generateMouseEvent(int(b[0]), int(b[1]), "b1r")
    time.sleep(0.5)


def centre(box):
    return (box[0] + box[2] / 2, box[1] + box[3] / 2)


def tab(frame, name):
    found = shown_nodes(frame, "push button", lambda n: n == name) or shown_nodes(frame, "label", lambda n: n == name)
    if found:
        click_centre(found[0][1])
        time.sleep(0.8)
    return bool(found)


def undo_in_graph(frame):
    """Ctrl+Z with the graph focused (a click on the canvas's corner); the Code tab's text after it."""
    graph_focus = shown_nodes(frame, "list", lambda n: n == "Node Editor")
    if graph_focus:
        click_centre((graph_focus[0][1][0] + 5, graph_focus[0][1][1] + 5, 2, 2))
    chord(0xffe3, ord("z"))
    time.sleep(0.8)
    tab(frame, "Code")
    return code_text(frame)


def run(name, p, artefacts, work, failures):
    main = wait_for(lambda: accessible_frame(name, MAIN), 20)
    if main is None or not open_global_script(main):
        failures.append("the Global Script does not open")
        return
    frame = wait_for(lambda: accessible_frame(name, TITLE), 10)
    type_code(frame, SCRIPT)
    before = code_text(frame)
    print("code:", repr(before))
    if not tab(frame, "Graph"):
        failures.append("no Graph tab")
        return
    graph = wait_for(lambda: shown_nodes(frame, "list", lambda n: n == "Node Editor"), 5)
    cards = wait_for(lambda: shown_nodes(frame, "list item", lambda n: n.startswith("Node ")), 5) or []
    outputs = shown_nodes(frame, "push button", lambda n: n == "output pin")
    inputs = shown_nodes(frame, "push button", lambda n: n == "input pin")
    print("cards:", [(c.name, box) for c, box in cards])
    print("pins: %d in, %d out" % (len(inputs), len(outputs)))
    screenshot(TITLE, os.path.join(artefacts, "node_graph_view.png"))
    if not graph:
        failures.append("no \"Node Editor\" on the accessibility bus")
    if len(cards) < 3 or not inputs or not outputs:
        failures.append("the graph shows %d cards, %d input and %d output pins" % (len(cards), len(inputs), len(outputs)))
        return

    # A click on the title band selects a card (extents give the card's place, not its zoomed size).
    first, box = cards[1]
    click_centre((box[0] + 20, box[1] + 8, 2, 2))
    if not wait_for(lambda: first.getState().contains(pyatspi.STATE_SELECTED), 3):
        failures.append("a clicked card is not selected")

    # A wire from the first card's flow output to the last card's flow input.
    def owner(pin_box):
        for c, b in cards:
            if b[0] <= pin_box[0] < b[0] + b[2] and b[1] <= pin_box[1] < b[1] + b[3]:
                return c.name
        return None
    # The flow pins are each card's topmost: the argument rows' pins stand below them.
    out_pin = min((b for _, b in outputs if owner(b) == cards[0][0].name), key=lambda b: b[1], default=None)
    in_pin = min((b for _, b in inputs if owner(b) == cards[-1][0].name), key=lambda b: b[1], default=None)
    if out_pin is None or in_pin is None:
        failures.append("no flow output on %s or input on %s" % (cards[0][0].name, cards[-1][0].name))
        return
    drag(centre(out_pin), centre(in_pin))
    time.sleep(0.5)
    screenshot(TITLE, os.path.join(artefacts, "node_graph_view_connected.png"))
    tab(frame, "Code")
    after = code_text(frame)
    print("after the drag:", repr(after))
    if after == before:
        failures.append("the wire drag left the code as it was")
    elif not luac_accepts(after, work):
        failures.append("luac5.4 refuses the connected script: %r" % after)
    tab(frame, "Graph")
    undone = undo_in_graph(frame)
    if undone != before:
        failures.append("Ctrl+Z gives %r, not %r" % (undone, before))

    # A broken script: view only.
    type_code(frame, "if\n")
    tab(frame, "Graph")
    screenshot(TITLE, os.path.join(artefacts, "node_graph_view_only.png"))
    left = [n for n in ("Undo", "Redo", "Delete selected") if shown_nodes(frame, "push button", lambda s, n=n: s == n)]
    if left:
        failures.append("a broken script still offers %s" % left)
    if not shown_nodes(frame, "label", lambda s: s.startswith("View only:")):
        failures.append("a broken script shows no view-only hint")


def main():
    run_check("nv_node_graph_", run)


if __name__ == "__main__":
    main()
