#!/usr/bin/python3
"""The Graph tab's node search in the built program's Script Editor, used from outside under Xvfb
in a private network namespace, while an independent YRP sender (python3-msgpack) plays deck 1:
1. on the empty Global Script's "Graph", with no card selected, Tab opens "Search nodes…"
   (accessibility bus); typing "osc" and Return adds a node, which goes after the one chain's
   "Script runs" card: the Code tab has it in the code that runs, and luac5.4 -p accepts the text;
2. a cue recorded by liblo's oscsend opens with an empty script whose Graph shows the "Script runs"
   card; clicked, then Tab, "osc" and Return add "Send OSC" wired after it: the Code tab has the
   call in the code that runs (not in the comment), and luac5.4 -p accepts it.
Each added card is whole in the canvas at the zoom it had (the view scrolls to it), and in round 1
a wheel notch over the full result list scrolls it by three 22 px rows and back.
Screenshots stay in the artefacts folder.

  unshare -n -- sh -c 'ip link set lo up; dbus-run-session -- xvfb-run -a -s "-screen 0 2560x1440x24" \
      /usr/bin/python3 node_search_check.py <NembraViewer3> <artefacts>'
"""
import os
import subprocess
import sys
import time

import pyatspi

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from program_windows_check import (MAIN, accessible_frame, click_centre, new_session, press_key,  # noqa: E402
                                   report, screenshot, shown_nodes, start_with_deck1_playing, type_text, wait_for)
from pointer_gestures import xdotool  # noqa: E402
from node_graph_view_check import canvas_box, code_text, drawn_card, luac_accepts, tab, whole_inside  # noqa: E402
from script_editor_window_check import TITLE, TRACK, open_cue_script, open_global_script  # noqa: E402

PEER = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "yrp", "net", "yrp_peer.py")
YRP_PORT = 3655
OSC_PORT = 18772
ENTRY = "Script runs (cue fired / load)"

HINT = "Search nodes\u2026"
TAB, RETURN, ESCAPE = 0xff09, 0xff0d, 0xff1b
# A wheel notch scrolls the desktop's three lines, a result row each.
NOTCH = 3 * 22


def inside(box, point):
    return box[0] <= point[0] < box[0] + box[2] and box[1] <= point[1] < box[1] + box[3]


def result_rows(frame, top=-1e9, bottom=1e9):
    """The popup's labels whose desktop y lies in [top, bottom), by name, with that y."""
    popup = shown_nodes(frame, "dialog", lambda n: n == "Search nodes")
    return {n.name: b[1] for n, b in (shown_nodes(popup[0][0], "label") if popup else []) if top <= b[1] < bottom}


def wheel_scrolls_the_list(frame, field, failures):
    """One notch down over the list moves its rows up by NOTCH, one notch up brings them back."""
    # The list starts 6 px under the search box and is at least 218 px high.
    list_top = field[1] + field[3] + 6
    at = (field[0] + 130, list_top + 100)
    before = result_rows(frame, list_top, list_top + 218)
    def moved():
        after = result_rows(frame)
        return sorted({after[k] - before[k] for k in after.keys() & before.keys()})
    for button, shift in (("5", -NOTCH), ("4", 0)):
        xdotool("mousemove", at[0], at[1], "click", button)
        wait_for(lambda: moved() == [shift], 3)
        print("wheel %s: rows moved %s" % (button, moved()))
        if moved() != [shift]:
            failures.append("a wheel notch (button %s) moves the result rows by %s, not %d" % (button, moved(), shift))
            return


