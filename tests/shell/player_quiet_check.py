#!/usr/bin/python3
"""A player that stops while its sender plays on, in the built program under Xvfb in a private
network namespace:
1. a sender at 127.0.0.1 plays players 1-3 (three titles), decks 1-3 follow them;
2. player 1 stops, players 2 and 3 play on: within 5 s deck 1 says "127.0.0.1 / 1: not heard since
   hh:mm:ss" in its deck window and in the main window (accessible text), decks 2 and 3 say nothing
   of the kind and move;
3. after a restart with player 1 still silent, deck 1 says "not heard yet" within 5 s of the main
   window showing, decks 2 and 3 move;
4. player 1 plays again: deck 1 shows its title and moves, and its line goes.

  unshare -rn -- sh -c 'ip link set lo up; dbus-run-session -- xvfb-run -a -s "-screen 0 2560x1440x24" \
      /usr/bin/python3 player_quiet_check.py <NembraViewer3> <yrp_peer.py> <artefacts>'
"""
import json
import os
import re
import subprocess
import sys
import time
import traceback

import two_senders_check as two
from program_windows_check import MAIN, accessible_frame, first_run, main_on_bus, new_session, report, screenshot, wait_for
from two_senders_check import deck_window, snapshot

YRP_PORT = 3677
SENDER = "127.0.0.1"
SENDERS = {(SENDER, 1): "North One", (SENDER, 2): "North Two", (SENDER, 3): "North Three"}
FOLLOWS = {1: (SENDER, 1), 2: (SENDER, 2), 3: (SENDER, 3)}
DECK_WINDOWS = {1: (1280, 0), 2: (1280, 470), 3: (1280, 940)}
NOT_HEARD = re.compile(r"^127\.0\.0\.1 / (\d+): not heard (since \d\d:\d\d:\d\d|yet)")
IN_TIME = 5


def notes(frame):
    """The "not heard" lines a window shows, as {player: text}."""
    out = {}
    for role, name, _ in snapshot(frame):
        m = NOT_HEARD.match(name) if role == "label" else None
        if m:
            out[int(m.group(1))] = name
    return out


def play(peer, player):
    return subprocess.Popen(["/usr/bin/python3", peer, "live", SENDER, "127.0.0.1", str(YRP_PORT),
                             SENDERS[(SENDER, player)], "1200", str(120 + player), str(player)],
                            stdout=subprocess.DEVNULL)


def stop(process):
    if process:
        process.kill()
        process.wait()


def write_state(p):
    state = p.state()
    monitor = state["open_windows"][0]["monitor"]
    state.update(sources=[0x7F000001] * 3 + [0], deck_assignments=[1, 2, 3, 4])
    state["open_windows"] = [dict(state["open_windows"][0], x=0, y=0, width=1260, height=1400)] + [
        {"window": "deck%d" % n, "monitor": monitor, "x": x, "y": y, "width": 1260, "height": 440,
         "fullscreen": False} for n, (x, y) in DECK_WINDOWS.items()]
    with open(os.path.join(p.config, "state.json"), "w") as f:
        json.dump(state, f)


def check_quiet(name, main_frame, ending, failures, what, artefacts):
    """Deck 1 says its line ending in `ending` within IN_TIME s, in its window and the main window;
    decks 2 and 3 say none."""
    began = time.time()
    frame = accessible_frame(name, deck_window(1))
    said = frame and wait_for(lambda: (lambda t: t if t and ending in t else None)(notes(frame).get(1)), IN_TIME)
    print("%s: deck 1 says %r after %.1f s" % (what, said, time.time() - began))
    if not said:
        failures.append("%s: deck 1 (127.0.0.1 / 1) does not say 'not heard %s' in its window within %d s, but %r" %
                        (what, ending, IN_TIME, frame and notes(frame)))
    in_main = wait_for(lambda: (lambda n: n if 1 in n else None)(notes(main_frame)), 2) or notes(main_frame)
    if set(in_main) != {1} or ending not in in_main[1]:
        failures.append("%s: the main window says %r, not deck 1's line alone" % (what, in_main))
    for deck in (2, 3):
        other = accessible_frame(name, deck_window(deck))
        if other and notes(other):
            failures.append("%s: deck %d, whose player plays, says %r" % (what, deck, notes(other)))
    screenshot(deck_window(1), os.path.join(artefacts, "player_quiet_%s_deck1.png" % what))
    screenshot(MAIN, os.path.join(artefacts, "player_quiet_%s_main.png" % what))


def main():
    program_path, peer, artefacts = sys.argv[1:4]
    two.ARTEFACTS = artefacts
    two.SENDERS = SENDERS
    name = os.path.basename(program_path)
    p, home = new_session(program_path, artefacts, "nv_player_quiet_")
    first_run(p, ip="127.0.0.1", port=YRP_PORT, multicast=False, deck_count=3, stacked_layout=True)
    write_state(p)
    failures = []
    players = {}
    try:
        p.start()
        main_frame = main_on_bus(name, failures)
        if not main_frame:
            return
        players = {n: play(peer, n) for n in (1, 2, 3)}
        two.check_decks(name, FOLLOWS, failures, "start")

        # 2. Player 1 stops; its sender plays on.
        stop(players.pop(1))
        check_quiet(name, main_frame, "since", failures, "stopped", artefacts)
        two.check_decks(name, {d: FOLLOWS[d] for d in (2, 3)}, failures, "stopped")

        # 3. A restart with player 1 silent.
        p.stop()
        p.start()
        main_frame = main_on_bus(name, failures)
        if not main_frame:
            return
        check_quiet(name, main_frame, "yet", failures, "restart", artefacts)
        two.check_decks(name, {d: FOLLOWS[d] for d in (2, 3)}, failures, "restart")

        # 4. Player 1 plays again.
        players[1] = play(peer, 1)
        two.check_decks(name, FOLLOWS, failures, "back")
        frame = accessible_frame(name, deck_window(1))
        if frame and not wait_for(lambda: not notes(frame), 3):
            failures.append("back: deck 1 still says %r" % notes(frame))
        screenshot(deck_window(1), os.path.join(artefacts, "player_quiet_back_deck1.png"))
    except Exception:  # reported as a failure, with the program's last words
        failures.append("the check stopped: %s" % traceback.format_exc())
    finally:
        for process in players.values():
            stop(process)
        p.stop()
        report(failures, home)


if __name__ == "__main__":
    main()
