#!/usr/bin/python3
"""The Graph tab of the built program's Script Editor, used from outside under Xvfb in a private
network namespace:
1. the Global Script with two calls and an if, shown on "Graph" at the window's opening size: at
   a zoom where card texts read, its first card ("Script runs") whole in the canvas; with the
   window widened, the accessibility bus lists "Node Editor", one "Node N" item per node and their
   pins; a clicked card turns "selected";
2. a pointer drag from a flow output to another card's flow input changes the Code tab's text,
   which luac5.4 -p accepts; Ctrl+Z brings the old text back;
3. with real pointer gestures (XTest press, moves and release as separate events): a marquee over
   the three statement cards, a click on one of them and Delete take only that one from the Code
   tab; a card dragged by 200 px has its wires end at its moved pins halfway through the drag (the
   screenshot node_graph_view_dragging.png shows it); after typing in a card's field, a press on
   the canvas and Tab open "Search nodes…", and so do Escape and Tab;
4. a script that does not parse is shown view-only (no "Undo", "Redo" or "Delete selected").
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
from program_windows_check import (MAIN, accessible_frame, click_centre, extents, press_key,  # noqa: E402
                                   run_check, screenshot, shown_nodes, wait_for, window_geometry)
from data_window_check import chord  # noqa: E402
from pointer_gestures import drag as pointer_drag, xdotool  # noqa: E402
from script_editor_window_check import TITLE, open_global_script, type_code  # noqa: E402

SCRIPT = 'print("a")\nif beat then\nprint("b")\nend\n'


def global_script_typed(name, script, failures):
    """The Script Editor's frame with the Global Script opened from the main window and `script`
    typed into its code, or None (a failure)."""
    main = wait_for(lambda: accessible_frame(name, MAIN), 20)
    if main is None or not open_global_script(main):
        failures.append("the Global Script does not open")
        return None
    frame = wait_for(lambda: accessible_frame(name, TITLE), 10)
    type_code(frame, script)
    return frame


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


def whole_inside(inner, outer, slack=1):
    return (inner[0] >= outer[0] - slack and inner[1] >= outer[1] - slack
            and inner[0] + inner[2] <= outer[0] + outer[2] + slack and inner[1] + inner[3] <= outer[1] + outer[3] + slack)


def canvas_box(frame):
    graph = shown_nodes(frame, "list", lambda n: n == "Node Editor")
    return graph[0][1] if graph else None


def drawn_card(frame, card):
    """A card's box as drawn and the zoom it is drawn at, or None. The bus gives a card's place and
    its size unzoomed; its flow output pin, the first at its top right, stands 19 units in from its
    right edge."""
    box = extents(card)
    pins = [b for _, b in shown_nodes(frame, "push button", lambda n: n == "output pin")
            if box[0] < b[0] <= box[0] + 3 * box[2] and 0 <= b[1] - box[1] <= 20]
    if not pins or box[2] <= 19:
        return None
    zoom = (min(p[0] for p in pins) - box[0]) / (box[2] - 19)
    return (box[0], box[1], round(box[2] * zoom), round(box[3] * zoom)), zoom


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


def undo_back_to(frame, before, what, failures):
    """From the Graph tab, Ctrl+Z must bring the Code tab's text back to `before`."""
    tab(frame, "Graph")
    undone = undo_in_graph(frame)
    if undone != before:
        failures.append("Ctrl+Z after %s gives %r, not %r" % (what, undone, before))


def graph_cards(frame):
    return sorted(shown_nodes(frame, "list item", lambda n: n.startswith("Node ")), key=lambda cb: cb[1][0])


def selected(cards):
    return [c.name for c, _ in cards if c.getState().contains(pyatspi.STATE_SELECTED)]


def topmost_pin(frame, role_name, card_box):
    pins = [b for _, b in shown_nodes(frame, "push button", lambda n: n == role_name)
            if card_box[0] <= b[0] < card_box[0] + card_box[2] and card_box[1] <= b[1] < card_box[1] + card_box[3]]
    return min(pins, key=lambda b: b[1], default=None)


