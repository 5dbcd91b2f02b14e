#!/usr/bin/python3
"""The argument rows of the Graph tab's node cards in the built program, used from outside under
Xvfb in a private network namespace:
1. a Global Script with an OSC call, a loop over a table, a table and a sum, shown on "Graph": the
   cards list their names, values, toggles, remove buttons, the loop's choice chip and the
   "+ arg" / "+ entry" buttons (xwd screenshot kept);
2. typing into the call's address field changes the Code tab's text, which luac5.4 -p accepts;
3. the value's mode toggle turns the number into a text, and "×" removes the last argument, each
   changing the code;
4. a pointer drag from the sum's value output onto the call's argument input pin hands the sum to
   that argument in the code (luac5.4 -p accepts it), the row shows its link label and Ctrl+Z
   brings the code back.

  unshare -n -- sh -c 'ip link set lo up; dbus-run-session -- xvfb-run -a -s "-screen 0 2560x1440x24" \
      /usr/bin/python3 node_card_rows_check.py <NembraViewer3> <artefacts>'
"""
import os
import subprocess
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from program_windows_check import click_centre, run_check, screenshot, shown_nodes, type_text, wait_for  # noqa: E402
from script_editor_window_check import TITLE  # noqa: E402
from node_graph_view_check import code_text, drag, global_script_typed, luac_accepts, tab, undo_in_graph  # noqa: E402

SCRIPT = ('function onBeat(deck, beat, bpm)\nsendOSC("/a", 1, beat + 1)\nlocal t = {1, 2}\n'
          'for k, v in pairs(t) do\nprint(k)\nend\nend\n')
ADDRESS = "/show/go"


def inside(box, outer, zoom=1.0):
    """Whether a part's corner lies on the card: both corners are where the extents say, but the
    card's size there is unzoomed."""
    return outer[0] <= box[0] < outer[0] + outer[2] * zoom and outer[1] <= box[1] < outer[1] + outer[3] * zoom


def near_origin(box):
    """A point just inside the part's top-left corner: the extents place a card's parts at their
    zoomed positions but give their unzoomed sizes, so only the corner is where it says."""
    return (box[0] + 1, box[1] + 1, 4, 4)


def titled_card(frame, match):
    """The card holding a title that match accepts, with its extents."""
    cards = shown_nodes(frame, "list item", lambda n: n.startswith("Node "))
    titles = shown_nodes(frame, "label", match)
    for card, box in cards:
        if any(inside(t[1], box) for t in titles):
            return card, box
    return None


def osc_card(frame):
    return titled_card(frame, lambda n: "OSC" in n)


def pin_centre(box, zoom):
    """A pin's centre: its corner is where the extents say, its 14 px size is zoomed."""
    return (box[0] + 7 * zoom, box[1] + 7 * zoom)


def in_card(frame, role, card_box, match=lambda n: True, zoom=1.0):
    found = [(n, b) for n, b in shown_nodes(frame, role, match) if inside(b, card_box, zoom) and n.name != "Code"]
    # Top to bottom, then left to right: the rows' order on the card.
    return sorted(found, key=lambda nb: (nb[1][1], nb[1][0]))


def changed_code(frame, before, failures, what, work):
    tab(frame, "Code")
    after = code_text(frame)
    print("%s:" % what, repr(after))
    tab(frame, "Graph")
    if after == before:
        failures.append("%s left the code as it was" % what)
    elif not luac_accepts(after, work):
        failures.append("luac5.4 refuses the code after %s: %r" % (what, after))
    return after


