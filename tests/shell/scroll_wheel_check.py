#!/usr/bin/python3
"""Scrolling and the text fields' menu in the built program, from outside, while an independent
YRP sender plays deck 1:
1. the main window at 720 x 480 and a 32-row Set List each reach their end with real wheel
   notches (xdotool click 5) in at most 15, a 60-cue Cue List (cues recorded by OSC) at three rows
   a notch (18 at its 600 x 400, 15 at 600 x 720), and each comes back to its top with notches up; a press near the bottom of the scroll
   bar's strip shows the end, and a drag up to the top brings the top back (xdotool: press, moves,
   release); with the keys given to its window by a press on a toolbar gap, End, Home, PageDown
   and PageUp move the Set List and the Cue List;
2. a word of the project name dragged over, a right press and release, the menu's Copy: the
   clipboard (xclip) holds the word; Cut and Delete take theirs out of the field;
3. the Settings window at 640 x 520 on its Audio page shows its scroll bar at rest, and the wheel
   brings the routing matrix into view.
Under openbox or without a window manager; screenshots in artefacts/: the Set List at its end,
the Audio page with its bar and at its end.

  unshare -n -- sh -c 'ip link set lo up; dbus-run-session -- xvfb-run -a -s "-screen 0 1600x1200x24" \
      /usr/bin/python3 scroll_wheel_check.py <NembraViewer3> <yrp_peer.py> openbox|none <artefacts>'
"""
import os
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from program_windows_check import (MAIN, accessible_frame, click_centre, close_by_window_manager, main_on_bus, open_from_main,  # noqa: E402
                                   press_key, project_field, report, screenshot, shown_nodes,
                                   start_with_deck1_playing, type_text, viewable, wait_for, window_geometry)
from pointer_gestures import drag, xdotool  # noqa: E402
from settings_main_audio_check import named, tab  # noqa: E402
from window_places_check import start_window_manager  # noqa: E402

YRP_PORT = 3652
OSC_PORT = 18771
TRACK = "Night Drive"
MOST_NOTCHES = 15
TITLE_TEXT = "Opening Night Live"
# openbox or none, for the screenshots' names.
WM = sys.argv[3] if len(sys.argv) > 4 else "none"


def signature(frame, what):
    """Where the frame's nodes of a role shown whole in an area lie and, for fields, what they hold
    (a scroll by whole rows leaves the rows' places as they were): any scroll of what holds them
    changes it. `what` is (role, (x, y, width, height)); rows kept ready outside the area are left
    out, since which are kept depends on how the list got where it is."""
    role, (ax, ay, aw, ah) = what

    def held(node):
        return node.queryText().getText(0, -1) if role == "text" else ""
    return tuple(sorted((b[0], b[1], held(n)) for n, b in shown_nodes(frame, role)
                        if b[0] >= ax and b[1] >= ay and b[0] + b[2] <= ax + aw and b[1] + b[3] <= ay + ah))


def notches(frame, what, at, button, limit=40):
    """Wheel notches (button 5 down, 4 up) at desktop point `at` until the picture stops moving;
    the number that moved it."""
    xdotool("mousemove", *at)
    time.sleep(0.2)
    before = signature(frame, what)
    for n in range(limit):
        xdotool("click", button)
        time.sleep(0.3)
        now = signature(frame, what)
        if now == before:
            return n
        before = now
    return limit