def one_of_a_marquee_selection_deleted(frame, before, failures):
    """A marquee from empty canvas over the three statement cards, a click on the first one and
    Delete: the Code tab loses that statement only."""
    cards = graph_cards(frame)
    statements = cards[1:]
    left = min(b[0] for _, b in statements) - 20
    top = min(b[1] for _, b in statements) - 30
    right = max(b[0] + b[2] for _, b in statements) + 15
    bottom = max(b[1] + b[3] for _, b in statements) + 40
    pointer_drag([(left, top), ((left + right) / 2, (top + bottom) / 2), (right, bottom)])
    got = wait_for(lambda: (lambda s: s if len(s) == 3 else None)(selected(graph_cards(frame))), 3)
    print("the marquee selects", selected(graph_cards(frame)))
    if not got:
        failures.append("a marquee over three cards selects %s" % selected(graph_cards(frame)))
        return
    clicked, box = statements[0]
    band = (box[0] + 30, box[1] + 8)
    pointer_drag([band, band])
    if not wait_for(lambda: selected(graph_cards(frame)) == [clicked.name], 3):
        failures.append("a click on %s of three selected leaves %s selected" % (clicked.name, selected(graph_cards(frame))))
    press_key(0xffff)
    time.sleep(0.8)
    tab(frame, "Code")
    after = code_text(frame) or ""
    print("after Delete:", repr(after))
    if 'print("a")' in after or 'print("b")' not in after or "if beat" not in after:
        failures.append("Delete after a click on one card of three selected leaves %r" % after)
    undo_back_to(frame, before, "the Delete", failures)
    tab(frame, "Graph")


def bright(image, x, y, slack=3):
    """A wire's light pixel within `slack` rows of (x, y)."""
    for dy in range(-slack, slack + 1):
        if 0 <= x < image.width and 0 <= y + dy < image.height and min(image.getpixel((x, y + dy))) > 150:
            return True
    return False


