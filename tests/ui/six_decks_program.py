#!/usr/bin/python3
"""Six decks in the built program on a 1280 x 720 (or an 800 x 600) screen, as a person meets them,
under openbox or with no window manager; every press, move and release is its own X event (xdotool).
On a screen narrower than the stack's least width the content scrolls sideways: step 1 then takes
the sideways wheel too, and steps 2 and 3 give way to the clock's size and the switch to the grid.

1. Six stacked decks: the main window lies inside the screen, and every deck's Reload, To Setlist
   and Rec Cue can be brought on screen (the wheel scrolls the deck area where it must).
2. With Settings holding the keyboard, the main window gets it by a press on its title bar only
   (openbox), or on its mixer row (no window manager); Tab then switches to the grid, which says where decks 5 and 6 are; the
   worded switch there brings the stack back.
3. Decks 5 and 6 popped out from their decks' menus; Settings' Decks 4 and Apply closes both deck
   windows, Decks 6 and Apply brings them back where they were.
Screenshots in artefacts/.

  unshare -n -- sh -c 'ip link set lo up; dbus-run-session -- xvfb_session.sh 1280x720x24 \
      /usr/bin/python3 six_decks_program.py <NembraViewer3> openbox|none <artefacts>'
"""
import os
import subprocess
import sys
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "shell"))
from program_windows_check import (MAIN, accessible_frame, first_run, hidden, new_session, report,  # noqa: E402
                                   screenshot, shown_nodes, viewable, wait_for, window_geometry, wm_delete)
from pointer_gestures import centre, drag, xdotool  # noqa: E402
from window_places_check import start_window_manager  # noqa: E402

SCREEN = (1280, 720)
# The stack's least width: a narrower screen scrolls the content sideways.
STACK_WIDTH = 900
DECK_WINDOWS = ["Deck 5", "Deck 6"]


def press(point, button=1):
    """A press and release at a desktop point, the pointer moved there first."""
    drag([point], button)


def nodes(frame, role, name):
    return calm(lambda: shown_nodes(frame, role, lambda n: n == name))


def calm(look):
    """What look() finds, or nothing while a node it walks goes away (a popup closing)."""
    try:
        return look()
    except Exception as e:  # pyatspi raises whatever the bus said
        print("the accessibility tree changed under a look: %r" % e)
        return []


def on_screen(box, within=None):
    """Whole on the screen, and inside the window `within` (x, y, w, h) when given: a window that
    scrolls its content clips what lies past its edges."""
    x0, y0, x1, y1 = 0, 0, SCREEN[0], SCREEN[1]
    if within:
        x0, y0 = max(x0, within[0]), max(y0, within[1])
        x1, y1 = min(x1, within[0] + within[2]), min(y1, within[1] + within[3])
    return box[0] >= x0 and box[1] >= y0 and box[0] + box[2] <= x1 and box[1] + box[3] <= y1


def narrow():
    return SCREEN[0] < STACK_WIDTH


