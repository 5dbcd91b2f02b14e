#!/usr/bin/python3
"""The Settings window of the built program, used from outside under Xvfb in a private network
namespace:
1. "," in the main window opens "Settings" at 640 x 520 (xwininfo); the accessibility bus lists
   nine page tabs and "Apply"; a screenshot shows Apply in #500000 and the selected "Main" tab in
   #3c3c3c;
2. a click on "DMX" selects it (#3c3c3c) and shows its page's name; a second "," opens no second
   window;
3. a WM_DELETE_WINDOW close (python3-xlib, as a window manager asks) hides it and rewrites
   settings.json (mode 0600, read back by python's json);
4. the next "," shows it again on the DMX tab.
The screenshots stay in the artefacts folder.

  unshare -n -- sh -c 'ip link set lo up; dbus-run-session -- xvfb-run -a -s "-screen 0 1600x1200x24" \
      /usr/bin/python3 settings_window_check.py <NembraViewer3> <artefacts>'
"""
import json
import os
import stat
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from program_windows_check import (accessible_frame, click_centre, hidden, main_on_bus, open_from_main,  # noqa: E402
                                   run_check, screenshot, shown_nodes, wait_for, window_count, window_geometry,
                                   wm_delete)

TITLE = "Settings"
OPEN = ("key", 0x2c)
TABS = ["Main", "Audio", "Midi", "OSC", "DMX", "Video", "Ableton Link/TCNet", "Web", "Look/Feel"]
APPLY_RED = (0x50, 0x00, 0x00)
SELECTED = (0x3c, 0x3c, 0x3c)
PLAIN = (0x28, 0x28, 0x28)


def near(pixel, colour, slack=3):
    return all(abs(a - b) <= slack for a, b in zip(pixel, colour))


def fill_of(image, box, origin):
    """The colour most of a button's inside is drawn in (its frame and label left out)."""
    x, y, w, h = box
    left, top = x - origin[0] + 4, y - origin[1] + 4
    pixels = list(image.crop((left, top, left + max(1, w - 8), top + max(1, h - 8))).getdata())
    return max(set(pixels), key=pixels.count)


def tabs_and_apply(frame):
    tabs = {n.name: box for n, box in shown_nodes(frame, "page tab")}
    apply = shown_nodes(frame, "push button", lambda n: n == "Apply")
    return tabs, (apply[0][1] if apply else None)


def check_colours(image, origin, tabs, apply, selected, failures, when):
    colour = fill_of(image, apply, origin)
    print("%s: Apply drawn in %r" % (when, colour))
    if not near(colour, APPLY_RED):
        failures.append("%s: Apply is %r, not #500000" % (when, colour))
    for name, box in tabs.items():
        colour = fill_of(image, box, origin)
        want = SELECTED if name == selected else PLAIN
        if not near(colour, want):
            failures.append("%s: tab %r is %r, not #%02x%02x%02x" % ((when, name, colour) + want))


def main():
    run_check("nv_settings_", run, arrange=False)


def run(name, p, artefacts, home, failures):
    main = main_on_bus(name, failures)
    if main is None:
        return
    settings_path = os.path.join(p.config, "settings.json")
    written_before = os.stat(settings_path).st_mtime_ns

    # 1. Opened by ",", at its opening size, its tabs on the bus, Apply dark red, Main selected.
    open_from_main(main, OPEN)
    at = wait_for(lambda: (lambda g: g if g and g[4] == "IsViewable" else None)(window_geometry(TITLE)), 10)
    if not at:
        failures.append("\",\" does not show the Settings window")
        return
    print("Settings at %r" % (at,))
    if at[2:4] != (640, 520):
        failures.append("Settings opens at %dx%d, not 640x520" % at[2:4])
    frame = wait_for(lambda: accessible_frame(name, TITLE), 10)
    tabs, apply = wait_for(lambda: (lambda t: t if len(t[0]) == 9 and t[1] else None)(tabs_and_apply(frame)),
                           10) or ({}, None) if frame else ({}, None)
    if sorted(tabs) != sorted(TABS) or not apply:
        failures.append("the bus lists tabs %r and Apply %r" % (sorted(tabs), apply))
        return
    time.sleep(0.5)
    image = screenshot(TITLE, os.path.join(artefacts, "settings_opened.png"))
    check_colours(image, at[:2], tabs, apply, "Main", failures, "opened")

    # 2. "DMX" selected by a click; its page (still to come) shows its name. A second "," opens nothing new.
    click_centre(tabs["DMX"])
    if not wait_for(lambda: shown_nodes(frame, "label", lambda n: n == "DMX"), 5):
        failures.append("no \"DMX\" page after the click")
    time.sleep(0.5)
    image = screenshot(TITLE, os.path.join(artefacts, "settings_dmx.png"))
    check_colours(image, at[:2], tabs, apply, "DMX", failures, "after the DMX click")
    open_from_main(main, OPEN)
    time.sleep(1.0)
    if window_count(TITLE) != 1:
        failures.append("a second \",\" gives %d Settings windows" % window_count(TITLE))

    # 3. A close asked as a window manager does hides it and writes settings.json, private.
    if not wm_delete(TITLE):
        failures.append("the Settings window takes no WM_DELETE_WINDOW")
        return
    if not wait_for(lambda: hidden(TITLE), 5):
        failures.append("the Settings window stays shown after WM_DELETE_WINDOW")
    if not wait_for(lambda: os.stat(settings_path).st_mtime_ns != written_before, 5):
        failures.append("the close does not rewrite settings.json")
    with open(settings_path, encoding="utf-8") as f:
        saved = json.load(f)
    mode = stat.S_IMODE(os.stat(settings_path).st_mode)
    print("settings.json after the close: mode %o, port %r" % (mode, saved.get("port")))
    if mode != 0o600:
        failures.append("settings.json has mode %o, not 600" % mode)
    if saved.get("port") != 3650:
        failures.append("settings.json holds port %r after a close without edits" % saved.get("port"))

    # 4. It reopens on the tab it showed last.
    open_from_main(main, OPEN)
    again = wait_for(lambda: (lambda g: g if g and g[4] == "IsViewable" else None)(window_geometry(TITLE)), 10)
    if not again:
        failures.append("\",\" does not show the Settings window again")
        return
    time.sleep(0.5)
    image = screenshot(TITLE, os.path.join(artefacts, "settings_reopened.png"))
    check_colours(image, again[:2], tabs_and_apply(frame)[0] or tabs, tabs_and_apply(frame)[1] or apply, "DMX",
                  failures, "reopened")


if __name__ == "__main__":
    main()
