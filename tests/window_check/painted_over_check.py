#!/usr/bin/python3
"""Windows and menus lying over the program's other windows draw their own pixels while decks play:
the built program under Xvfb (1920 x 1080) in a private network namespace, on one drawing road
(software or gpu), under openbox or with no window manager, six stacked decks following two senders
(127.0.0.1 and 127.0.0.3, players 1-3 each) that play all the while.
1. The Cue List and Set List come back over the Monitor and the main window from state.json; then
   the Set List is moved over them to the places a person put it. At each place a grab of the X
   screen (GetImage on the root window, not the accessibility tree, which cannot see pixels) shows
   the window's own pixels: its dark fill over most of it, next to no black, and not the pixels
   that lay there before it.
2. The Monitor's menu (its unmanaged window) opened by a right press over the Monitor: its own
   fill, not black, not the Monitor's pixels.
3. The menu closes with its Monitor: after a WM_DELETE_WINDOW to the Monitor, and when the
   Monitor's own "Close" row hides it; and on a press on the bare desktop (the root window, which
   with no window manager moves the keyboard nowhere).
Screenshots of every place go to the artefacts folder.

  unshare -n -- sh -c 'ip link set lo up; dbus-run-session -- xvfb_session.sh 1920x1080x24 \
      /usr/bin/python3 painted_over_check.py <NembraViewer3> <yrp_peer.py> software|gpu openbox|none <artefacts>'
"""
import json
import os
import subprocess
import sys
import time
import traceback

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "shell"))
from pointer_gestures import xdotool  # noqa: E402
from program_windows_check import (MAIN, accessible_frame, first_run, hidden, new_session, open_from_main,  # noqa: E402
                                   report, screenshot, shown_nodes, viewable, wait_for, window_geometry, wm_delete)
from window_places_check import start_window_manager  # noqa: E402

YRP_PORT = 3671
SENDERS = ["127.0.0.1", "127.0.0.3"]
# Where the windows come back: the Monitor over the main window's right half, the Cue List wholly
# over the Monitor, the Set List over both.
MAIN_AT = (0, 0, 1200, 900)
MONITOR_AT = (560, 330, 1280, 720)
CUELIST_AT = (900, 450, 700, 420)
SETLIST_AT = (300, 250, 700, 450)
# Set List places (its content's corner) over the others, as a person tried them.
SETLIST_PLACES = [(2, 200), (2, 300), (700, 200), (900, 100), (2, 400), (2, 600), (300, 600), (1000, 300)]
FILLS = {"Set List": (0x1c, 0x1c, 0x1c), "Cue List": (0x28, 0x28, 0x28), "Menu": (0x28, 0x28, 0x28)}
# A spot of bare desktop: none of the windows above reaches it.
DESKTOP = (1900, 1070)


def write_state(p):
    state = p.state()
    monitor = state["open_windows"][0]["monitor"]

    def window(name, at):
        x, y, w, h = at
        return {"window": name, "monitor": monitor, "x": x, "y": y, "width": w, "height": h, "fullscreen": False}

    state.update(sources=[0x7F000001] * 3 + [0x7F000003], deck_assignments=[1, 2, 3, 1],
                 extra_sources=[0x7F000003] * 2, extra_deck_assignments=[2, 3])
    state["open_windows"] = [window("main", MAIN_AT), window("monitor", MONITOR_AT), window("cuelist", CUELIST_AT),
                             window("setlist", SETLIST_AT)]
    with open(os.path.join(p.config, "state.json"), "w") as f:
        json.dump(state, f)


def pixels(image, box):
    x, y, w, h = box
    return list(image.crop((x, y, x + w, y + h)).getdata())


def share(values, test):
    return sum(1 for v in values if test(v)) / max(1, len(values))


def near(pixel, colour, slack=3):
    return all(abs(a - b) <= slack for a, b in zip(pixel, colour))


