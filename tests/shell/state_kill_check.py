#!/usr/bin/python3
"""What a person sets survives a crash: in the built program under Xvfb in a private network
namespace, with senders at 127.0.0.1 (players 1-4) and 127.0.0.3 (player 1), each of these is made
through the windows with the pointer (or typed), and the program is killed with SIGKILL 1.5 s
later; at the next start state.json (settings.json for the layout) holds it and the windows show it:
a player pick, a player pick that swaps two decks, a source pick, the mixer's source, the project
name, the layout, a deck window opened.

  unshare -rn -- sh -c 'ip link set lo up; dbus-run-session -- xvfb-run -a -s "-screen 0 2560x1440x24" \
      /usr/bin/python3 state_kill_check.py <NembraViewer3> <yrp_peer.py> <artefacts>'
"""
import json
import os
import signal
import subprocess
import sys
import time
import traceback

import two_senders_check as two
from program_windows_check import (MAIN, click, click_centre, extents, first_run, main_on_bus, menu_row, new_session,
                                   project_field, report, screenshot, shown_nodes, type_text, viewable, wait_for)
from two_senders_check import pick, pickers, press_move_release, snapshot

YRP_PORT = 3679
NORTH, SOUTH = "127.0.0.1", "127.0.0.3"
SENDERS = {(NORTH, n): "North %d" % n for n in range(1, 5)}
SENDERS[(SOUTH, 1)] = "South 1"
PROJECT = "Kill Show"
ARTEFACTS = None


def play(peer, source, player):
    return subprocess.Popen(["/usr/bin/python3", peer, "live", source, "127.0.0.1", str(YRP_PORT),
                             SENDERS[(source, player)], "1200", str(120 + player), str(player)],
                            stdout=subprocess.DEVNULL)


def read_json(p, name):
    try:
        with open(os.path.join(p.config, name), encoding="utf-8") as f:
            return json.load(f)
    except (OSError, ValueError) as e:
        return {"unreadable": str(e)}


