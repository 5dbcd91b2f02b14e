#!/usr/bin/python3
"""Two YRP senders whose players have the same numbers, in the built program under Xvfb in a
private network namespace, on one drawing road (software or gpu):
1. senders at 127.0.0.1 and 127.0.0.2 on lo (yrp_peer.py "live") each play players 1 and 2, four
   titles; decks 1 and 2 pick their source and player in the main window, decks 3 and 4 in their
   deck windows, each list opened and its row picked with a pointer press, move and release:
   deck 3 taking player 1 and deck 4 player 2 of the other sender leave decks 1 and 2 alone;
   every deck window then shows its own title and its time moves, and the main window shows all
   four titles;
2. in deck window 3 a player that deck 4 (same sender) has swaps the two decks, and taking it back
   swaps them back;
3. after a restart every picker in the main window and in the deck windows shows its deck's source
   and player, and every deck its title again;
4. deck 1's source list opened with the pointer resting on it shows no hover tooltip over its rows
   (the tooltip shows before the list opens), with a screenshot in artefacts/.

  unshare -rn -- sh -c 'ip link set lo up; dbus-run-session -- xvfb-run -a -s "-screen 0 2560x1440x24" \
      /usr/bin/python3 two_senders_check.py <NembraViewer3> <yrp_peer.py> software|gpu <artefacts>'
"""
import json
import os
import subprocess
import sys
import time
import traceback

from program_windows_check import (MAIN, TIMECODE, accessible_frame, extents, first_run, near, new_session, report,
                                   screenshot, shown_nodes, wait_for, window_geometry)
from pointer_gestures import centre, slide, xdotool

YRP_PORT = 3663
SENDERS = {("127.0.0.1", 1): "North One", ("127.0.0.1", 2): "North Two",
           ("127.0.0.2", 1): "South One", ("127.0.0.2", 2): "South Two"}
# Deck n follows this (source, player); decks 3 and 4 are picked in their own windows.
WANTED = {1: ("127.0.0.1", 1), 2: ("127.0.0.1", 2), 3: ("127.0.0.2", 1), 4: ("127.0.0.2", 2)}
# Wide enough for the full panel, which has the pickers.
DECK_WINDOWS = {1: (1280, 0), 2: (1280, 350), 3: (1280, 700), 4: (1280, 1050)}
BUBBLE = (0x2c, 0x2c, 0x2c)
ROADS = {"software": "windows draw with the qt quick software adaptation",
         "gpu": "windows draw with the graphics interface (rhi)"}
ARTEFACTS = None


def deck_window(n):
    return "Deck %d" % n


def snapshot(frame):
    """The frame's shown combo boxes, labels and list items with a size, as (role, name, box), read
    in one walk: each question to the accessibility bus costs a round trip."""
    import pyatspi

    out = []

    def walk(node):
        for child in node:
            if child is None:
                continue
            role = child.getRoleName()
            if role in ("combo box", "label", "list item") and child.getState().contains(pyatspi.STATE_SHOWING):
                box = extents(child)
                if box[2] > 0 and box[3] > 0:
                    out.append((role, child.name or "", box))
            walk(child)

    walk(frame)
    return out