def wires_follow_a_dragged_card(frame, artefacts, failures):
    """The first statement card dragged 200 px (160 down, 120 left); halfway, the wire out of it to
    the next card starts at its moved output pin: it crosses the middle between the two pins, and
    no longer lies on the line between the old places."""
    cards = graph_cards(frame)
    (_, card), (_, target) = cards[1], cards[2]
    out_pin, in_pin = topmost_pin(frame, "output pin", card), topmost_pin(frame, "input pin", target)
    if out_pin is None or in_pin is None:
        failures.append("no flow pins on the second and third cards")
        return
    grab = (card[0] + 30, card[1] + 8)
    xdotool("mousemove", grab[0], grab[1])
    time.sleep(0.1)
    xdotool("mousedown", 1)
    steps, half = 10, None
    for i in range(1, steps + 1):
        time.sleep(0.05)
        xdotool("mousemove", int(grab[0] - 120 * i / steps), int(grab[1] + 160 * i / steps))
        if i == steps // 2:
            time.sleep(0.4)
            half = screenshot(TITLE, os.path.join(artefacts, "node_graph_view_dragging.png"))
    time.sleep(0.1)
    xdotool("mouseup", 1)
    time.sleep(0.5)
    # Window pixels of the output pin halfway (moved by -60, +80) and of the input pin.
    origin = window_geometry(TITLE)
    a = (out_pin[0] + out_pin[2] // 2 - 60 - origin[0], out_pin[1] + out_pin[3] // 2 + 80 - origin[1])
    b = (in_pin[0] + in_pin[2] // 2 - origin[0], in_pin[1] + in_pin[3] // 2 - origin[1])
    mid_x = (a[0] + b[0]) // 2
    on_new, on_old = bright(half, mid_x, (a[1] + b[1]) // 2, 6), bright(half, mid_x, b[1])
    print("halfway: wire from %r to %r; light at its middle %s, on the old line %s" % (a, b, on_new, on_old))
    if not on_new or on_old:
        failures.append("halfway through a drag the wire out of the card does not start at its moved pin")


def tab_after_typing_in_a_field(frame, failures):
    """Types into the last card's field, presses the empty canvas, then Tab: the node search opens."""
    cards = graph_cards(frame)
    box = cards[-1][1]

    def field():
        found = [(n, b) for n, b in shown_nodes(frame, "text")
                 if box[0] <= b[0] < box[0] + box[2] and box[1] <= b[1] < box[1] + box[3]]
        return found[0] if found else None

    def focused():
        return field()[0].getState().contains(pyatspi.STATE_FOCUSED)

    if field() is None:
        failures.append("no field on %s" % cards[-1][0].name)
        return
    pointer_drag([centre(field()[1])] * 2)
    press_key(ord("c"))
    time.sleep(0.3)
    held = field()[0].queryText().getText(0, -1)
    if held != "bc" or not focused():
        failures.append("typing into the field of %s gives %r" % (cards[-1][0].name, held))
        return
    graph = shown_nodes(frame, "list", lambda n: n == "Node Editor")[0][1]
    empty = (graph[0] + graph[2] // 2, graph[1] + graph[3] - 40)

    def leave_then_tab(leave, how):
        """`leave` takes the keyboard from the field; then Tab opens the node search."""
        leave()
        time.sleep(0.3)
        if focused():
            failures.append("%s leaves the keyboard in the card's field" % how)
        press_key(0xff09)
        if not wait_for(lambda: shown_nodes(frame, "label", lambda n: n == "Search nodes\u2026"), 3):
            failures.append("after typing in a card's field, %s and Tab open no \"Search nodes\u2026\"" % how)
        press_key(0xff1b)
        time.sleep(0.3)

    leave_then_tab(lambda: pointer_drag([empty, empty]), "a press on the canvas")
    pointer_drag([centre(field()[1])] * 2)
    press_key(ord("d"))
    time.sleep(0.3)
    if not focused():
        failures.append("a click into the field of %s leaves it without the keyboard" % cards[-1][0].name)
        return
    leave_then_tab(lambda: press_key(0xff1b), "Escape")

def run(name, p, artefacts, work, failures):
    frame = global_script_typed(name, SCRIPT, failures)
    if frame is None:
        return
    before = code_text(frame)
    print("code:", repr(before))
    if not tab(frame, "Graph"):
        failures.append("no Graph tab")
        return
    graph = wait_for(lambda: shown_nodes(frame, "list", lambda n: n == "Node Editor"), 5)
    first = wait_for(lambda: shown_nodes(frame, "list item", lambda n: n == "Node 1"), 5)
    time.sleep(0.3)
    screenshot(TITLE, os.path.join(artefacts, "node_graph_view.png"))
    # At the opening size the graph is wider than the canvas: the fit stops where card texts read
    # (zoom 1, their smallest 10 px drawn at 10) and the view starts at the first card.
    drawn = first and wait_for(lambda: drawn_card(frame, first[0][0]), 3)
    canvas = canvas_box(frame)
    print("opening size: first card drawn at %s, canvas %s" % (drawn, canvas))
    if not drawn or not canvas or drawn[1] < 0.99 or not whole_inside(drawn[0], canvas):
        failures.append("at the opening size the first card is not whole and readable in the canvas: %s in %s"
                        % (drawn, canvas))
    # Widened, the view keeps its zoom and shows every card.
    subprocess.run(["xdotool", "search", "--name", TITLE, "windowsize", "1500", "600"], check=False)
    time.sleep(0.8)
    cards = wait_for(lambda: shown_nodes(frame, "list item", lambda n: n.startswith("Node ")), 5) or []
    outputs = shown_nodes(frame, "push button", lambda n: n == "output pin")
    inputs = shown_nodes(frame, "push button", lambda n: n == "input pin")
    print("cards:", [(c.name, box) for c, box in cards])
    print("pins: %d in, %d out" % (len(inputs), len(outputs)))
    screenshot(TITLE, os.path.join(artefacts, "node_graph_view_wide.png"))
    if not graph:
        failures.append("no \"Node Editor\" on the accessibility bus")
    if len(cards) < 3 or not inputs or not outputs:
        failures.append("the graph shows %d cards, %d input and %d output pins" % (len(cards), len(inputs), len(outputs)))
        return

    # A click on the title band selects a card.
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
    undo_back_to(frame, before, "the wire drag", failures)

    tab(frame, "Graph")
    one_of_a_marquee_selection_deleted(frame, before, failures)
    wires_follow_a_dragged_card(frame, artefacts, failures)
    tab_after_typing_in_a_field(frame, failures)
    tab(frame, "Code")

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
