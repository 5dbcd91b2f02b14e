#!/usr/bin/python3
"""Windows keep their places across restarts, under a window manager (openbox) or without one: the
built program under Xvfb (1920 x 1080) in a private network namespace, from outside.
1. A first start in a fresh config (without a window manager the main window stands aside): the
   main window, then the Set List, Cue List, Control, Chat and Monitor windows opened as a person
   does (clicks through the accessibility registry); each lies on the screen, its frame
   (_NET_FRAME_EXTENTS) included. The frameless Monitor is dragged by its content with the pointer
   (press, moves, release through xdotool) off the main window's top, resting the pointer on its
   bar shows the hint that names its right-click menu, and a double click maximises it (under
   the window manager).
2. Three restarts: every window comes back with its content at the same place and size (xwininfo,
   within 1 px) as just before the quit, so nothing creeps, and each lies on the screen; the
   Monitor maximised at the first quit comes back where it was before; under the window manager,
   the main window maximised by its title bar before the first restart's quit comes back where it
   was before, and the Monitor made fullscreen from its menu before the second restart's quit
   comes back fullscreen and Escape puts it where it was before.
3. The Monitor's menu opens above windows kept on top: with the Set List (kept on top) moved over
   the Monitor, a right press beside it opens the menu in a window of its own stacked above both
   (X stacking, a screenshot); its "Floating" keeps the Monitor on top, and the next menu opens
   above it too; Escape closes it.
   Then the menu closes the Monitor: a right press on it, then "Close"; the next quit records no
   Monitor.
4. A Set List saved with its content down to the screen's bottom edge comes back with its frame
   on the screen.
Screenshots of the first start and of each restart go to the artefacts folder.

  unshare -n -- sh -c 'ip link set lo up; dbus-run-session -- xvfb_session.sh 1920x1080x24 \
      /usr/bin/python3 window_places_check.py <NembraViewer3> openbox|none <artefacts>'
"""
import json
import os
import subprocess
import sys
import time

from Xlib import display as xdisplay

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from pointer_gestures import drag, xdotool  # noqa: E402
from program_windows_check import (MAIN, accessible_frame, main_on_bus, new_session, open_from_main,  # noqa: E402
                                   report, screenshot, set_up, shown_nodes, viewable, wait_for,
                                   window_geometry, x_window)

SCREEN = (1920, 1080)
# Opened in this order: while no window manager runs, each new window shows at the screen's
# top-left corner, and the tabs and the More menu the next ones open from stay uncovered until
# the Monitor, which is opened last and then dragged aside.
OPENED = [("Set List", ("tab", "Setlist")), ("Cue List", ("tab", "Cuelist")), ("Control", ("tab", "Control")),
          ("Chat", ("more", 0)), ("Monitor", ("tab", "Monitor"))]
KEYS = {MAIN: "main", "Monitor": "monitor", "Cue List": "cuelist", "Set List": "setlist", "Chat": "chat",
        "Control": "control"}