def deck_buttons_reachable(main, failures):
    """Each deck's three buttons are on screen, or come on screen as the wheel scrolls the decks."""
    seen = {name: set() for name in ("Reload", "To Setlist", "Rec Cue")}
    geometry = window_geometry(MAIN)
    wheel_at = (geometry[0] + geometry[2] // 2, geometry[1] + geometry[3] * 3 // 4)
    # Down the decks; where the window is narrower than the stack, again one sideways wheel step
    # further right each time (button 7), from the top.
    for across in range(4 if narrow() else 1):
        if across:
            xdotool("mousemove", *wheel_at)
            for _ in range(10):
                xdotool("click", 4)
            for _ in range(3):
                xdotool("click", 7)
            time.sleep(0.4)
        for _ in range(8):
            for name in seen:
                # Sorted top to bottom, the n-th button is deck n's, on screen or scrolled off it.
                for i, (_, box) in enumerate(sorted(nodes(main, "label", name), key=lambda nb: nb[1][1])):
                    if on_screen(box, geometry):
                        seen[name].add(i)
            if all(len(v) >= 6 for v in seen.values()):
                break
            xdotool("mousemove", *wheel_at)
            xdotool("click", 5)
            time.sleep(0.3)
        if all(len(v) >= 6 for v in seen.values()):
            break
    counts = {name: len(v) for name, v in seen.items()}
    print("buttons brought on screen, per name: %r" % counts)
    for name, n in counts.items():
        if n < 6:
            failures.append("six stacked decks at %d x %d: only %d of the six %r buttons can be reached" % (
                SCREEN[0], SCREEN[1], n, name))


def decks_shown(main):
    return len(nodes(main, "label", "No data source"))


def keys_and_layouts(main, wm, artefacts, failures):
    """Keyboard by a press on the title bar (or the mixer row), Tab to the grid, its notice, and the
    worded switch back to the stack."""
    x, y, w, h, _ = window_geometry(MAIN)
    # The mixer row's bare part just left of the switch: clear of Settings, which has the keyboard.
    switch = nodes(main, "label", "Grid layout")[0][1]
    target = (x + w // 2, y - 8) if wm == "openbox" else (switch[0] - 5, switch[1] + switch[3] // 2)
    press(target)
    time.sleep(0.4)
    xdotool("key", "Tab")
    notice = wait_for(lambda: nodes(main, "label", "Decks 5 and 6 show in the stacked layout."), 5)
    if not notice or not wait_for(lambda: decks_shown(main) == 4, 5):
        failures.append("%s: Tab after a press on %s does not switch to the grid (%d decks shown)" % (
            wm, "the title bar" if wm == "openbox" else "the mixer row", decks_shown(main)))
        return
    screenshot(MAIN, os.path.join(artefacts, "six_decks_grid_%dx%d_%s.png" % (SCREEN[0], SCREEN[1], wm)))
    switch = wait_for(lambda: nodes(main, "label", "Stacked layout"), 5)
    if not switch:
        failures.append("%s: the grid shows no worded way to the stacked layout" % wm)
        return
    press(centre(switch[0][1]))
    # A window lower than the six leaves the last below the fold until the decks scroll; one
    # narrower than the stack shows its switch once the content is moved across.
    stacked = 5 if SCREEN[1] < 720 else 6
    if narrow() and wait_for(lambda: decks_shown(main) >= stacked, 5):
        gx, gy, gw, gh, _ = window_geometry(MAIN)
        xdotool("mousemove", gx + gw // 2, gy + gh // 2)
        for _ in range(6):
            xdotool("click", 7)
        time.sleep(0.4)
    if not wait_for(lambda: decks_shown(main) >= stacked and nodes(main, "label", "Grid layout"), 5):
        failures.append("%s: the \"Stacked layout\" switch does not bring the six decks back (%d shown)" % (
            wm, decks_shown(main)))


def pop_out(main, deck, failures):
    """Deck `deck`'s title line takes a right press; its menu's first row pops the deck out."""
    titles = sorted((box for _, box in nodes(main, "label", "No data source")), key=lambda b: b[1])
    if len(titles) < deck:
        failures.append("deck %d: no title line to open its menu on (%d shown)" % (deck, len(titles)))
        return None
    box = titles[deck - 1]
    if not on_screen(box):
        failures.append("deck %d: its title line %r is off the screen" % (deck, box))
        return None
    press(centre(box), 3)
    menu = wait_for(lambda: [b for _, b in calm(lambda: shown_nodes(main, "dialog")) if b[2] == 200 and b[3] == 70], 5)
    if not menu:
        failures.append("deck %d: its menu does not open" % deck)
        return None
    press((menu[0][0] + 100, menu[0][1] + 1 + 17))
    return viewable("Deck %d" % deck, 10)


def pick_decks(name, main, decks, failures):
    """Settings' Look/Feel page, Decks, Apply (Settings stays open)."""
    frame = accessible_frame(name, "Settings")
    if frame is None or hidden("Settings"):
        mixer = nodes(main, "label", "Mixer:")[0][1]
        press((mixer[0] - 8, mixer[1] + 4))
        time.sleep(0.3)
        xdotool("key", "comma")
        frame = viewable("Settings", 10) and wait_for(lambda: accessible_frame(name, "Settings"), 10)
    if not frame:
        failures.append("Settings does not open")
        return False
    tab = wait_for(lambda: nodes(frame, "page tab", "Look/Feel"), 10)
    option = tab and (press(centre(tab[0][1])) or wait_for(lambda: nodes(frame, "push button", str(decks)), 10))
    apply = option and (press(centre(option[0][1])) or wait_for(lambda: nodes(frame, "push button", "Apply"), 5))
    if not apply:
        failures.append("Settings: no Look/Feel page, Decks %d or Apply" % decks)
        return False
    press(centre(apply[0][1]))
    return True


def deck_windows_follow_the_count(name, main, wm, artefacts, failures):
    places = {}
    for i, deck in enumerate((5, 6)):
        title = "Deck %d" % deck
        if not pop_out(main, deck, failures):
            failures.append("%s did not open from its deck's menu" % title)
            return
        # Smallest, at the right, clear of Settings and the main window's controls.
        xdotool("search", "--name", "^%s$" % title, "windowsize", "300", "150")
        xdotool("search", "--name", "^%s$" % title, "windowmove", str(SCREEN[0] - 310), str(300 + i * 205))
        time.sleep(0.8)
        places[title] = window_geometry(title)
    print("deck windows at %r" % places)
    screenshot(None, os.path.join(artefacts, "six_decks_windows_open_%s.png" % wm))
    if not pick_decks(name, main, 4, failures):
        return
    gone = wait_for(lambda: all(hidden(t) for t in DECK_WINDOWS), 8)
    print("Decks 4 + Apply: deck windows %r" % {t: window_geometry(t) for t in DECK_WINDOWS})
    screenshot(None, os.path.join(artefacts, "six_decks_count_4_%s.png" % wm))
    if not gone:
        failures.append("Decks 4 + Apply: deck windows 5 and 6 stay open (%r)" % {
            t: window_geometry(t) for t in DECK_WINDOWS})
    if not wait_for(lambda: decks_shown(main) == 4, 5):
        failures.append("Decks 4 + Apply: the main window shows %d decks" % decks_shown(main))
    if not pick_decks(name, main, 6, failures):
        return
    back = wait_for(lambda: all(not hidden(t) for t in DECK_WINDOWS), 8)
    got = {t: window_geometry(t) for t in DECK_WINDOWS}
    print("Decks 6 + Apply: deck windows %r" % got)
    screenshot(None, os.path.join(artefacts, "six_decks_count_6_again_%s.png" % wm))
    if not back:
        failures.append("Decks 6 + Apply: deck windows 5 and 6 do not come back (%r)" % got)
    for t in DECK_WINDOWS:
        if back and places.get(t) and got[t][:4] != places[t][:4]:
            failures.append("%s came back at %r, not where it was (%r)" % (t, got[t][:4], places[t][:4]))


def clock_readable(shot, failures):
    """The top row's clock (#c8c8c8 digits right of On Air, which ends at x 160) spans at least
    120 px for its eleven characters: a size read from the desk."""
    lit = [x for x in range(165, min(shot.width, 520))
           if any(shot.getpixel((x, y))[:3] == (200, 200, 200) for y in range(12, 48))]
    # The digits run on with gaps narrower than a character; the first wider gap ends them.
    end = lit[0] if lit else 0
    for x in lit:
        if x - end > 25:
            break
        end = x
    span = end - lit[0] + 1 if lit else 0
    print("top row clock digits span %d px" % span)
    if span < 120:
        failures.append("the top row's clock spans %d px, under 120 for 11 characters" % span)


def main():
    global SCREEN
    program_path, wm, artefacts = sys.argv[1], sys.argv[2], sys.argv[-1]
    SCREEN = tuple(int(v) for v in subprocess.run(["xdotool", "getdisplaygeometry"], capture_output=True,
                                                   text=True, check=True).stdout.split())
    size = "%dx%d" % SCREEN
    name = os.path.basename(program_path)
    p, home = new_session(program_path, artefacts, "nv_six_decks_%s_" % wm)
    manager = start_window_manager() if wm == "openbox" else None
    failures = []
    try:
        first_run(p, deck_count=6, two_decks_mode=False, stacked_layout=True, restore_window_layout=False)
        p.start()
        try:
            main_frame = wait_for(lambda: accessible_frame(name, MAIN), 20)
            got = viewable(MAIN, 10)
            if not main_frame or not got:
                failures.append("%s: no main window" % wm)
                return
            time.sleep(1.0)
            got = window_geometry(MAIN)
            print("main window at %r" % (got,))
            shot = screenshot(MAIN, os.path.join(artefacts, "six_decks_stacked_%s_%s.png" % (size, wm)))
            if got[1] + got[3] > SCREEN[1] or got[0] + got[2] > SCREEN[0] or got[0] < 0 or got[1] < 0:
                failures.append("%s: the main window %r reaches past the %s screen" % (wm, got[:4], size))
            clock_readable(shot, failures)
            deck_buttons_reachable(main_frame, failures)
            if narrow():
                screenshot(MAIN, os.path.join(artefacts, "six_decks_stacked_%s_%s_scrolled.png" % (size, wm)))
                keys_and_layouts(main_frame, wm, artefacts, failures)
                return
            deck_windows_follow_the_count(name, main_frame, wm, artefacts, failures)
            # Settings still has the keyboard.
            keys_and_layouts(main_frame, wm, artefacts, failures)
            wm_delete("Settings")
        finally:
            p.stop()
    finally:
        if manager:
            manager.terminate()
            manager.wait()
        report(failures, home)


if __name__ == "__main__":
    main()
