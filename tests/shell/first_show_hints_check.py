#!/usr/bin/python3
"""A first show in the built program under Xvfb in a private network namespace: what the windows
say before everything is set up, and that they stop saying it once it is.
1. A fresh configuration, OSC input on at a port another socket already holds: the main window's
   deck area names the address and port the YRP listener listens on, "No source heard yet: ...";
   a press and release on deck 1's source list shows the same under it instead of an empty list.
2. The On Air toggle says it is off air (its tooltip, with the pointer resting on it, and on the
   accessibility bus); clicked, that it is on air; clicked again, off air.
3. A YRP sender (yrp_peer.py) plays the track deck 1 follows, whose project cue waits further on:
   the hint goes; with cues and no live deck, the deck area says how a deck is made live; a press
   and release on deck 1's badge makes it live and that line goes too.
4. Settings, "OSC" tab: beside "Enable OSC" the page shows why the listener is not running (the
   bind error with its cause, and that another program holds the port); the other socket let go and Apply pressed, the line goes and the
   program holds the port.
5. A narrow window (900 x 780) with six stacked decks: the hint wraps onto more lines, whole,
   inside the window and above the decks (its box on the accessibility bus, its lines in a
   screenshot), never cut short.
Screenshots of each step in artefacts/.

  unshare -n -- sh -c 'ip link set lo up; dbus-run-session -- xvfb-run -a -s "-screen 0 1600x1200x24" \
      /usr/bin/python3 first_show_hints_check.py <NembraViewer3> <yrp_peer.py> <artefacts>'
"""
import json
import os
import socket
import sys
import time
import traceback

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import late_source_pick_check as late  # noqa: E402
from late_source_pick_check import Sender, deck1_badge, deck1_source, write_project  # noqa: E402
from program_windows_check import (MAIN, accessible_frame, click_centre, new_session, open_from_main,  # noqa: E402
                                   report, screenshot, set_up, shown_nodes, wait_for, window_geometry)
from pointer_gestures import centre, drag, xdotool  # noqa: E402

OSC_IN = 18781
SETTINGS = "Settings"
HINT = "No source heard yet: players send to "
NO_LIVE = "No live deck: cues fire only from the live deck."
OFF_AIR = "Off air: timecode is not sent. Click to go on air."
ON_AIR = "On air: timecode is sent. Click to go off air."
FAULT = "Input not running: could not bind OSC listener to 127.0.0.1:%d (" % OSC_IN
TAKEN = "(Address already in use); OSC input is off. Another program holds this port"


def labels(frame, start):
    return shown_nodes(frame, "label", lambda n: (n or "").startswith(start))


def shot(artefacts, name, title=MAIN):
    time.sleep(0.4)
    screenshot(title, os.path.join(artefacts, "first_show_%s.png" % name))


def rest_on(box):
    """The pointer moved onto the box and left to rest there."""
    x, y = centre(box)
    xdotool("mousemove", str(x - 3), str(y - 3))
    time.sleep(0.1)
    xdotool("mousemove", str(x), str(y))


def port_free(port):
    s = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
    try:
        s.bind(("127.0.0.1", port))
        return True
    except OSError:
        return False
    finally:
        s.close()


def check_waiting(main, listen, artefacts, failures):
    """Step 1: the deck area's hint, and deck 1's source list clicked while nothing is heard."""
    want = HINT + listen
    hint = wait_for(lambda: labels(main, want), 10)
    shot(artefacts, "fresh_start")
    if not hint:
        failures.append("fresh start: no %r in the main window; labels: %r" % (
            want, [n.name for n, _ in shown_nodes(main, "label")][:30]))
        return
    source = wait_for(lambda: deck1_source(main), 10)
    if not source:
        failures.append("fresh start: no source list of deck 1")
        return
    drag([centre(source)], pause=0.05)
    # The notice and the bubble under the list both say it.
    bubble = wait_for(lambda: (lambda found: found if len(found) >= 2 else None)(labels(main, want)), 3)
    shot(artefacts, "source_list_clicked")
    if not bubble:
        failures.append("a click on deck 1's empty source list shows no %r under it" % want)
    elif not any(b[1] >= source[1] + source[3] for _, b in bubble):
        failures.append("the hint a click opens is not under deck 1's source list: %r vs %r" % (
            [b for _, b in bubble], source))
    xdotool("key", "Escape")