def search_field(frame):
    """The text input over the popup's placeholder."""
    hint = shown_nodes(frame, "label", lambda n: n == HINT)
    if not hint:
        return None
    x, y, w, h = hint[0][1]
    fields = [nb for nb in shown_nodes(frame, "text") if inside(nb[1], (x + 2, y + h // 2))]
    return fields[0] if fields else None


def add_from_search(frame, query, artefacts, prefix, failures, wheel=False):
    """Tab, the query typed into "Search nodes…", Return; the cards shown afterwards. The added
    card must lie whole in the canvas."""
    def shown_cards():
        return shown_nodes(frame, "list item", lambda n: n.startswith("Node "))
    known = {c.name for c, _ in shown_cards()}
    before = len(known)
    press_key(TAB)
    field = wait_for(lambda: search_field(frame), 5)
    title = frame.name
    screenshot(title, os.path.join(artefacts, prefix + "_open.png"))
    if field is None:
        failures.append("Tab opens no \"%s\"" % HINT)
        return None
    if wheel:
        wheel_scrolls_the_list(frame, field[1], failures)
    held = type_text(field, query)
    time.sleep(0.3)
    popup = field[1]
    rows = [n.name for n, b in shown_nodes(frame, "label") if popup[0] <= b[0] < popup[0] + 280 and b[1] > popup[1]]
    print("typed %r, rows: %s" % (held, rows))
    screenshot(title, os.path.join(artefacts, prefix + "_" + query + ".png"))
    if held != query:
        failures.append("the search field holds %r" % held)
        return None
    press_key(RETURN)
    if not wait_for(lambda: not shown_nodes(frame, "text", lambda n: n == "Search nodes"), 5):
        failures.append("Return leaves the popup open")
    cards = wait_for(lambda: (lambda c: c if len(c) > before else None)(shown_cards()), 5) or shown_cards()
    print("cards:", [c.name for c, _ in cards])
    canvas = canvas_box(frame)
    for card, _ in cards:
        if card.name in known:
            continue
        wait_for(lambda: (lambda d: canvas and d and whole_inside(d[0], canvas))(drawn_card(frame, card)), 3)
        drawn = drawn_card(frame, card)
        print("added %s drawn at %s, canvas %s" % (card.name, drawn, canvas))
        if canvas is None or drawn is None or not whole_inside(drawn[0], canvas):
            failures.append("the added %s drawn at %s is not whole in the canvas %s" % (card.name, drawn, canvas))
    screenshot(title, os.path.join(artefacts, prefix + "_added.png"))
    return cards


def run(name, p, artefacts, work, failures):
    main = wait_for(lambda: accessible_frame(name, MAIN), 20)
    if main is None or not wait_for(lambda: shown_nodes(main, "label", lambda n: n == TRACK), 15):
        failures.append("deck 1 does not show %r in the main window" % TRACK)
        return
    # A loaded machine may drop the click on "More": Escape closes a menu that came late, then again.
    opened = False
    for _ in range(3):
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
    # 1. A press on the empty canvas gives the graph the keyboard and selects no card.
    box = graph[0][1]
    click_centre((box[0] + 40, box[1] + 40, 2, 2))
    time.sleep(0.3)
    cards = add_from_search(frame, "osc", artefacts, "node_search", failures, wheel=True)
    if cards is None:
        return
    if len(cards) < 2:
        failures.append("Return added no node beside the \"Script runs\" card: %s" % [c.name for c, _ in cards])
    tab(frame, "Code")
    after = code_text(frame)
    print("after:", repr(after))
    if not after or after == before:
        failures.append("the added node left the code as it was")
    elif "sendOSC(" not in after.split("--[", 1)[0]:
        failures.append("a node added with no card selected is not in the code that runs after \"%s\": %r"
                        % (ENTRY, after))
    elif not luac_accepts(after, work):
        failures.append("luac5.4 refuses the script with the added node: %r" % after)

    # 2. A new cue's empty script: its "Script runs" card, and Send OSC added after it.
    subprocess.run(["oscsend", "127.0.0.1", str(OSC_PORT), "/deck/record_cue", "i", "1"], check=True)
    cue_title = "Script Editor - %s" % TRACK
    if not open_cue_script(name, main):
        failures.append("the new cue's script does not open")
        return
    cue = wait_for(lambda: accessible_frame(name, cue_title), 10)
    empty = cue and code_text(cue)
    print("cue code:", repr(empty))
    if cue is None or empty:
        failures.append("the new cue's script is not empty: %r" % empty)
        return
    tab(cue, "Graph")
    entry = wait_for(lambda: shown_nodes(cue, "label", lambda n: n == ENTRY), 5)
    screenshot(cue_title, os.path.join(artefacts, "node_search_cue_entry.png"))
    if not entry:
        failures.append("the empty cue script's Graph shows no \"%s\" card" % ENTRY)
        return
    click_centre(entry[0][1])
    chosen = [c for c, b in shown_nodes(cue, "list item", lambda n: n.startswith("Node ")) if inside(b, entry[0][1])]
    if not chosen or not wait_for(lambda: chosen[0].getState().contains(pyatspi.STATE_SELECTED), 3):
        failures.append("a click on \"%s\" does not select its card" % ENTRY)
    cards = add_from_search(cue, "osc", artefacts, "node_search_cue", failures)
    if cards is None:
        return
    tab(cue, "Code")
    wired = code_text(cue) or ""
    print("cue code after:", repr(wired))
    runs = wired.split("--[", 1)[0]
    if "sendOSC(" not in runs:
        failures.append("Send OSC added after \"Script runs\" is not in the code that runs: %r" % wired)
    elif not luac_accepts(wired, work):
        failures.append("luac5.4 refuses the cue script: %r" % wired)
    tab(cue, "Graph")
    time.sleep(0.5)
    screenshot(cue_title, os.path.join(artefacts, "node_search_cue_wired.png"))


def main():
    program_path, artefacts = sys.argv[1], sys.argv[2]
    p, home = new_session(program_path, artefacts, "nv_node_search_")
    sender = start_with_deck1_playing(p, PEER, YRP_PORT, TRACK, seconds=90, osc_enabled=True,
                                      osc_receiver_ip="127.0.0.1", osc_receiver_port=OSC_PORT)
    failures = []
    try:
        run(os.path.basename(program_path), p, artefacts, home, failures)
    finally:
        sender.kill()
        p.stop()
    report(failures, home)


if __name__ == "__main__":
    main()