def scrolls_to_both_ends(name, frame, what, window, at, failures, most=MOST_NOTCHES):
    """Down to the end and back up by the wheel, then by the bar: a press near its strip's bottom
    end shows the end, a drag to the top the top."""
    top = signature(frame, what)
    down = notches(frame, what, at, 5)
    end = signature(frame, what)
    up = notches(frame, what, at, 4)
    print("%s: %d notches to the end, %d back to the top" % (name, down, up))
    if down == 0:
        failures.append("%s: a wheel notch does not move it" % name)
    elif down > most:
        failures.append("%s: %d notches do not reach the end" % (name, down))
    if signature(frame, what) != top:
        failures.append("%s: notches up do not bring the top back" % name)
    x, y, w, h = window[:4]
    strip = x + w - 5
    xdotool("mousemove", strip, y + h - 3)
    time.sleep(0.3)
    xdotool("mousedown", 1)
    time.sleep(0.3)
    if signature(frame, what) != end:
        failures.append("%s: a press at the bottom of the bar's strip does not show the end" % name)
    for step in range(1, 4):
        xdotool("mousemove", strip, y + h - 3 - (h - 3) * step // 3)
        time.sleep(0.2)
    xdotool("mouseup", 1)
    time.sleep(0.3)
    if signature(frame, what) != top:
        failures.append("%s: the bar dragged to its top does not bring the top back" % name)
    return end


def page_keys(name, frame, what, window, end, failures):
    """With the list's window given the keys by a press and release on a gap of its toolbar (no
    field): End shows the end, Home the top, PageDown a page further down and PageUp the top again
    (xdotool keys)."""
    top = signature(frame, what)
    drag([(window[0] + window[2] // 2, window[1] + 25)], pause=0.05)
    for key, want, said in (("End", end, "the end"), ("Home", top, "the top"), ("Next", None, "a page down"),
                            ("Prior", top, "the top")):
        xdotool("key", key)
        time.sleep(0.3)
        now = signature(frame, what)
        if (want is not None and now != want) or (want is None and now in (top, end)):
            failures.append("%s: %s does not show %s" % (name, key, said))


def rows_area(window):
    """A Set List's or Cue List's rows: the window below its toolbar (35 px after a 10 px margin)
    and the tables' 40 px header."""
    x, y, w, h = window[:4]
    return (x, y + 85, w, h - 85)


def main_window_scrolls(name, main, failures):
    # A slow start (a sanitized build) shows the window before its saved size is put back.
    window = wait_for(lambda: (lambda g: g if g and g[2:4] == (720, 480) else None)(window_geometry(MAIN)),
                      15) or window_geometry(MAIN)
    print("main window at", window)
    if window[2:4] != (720, 480):
        failures.append("the main window is %r, not 720 x 480" % (window[2:4],))
    # Over the left decks' number badges: the waveforms take the wheel as a zoom of their own.
    scrolls_to_both_ends("the main window's decks", main, ("label", window[:4]), window,
                         (window[0] + 40, window[1] + window[3] - 90), failures)


def open_by_tab(name, main, tab_text, title, failures):
    """The window a main-window tab opens, as (geometry, accessible frame), or None (a failure)."""
    click_centre(shown_nodes(main, "label", lambda n: n == tab_text)[0][1])
    window = viewable(title)
    frame = wait_for(lambda: accessible_frame(name, title), 10)
    if not window or not frame:
        failures.append("the %s tab shows no %s window" % (tab_text, title))
        return None
    return window, frame


def setlist_scrolls(name, main, artefacts, failures):
    opened = open_by_tab(name, main, "Setlist", "Set List", failures)
    if not opened:
        return
    window, frame = opened
    add = shown_nodes(frame, "label", lambda n: n == "Add")[0][1]
    # Add puts the cursor in the new row's title; a row is added once the one before has a title.
    for i in range(32):
        click_centre(add)
        time.sleep(0.3)
        for c in "Track %02d" % (i + 1):
            press_key(ord(c))
        press_key(0xff0d)
        time.sleep(0.15)
    time.sleep(1)
    print("Set List at %r" % (window,))
    at = (window[0] + window[2] // 2, window[1] + window[3] // 2 + 60)
    rows = ("text", rows_area(window))
    # Added rows scroll the table down: the wheel brings the first back first.
    notches(frame, rows, at, 4)
    end = scrolls_to_both_ends("the 32-row Set List", frame, rows, window, at, failures)
    page_keys("the 32-row Set List", frame, rows, window, end, failures)
    notches(frame, rows, at, 5)
    if signature(frame, rows) == end:
        xdotool("mousemove", window[0] + window[2] - 40, window[1] + window[3] - 5)
        time.sleep(1.5)  # the thumb fades to its resting look
        screenshot("Set List", os.path.join(artefacts, "scroll_setlist_end_%s.png" % WM))
    notches(frame, rows, at, 4)
    # The Cue List opens where the Set List stands.
    if not close_by_window_manager("Set List"):
        failures.append("the Set List does not close as a window manager asks")


def clipboard():
    out = subprocess.run(["xclip", "-o", "-selection", "clipboard"], capture_output=True, text=True, timeout=5)
    return out.stdout


def words_in(box):
    """The words drawn in a field's box on the screen, left to right, as (x0, x1) desktop spans:
    runs of columns holding light text pixels, apart by gaps wider than a letter's own."""
    # A file of this run's own: checks side by side, or of other users, share /tmp.
    with tempfile.NamedTemporaryFile(prefix="nv_scroll_field_", suffix=".png") as shot:
        image = screenshot(None, shot.name)
    x, y, w, h = box
    lit = [any(sum(image.getpixel((x + i, y + j))) > 450 for j in range(h // 4, h * 3 // 4)) for i in range(w)]
    spans, start, gap = [], None, 0
    for i, on in enumerate(lit + [False] * 8):
        if on:
            if start is None:
                start = i
            gap, end = 0, i
        elif start is not None:
            gap += 1
            if gap > 3:
                spans.append((x + start, x + end))
                start = None
    return spans


def select_word(box, index):
    """Drags over the field's word `index` as a person selects it, a pixel beyond either end."""
    press_key(0xff57)  # End: no selection left from before in the picture
    time.sleep(0.3)
    spans = words_in(box)
    x0, x1 = spans[index]
    y = box[1] + box[3] // 2
    drag([(x0 - 1, y), ((x0 + x1) // 2, y), (x1 + 2, y)])


def menu_command(frame, node, box, command, failures):
    """A right click on the field, then the menu's `command`."""
    xdotool("mousemove", box[0] + box[2] // 2, box[1] + box[3] // 2)
    time.sleep(0.2)
    xdotool("mousedown", 3)
    time.sleep(0.3)
    if shown_nodes(frame, "menu item", lambda n: n == command):
        failures.append("the field's menu shows on the right press, before the release")
    xdotool("mouseup", 3)
    time.sleep(0.5)
    item = wait_for(lambda: shown_nodes(frame, "menu item", lambda n: n == command), 5)
    if not item:
        failures.append("the field's menu shows no %r" % command)
        press_key(0xff1b)
        return False
    if not item[0][0].getState().contains(__import__("pyatspi").STATE_ENABLED):
        failures.append("%r is grey in the menu of a field with a selection" % command)
    click_centre(item[0][1])
    time.sleep(0.5)
    return True


def field_menu_copies(main, failures):
    """On the main window's project name field."""
    found = project_field(main)
    if not found or type_text(found, TITLE_TEXT, finish=0xff0d) != TITLE_TEXT:
        failures.append("no project name field taking %r" % TITLE_TEXT)
        return
    node, box = found
    frame = main
    subprocess.run(["xclip", "-selection", "clipboard"], input="", text=True, timeout=5)
    for command, word, left, taken in (("Copy", 1, TITLE_TEXT, "Night"), ("Cut", 1, "Opening  Live", "Night"),
                                       ("Delete", 1, "Opening  ", "Live")):
        select_word(box, word)
        if menu_command(frame, node, box, command, failures):
            held = node.queryText().getText(0, -1)
            print("%s: the field holds %r, the clipboard %r" % (command, held, clipboard()))
            if held != left:
                failures.append("%s on %r left %r in the field" % (command, taken, held))
            if command != "Delete" and clipboard() != taken:
                failures.append("%s on %r left %r on the clipboard" % (command, taken, clipboard()))
    press_key(0xff1b)


def cue_list_scrolls(name, main, failures):
    for _ in range(60):
        subprocess.run(["oscsend", "127.0.0.1", str(OSC_PORT), "/deck/record_cue", "i", "1"], check=True)
        time.sleep(0.05)
    opened = open_by_tab(name, main, "Cuelist", "Cue List", failures)
    if not opened:
        return
    window, frame = opened
    time.sleep(1)
    print("Cue List at %r" % (window,))
    at = (window[0] + window[2] // 2, window[1] + window[3] // 2 + 60)
    rows = ("text", rows_area(window))
    notches(frame, rows, at, 4)
    # Three rows a notch, as the desktop scrolls a list: at the window's 600 x 400 its table shows
    # 305 px of the 2400, and the 2095 below take 18 notches of 120 px.
    scrolls_to_both_ends("the 60-cue Cue List", frame, rows, window, at, failures, most=18)
    # Given room, as a person with 60 cues gives it: at 600 x 720 the table shows 635 px, and the
    # 1765 below take 15 notches.
    subprocess.run(["xdotool", "search", "--name", "^Cue List$", "windowsize", "600", "720"], check=False)
    time.sleep(0.8)
    window = window_geometry("Cue List")
    print("Cue List at %r" % (window,))
    if window[2:4] != (600, 720):
        failures.append("the Cue List is %r, not 600 x 720" % (window[2:4],))
        return
    at = (window[0] + window[2] // 2, window[1] + window[3] // 2 + 60)
    rows = ("text", rows_area(window))
    end = scrolls_to_both_ends("the 60-cue Cue List at 600 x 720", frame, rows, window, at, failures)
    page_keys("the 60-cue Cue List", frame, rows, window, end, failures)


def settings_page_scrolls(name, main, artefacts, failures):
    open_from_main(main, ("key", 0x2c))
    if not viewable("Settings"):
        failures.append("\",\" does not show the Settings window")
        return
    subprocess.run(["xdotool", "search", "--name", "^Settings$", "windowsize", "640", "520"], check=False)
    time.sleep(0.8)
    frame = wait_for(lambda: accessible_frame(name, "Settings"), 10)
    if not frame or not tab(frame, "Audio", ("check box", "Enable LTC")):
        failures.append("no Audio page in the Settings window")
        return
    window = window_geometry("Settings")
    xdotool("mousemove", window[0] + 5, window[1] + 5)
    time.sleep(1.5)  # at rest: no pointer on the bar, nothing scrolled a moment ago
    image = screenshot("Settings", os.path.join(artefacts, "scroll_settings_audio_640x520_%s.png" % WM))
    # The bar's thumb stands out of the page along the right edge at the top of the page area.
    # The page ends 10 px in from the window's right edge; nothing else of the page is drawn there.
    w = window[2]
    lit = max(sum(1 for y in range(image.height) if sum(image.getpixel((x, y))) > 200) for x in range(w - 18, w))
    print("Audio page at rest: %d px of the right edge lit by the bar" % lit)
    if lit < 20:
        failures.append("the Audio page at 640 x 520 shows no scroll bar at rest")
    def last_in_view():
        found = named(frame, "Routing Matrix")
        return found and found[1][1] + found[1][3] <= window[1] + window[3]
    if last_in_view():
        failures.append("the routing matrix is in view before any scroll at 640 x 520")
    # Over the page's captions, right of the tabs.
    down = notches(frame, ("label", window[:4]), (window[0] + window[2] - 120, window[1] + window[3] // 2), 5)
    print("Audio page: %d notches to its end; the matrix caption at %r" % (down, (named(frame, "Routing Matrix") or [None, None])[1]))
    if not last_in_view():
        failures.append("the wheel does not bring the routing matrix into view")
    screenshot("Settings", os.path.join(artefacts, "scroll_settings_audio_end_%s.png" % WM))


def main():
    program_path, peer, wm, artefacts = sys.argv[1:5]
    from program_windows_check import new_session
    p, home = new_session(program_path, artefacts, "nv_scroll_")
    manager = start_window_manager() if wm == "openbox" else None
    name = os.path.basename(program_path)
    failures = []
    sender = start_with_deck1_playing(p, peer, YRP_PORT, TRACK, seconds=240, main_at=(860, 40, 720, 480),
                                      restore_window_layout=True, osc_enabled=True,
                                      osc_receiver_ip="127.0.0.1", osc_receiver_port=OSC_PORT)
    try:
        main_frame = main_on_bus(name, failures)
        if main_frame is not None:
            main_window_scrolls(name, main_frame, failures)
            setlist_scrolls(name, main_frame, artefacts, failures)
            field_menu_copies(main_frame, failures)
            cue_list_scrolls(name, main_frame, failures)
            settings_page_scrolls(name, main_frame, artefacts, failures)
    finally:
        sender.kill()
        p.stop()
        if manager:
            manager.terminate()
            manager.wait()
    report(failures, home)


if __name__ == "__main__":
    main()
