#!/usr/bin/python3
"""Six decks and two YRP senders whose players have the same numbers, in the built program under
Xvfb in a private network namespace, on one drawing road (software or gpu):
1. senders at 127.0.0.1 and 127.0.0.3 on lo each play players 1-3, six titles; decks 1-3 follow
   127.0.0.1's players, decks 4-6 127.0.0.3's;
2. sources and players are picked with the pointer (press, move, release) in deck windows and in
   the main window, each pick one that another deck's pair would collide with: a source pick to
   the other sender with a player taken there, a player pick of a player taken on the same sender,
   in both directions (the GPU road makes the first three). After each, the decks hold six
   different pairs (the deck that had the pair takes the picking deck's old one), every deck window
   shows its pair's title and its time moves;
3. 127.0.0.3 stops: within a few seconds each of its decks says "127.0.0.3 / n: not heard since
   hh:mm:ss" in its deck window and the main window (accessible text, screenshots in artefacts/),
   while 127.0.0.1's decks still move and say nothing of the kind;
4. after a restart with 127.0.0.3 still silent, every picker of the main window and the deck
   windows shows its deck's saved source and player, the silent sender's decks say "not heard yet"
   and the others move;
5. when 127.0.0.3 plays again its decks follow it and their lines go;
6. a state.json that binds two decks to one pair: both show its title and move.

  unshare -rn -- sh -c 'ip link set lo up; dbus-run-session -- xvfb-run -a -s "-screen 0 3840x1440x24" \
      /usr/bin/python3 deck_pairs_check.py <NembraViewer3> <yrp_peer.py> software|gpu <artefacts>'
"""
import json
import os
import re
import subprocess
import sys
import time
import traceback

import two_senders_check as two
from program_windows_check import (MAIN, accessible_frame, first_run, main_on_bus, new_session, report, screenshot,
                                   wait_for)
from two_senders_check import choices, deck_window, pick, snapshot

YRP_PORT = 3671
NORTH, SOUTH = "127.0.0.1", "127.0.0.3"
SENDERS = {(NORTH, 1): "North One", (NORTH, 2): "North Two", (NORTH, 3): "North Three",
           (SOUTH, 1): "South One", (SOUTH, 2): "South Two", (SOUTH, 3): "South Three"}
START = {1: (NORTH, 1), 2: (NORTH, 2), 3: (NORTH, 3), 4: (SOUTH, 1), 5: (SOUTH, 2), 6: (SOUTH, 3)}
# (where, deck, what, choice): where "deck" picks in the deck's own window, "main" in the main
# window; what 0 picks a source, 1 a player.
PICKS = [
    ("deck", 1, 0, SOUTH),  # 127.0.0.3 / 1 is deck 4's
    ("deck", 2, 1, "3"),    # 127.0.0.1 / 3 is deck 3's
    ("main", 5, 0, NORTH),  # 127.0.0.1 / 2 is deck 3's now
    ("deck", 6, 1, "1"),    # 127.0.0.3 / 1 is deck 1's
    ("main", 4, 1, "3"),    # 127.0.0.1 / 3 is deck 2's
    ("deck", 3, 0, NORTH),  # 127.0.0.1 / 2 is deck 5's
]
# Deck windows beside the main window, wide enough for the full panel with its pickers.
DECK_WINDOWS = {1: (1280, 0), 2: (1280, 470), 3: (1280, 940), 4: (2560, 0), 5: (2560, 470), 6: (2560, 940)}
NOT_HEARD = re.compile(r"^127\.0\.0\.3 / (\d+): not heard (since \d\d:\d\d:\d\d|yet)")
ARTEFACTS = None


def rule(follows, deck, pair):
    """The pick's outcome: the deck that had `pair` takes the picking deck's old one."""
    out = dict(follows)
    for other, held in follows.items():
        if other != deck and held == pair:
            out[other] = follows[deck]
    out[deck] = pair
    return out


def notes(frame):
    """The "not heard" lines a window shows, as {player: text}."""
    out = {}
    for role, name, _ in snapshot(frame):
        m = NOT_HEARD.match(name) if role == "label" else None
        if m:
            out[int(m.group(1))] = name
    return out


def shown_pairs(name):
    """What each deck window's pickers show, {deck: (source, player)}."""
    out = {}
    for deck in START:
        frame = accessible_frame(name, deck_window(deck))
        shown = choices(snapshot(frame)) if frame else []
        out[deck] = shown[0] if shown else None
    return out


