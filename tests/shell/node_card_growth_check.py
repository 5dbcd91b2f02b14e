#!/usr/bin/python3
"""A node card that grows as its field is typed in stays inside the canvas, in the built program
under Xvfb in a private network namespace: a Global Script of one OSC call with an empty address,
shown on "Graph" in an 800 x 600 Script Editor (fitted, zoomed in), its Send OSC card at the right;
a long address typed into the card's field widens the card, and the view moves so that the card's
title band ends inside the canvas (pixels of an xwd screenshot, kept in artefacts/), with the
whole address in the field.

  unshare -n -- sh -c 'ip link set lo up; dbus-run-session -- xvfb-run -a -s "-screen 0 1600x1200x24" \
      /usr/bin/python3 node_card_growth_check.py <NembraViewer3> <artefacts>'
"""
import os
import subprocess
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from program_windows_check import run_check, screenshot, shown_nodes, type_text, wait_for, window_geometry  # noqa: E402
from script_editor_window_check import TITLE  # noqa: E402
from node_graph_view_check import global_script_typed, tab  # noqa: E402
from node_card_rows_check import in_card, near_origin, osc_card  # noqa: E402

ADDRESS = "/composition/layers/1/clips/3/connect"
BAND = (0x3a, 0x6e, 0xa5)  # a call's title band


def band_right(image, box, origin):
    """The rightmost column of the title band's colour on the card's top rows, window pixels."""
    x0, y0 = box[0] - origin[0], box[1] - origin[1]
    right = None
    for y in range(max(0, y0), min(image.height, y0 + 30)):
        for x in range(max(0, x0), image.width):
            if image.getpixel((x, y)) == BAND:
                right = x if right is None else max(right, x)
    return right


def run(name, p, artefacts, work, failures):
    frame = global_script_typed(name, 'sendOSC("")\n', failures)
    if frame is None:
        return
    subprocess.run(["xdotool", "search", "--name", TITLE, "windowsize", "800", "600"], check=False)
    time.sleep(0.5)
    if not tab(frame, "Graph"):
        failures.append("no Graph tab")
        return
    found = wait_for(lambda: osc_card(frame), 5)
    canvas = shown_nodes(frame, "list", lambda n: n == "Node Editor")
    if not found or not canvas:
        failures.append("no Send OSC card on a Node Editor canvas")
        return
    fields = in_card(frame, "text", found[1])
    if not fields:
        failures.append("no address field on the Send OSC card")
        return
    held = type_text((fields[0][0], near_origin(fields[0][1])), ADDRESS)
    time.sleep(0.8)
    image = screenshot(TITLE, os.path.join(artefacts, "node_card_growth.png"))
    window = window_geometry(TITLE)
    canvas_right = canvas[0][1][0] + canvas[0][1][2] - window[0]
    card = osc_card(frame)
    right = band_right(image, card[1], window) if card else None
    print("typed %r; the card's band ends at x %r, the canvas at %d" % (held, right, canvas_right))
    if held != ADDRESS:
        failures.append("the address field holds %r after typing" % held)
    if right is None:
        failures.append("no title band of the Send OSC card in the screenshot")
    elif right > canvas_right - 4:
        failures.append("the Send OSC card runs past the canvas's edge: its band ends at x %d, the canvas at %d" % (
            right, canvas_right))


if __name__ == "__main__":
    run_check("nv_node_card_growth_", run)