def check_on_air(main, artefacts, failures):
    """Step 2: the On Air toggle says its state (its tooltip, shot with the pointer resting on it, and
    its label's description on the bus), before and after a click."""
    toggle = wait_for(lambda: shown_nodes(main, "label", lambda n: n == "On Air"), 5)
    if not toggle:
        failures.append("no \"On Air\" label")
        return
    label, box = toggle[0]
    rest_on(box)
    shot(artefacts, "off_air_tooltip")
    if label.description != OFF_AIR:
        failures.append("off air, the On Air toggle says %r, not %r" % (label.description, OFF_AIR))
    drag([centre(box)], pause=0.05)
    on = wait_for(lambda: label.description == ON_AIR, 3)
    shot(artefacts, "on_air_tooltip")
    if not on:
        failures.append("clicked, the On Air toggle says %r, not %r" % (label.description, ON_AIR))
    drag([centre(box)], pause=0.05)  # back off air
    if not wait_for(lambda: label.description == OFF_AIR, 3):
        failures.append("clicked again, the On Air toggle says %r" % label.description)
    xdotool("mousemove", "5", "5")


def check_heard(main, sender_start, artefacts, failures):
    """Step 3: a sender heard takes the hint away; the live-deck line goes once deck 1 is live."""
    sender = sender_start()
    try:
        gone = wait_for(lambda: not labels(main, HINT), 5)
        no_live = wait_for(lambda: labels(main, NO_LIVE), 5)
        shot(artefacts, "sender_heard")
        if not gone:
            failures.append("with a sender heard the main window still shows %r" % HINT)
        if not no_live:
            failures.append("deck 1 has a cue and no deck is live, but the deck area does not say %r" % NO_LIVE)
        source = deck1_source(main)
        badge = deck1_badge(source) if source else None
        if not badge:
            failures.append("no badge above deck 1's source list")
            return
        drag([centre(badge[0])], pause=0.05)
        live = wait_for(lambda: not labels(main, NO_LIVE), 3)
        shot(artefacts, "deck1_live")
        if not live:
            failures.append("deck 1 made live, the deck area still says %r" % NO_LIVE)
    finally:
        sender.stop()


def osc_session(program_path, artefacts, prefix, osc_in, **settings):
    """A new session whose deck 1 follows the loopback sender's player 1, as a saved show would have
    it, with OSC on and listening on 127.0.0.1:osc_in; the Program and its home."""
    p, home = new_session(program_path, artefacts, prefix)
    late.SCRATCH = home
    os.makedirs(p.config, exist_ok=True)
    with open(os.path.join(p.config, "state.json"), "w") as f:
        json.dump({"sources": [0x7F000001, 0, 0, 0], "deck_assignments": [1, 2, 3, 4]}, f)
    set_up(p, main_at=(100, 40, 1200, 900), ip="127.0.0.1", port=late.YRP_PORT, multicast=False, osc_enabled=True,
           osc_receiver_ip="127.0.0.1", osc_receiver_port=osc_in, **settings)
    return p, home


def open_osc_page(name, main, failures):
    """Settings opened with its key and its "OSC" tab clicked: the Settings frame, or None."""
    open_from_main(main, ("key", 0x2c))
    frame = wait_for(lambda: accessible_frame(name, SETTINGS), 10)
    tab = wait_for(lambda: shown_nodes(frame, "page tab", lambda n: n == "OSC"), 10) if frame else None
    if not tab:
        failures.append("\",\" shows no Settings window with an \"OSC\" tab")
        return None
    click_centre(tab[0][1])
    return frame


def check_osc_fault(name, main, taken, artefacts, failures):
    """Step 4: the OSC page shows the bind failure until Apply starts the listener."""
    frame = open_osc_page(name, main, failures)
    if not frame:
        return
    fault = wait_for(lambda: labels(frame, FAULT), 10)
    shot(artefacts, "osc_bind_failure", SETTINGS)
    if not fault:
        failures.append("the OSC page does not show %r; labels: %r" % (
            FAULT, [n.name for n, _ in shown_nodes(frame, "label")]))
        return
    # Another program holds the port: the line says so, and does not ask to pick the address again.
    said = fault[0][0].name
    if TAKEN not in said or "re-pick" in said:
        failures.append("the OSC fault line does not say another program holds the port: %r" % said)
    toggle = shown_nodes(frame, "check box", lambda n: n == "Enable OSC")
    if toggle and not toggle[0][1][1] < fault[0][1][1] < toggle[0][1][1] + 80:
        failures.append("the OSC fault line is not right under \"Enable OSC\": %r vs %r" % (
            fault[0][1], toggle[0][1]))
    taken.close()
    apply = wait_for(lambda: shown_nodes(frame, "push button", lambda n: n == "Apply"), 5)
    if not apply:
        failures.append("no Apply button")
        return
    drag([centre(apply[0][1])], pause=0.05)
    cleared = wait_for(lambda: not labels(frame, "Input not running:"), 5)
    shot(artefacts, "osc_started", SETTINGS)
    if not cleared:
        failures.append("after Apply with the port free the OSC page still shows %r" % labels(
            frame, "Input not running:")[0][0].name)
    if port_free(OSC_IN):
        failures.append("after Apply the program does not hold OSC port %d" % OSC_IN)


