#!/usr/bin/python3
"""The Monitor window of the built program, from outside.

Independent YRP senders (python3-msgpack) play four tracks on players 1-4, one a deck. The main window's
"Monitor" tab shows the Monitor at 1280 x 720 (xwininfo); the accessibility bus reads "Track: ..."
on each of the four cards and deck 1's timecode advancing between two reads; an OSC
"/deck/select 2" turns card 2's panel #3c5f3c in an xwd screenshot; a right press opens the menu
(its four labels on the bus), and after "Static Waveforms" the next menu shows that row's check
icon; an xdotool drag on a card moves the window by the drag; a drag of the bottom-right corner
grows it, one of the top-left corner shrinks it and stops at 1280 x 720 with the bottom-right
corner in place (xwininfo). Started again with six decks and the Monitor closed, deck 4 plays its
3-s track to the end and stands there before the Monitor is first shown: card 4's waveform holds the
waveform's colours before the playhead and nothing after it. Screenshots at 1280 x 720 (four decks), after the grow and at 1920 x 1080 (six
decks) go to the artefacts folder.

  unshare -n -- sh -c 'ip link set lo up; dbus-run-session -- xvfb-run -a -s "-screen 0 2560x1440x24" \
      /usr/bin/python3 monitor_window_check.py <NembraViewer3> <yrp_peer.py> <artefacts>'
"""
import json
import os
import subprocess
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from program_windows_check import (accessible_frame, click, click_centre, deck_timecodes, first_run,  # noqa: E402
                                   new_session, open_from_main, screenshot, seconds_of, shown_nodes, wait_for,
                                   window_geometry, write_waveform)
from pointer_gestures import slide  # noqa: E402

YRP_PORT = 3653
OSC_PORT = 18770
TITLE = "Night Drive"
TITLES = [TITLE, "Blue Hour", "Late Train", "Harbour Lights"]
MONITOR = "Monitor"
MENU_ROWS = ["Close", "Floating", "Static Waveforms", "Fullscreen"]
END_SECONDS = 3  # deck 4's track in the six-deck run, played to its end before the Monitor opens


def labels(frame):
    return [node.name for node, _ in shown_nodes(frame, "label")] if frame else []


def shown(title):
    return wait_for(lambda: (lambda g: g if g and g[4] == "IsViewable" else None)(window_geometry(title)), 10)


def near(p, rgb, tolerance=6):
    return all(abs(a - b) <= tolerance for a, b in zip(p, rgb))


def panel_colour(image, card, cards, width, height):
    """The colour of card `card`'s (1-based) information panel, at the right of its card."""
    card_h = (height - 16 - 35) / cards
    x = int(8 + (width - 16) * 0.985)
    y = int(8 + 35 + card_h * (card - 1) + card_h * 0.5)
    return image.getpixel((x, y))


def open_menu(name, at):
    """A right press at `at`; the menu's own window once it shows every row, or None."""
    click(at[0], at[1], 3)
    return wait_for(lambda: (lambda menu: menu if menu and all(r in labels(menu) for r in MENU_ROWS) else None)(
        accessible_frame(name, "Menu")), 5)


def check_icons(frame):
    """The shown check icons' vertical positions."""
    return [box[1] for _, box in shown_nodes(frame, "image") if box[2] <= 20 and box[3] <= 20]


def play_four(peer, seconds, last=None):
    lengths = [seconds] * 3 + [last or seconds]
    return [subprocess.Popen(["/usr/bin/python3", peer, "live", "127.0.0.1", "127.0.0.1", str(YRP_PORT), title,
                              str(lengths[i]), str(120 + 4 * i), str(i + 1)], stdout=subprocess.DEVNULL)
            for i, title in enumerate(TITLES)]


def played_and_ahead(image, card, cards, width, height):
    """Lit samples of card `card`'s (1-based) waveform frame before and after its centre, where the
    playhead stands; the centre line itself and the frame's border are left out."""
    content_w, content_h = width - 16, height - 16
    card_h = (content_h - 35) / cards
    top = 8 + 35 + card_h * (card - 1) + 0.05 * card_h
    left = 8 + 0.005 * content_w
    right = left + round(0.99 * content_w * 0.7)
    centre = (left + right) / 2
    # Off the middle row, where the horizontal centre line runs the whole width.
    rows = [int(top + 0.9 * card_h * f) for f in (0.3, 0.4, 0.45, 0.55, 0.6, 0.7)]

    def lit(x0, x1):
        return sum(1 for y in rows for x in range(int(x0), int(x1), 2) if max(image.getpixel((x, y))[:3]) > 60)
    return lit(left + 10, centre - 8), lit(centre + 8, right - 10)


def stop(senders):
    for s in senders:
        s.kill()
        s.wait()


def card_titles(frame):
    """The cards' "Track: " labels, top to bottom."""
    found = shown_nodes(frame, "label", lambda n: (n or "").startswith("Track: "))
    return [node.name for node, box in sorted(found, key=lambda nb: nb[1][1])]