def pickers(items):
    """The (source, player) pickers of the decks in a snapshot, in reading order, each as ((text,
    box), (text, box)): a player picker shows a number, its source picker is the next one left of
    it on its row or right above it; the mixer's row is left out."""
    mixer = [b[1] for role, n, b in items if role == "label" and n == "Mixer:"]
    combos = [(n, b) for role, n, b in items if role == "combo box" and not any(abs(b[1] - m) < 15 for m in mixer)]
    out = []
    for text, box in combos:
        if not text.isdigit():
            continue
        x, y = box[:2]
        beside = [(n, b) for n, b in combos if (abs(b[1] - y) < 5 and b[0] + b[2] <= x) or
                  (abs(b[0] - x) < 5 and b[1] + b[3] <= y)]
        if beside:
            out.append((min(beside, key=lambda nb: abs(nb[1][0] - x) + abs(nb[1][1] - y)), (text, box)))
    return sorted(out, key=lambda pair: (pair[1][1][1] // 40, pair[1][1][0]))


def choices(items):
    """What the decks' pickers in a snapshot show, as (source text, player number), in reading order."""
    return [(source[0], int(player[0])) for source, player in pickers(items)]


def pick(frame, deck, which, text, failures, what):
    """Opens the source (which=0) or player (which=1) list of the frame's `deck`th deck with the
    pointer and picks the row `text`."""
    found = wait_for(lambda: (lambda f: f if len(f) >= deck else None)(pickers(snapshot(frame))), 10)
    if not found:
        combos = [(n, b) for role, n, b in snapshot(frame) if role == "combo box"]
        failures.append("%s: no pickers of deck %d among the combo boxes %r" % (what, deck, combos))
        screenshot(None, os.path.join(ARTEFACTS, "two_senders_no_pickers.png"))
        return False
    box = found[deck - 1][which][1]
    row = None
    for _ in range(3):  # a loaded machine may drop a gesture
        press_move_release(centre(box))
        row = wait_for(lambda: [b for _, b in shown_nodes(frame, "list item", lambda n: n == text)], 3)
        if row:
            break
    if not row:
        failures.append("%s: the %s list does not offer %s" % (what, ("source", "player")[which], text))
        return False
    press_move_release(centre(row[0]))
    return True


def press_move_release(at):
    """A press, a small move that stays on the item and a release, as separate events."""
    slide(at, (at[0] + 4, at[1] + 2), steps=2)


def deck_view(frame):
    """What a deck window shows: the senders' titles, its pickers' choice and its timecode."""
    items = snapshot(frame)
    titles = {n for role, n, _ in items if role == "label" and n in SENDERS.values()}
    shown = choices(items)
    timecodes = sorted((b[1], b[0], n) for role, n, b in items if role == "label" and TIMECODE.match(n))
    return titles, shown[0] if shown else None, timecodes[0][2] if timecodes else None


def check_decks(name, follows, failures, what, artefacts=None, road=""):
    """Every deck window shows the title of the (source, player) it follows and no other, its
    pickers show that choice and its time moves."""
    for deck, choice in sorted(follows.items()):
        frame = wait_for(lambda: accessible_frame(name, deck_window(deck)), 10)
        if not frame:
            failures.append("%s: no window %r" % (what, deck_window(deck)))
            continue
        wanted = ({SENDERS[choice]}, choice)
        first = wait_for(lambda: (lambda v: v if v[:2] == wanted and v[2] else None)(deck_view(frame)), 5)
        later = first and wait_for(lambda: (lambda v: v if v[:2] == wanted and v[2] != first[2] else None)(
            deck_view(frame)), 2.5)
        got = later or first or deck_view(frame)
        print("%s: deck %d shows %r, pickers %r, time %s then %s" % (what, deck, sorted(got[0]), got[1],
                                                                    first and first[2], later and later[2]))
        if not first or not later:
            failures.append("%s: deck %d follows %r: shows %r, its pickers %r, its time %s then %s" % (
                what, deck, choice, sorted(got[0]), got[1], first and first[2], later and later[2]))
        if artefacts:
            screenshot(deck_window(deck), os.path.join(artefacts, "two_senders_%s_%s_deck%d.png" % (road, what, deck)))


def check_main_pickers(main, follows, failures, what):
    """The main window's pickers of the decks in `follows` show their choices."""
    def right():
        shown = choices(snapshot(main))
        return shown if all(d <= len(shown) and shown[d - 1] == c for d, c in follows.items()) else None

    if not wait_for(right, 5):
        failures.append("%s: the main window's pickers show %r, not %r" % (what, choices(snapshot(main)),
                                                                          sorted(follows.items())))


def bubble_pixels(image, box, origin):
    """The pixels of a tooltip bubble's fill (Theme.popup_background) within the desktop box; the
    bubble is not on the accessibility bus."""
    x, y = box[0] - origin[0], box[1] - origin[1]
    return sum(1 for c in image.crop((x, y, x + box[2], y + box[3])).getdata() if near(c, BUBBLE, 1))


def check_tooltip(main, artefacts, road, failures):
    """Deck 1's source list: the hover tooltip shows below the resting pointer on the closed box,
    and not over the rows while the list is open under it."""
    source = pickers(snapshot(main))[0][0][1]
    x, y = centre(source)
    origin = window_geometry(MAIN)[:2]
    below = (x, y + 8, 150, 20)
    xdotool("mousemove", x - 10, y)
    time.sleep(0.1)
    xdotool("mousemove", x, y)
    time.sleep(1.2)
    before = bubble_pixels(screenshot(MAIN, os.path.join(artefacts, "two_senders_%s_source_tooltip.png" % road)),
                           below, origin)
    # Away, back, and a click at once: the tooltip's rest time runs out with the list open.
    xdotool("mousemove", x, y - 80)
    time.sleep(0.5)
    xdotool("mousemove", x, y)
    xdotool("mousedown", 1)
    time.sleep(0.05)
    xdotool("mouseup", 1)
    rows = wait_for(lambda: [b for _, b in shown_nodes(main, "list item")], 3)
    # The pointer rests, then moves a little on the box, as a hand does.
    time.sleep(0.8)
    xdotool("mousemove", x + 3, y + 1)
    time.sleep(1.2)
    image = screenshot(MAIN, os.path.join(artefacts, "two_senders_%s_source_list_open.png" % road))
    # The rows and the room beside them where a bubble under the pointer would reach.
    area = None
    if rows:
        top, bottom = min(b[1] for b in rows), max(b[1] + b[3] for b in rows)
        area = (source[0], y, max(b[0] + b[2] for b in rows) + 250 - source[0], bottom - y)
        assert top >= y
    over = bubble_pixels(image, area, origin) if area else 0
    print("tooltip pixels below the closed box: %d; with the list open, over its rows %r and beside them: %d" % (
        before, rows, over))
    if before < 1000:
        failures.append("tooltip: no tooltip below the pointer resting on deck 1's closed source box")
    if not rows:
        failures.append("tooltip: deck 1's source list did not open")
    elif over > 200:
        failures.append("tooltip: %d pixels of a tooltip over and beside the open source list's rows %r" % (
            over, rows))
    xdotool("key", "Escape")
    time.sleep(0.3)


def write_state(p, monitor):
    state = p.state()
    state.update(sources=[0, 0, 0, 0], deck_assignments=[1, 2, 3, 4])
    state["open_windows"] = [dict(state["open_windows"][0], x=40, y=40, width=1200, height=900)] + [
        {"window": "deck%d" % n, "monitor": monitor, "x": x, "y": y, "width": 1260, "height": 330, "fullscreen": False}
        for n, (x, y) in DECK_WINDOWS.items()]
    with open(os.path.join(p.config, "state.json"), "w") as f:
        json.dump(state, f)


def main():
    program_path, peer, road, artefacts = sys.argv[1:5]
    global ARTEFACTS
    ARTEFACTS = artefacts
    os.environ["NEMBRA_RENDERER"] = road
    name = os.path.basename(program_path)
    p, home = new_session(program_path, artefacts, "nv_two_senders_")
    first_run(p, ip="127.0.0.1", port=YRP_PORT, multicast=False, deck_count=4)
    write_state(p, p.state()["open_windows"][0]["monitor"])
    failures = []
    senders = []
    began = time.time()

    def stage(what):
        print("%.1f s: %s" % (time.time() - began, what))

    try:
        p.start()
        main_frame = wait_for(lambda: accessible_frame(name, MAIN), 20)
        if not main_frame:
            failures.append("no main window on the accessibility bus")
            return
        if ROADS[road] not in p.log_text().lower():
            failures.append("the log does not say %r" % ROADS[road])
        for (source, player), title in SENDERS.items():
            senders.append(subprocess.Popen(["/usr/bin/python3", peer, "live", source, "127.0.0.1", str(YRP_PORT),
                                             title, "150", str(120 + player), str(player)], stdout=subprocess.DEVNULL))
        time.sleep(1.5)

        # 1. Decks 1 and 2 in the main window, 3 and 4 in their own windows.
        follows = {}
        for deck, (source, player) in sorted(WANTED.items()):
            frame = main_frame if deck <= 2 else accessible_frame(name, deck_window(deck))
            if not frame:
                failures.append("no window %r" % deck_window(deck))
                return
            at = deck if deck <= 2 else 1
            what = "deck %d's pick" % deck
            if not pick(frame, at, 0, source, failures, what) or not pick(frame, at, 1, str(player), failures, what):
                return
            follows[deck] = (source, player)
            if deck > 2:
                # A player of the other sender taken: the decks of the first keep theirs.
                check_main_pickers(main_frame, follows, failures, "after deck %d's pick" % deck)
        check_decks(name, follows, failures, "picked", artefacts, road)

        def main_titles():
            return {n for role, n, _ in snapshot(main_frame) if role == "label" and n in SENDERS.values()}

        if not wait_for(lambda: len(main_titles()) == 4, 5):
            failures.append("the main window shows %r, not all four titles" % sorted(main_titles()))
        screenshot(MAIN, os.path.join(artefacts, "two_senders_%s_main.png" % road))

        stage("picked")

        # 2. Within one sender a player another deck has swaps the two decks, and back.
        deck3 = accessible_frame(name, deck_window(3))
        if pick(deck3, 1, 1, "2", failures, "swap"):
            swapped = {**follows, 3: ("127.0.0.2", 2), 4: ("127.0.0.2", 1)}
            check_decks(name, {d: swapped[d] for d in (3, 4)}, failures, "swapped")
            check_main_pickers(main_frame, swapped, failures, "swapped")
        if pick(deck3, 1, 1, "1", failures, "swap back"):
            check_decks(name, {d: follows[d] for d in (3, 4)}, failures, "swapped back")
            check_main_pickers(main_frame, follows, failures, "swapped back")

        stage("swapped")

        # 3. A restart while the senders play on.
        p.stop()
        saved = p.state()
        print("state.json: sources %r, players %r" % (saved.get("sources"), saved.get("deck_assignments")))
        p.start()
        main_frame = wait_for(lambda: accessible_frame(name, MAIN), 20)
        if not main_frame:
            failures.append("restart: no main window on the accessibility bus")
            return
        check_main_pickers(main_frame, follows, failures, "restart")
        check_decks(name, follows, failures, "restart", artefacts, road)
        screenshot(MAIN, os.path.join(artefacts, "two_senders_%s_restart_main.png" % road))

        stage("restarted")

        # 4. The source list open under a resting pointer.
        check_tooltip(main_frame, artefacts, road, failures)
    except Exception:  # reported as a failure, with the program's last words
        failures.append("the check stopped: %s" % traceback.format_exc())
    finally:
        for s in senders:
            s.kill()
            s.wait()
        p.stop()
        print("the check took %.0f s" % (time.time() - began))
        report(failures, home)


if __name__ == "__main__":
    main()
