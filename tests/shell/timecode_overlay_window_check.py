#!/usr/bin/python3
"""The timecode overlay of the built program, used from outside under Xvfb in a private network
namespace: a right press on the main window's show clock opens it at 700 x 200; xprop shows it
kept above (_NET_WM_STATE_ABOVE) without decorations (_MOTIF_WM_HINTS), xwininfo gives it depth 32
(a surface with alpha); resized by xdotool, a right click hides it, and opened again it is
700 x 200. The screenshot stays in the artefacts folder.

  unshare -n -- sh -c 'ip link set lo up; dbus-run-session -- xvfb-run -a -s "-screen 0 2560x1440x24" \
      /usr/bin/python3 timecode_overlay_window_check.py <NembraViewer3> <artefacts>'
"""
import os
import re
import subprocess
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from program_windows_check import (click, main_on_bus, new_session, open_from_main, report, screenshot,  # noqa: E402
                                   set_up, viewable, wait_for, window_geometry)

TITLE = "Timecode Overlay"


def shown():
    g = window_geometry(TITLE)
    return g if g and g[4] == "IsViewable" else None


def open_overlay(main):
    open_from_main(main, ("clock",))
    return viewable(TITLE)


def window_id():
    out = subprocess.run(["xwininfo", "-name", TITLE], capture_output=True, text=True).stdout
    found = re.search(r"Window id: (0x[0-9a-f]+)", out)
    return found.group(1) if found else None, out


def main():
    program_path, artefacts = sys.argv[1], sys.argv[2]
    p, home = new_session(program_path, artefacts, "nv_overlay_")
    failures = []
    set_up(p)
    p.start()
    try:
        run(os.path.basename(program_path), artefacts, failures)
    finally:
        p.stop()
    report(failures, home)


def run(name, artefacts, failures):
    main = main_on_bus(name, failures)
    if main is None:
        return
    at = open_overlay(main)
    if not at or at[2:4] != (700, 200):
        failures.append("the overlay is at %r, not 700 x 200" % (at,))
        return
    time.sleep(0.5)
    # The screen under it (no compositor blends it): the white digits on what the surface cleared.
    screen = screenshot(None, os.path.join(artefacts, "timecode_overlay_screen.png"))
    shot = screen.crop((at[0], at[1], at[0] + at[2], at[1] + at[3]))
    shot.save(os.path.join(artefacts, "timecode_overlay_opened.png"))
    white = sum(1 for px in shot.getdata() if px == (255, 255, 255))
    print("white pixels in the overlay:", white)
    if white < 1000:
        failures.append("the overlay shows no white digits (%d white pixels)" % white)
    wid, info = window_id()
    depth = re.search(r"Depth:\s*(\d+)", info)
    print("xwininfo depth:", depth and depth.group(1))
    if not depth or depth.group(1) != "32":
        failures.append("the overlay's depth is %r, not 32" % (depth and depth.group(1)))
    props = subprocess.run(["xprop", "-id", wid], capture_output=True, text=True).stdout
    state = re.search(r"^_NET_WM_STATE\(ATOM\) = (.*)$", props, re.M)
    motif = re.search(r"^_MOTIF_WM_HINTS\([^)]*\) = (.*)$", props, re.M)
    print("_NET_WM_STATE:", state and state.group(1), "_MOTIF_WM_HINTS:", motif and motif.group(1))
    if not state or "_NET_WM_STATE_ABOVE" not in state.group(1):
        failures.append("the overlay is not kept above: %r" % (state and state.group(1)))
    # Flags, functions, decorations: the decorations flag set and no decoration asked for.
    fields = [int(x, 16) for x in motif.group(1).split(", ")] if motif else []
    if len(fields) < 3 or not fields[0] & 2 or fields[2] != 0:
        failures.append("the overlay asks for decorations: %r" % (motif and motif.group(1)))

    subprocess.run(["xdotool", "windowsize", wid, "900", "300"], check=True)
    if not wait_for(lambda: (shown() or (0, 0, 0, 0))[2:4] == (900, 300), 5):
        failures.append("xdotool could not resize the overlay: %r" % (shown(),))
    g = shown()
    click(g[0] + g[2] // 2, g[1] + g[3] // 2, 3)
    if not wait_for(lambda: not shown(), 5):
        failures.append("a right click does not hide the overlay")
    at = open_overlay(main)
    if not at or at[2:4] != (700, 200):
        failures.append("opened again, the overlay is at %r, not 700 x 200" % (at,))


if __name__ == "__main__":
    main()
