#!/usr/bin/python3
"""The Graph tab's node search in the built program's Script Editor, used from outside under Xvfb
in a private network namespace: on the empty Global Script's "Graph", Tab opens "Search nodes…"
(accessibility bus); typing "osc" and Return adds a node, which changes the Code tab's text, and
luac5.4 -p accepts it. Screenshots of the open popup stay in the artefacts folder.

  unshare -n -- sh -c 'ip link set lo up; dbus-run-session -- xvfb-run -a -s "-screen 0 2560x1440x24" \
      /usr/bin/python3 node_search_check.py <NembraViewer3> <artefacts>'
"""
import os
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from program_windows_check import (MAIN, accessible_frame, click_centre, press_key, run_check, screenshot,  # noqa: E402
                                   shown_nodes, type_text, wait_for)
from node_graph_view_check import code_text, luac_accepts, tab  # noqa: E402
from script_editor_window_check import TITLE, open_global_script  # noqa: E402

HINT = "Search nodes\u2026"
TAB, RETURN, ESCAPE = 0xff09, 0xff0d, 0xff1b


def inside(box, point):
    return box[0] <= point[0] < box[0] + box[2] and box[1] <= point[1] < box[1] + box[3]


def search_field(frame):
    """The text input over the popup's placeholder."""
    hint = shown_nodes(frame, "label", lambda n: n == HINT)
    if not hint:
        return None
    x, y, w, h = hint[0][1]
    fields = [nb for nb in shown_nodes(frame, "text") if inside(nb[1], (x + 2, y + h // 2))]
    return fields[0] if fields else None


def run(name, p, artefacts, work, failures):
    main = wait_for(lambda: accessible_frame(name, MAIN), 20)
    # A loaded machine may drop the click on "More": Escape closes a menu that came late, then again.
    opened = False
    for _ in range(3 if main is not None else 0):
        opened = bool(open_global_script(main))
        if opened:
            break
        press_key(ESCAPE)
        time.sleep(1)
    if not opened:
        failures.append("the Global Script does not open")
        return
    frame = wait_for(lambda: accessible_frame(name, TITLE), 10)
    before = code_text(frame)
    print("code:", repr(before))
    if before:
        failures.append("the Global Script is not empty: %r" % before)
    if not tab(frame, "Graph"):
        failures.append("no Graph tab")
        return
    graph = wait_for(lambda: shown_nodes(frame, "list", lambda n: n == "Node Editor"), 5)
    if not graph:
        failures.append("no \"Node Editor\" on the accessibility bus")
        return
    # A press on the empty canvas gives the graph the keyboard.
    box = graph[0][1]
    click_centre((box[0] + 40, box[1] + 40, 2, 2))
    time.sleep(0.3)
    press_key(TAB)
    field = wait_for(lambda: search_field(frame), 5)
    screenshot(TITLE, os.path.join(artefacts, "node_search_open.png"))
    if field is None:
        failures.append("Tab opens no \"%s\"" % HINT)
        return
    held = type_text(field, "osc")
    time.sleep(0.3)
    popup = field[1]
    rows = [n.name for n, b in shown_nodes(frame, "label") if popup[0] <= b[0] < popup[0] + 280 and b[1] > popup[1]]
    print("typed %r, rows: %s" % (held, rows))
    screenshot(TITLE, os.path.join(artefacts, "node_search_osc.png"))
    if held != "osc":
        failures.append("the search field holds %r" % held)
        return
    press_key(RETURN)
    if not wait_for(lambda: not shown_nodes(frame, "text", lambda n: n == "Search nodes"), 5):
        failures.append("Return leaves the popup open")
    cards = wait_for(lambda: shown_nodes(frame, "list item", lambda n: n.startswith("Node ")), 5) or []
    print("cards:", [c.name for c, _ in cards])
    screenshot(TITLE, os.path.join(artefacts, "node_search_added.png"))
    if not cards:
        failures.append("Return added no node")
    tab(frame, "Code")
    after = code_text(frame)
    print("after:", repr(after))
    if not after or after == before:
        failures.append("the added node left the code as it was")
    elif not luac_accepts(after, work):
        failures.append("luac5.4 refuses the script with the added node: %r" % after)


def main():
    run_check("nv_node_search_", run)


if __name__ == "__main__":
    main()