def pick_mixer(main, text, failures, what):
    """The mixer's source list, opened with the pointer, and its row `text`."""
    label = shown_nodes(main, "label", lambda n: n == "Mixer:")
    combos = [b for role, n, b in snapshot(main) if role == "combo box" and label and abs(b[1] - label[0][1][1]) < 15]
    if not combos:
        failures.append("%s: no mixer source list" % what)
        return False
    source = min(combos, key=lambda b: b[0])
    for _ in range(3):
        press_move_release((source[0] + source[2] // 2, source[1] + source[3] // 2))
        row = wait_for(lambda: [b for _, b in shown_nodes(main, "list item", lambda n: n == text)], 3)
        if row:
            press_move_release((row[0][0] + row[0][2] // 2, row[0][1] + row[0][3] // 2))
            return True
    failures.append("%s: the mixer's list does not offer %s" % (what, text))
    return False


def type_name(main, failures, what):
    field = project_field(main)
    if not field:
        failures.append("%s: no project name field" % what)
        return False
    return type_text(field, PROJECT, finish=0xff0d) == PROJECT


def grid_switch(main, failures, what):
    for role in ("push button", "label", "check box", "toggle button"):
        found = shown_nodes(main, role, lambda n: n == "Grid layout")
        if found:
            click_centre(found[0][1])
            return True
    failures.append("%s: no 'Grid layout' switch" % what)
    return False


def open_deck_window(main, failures, what):
    """Deck 2's menu, opened with a right press on its title line (left of its pickers, on their row;
    the title itself may not be known yet after a restart), and its first row."""
    found = wait_for(lambda: (lambda f: f if len(f) >= 2 else None)(pickers(snapshot(main))), 10)
    if not found:
        failures.append("%s: no pickers of deck 2" % what)
        return False
    box = found[1][0][1]
    window = extents(main)
    click(window[0] + 300, box[1] + box[3] // 2, 3)
    at = menu_row(main, 70, 1, 34, 0)
    if at:
        click(*at)
    if viewable("Deck 2", 10):
        return True
    screenshot(MAIN, os.path.join(ARTEFACTS, "state_kill_no_deck_window.png"))
    failures.append("%s: deck window 2 does not open; the main window shows %r" % (
        what, sorted({n for role, n, _ in snapshot(main) if role == "label"})))
    return False


# (what, the change through the windows, what the files hold after it)
CHANGES = [
    ("player pick", lambda m, f, w: pick(m, 1, 1, "5", f, w),
     lambda st, se: st.get("deck_assignments", [])[:1] == [5]),
    ("player pick that swaps", lambda m, f, w: pick(m, 2, 1, "3", f, w),
     lambda st, se: st.get("deck_assignments", [])[1:3] == [3, 2]),
    ("source pick", lambda m, f, w: pick(m, 4, 0, SOUTH, f, w),
     lambda st, se: st.get("sources", [])[3:4] == [0x7F000003]),
    ("mixer source", lambda m, f, w: pick_mixer(m, SOUTH, f, w),
     lambda st, se: st.get("mixer_source") == 0x7F000003),
    ("project name", type_name, lambda st, se: st.get("project_name") == PROJECT),
    ("deck window", open_deck_window,
     lambda st, se: any(o.get("window") == "deck2" for o in st.get("open_windows", []))),
    ("layout", grid_switch, lambda st, se: se.get("stacked_layout") is False),
]


def main():
    program_path, peer, artefacts = sys.argv[1:4]
    global ARTEFACTS
    ARTEFACTS = two.ARTEFACTS = artefacts
    two.SENDERS = SENDERS
    name = os.path.basename(program_path)
    p, home = new_session(program_path, artefacts, "nv_state_kill_")
    first_run(p, ip="127.0.0.1", port=YRP_PORT, multicast=False, stacked_layout=True)
    state = p.state()
    state.update(sources=[0x7F000001] * 4, deck_assignments=[1, 2, 3, 4])
    state["open_windows"] = [dict(state["open_windows"][0], x=0, y=0, width=1260, height=1400)]
    with open(os.path.join(p.config, "state.json"), "w") as f:
        json.dump(state, f)
    failures = []
    senders = []
    try:
        senders = [play(peer, NORTH, n) for n in range(1, 5)] + [play(peer, SOUTH, 1)]
        p.start()
        done = []
        for what, change, holds in CHANGES:
            main_frame = main_on_bus(name, failures)
            if not main_frame:
                return
            # Both senders listed, and every deck showing its track, before the change.
            wait_for(lambda: len([n for role, n, _ in snapshot(main_frame) if role == "label" and
                                  n in SENDERS.values()]) >= 4, 15)
            if not change(main_frame, failures, what):
                failures.append("%s: could not be made through the windows" % what)
                return
            changed = time.time()
            time.sleep(1.5 - (time.time() - changed))
            p.proc.send_signal(signal.SIGKILL)
            p.proc.wait()
            st, se = read_json(p, "state.json"), read_json(p, "settings.json")
            done.append((what, holds))
            for earlier, held in done:
                if not held(st, se):
                    failures.append("killed 1.5 s after the %s: the files do not hold the %s (state.json %r, "
                                    "stacked_layout %r)" % (what, earlier, st, se.get("stacked_layout")))
            print("killed 1.5 s after the %s: state.json %r" % (what, {k: st.get(k) for k in (
                "sources", "deck_assignments", "mixer_source", "project_name")}))
            p.start()
        main_frame = main_on_bus(name, failures)
        if main_frame:
            # After the last start the windows show what was set: the pickers, the deck window.
            follows = {1: (NORTH, 5), 2: (NORTH, 3), 3: (NORTH, 2), 4: (SOUTH, 4)}
            two.check_main_pickers(main_frame, follows, failures, "the last start")
            if not viewable("Deck 2", 10):
                failures.append("the last start: deck window 2 is not open")
            screenshot(MAIN, os.path.join(artefacts, "state_kill_last_start.png"))
    except Exception:  # reported as a failure, with the program's last words
        failures.append("the check stopped: %s" % traceback.format_exc())
    finally:
        for s in senders:
            s.kill()
            s.wait()
        p.stop()
        report(failures, home)


if __name__ == "__main__":
    main()