def start_window_manager():
    """openbox on this display, once it has taken the root window (its check window is set)."""
    wm = subprocess.Popen(["openbox", "--sm-disable"], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    d = xdisplay.Display()
    try:
        check = d.intern_atom("_NET_SUPPORTING_WM_CHECK")
        if not wait_for(lambda: d.screen().root.get_full_property(check, 0), 20):
            raise SystemExit("openbox did not take the display")
    finally:
        d.close()
    return wm


def frame_extents(title):
    """(left, right, top, bottom) of the frame the window manager put round the window; zeros
    without one."""
    d, w = x_window(title)
    try:
        got = w.get_full_property(d.intern_atom("_NET_FRAME_EXTENTS"), 0) if w else None
        return tuple(got.value) if got and len(got.value) == 4 else (0, 0, 0, 0)
    finally:
        d.close()


def place(title):
    """The window's content place and size (xwininfo) once it is mapped, or None."""
    got = viewable(title)
    return got[:4] if got else None


def check_on_screen(title, at, failures, when):
    left, right, top, bottom = frame_extents(title)
    x, y, w, h = at
    frame = (x - left, y - top, x + w + right, y + h + bottom)
    print("%s: %s content at %r, frame from %r to %r" % (when, title, at, frame[:2], frame[2:]))
    if frame[0] < 0 or frame[1] < 0 or frame[2] > SCREEN[0] or frame[3] > SCREEN[1]:
        failures.append("%s: %s's frame %r reaches off the %r screen" % (when, title, frame, SCREEN))


def first_start(p, name, artefacts, mode, failures):
    """Step 1; the places the windows have when the program quits."""
    main = main_on_bus(name, failures)
    if main is None:
        return {}
    places = {MAIN: place(MAIN)}
    check_on_screen(MAIN, places[MAIN], failures, "first start")
    for title, how in OPENED:
        open_from_main(main, how)
        at = place(title)
        if not at:
            failures.append("first start: %s did not open" % title)
            continue
        # A window manager places and frames a new window a moment after it maps.
        time.sleep(1.0)
        places[title] = window_geometry(title)[:4]
        check_on_screen(title, places[title], failures, "first start")
    if "Monitor" not in places:
        return places
    # Dragged by a card: the pointer's travel moves the window.
    x, y = places["Monitor"][:2]
    target = (560, 330)
    steps = [(x + 300 + (target[0] - x) * i / 8, y + 200 + (target[1] - y) * i / 8) for i in range(9)]
    drag(steps, pause=0.05)
    moved = wait_for(lambda: (lambda g: g if g and g[:2] == target else None)(window_geometry("Monitor")), 5)
    print("the Monitor dragged from %r: %r" % ((x, y), window_geometry("Monitor")))
    if not moved:
        failures.append("the Monitor dragged by %r is at %r" % ((target[0] - x, target[1] - y),
                                                               window_geometry("Monitor")))
    places["Monitor"] = window_geometry("Monitor")[:4]
    check_on_screen("Monitor", places["Monitor"], failures, "dragged")
    check_hint(artefacts, mode, places["Monitor"], failures)
    screenshot(None, os.path.join(artefacts, "window_places_%s_first.png" % mode))
    if mode == "none":
        # Only a window manager maximises a window.
        places[MAIN] = window_geometry(MAIN)[:4]
        return places
    # A double click maximises it; the quit records where it was before, so it does not come
    # back over the whole screen, main window and all.
    at = places["Monitor"]
    xdotool("mousemove", at[0] + 600, at[1] + 300)
    time.sleep(0.2)
    xdotool("click", "--repeat", 2, "--delay", 80, 1)
    if not wait_for(lambda: window_geometry("Monitor")[:4] == (0, 0) + SCREEN, 5):
        failures.append("a double click on the Monitor left it at %r, not over the screen" % (
            window_geometry("Monitor"),))
    screenshot(None, os.path.join(artefacts, "window_places_%s_maximised.png" % mode))
    places[MAIN] = window_geometry(MAIN)[:4]
    return places


def check_hint(artefacts, mode, monitor, failures):
    """The pointer rests on the Monitor's bar, away from its buttons: the hint that names the menu
    shows 8 px below it (the bubble is drawn, not offered to the accessibility bus)."""
    rest = (monitor[0] + 400, monitor[1] + 20)
    xdotool("mousemove", SCREEN[0] - 5, SCREEN[1] - 5)
    time.sleep(0.8)
    box = (400 - 20, 20 + 8, 400 + 200, 20 + 40)
    before = screenshot("Monitor", os.path.join(artefacts, "window_places_%s_monitor.png" % mode)).crop(box)
    xdotool("mousemove", rest[0] - 2, rest[1] - 2)
    time.sleep(0.1)
    xdotool("mousemove", *rest)
    path = os.path.join(artefacts, "window_places_%s_monitor_hint.png" % mode)
    if not wait_for(lambda: screenshot("Monitor", path).crop(box).tobytes() != before.tobytes(), 5):
        failures.append("resting on the Monitor's bar shows no hint below the pointer (%s)" % path)
    # Away again, so no hint covers the screenshots.
    xdotool("mousemove", SCREEN[0] - 5, SCREEN[1] - 5)


def menu_rows(name, row):
    """The shown label `row` of the menu's own popup window, once it is on the bus."""
    frame = accessible_frame(name, "Menu")
    return frame and shown_nodes(frame, "label", lambda n: n == row)


def monitor_menu_row(name, monitor, row, failures, at=(400, 20), choose=True):
    """A right press on the Monitor (its bar unless `at` says where) opens its menu; then, if
    `choose`, a press and release on `row`."""
    xdotool("mousemove", monitor[0] + at[0], monitor[1] + at[1])
    time.sleep(0.1)
    xdotool("click", 3)
    found = wait_for(lambda: menu_rows(name, row), 5)
    if not found:
        failures.append("a right press on the Monitor shows no %r" % row)
        return False
    if not choose:
        return True
    box = found[0][1]
    drag([(box[0] + box[2] // 2, box[1] + box[3] // 2)], pause=0.05)
    return True


def top_level_order(titles):
    """The stacking places (0 lowest) of the root's children holding the windows with these titles
    (a window manager's frame holds its window)."""
    d = xdisplay.Display()
    try:
        atom = d.intern_atom("_NET_WM_NAME")
        utf8 = d.intern_atom("UTF8_STRING")

        def names(w):
            got = w.get_full_property(atom, utf8)
            own = {got.value.decode("utf-8", "replace") if got else (w.get_wm_name() or "")}
            for child in w.query_tree().children:
                own |= names(child)
            return own
        places = {}
        for i, top in enumerate(d.screen().root.query_tree().children):
            held = names(top)
            for t in titles:
                if t in held:
                    places[t] = i
        return places
    finally:
        d.close()


def menu_over_kept_on_top(name, monitor, artefacts, mode, failures):
    """The Set List, kept on top, moved over the Monitor's right part: a right press on the Monitor
    just left of it opens the menu in a window of its own above both (X stacking of the root's
    children, a screenshot); made Floating (kept on top itself) by that menu, the Monitor's next
    menu opens above it too; Escape closes it."""
    over = (monitor[0] + 420, monitor[1] + 80)
    subprocess.run(["xdotool", "search", "--name", "^Set List$", "windowmove", str(over[0]), str(over[1])],
                   check=False)
    time.sleep(0.8)
    press = (over[0] - 60 - monitor[0], over[1] + 40 - monitor[1])
    for floating in (False, True):
        said = "floating" if floating else "under the Set List"
        if not monitor_menu_row(name, monitor, "Floating", failures, at=press, choose=False):
            return
        time.sleep(0.5)
        order = top_level_order(["Menu", "Monitor", "Set List"])
        screenshot(None, os.path.join(artefacts, "window_places_%s_menu_%s.png" % (
            mode, "floating" if floating else "under_kept_on_top")))
        print("the Monitor %s, its menu open: stacking %r" % (said, order))
        if len(order) < 3 or order["Menu"] < max(order["Monitor"], order["Set List"]):
            failures.append("the Monitor %s: its menu does not open above the windows: %r" % (said, order))
        if not floating:
            # Its "Floating" keeps the Monitor on top for the next round.
            box = menu_rows(name, "Floating")[0][1]
            drag([(box[0] + box[2] // 2, box[1] + box[3] // 2)], pause=0.05)
            time.sleep(0.5)
            continue
        xdotool("key", "Escape")
        if not wait_for(lambda: not menu_rows(name, "Floating"), 5):
            failures.append("Escape leaves the Monitor's menu open")


def close_monitor(name, monitor, failures):
    """Step 3: "Close" in the Monitor's menu hides the window."""
    if not monitor_menu_row(name, monitor, "Close", failures):
        return
    if not wait_for(lambda: (lambda g: g is None or g[4] != "IsViewable")(window_geometry("Monitor")), 5):
        failures.append("the Monitor's \"Close\" left it open")


def fullscreen_monitor(name, monitor, failures):
    """"Fullscreen" in the Monitor's menu fills the screen with it."""
    if monitor_menu_row(name, monitor, "Fullscreen", failures) and not wait_for(
            lambda: window_geometry("Monitor")[:4] == (0, 0) + SCREEN, 5):
        failures.append("the Monitor's \"Fullscreen\" left it at %r" % (window_geometry("Monitor"),))


def maximise_by_title_bar(main, failures):
    """A double click on the main window's title bar: openbox maximises it."""
    xdotool("mousemove", main[0] + 300, main[1] - 8)
    time.sleep(0.2)
    xdotool("click", "--repeat", 2, "--delay", 80, 1)
    if not wait_for(lambda: window_geometry(MAIN)[2] == SCREEN[0], 5):
        failures.append("a double click on the main window's title bar left it at %r" % (window_geometry(MAIN),))
    print("the main window maximised: %r" % (window_geometry(MAIN),))


def leave_fullscreen(before, failures):
    """The Monitor, back fullscreen after a start, takes a click and Escape, and is where it was
    before it filled the screen."""
    if window_geometry("Monitor")[:4] != (0, 0) + SCREEN:
        failures.append("the Monitor came back at %r, not fullscreen" % (window_geometry("Monitor"),))
        return
    xdotool("mousemove", 600, 500)
    time.sleep(0.2)
    xdotool("click", 1)
    time.sleep(0.3)
    xdotool("key", "Escape")
    back = wait_for(lambda: (lambda g: g if all(abs(a - b) <= 1 for a, b in zip(g[:4], before)) else None)(
        window_geometry("Monitor")), 5)
    print("the Monitor after Escape: %r" % (window_geometry("Monitor"),))
    if not back:
        failures.append("Escape took the Monitor to %r, not back to %r" % (window_geometry("Monitor"), before))


def bottom_edge(p, failures):
    """Step 4: a Set List saved with its content down to the screen's bottom edge comes back with
    its frame, and so its bottom border, on the screen."""
    state = p.state()
    main = [w for w in state["open_windows"] if w["window"] == "main"]
    state["open_windows"] = main + [{"window": "setlist", "monitor": main[0]["monitor"], "x": 300,
                                     "y": SCREEN[1] - 400, "width": 600, "height": 400, "fullscreen": False}]
    with open(os.path.join(p.config, "state.json"), "w") as f:
        json.dump(state, f)
    p.start()
    if place("Set List"):
        # Looked at again while the window manager frames it.
        time.sleep(2.0)
        check_on_screen("Set List", window_geometry("Set List")[:4], failures, "saved at the bottom edge")
    else:
        failures.append("saved at the bottom edge: the Set List did not come back")
    p.stop()


def main():
    program_path, mode, artefacts = sys.argv[1], sys.argv[2], sys.argv[3]
    wm = start_window_manager() if mode == "openbox" else None
    p, home = new_session(program_path, artefacts, "nv_places_")
    name = os.path.basename(program_path)
    failures = []
    try:
        if not wm:
            # With no window manager every window shows at the top-left corner: the main window
            # stands aside so the new ones leave its tabs free.
            set_up(p)
        p.start()
        places = first_start(p, name, artefacts, mode, failures)
        p.stop()
        recorded = [w["window"] for w in p.state()["open_windows"]]
        want = [k for k in ("main", "monitor", "cuelist", "setlist", "chat", "control") if k in recorded]
        if sorted(recorded) != sorted(KEYS[t] for t in places):
            failures.append("the first quit recorded %r for %r" % (recorded, sorted(places)))
        elif recorded != want:
            failures.append("the first quit recorded %r, not in table order" % recorded)
        for run in range(1, 4):
            p.start()
            main_on_bus(name, failures)
            now = {}
            for title, before in places.items():
                at = place(title)
                if not at:
                    failures.append("restart %d: %s did not come back" % (run, title))
                    continue
                # A window manager may still settle the frame a moment after the map.
                time.sleep(0.3)
                if title == "Monitor" and run == 3 and wm:
                    leave_fullscreen(before, failures)
                now[title] = window_geometry(title)[:4]
                if any(abs(a - b) > 1 for a, b in zip(now[title], before)):
                    failures.append("restart %d: %s at %r, before the quit at %r" % (run, title, now[title], before))
                check_on_screen(title, now[title], failures, "restart %d" % run)
            screenshot(None, os.path.join(artefacts, "window_places_%s_restart%d.png" % (mode, run)))
            if run == 1 and wm and MAIN in now:
                maximise_by_title_bar(now[MAIN], failures)
            if run == 2 and wm and "Monitor" in now:
                fullscreen_monitor(name, now["Monitor"], failures)
            if run == 3 and "Monitor" in now:
                if "Set List" in now:
                    menu_over_kept_on_top(name, now["Monitor"], artefacts, mode, failures)
                close_monitor(name, now["Monitor"], failures)
            p.stop()
            places = now
        if "monitor" in [w["window"] for w in p.state()["open_windows"]]:
            failures.append("the quit after the Monitor's \"Close\" still recorded it")
        bottom_edge(p, failures)
    finally:
        p.stop()
        if wm:
            wm.terminate()
            wm.wait()
    report(failures, home)


if __name__ == "__main__":
    main()