def main():
    program_path, peer, artefacts = sys.argv[1], sys.argv[2], sys.argv[3]
    p, home = new_session(program_path, artefacts, "nv_monitor_")
    os.makedirs(p.config, exist_ok=True)
    with open(os.path.join(p.config, "state.json"), "w") as f:
        json.dump({"sources": [0x7F000001] * 4, "deck_assignments": [1, 2, 3, 4]}, f)
    first_run(p, ip="127.0.0.1", port=YRP_PORT, multicast=False, osc_enabled=True, osc_receiver_ip="127.0.0.1",
              osc_receiver_port=OSC_PORT)
    for title in TITLES:
        write_waveform(os.path.join(p.config, "cache"), title)

    failures = []
    p.start()
    senders = []
    try:
        name = "NembraViewer3"
        main_frame = wait_for(lambda: accessible_frame(name, "Nembra Viewer Pro"), 20)
        if main_frame is None:
            raise SystemExit("the main window is not on the accessibility bus")
        senders = play_four(peer, 90)
        open_from_main(main_frame, ("tab", "Monitor"))
        got = shown(MONITOR)
        frame = wait_for(lambda: accessible_frame(name, MONITOR), 10)
        print("monitor at", got)
        if not got or got[2:4] != (1280, 720) or not frame:
            failures.append("monitor: shown at %r" % (got,))
            return report(failures, home)
        tracks = wait_for(lambda: (lambda found: found if found == ["Track: " + t for t in TITLES] else None)(
            card_titles(frame)), 10)
        print("cards:", tracks)
        if not tracks:
            failures.append("monitor: the cards read %r" % labels(frame))

        def timecode():
            found = deck_timecodes(frame)
            return found[0][0].name if found else None

        first = wait_for(lambda: (lambda t: t if t and seconds_of(t) > 0 else None)(timecode()), 10)
        time.sleep(1.0)
        later = timecode()
        print("deck 1's timecode %r, then %r" % (first, later))
        if not first or not later or seconds_of(later) <= seconds_of(first):
            failures.append("monitor: the timecode does not advance (%r, %r)" % (first, later))

        # The pointer off the toolbar, so no hint covers the screenshot.
        subprocess.run(["xdotool", "mousemove", str(got[0] + 300), str(got[1] + 400)], check=True)
        subprocess.run(["oscsend", "127.0.0.1", str(OSC_PORT), "/deck/select", "f", "2"], check=True)
        live = wait_for(lambda: (lambda img: img if near(panel_colour(img, 2, 4, 1280, 720), (0x3c, 0x5f, 0x3c))
                                 else None)(screenshot(MONITOR, os.path.join(artefacts, "monitor_1280x720.png"))), 5)
        if not live:
            img = screenshot(MONITOR, os.path.join(artefacts, "monitor_1280x720.png"))
            failures.append("monitor: card 2's panel is %r after /deck/select 2" % (panel_colour(img, 2, 4, 1280, 720),))
        elif not near(panel_colour(live, 1, 4, 1280, 720), (0x32, 0x32, 0x32)):
            failures.append("monitor: card 1's panel is %r" % (panel_colour(live, 1, 4, 1280, 720),))

        # The menu, then "Static Waveforms", then its check on the next opening.
        x, y = got[0], got[1]
        at = (x + 400, y + 300)
        menu = open_menu(name, at)
        if not menu:
            failures.append("monitor: no menu after a right press (%r)" % labels(frame))
        else:
            before = check_icons(menu)
            row = [box for node, box in shown_nodes(menu, "label") if node.name == "Static Waveforms"]
            click_centre(row[0])
            wait_for(lambda: accessible_frame(name, "Menu") is None, 5)
            time.sleep(0.3)
            menu = open_menu(name, at)
            after = check_icons(menu) if menu else []
            print("check icons before %r, after %r" % (before, after))
            if len(after) != len(before) + 1:
                failures.append("monitor: check icons %r before, %r after Static Waveforms" % (before, after))
            subprocess.run(["xdotool", "key", "Escape"], check=False)
            wait_for(lambda: accessible_frame(name, "Menu") is None, 5)

        # A drag on card 3 moves the window by the drag.
        start = window_geometry(MONITOR)
        px, py = start[0] + 300, start[1] + 400
        subprocess.run(["xdotool", "mousemove", str(px), str(py), "mousedown", "1"], check=True)
        for i in range(1, 11):
            subprocess.run(["xdotool", "mousemove", str(px + 6 * i), str(py + 4 * i)], check=True)
            time.sleep(0.05)
        subprocess.run(["xdotool", "mouseup", "1"], check=True)
        moved = wait_for(lambda: (lambda g: g if g and (g[0] - start[0], g[1] - start[1]) == (60, 40) else None)(
            window_geometry(MONITOR)), 5)
        print("dragged from %r to %r" % (start[:2], window_geometry(MONITOR)[:2]))
        if not moved:
            failures.append("monitor: a drag of (60, 40) moved the window from %r to %r" % (
                start[:2], window_geometry(MONITOR)[:2]))

        edge_resizes(artefacts, failures)

        # Six decks at 1920 x 1080 (the program is started again with six decks).
    finally:
        stop(senders)
        p.stop()
    six_decks(p, peer, artefacts, failures)
    report(failures, home)