def check_own_pixels(what, box, before, after, fill, failures, fill_share=0.3):
    """The box of the `after` grab holds the window's own pixels: its fill over at least
    `fill_share` of it, under 5 % black, and under half of them as in `before` (what lay there), if
    known."""
    now = pixels(after, box)
    black = share(now, lambda v: v == (0, 0, 0))
    own = share(now, lambda v: near(v, fill))
    same = share(list(zip(now, pixels(before, box))), lambda pair: pair[0] == pair[1]) if before else 0.0
    print("%s at %r: %.0f %% its fill, %.0f %% black, %.0f %% as before" % (what, box, own * 100, black * 100,
                                                                          same * 100))
    if black > 0.05 or own < fill_share or same > 0.5:
        failures.append("%s at %r shows %.0f %% black, %.0f %% its fill, %.0f %% of what lay there before" % (
            what, box, black * 100, own * 100, same * 100))


def content_box(title):
    g = window_geometry(title)
    return g[:4] if g else None


def grab(artefacts, name):
    return screenshot(None, os.path.join(artefacts, name + ".png"))


def settle(title, box, seconds=5):
    """Waits until the window's content lies at box's corner (a window manager moves its frame)."""
    return wait_for(lambda: (lambda g: g and g[:2] == box[:2])(window_geometry(title)), seconds)


def check_places(artefacts, tag, failures):
    """Step 1."""
    for title in ("Cue List", "Set List"):
        if not viewable(title):
            failures.append("%s did not come back" % title)
            return
    time.sleep(2.0)
    shot = grab(artefacts, "painted_over_%s_restored" % tag)
    for title in ("Cue List", "Set List"):
        box = content_box(title)
        # What lies behind it was never seen uncovered.
        check_own_pixels("%s restored" % title, box, None, shot, FILLS[title], failures)
    for x, y in SETLIST_PLACES:
        # Away first, so that what lies at the new place is seen uncovered.
        subprocess.run(["xdotool", "search", "--name", "^Set List$", "windowmove", "1500", "600"], check=False)
        settle("Set List", (1500, 600))
        time.sleep(0.5)
        g = content_box("Set List")
        before = grab(artefacts, "painted_over_%s_before_%d_%d" % (tag, x, y))
        subprocess.run(["xdotool", "search", "--name", "^Set List$", "windowmove", str(x), str(y)], check=False)
        settle("Set List", (x, y))
        # The window manager's frame may take the asked place: the content lies inside it.
        time.sleep(2.0)
        g = content_box("Set List")
        after = grab(artefacts, "painted_over_%s_setlist_%d_%d" % (tag, x, y))
        check_own_pixels("the Set List moved to (%d, %d)" % (x, y), g, before, after, FILLS["Set List"], failures)


def open_menu(name, failures, what):
    """A right press on the Monitor's cards opens its menu; the menu window's box, or None."""
    m = content_box("Monitor")
    if not m:
        failures.append("%s: no Monitor" % what)
        return None
    xdotool("mousemove", m[0] + 300, m[1] + 250)
    time.sleep(0.2)
    xdotool("click", 3)
    shown = viewable("Menu", 5)
    if not shown:
        failures.append("%s: a right press on the Monitor shows no menu window" % what)
        return None
    return shown[:4]


def menu_gone(seconds=5):
    return wait_for(lambda: hidden("Menu"), seconds)


def check_menu_pixels(name, artefacts, tag, failures):
    """Step 2."""
    m = content_box("Monitor")
    xdotool("mousemove", m[0] + 300, m[1] + 250)
    time.sleep(1.0)
    before = grab(artefacts, "painted_over_%s_menu_before" % tag)
    box = open_menu(name, failures, "the menu's pixels")
    if not box:
        return
    time.sleep(2.0)
    after = grab(artefacts, "painted_over_%s_menu" % tag)
    check_own_pixels("the Monitor's menu", box, before, after, FILLS["Menu"], failures, fill_share=0.5)
    xdotool("key", "Escape")
    if not menu_gone():
        failures.append("Escape leaves the Monitor's menu open")