def check_pairs(name, follows, failures, what):
    """Six different pairs, each deck window's pickers showing its own."""
    if len(set(follows.values())) != len(follows):
        failures.append("%s: the rule itself left two decks on one pair: %r" % (what, follows))
    got = wait_for(lambda: (lambda s: s if s == follows else None)(shown_pairs(name)), 5) or shown_pairs(name)
    print("%s: pickers %r" % (what, sorted(got.items())))
    if got != follows:
        failures.append("%s: the deck windows' pickers show %r, not %r" % (what, sorted(got.items()),
                                                                          sorted(follows.items())))
    shared = [pair for pair in set(got.values()) if pair and list(got.values()).count(pair) > 1]
    if shared:
        failures.append("%s: two decks show one pair: %r" % (what, shared))


def write_state(p, follows, monitor=None):
    """state.json with these bindings and, given the monitor, the windows in their places."""
    state = p.state()
    senders = [0x7F000001 if follows[d][0] == NORTH else 0x7F000003 for d in range(1, 7)]
    players = [follows[d][1] for d in range(1, 7)]
    state.update(sources=senders[:4], extra_sources=senders[4:], deck_assignments=players[:4],
                 extra_deck_assignments=players[4:])
    if monitor:
        state["open_windows"] = [dict(state["open_windows"][0], x=0, y=0, width=1260, height=1400)] + [
            {"window": "deck%d" % n, "monitor": monitor, "x": x, "y": y, "width": 1260, "height": 440,
             "fullscreen": False} for n, (x, y) in DECK_WINDOWS.items()]
    with open(os.path.join(p.config, "state.json"), "w") as f:
        json.dump(state, f)


def start_senders(peer, pairs):
    # Each plays until stopped: on a loaded machine the picks alone have taken over 270 s.
    return [subprocess.Popen(["/usr/bin/python3", peer, "live", source, "127.0.0.1", str(YRP_PORT), SENDERS[(source, n)],
                              "1200", str(120 + n), str(n)], stdout=subprocess.DEVNULL) for source, n in pairs]


def stop(senders):
    for s in senders:
        s.kill()
        s.wait()


