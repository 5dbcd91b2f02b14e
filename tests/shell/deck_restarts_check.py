#!/usr/bin/python3
"""Decks across SIGKILL restarts, in the built program under Xvfb in a private network namespace:
1. a sender at 127.0.0.1 plays players 1 and 2 and announces each track once; state.json binds
   deck 1 to player 0, which no sender numbers, and deck 2 to player 2;
2. three starts, each ended with SIGKILL and followed by half a minute down: at every start deck
   1's window and picker show player 1 and its title, deck 2's player 2 and its title, both
   moving; the titles come from what the program kept over the restarts, as the sender does not
   announce them again;
3. player 2 stops: once deck 2 says it is not heard, a press on its "Rec Cue" (press and release
   as separate pointer events) says that no cue is recorded on deck 2 (screenshots in artefacts/).

  unshare -rn -- sh -c 'ip link set lo up; dbus-run-session -- xvfb-run -a -s "-screen 0 2560x1440x24" \
      /usr/bin/python3 deck_restarts_check.py <NembraViewer3> <yrp_peer.py> <artefacts>'
"""
import json
import os
import signal
import sys
import time
import traceback

import player_quiet_check as quiet
import two_senders_check as two
from program_windows_check import (MAIN, accessible_frame, first_run, main_on_bus, new_session, report, screenshot,
                                   shown_nodes, wait_for)
from two_senders_check import deck_window, press_move_release

YRP_PORT = 3681
SENDER = "127.0.0.1"
SENDERS = {(SENDER, 1): "Kept One", (SENDER, 2): "Kept Two"}
FOLLOWS = {1: (SENDER, 1), 2: (SENDER, 2)}
DECK_WINDOWS = {1: (1280, 0), 2: (1280, 470)}
DOWN = 31  # seconds between a kill and the next start: longer than a sender's silence
KEPT = 3  # seconds from the titles shown to the kill: the program keeps what it knows within that
REFUSED = "No cue recorded on deck 2: its player is not heard"


def write_state(p):
    state = p.state()
    monitor = state["open_windows"][0]["monitor"]
    state.update(sources=[0x7F000001] * 2 + [0, 0], deck_assignments=[0, 2, 3, 4])
    state["open_windows"] = [dict(state["open_windows"][0], x=0, y=0, width=1260, height=1400)] + [
        {"window": "deck%d" % n, "monitor": monitor, "x": x, "y": y, "width": 1260, "height": 440,
         "fullscreen": False} for n, (x, y) in DECK_WINDOWS.items()]
    with open(os.path.join(p.config, "state.json"), "w") as f:
        json.dump(state, f)


def refusal(frames):
    for frame in frames:
        for _, box in shown_nodes(frame, "label", lambda n: n.startswith(REFUSED)):
            return box
    return None


def main():
    program_path, peer, artefacts = sys.argv[1:4]
    two.ARTEFACTS = artefacts
    two.SENDERS = quiet.SENDERS = SENDERS
    quiet.YRP_PORT = YRP_PORT
    name = os.path.basename(program_path)
    p, home = new_session(program_path, artefacts, "nv_deck_restarts_")
    first_run(p, ip="127.0.0.1", port=YRP_PORT, multicast=False, deck_count=2, stacked_layout=True)
    write_state(p)
    failures = []
    players = {}
    try:
        for start in range(1, 4):
            p.start()
            main_frame = main_on_bus(name, failures)
            if not main_frame:
                return
            if not players:  # the players load their tracks while the program listens
                players = {n: quiet.play(peer, n) for n in (1, 2)}
            two.check_decks(name, FOLLOWS, failures, "start %d" % start)
            two.check_main_pickers(main_frame, FOLLOWS, failures, "start %d" % start)
            screenshot(deck_window(1), os.path.join(artefacts, "deck_restarts_%d_deck1.png" % start))
            if start == 3:
                break
            time.sleep(KEPT)
            p.proc.send_signal(signal.SIGKILL)
            p.proc.wait()
            time.sleep(DOWN)

        # 3. Player 2 stops; Rec Cue on its deck is refused and says why.
        quiet.stop(players.pop(2))
        frame = accessible_frame(name, deck_window(2))
        said = frame and wait_for(lambda: quiet.notes(frame).get(2), quiet.IN_TIME + 2)
        print("deck 2 says %r" % said)
        if not said:
            failures.append("deck 2 does not say its player is not heard: %r" % (frame and quiet.notes(frame)))
            return
        button = sorted((b for _, b in shown_nodes(frame, "label", lambda n: n == "Rec Cue")), key=lambda b: b[1])
        if not button:
            failures.append("deck window 2 shows no Rec Cue")
            return
        press_move_release((button[0][0] + button[0][2] // 2, button[0][1] + button[0][3] // 2))
        frames = [f for f in (frame, accessible_frame(name, MAIN)) if f]
        if not wait_for(lambda: refusal(frames), 5):
            failures.append("Rec Cue on quiet deck 2 shows no %r" % REFUSED)
        screenshot(MAIN, os.path.join(artefacts, "deck_restarts_refused_main.png"))
        screenshot(deck_window(2), os.path.join(artefacts, "deck_restarts_refused_deck2.png"))
    except Exception:  # reported as a failure, with the program's last words
        failures.append("the check stopped: %s" % traceback.format_exc())
    finally:
        for process in players.values():
            quiet.stop(process)
        p.stop()
        report(failures, home)


if __name__ == "__main__":
    main()