def run(name, p, artefacts, work, failures):
    frame = global_script_typed(name, SCRIPT, failures)
    if frame is None:
        return
    before = code_text(frame)
    print("code:", repr(before))
    # A window wide enough for the whole graph, fitted, so the cards are drawn large.
    subprocess.run(["xdotool", "search", "--name", TITLE, "windowsize", "2200", "1000"], check=False)
    time.sleep(0.8)
    if not tab(frame, "Graph"):
        failures.append("no Graph tab")
        return
    fit = shown_nodes(frame, "push button", lambda n: n == "Fit")
    if fit:
        click_centre(fit[0][1])
        time.sleep(0.5)
    found = wait_for(lambda: osc_card(frame), 5)
    screenshot(TITLE, os.path.join(artefacts, "node_card_rows.png"))
    labels = sorted(set(n.name for n, _ in shown_nodes(frame, "label")))
    print("labels:", labels)
    for wanted in ("\u0192", "\"", "\u00d7", "+ arg", "+ entry"):
        if wanted not in labels:
            failures.append("no %r on any card" % wanted)
    if not any(n.endswith("\u21c4") for n in labels):
        failures.append("no choice chip with its marker")
    if found is None:
        failures.append("no card for the OSC call")
        return
    card, card_box = found
    fields = in_card(frame, "text", card_box)
    print("fields on the OSC card:", [(f.name, b) for f, b in fields])
    if len(fields) < 2:
        failures.append("the OSC card shows %d value fields" % len(fields))
        return
    # Rows step 20 graph units: the view's zoom from two rows' places.
    zoom = (fields[1][1][1] - fields[0][1][1]) / 20.0
    print("zoom:", zoom)

    # The address: typed in, the code follows.
    held = type_text((fields[0][0], near_origin(fields[0][1])), ADDRESS)
    if held != ADDRESS:
        failures.append("the address field holds %r after typing" % held)
    time.sleep(0.5)
    code = changed_code(frame, before, failures, "typing the address", work)
    if code is not None and ('"%s"' % ADDRESS) not in code:
        failures.append("the typed address is not in the code: %r" % code)

    # The value's toggle: the number becomes a text.
    found = osc_card(frame)
    card_box = found[1] if found else card_box
    value_box = in_card(frame, "text", card_box)[1][1]
    toggles = [t for t in in_card(frame, "label", card_box, lambda n: n in ("\u0192", "\""), zoom)
               if value_box[1] <= t[1][1] < value_box[1] + 20 * zoom]
    if not toggles:
        failures.append("no mode toggle on the value's row")
    else:
        click_centre(near_origin(toggles[0][1]))
        time.sleep(0.8)
        code = changed_code(frame, code, failures, "the mode toggle", work)
        if code is not None and '"1"' not in code:
            failures.append("the toggled value is not a text: %r" % code)
    screenshot(TITLE, os.path.join(artefacts, "node_card_rows_toggled.png"))

    # "×" on the last argument.
    found = osc_card(frame)
    card_box = found[1] if found else card_box
    removes = in_card(frame, "label", card_box, lambda n: n == "\u00d7", zoom)
    if not removes:
        failures.append("no remove button on the OSC card")
        return
    click_centre(near_origin(removes[-1][1]))
    time.sleep(0.8)
    code = changed_code(frame, code, failures, "the remove button", work)
    if code is not None and "beat + 1" in code.split("--")[0]:
        failures.append("the removed argument is still in the call: %r" % code)
    screenshot(TITLE, os.path.join(artefacts, "node_card_rows_removed.png"))
    wire_value(frame, artefacts, work, failures, code, zoom)


def wire_value(frame, artefacts, work, failures, before, zoom):
    """The sum's value output dragged onto the call's second argument."""
    osc = osc_card(frame)
    total = titled_card(frame, lambda n: n == "+")
    if osc is None or total is None:
        failures.append("no OSC card or sum card to wire")
        return
    outputs = in_card(frame, "push button", total[1], lambda n: n == "output pin", zoom)
    inputs = in_card(frame, "push button", osc[1], lambda n: n == "input pin", zoom)
    fields = in_card(frame, "text", osc[1])
    print("sum outputs:", [b for _, b in outputs], "call inputs:", [b for _, b in inputs])
    if not outputs or len(fields) < 2 or not inputs:
        failures.append("the sum shows %d output pins, the call %d input pins and %d fields" % (
            len(outputs), len(inputs), len(fields)))
        return
    # The argument's pin stands level with its field, on the card's left edge.
    arg_y = fields[1][1][1]
    target = min(inputs, key=lambda nb: abs(nb[1][1] - arg_y))[1]
    if abs(target[1] - arg_y) > 10 * zoom:
        failures.append("no input pin beside the argument's field (nearest %r, field at y %d)" % (target, arg_y))
        return
    drag(pin_centre(outputs[0][1], zoom), pin_centre(target, zoom))
    time.sleep(0.8)
    screenshot(TITLE, os.path.join(artefacts, "node_card_rows_wired.png"))
    osc = osc_card(frame) or osc
    links = in_card(frame, "label", osc[1], lambda n: n.startswith("\u25c0"), zoom)
    print("link labels on the call:", [n.name for n, _ in links])
    if not links:
        failures.append("the wired argument shows no link label")
    code = changed_code(frame, before, failures, "the value wire", work)
    call = next((line for line in (code or "").split("\n") if "sendOSC(" in line), "")
    if "beat" not in call:
        failures.append("the call does not take the sum: %r" % code)

    undone = undo_in_graph(frame)
    tab(frame, "Graph")
    if undone != before:
        failures.append("Ctrl+Z after the wire gives %r, not %r" % (undone, before))


def main():
    run_check("nv_node_rows_", run)


if __name__ == "__main__":
    main()