def main():
    program_path, peer, road, artefacts = sys.argv[1:5]
    global ARTEFACTS
    ARTEFACTS = artefacts
    two.ARTEFACTS = artefacts
    # The titles that the two-sender check's deck_view and check_decks look for: these six.
    two.SENDERS = SENDERS
    os.environ["NEMBRA_RENDERER"] = road
    name = os.path.basename(program_path)
    p, home = new_session(program_path, artefacts, "nv_deck_pairs_")
    first_run(p, ip="127.0.0.1", port=YRP_PORT, multicast=False, deck_count=6, stacked_layout=True)
    write_state(p, START, p.state()["open_windows"][0]["monitor"])
    failures = []
    north = south = []
    began = time.time()
    try:
        p.start()
        main_frame = main_on_bus(name, failures)
        if not main_frame:
            return
        north = start_senders(peer, [(NORTH, n) for n in (1, 2, 3)])
        south = start_senders(peer, [(SOUTH, n) for n in (1, 2, 3)])

        # 1. The saved bindings: every deck shows and moves.
        follows = dict(START)
        check_pairs(name, follows, failures, "start")
        two.check_decks(name, follows, failures, "start")
        print("%.1f s: started" % (time.time() - began))

        # 2. Picks that would put two decks on one pair.
        # The rule is the engine's, whatever draws: the GPU road, where llvmpipe makes each pick take
        # about a minute, shows the first three (a source and a player in deck windows, a source in
        # the main window).
        for n, (where, deck, which, choice) in enumerate(PICKS if road == "software" else PICKS[:3], 1):
            what = "pick %d (deck %d %s %s in the %s window)" % (n, deck, ("source", "player")[which], choice,
                                                                  where)
            frame = main_frame if where == "main" else accessible_frame(name, deck_window(deck))
            if not frame or not pick(frame, deck if where == "main" else 1, which, choice, failures, what):
                return
            wanted = (choice, follows[deck][1]) if which == 0 else (follows[deck][0], int(choice))
            follows = rule(follows, deck, wanted)
            check_pairs(name, follows, failures, what)
            two.check_decks(name, follows, failures, what)
            print("%.1f s: %s" % (time.time() - began, what))
        two.check_main_pickers(main_frame, follows, failures, "after the picks")
        screenshot(MAIN, os.path.join(artefacts, "deck_pairs_%s_picked_main.png" % road))

        # 3. 127.0.0.3 stops.
        stop(south)
        south = []
        quiet = {d: pair for d, pair in follows.items() if pair[0] == SOUTH}
        heard = {d: pair for d, pair in follows.items() if pair[0] == NORTH}
        stopped = time.time()
        for deck, (_, player) in sorted(quiet.items()):
            frame = accessible_frame(name, deck_window(deck))
            said = frame and wait_for(lambda: notes(frame).get(player), 8)
            print("stopped: deck %d says %r %.1f s after the stop" % (deck, said, time.time() - stopped))
            if not said or "since" not in said:
                failures.append("stopped: deck %d (127.0.0.3 / %d) says %r, not that it has not been heard since a "
                                "time, in its window's labels" % (deck, player, said))
            screenshot(deck_window(deck), os.path.join(artefacts, "deck_pairs_%s_quiet_deck%d.png" % (road, deck)))
        in_main = wait_for(lambda: (lambda got: got if set(got) == {pl for _, pl in quiet.values()} else None)(
            notes(main_frame)), 5) or notes(main_frame)
        print("stopped: the main window says %r" % in_main)
        if set(in_main) != {pl for _, pl in quiet.values()}:
            failures.append("stopped: the main window says %r, not a line for each of %r" % (in_main, quiet))
        screenshot(MAIN, os.path.join(artefacts, "deck_pairs_%s_quiet_main.png" % road))
        for deck in heard:
            frame = accessible_frame(name, deck_window(deck))
            if frame and any("127.0.0.1" in text for text in notes(frame).values()):
                failures.append("stopped: deck %d of the sender still playing says it is not heard" % deck)
        two.check_decks(name, heard, failures, "stopped")
        print("%.1f s: stopped" % (time.time() - began))

        # 4. A restart with 127.0.0.3 silent.
        p.stop()
        saved = p.state()
        print("state.json: sources %r %r, players %r %r" % (saved.get("sources"), saved.get("extra_sources"),
                                                          saved.get("deck_assignments"),
                                                          saved.get("extra_deck_assignments")))
        p.start()
        main_frame = main_on_bus(name, failures)
        if not main_frame:
            return
        check_pairs(name, follows, failures, "restart")
        two.check_main_pickers(main_frame, follows, failures, "restart")
        for deck, (_, player) in sorted(quiet.items()):
            frame = accessible_frame(name, deck_window(deck))
            said = frame and wait_for(lambda: notes(frame).get(player), 8)
            print("restart: deck %d says %r" % (deck, said))
            if not said or not said.endswith("not heard yet"):
                failures.append("restart: deck %d (127.0.0.3 / %d) says %r, not that it has not been heard yet" % (
                    deck, player, said))
        two.check_decks(name, heard, failures, "restart")
        screenshot(MAIN, os.path.join(artefacts, "deck_pairs_%s_restart_main.png" % road))
        for deck in sorted(quiet):
            screenshot(deck_window(deck), os.path.join(artefacts, "deck_pairs_%s_restart_deck%d.png" % (road, deck)))
        print("%.1f s: restarted" % (time.time() - began))

        # 5. 127.0.0.3 comes back: its decks follow it again and say nothing more.
        south = start_senders(peer, [(SOUTH, n) for n in (1, 2, 3)])
        two.check_decks(name, follows, failures, "back")
        for deck in quiet:
            frame = accessible_frame(name, deck_window(deck))
            if frame and not wait_for(lambda: not notes(frame), 3):
                failures.append("back: deck %d still says %r" % (deck, notes(frame)))
        print("%.1f s: back" % (time.time() - began))

        # 6. Bindings written elsewhere with two decks on one pair: both decks show it and move.
        p.stop()
        shared_deck, other = sorted(heard)[:2]
        collide = {**follows, other: follows[shared_deck]}
        write_state(p, collide)
        p.start()
        if not main_on_bus(name, failures):
            return
        two.check_decks(name, collide, failures, "two decks on one saved pair")
    except Exception:  # reported as a failure, with the program's last words
        failures.append("the check stopped: %s" % traceback.format_exc())
    finally:
        stop(north + south)
        p.stop()
        print("the check took %.0f s" % (time.time() - began))
        report(failures, home)


if __name__ == "__main__":
    main()