def show_monitor(name, failures):
    main = accessible_frame(name, MAIN)
    if hidden("Monitor") and main:
        open_from_main(main, ("tab", "Monitor"))
    return viewable("Monitor")


def check_menu_closes(name, artefacts, tag, failures):
    """Step 3."""
    if open_menu(name, failures, "WM_DELETE_WINDOW"):
        if not wm_delete("Monitor"):
            failures.append("the Monitor takes no WM_DELETE_WINDOW")
        elif not wait_for(lambda: hidden("Monitor"), 5):
            failures.append("WM_DELETE_WINDOW left the Monitor open")
        if not menu_gone():
            grab(artefacts, "painted_over_%s_menu_after_delete" % tag)
            failures.append("the Monitor's menu stays on screen after a WM_DELETE_WINDOW hid the Monitor")
    if not show_monitor(name, failures):
        failures.append("the Monitor did not open again from the main window")
        return
    time.sleep(1.0)
    if open_menu(name, failures, "a press on the desktop"):
        xdotool("mousemove", *DESKTOP)
        time.sleep(0.2)
        xdotool("click", 1)
        if not menu_gone():
            grab(artefacts, "painted_over_%s_menu_after_desktop_press" % tag)
            failures.append("the Monitor's menu stays on screen after a press on the bare desktop")
        elif hidden("Monitor"):
            failures.append("a press on the desktop hid the Monitor")
    box = open_menu(name, failures, "its Close row")
    if box:
        # The first of four 30-px rows in 4 px of padding.
        xdotool("mousemove", box[0] + box[2] // 2, box[1] + 4 + 15)
        time.sleep(0.2)
        xdotool("click", 1)
        if not wait_for(lambda: hidden("Monitor"), 5):
            failures.append("the menu's \"Close\" left the Monitor open")
        if not menu_gone():
            failures.append("the Monitor's menu stays on screen after its \"Close\"")


def main():
    program_path, peer, road, mode, artefacts = sys.argv[1:6]
    tag = "%s_%s" % (road, mode)
    os.environ["NEMBRA_RENDERER"] = road
    name = os.path.basename(program_path)
    wm = start_window_manager() if mode == "openbox" else None
    p, home = new_session(program_path, artefacts, "nv_painted_")
    failures = []
    senders = []
    try:
        first_run(p, ip="127.0.0.1", port=YRP_PORT, multicast=False, deck_count=6, stacked_layout=True)
        write_state(p)
        for source in SENDERS:
            for player in (1, 2, 3):
                senders.append(subprocess.Popen(
                    ["/usr/bin/python3", peer, "live", source, "127.0.0.1", str(YRP_PORT),
                     "%s %d" % (source, player), "300", str(118 + 2 * player), str(player)],
                    stdout=subprocess.DEVNULL))
        p.start()
        if not wait_for(lambda: accessible_frame(name, MAIN), 20):
            failures.append("no main window on the accessibility bus")
            return
        if not viewable("Monitor"):
            failures.append("the Monitor did not come back")
            return
        # Players 3 of both senders at 124 BPM: decks 3 and 6 on the Monitor's cards.
        def both_players_3():
            frame = accessible_frame(name, "Monitor")
            return frame and len(shown_nodes(frame, "label", lambda n: n == "124.00")) >= 2

        if not wait_for(both_players_3, 20):
            failures.append("the Monitor does not show both senders' players 3 at 124 BPM")
        check_places(artefacts, tag, failures)
        check_menu_pixels(name, artefacts, tag, failures)
        check_menu_closes(name, artefacts, tag, failures)
    except Exception:  # reported as a failure, with the program's last words
        failures.append("the check stopped: %s" % traceback.format_exc())
    finally:
        for s in senders:
            s.kill()
            s.wait()
        p.stop()
        if wm:
            wm.terminate()
            wm.wait()
        report(failures, home)


if __name__ == "__main__":
    main()