def text_lines(image, box, origin):
    """The bands of rows inside box (desktop coordinates) that hold pixels of the notice's amber."""
    x0, y0 = box[0] - origin[0], box[1] - origin[1]
    rows = []
    for y in range(max(0, y0), min(image.height, y0 + box[3])):
        if any((lambda r, g, b: r > 190 and 130 < g < 215 and b < 120)(*image.getpixel((x, y)))
               for x in range(max(0, x0), min(image.width, x0 + box[2]))):
            rows.append(y)
    bands = []
    for y in rows:
        if bands and y == bands[-1][1] + 1:
            bands[-1][1] = y
        else:
            bands.append([y, y])
    return bands


def check_narrow_stacked(program_path, listen, artefacts, failures):
    """Step 5: at 900 x 780 with six stacked decks the hint wraps, whole, above the decks."""
    name = os.path.basename(program_path)
    p, home = new_session(program_path, artefacts, "nv_first_show_narrow_")
    set_up(p, main_at=(100, 40, 900, 780), ip="127.0.0.1", port=late.YRP_PORT, multicast=False, deck_count=6,
           stacked_layout=True)
    p.start()
    try:
        frame = wait_for(lambda: accessible_frame(name, MAIN), 20)
        hint = wait_for(lambda: labels(frame, HINT + listen), 10) if frame else None
        window = window_geometry(MAIN)
        time.sleep(0.4)
        image = screenshot(MAIN, os.path.join(artefacts, "first_show_narrow_six_stacked.png"))
        if not hint or not window:
            failures.append("900 x 780, six stacked decks: no %r in the main window" % (HINT + listen))
            return
        box = hint[0][1]
        decks = shown_nodes(frame, "label", lambda n: n == "Deck")
        deck_top = min(b[1] for _, b in decks) if decks else window[1] + window[3]
        if box[0] < window[0] or box[0] + box[2] > window[0] + window[2] or box[1] + box[3] > deck_top:
            failures.append("900 x 780, six stacked decks: the hint's box %r is not inside the window %r above the "
                            "decks (top %d)" % (box, window[:4], deck_top))
        # The whole text does not fit one line of that width: shown whole, it takes two or more.
        bands = text_lines(image, box, window)
        if len(bands) < 2:
            failures.append("900 x 780, six stacked decks: the hint shows %d line(s) of text in its box %r, not the "
                            "wrapped whole" % (len(bands), box))
    finally:
        p.stop()


def main():
    program_path, peer, artefacts = sys.argv[1:4]
    name = os.path.basename(program_path)
    p, home = osc_session(program_path, artefacts, "nv_first_show_", OSC_IN)
    write_project(os.path.join(p.config, "project.ods"), [("Drop", 80.0, "/cue/drop")])
    with open(os.path.join(p.config, "settings.json"), encoding="utf-8") as f:
        saved = json.load(f)
    listen = "%s:%d (Settings \u2192 Main)" % (saved["ip"], saved["port"])
    # Another program holds the OSC port before ours starts.
    taken = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
    taken.bind(("127.0.0.1", OSC_IN))
    failures = []
    try:
        p.start()
        main_frame = wait_for(lambda: accessible_frame(name, MAIN), 20)
        if not main_frame or not window_geometry(MAIN):
            failures.append("no main window on the accessibility bus")
            return
        check_waiting(main_frame, listen, artefacts, failures)
        check_on_air(main_frame, artefacts, failures)
        check_heard(main_frame, lambda: Sender(peer, 60), artefacts, failures)
        check_osc_fault(name, main_frame, taken, artefacts, failures)
        p.stop()
        check_narrow_stacked(program_path, listen, artefacts, failures)
    except Exception:  # noqa: BLE001 - reported as a failure with the program's last words
        failures.append("the check stopped: %s" % traceback.format_exc())
    finally:
        taken.close()
        p.stop()
        report(failures, home)


if __name__ == "__main__":
    main()