def edge_resizes(artefacts, failures):
    """The bottom-right corner dragged by (+200, +150) grows the window by that; the top-left corner
    dragged by (+400, +300) shrinks it to its minimum 1280 x 720 and no further, the bottom-right
    corner staying where it was."""
    def settled(want):
        return wait_for(lambda: (lambda g: g if g and g[:4] == want else None)(window_geometry(MONITOR)), 5)

    x, y, w, h, _ = window_geometry(MONITOR)
    slide((x + w - 5, y + h - 5), (x + w - 5 + 200, y + h - 5 + 150), steps=4)
    grown = settled((x, y, w + 200, h + 150))
    print("the bottom-right corner dragged by (200, 150): %r to %r" % ((x, y, w, h), window_geometry(MONITOR)[:4]))
    if not grown:
        failures.append("monitor: a corner drag of (200, 150) took %r to %r" % ((x, y, w, h),
                                                                                window_geometry(MONITOR)[:4]))
        return
    time.sleep(0.5)
    screenshot(MONITOR, os.path.join(artefacts, "monitor_grown_1480x870.png"))
    right, bottom = x + w + 200, y + h + 150
    slide((x + 5, y + 5), (x + 5 + 400, y + 5 + 300), steps=4)
    least = settled((right - 1280, bottom - 720, 1280, 720))
    print("the top-left corner dragged by (400, 300): %r" % (window_geometry(MONITOR)[:4],))
    if not least:
        failures.append("monitor: a top-left drag of (400, 300) from %r ends at %r, not 1280 x 720 at the same "
                        "bottom-right corner" % ((x, y, w + 200, h + 150), window_geometry(MONITOR)[:4]))


def six_decks(p, peer, artefacts, failures):
    path = os.path.join(p.config, "settings.json")
    with open(path, encoding="utf-8") as f:
        written = json.load(f)
    written["deck_count"] = 6
    with open(path, "w", encoding="utf-8") as f:
        json.dump(written, f, indent=2)
    # The first run left the Monitor open, and an open window is opened again at start, before deck 4
    # plays: closed here, it is first shown on a deck that already stands at its end.
    state = os.path.join(p.config, "state.json")
    with open(state, encoding="utf-8") as f:
        saved = json.load(f)
    saved["open_windows"] = [w for w in saved.get("open_windows", []) if w.get("window") != "monitor"]
    with open(state, "w", encoding="utf-8") as f:
        json.dump(saved, f, indent=2)
    write_waveform(os.path.join(p.config, "cache"), TITLES[3], seconds=END_SECONDS)
    p.start()
    senders = play_four(peer, 30, END_SECONDS)
    started = time.time()
    try:
        main_frame = wait_for(lambda: accessible_frame("NembraViewer3", "Nembra Viewer Pro"), 20)
        # Deck 4 stands at its track's end before the Monitor is first shown.
        time.sleep(max(0.0, started + END_SECONDS + 1.5 - time.time()))
        before = window_geometry(MONITOR)
        if before and before[4] == "IsViewable":
            failures.append("six decks: the monitor was shown before deck 4 reached its end")
        open_from_main(main_frame, ("tab", "Monitor"))
        if not shown(MONITOR):
            failures.append("six decks: the monitor is not shown")
            return
        wid = subprocess.run(["xdotool", "search", "--name", "^%s$" % MONITOR], capture_output=True,
                             text=True).stdout.split()
        subprocess.run(["xdotool", "windowsize", wid[0], "1920", "1080"], check=True)
        got = wait_for(lambda: (lambda g: g if g and g[2:4] == (1920, 1080) else None)(window_geometry(MONITOR)), 5)
        subprocess.run(["xdotool", "mousemove", "700", "600"], check=True)
        time.sleep(1.0)
        frame = accessible_frame("NembraViewer3", MONITOR)
        cards = [n for n in labels(frame) if n.startswith("Track: ")]
        image = screenshot(MONITOR, os.path.join(artefacts, "monitor_1920x1080_six.png"))
        print("six decks at %r: %d cards" % (got, len(cards)))
        if not got or len(cards) != 6:
            failures.append("six decks: %r, cards %r" % (got, cards))
            return
        played, ahead = played_and_ahead(image, 4, 6, 1920, 1080)
        print("card 4 at its track's end: %d lit samples before the playhead, %d after" % (played, ahead))
        if played < 40 or ahead > 4:
            failures.append("six decks: card 4 at its track's end shows %d lit samples before the playhead and %d "
                            "after (want the played part filled, nothing after)" % (played, ahead))
    finally:
        stop(senders)
        p.stop()


def report(failures, home):
    if failures:
        print("\n".join("FAIL: " + f for f in failures))
        print(open(os.path.join(home, "stderr.txt")).read()[-3000:])
        sys.exit(1)
    print("ok")


if __name__ == "__main__":
    main()
