#!/usr/bin/python3
"""The Cue Window and a pop-out deck window of the built program, from outside.

A YRP sender plays "Night Drive" on live deck 1 with two cues in project.ods, one counted in
seconds, one in beats. The Cue Window, opened from the More menu, reads the next cue and a count
going down (accessibility bus); as the last cue passes an X screenshot shows its label in white,
then a blank panel, and a right click hides it. Deck 1 popped out shows the full panel, with a
timecode that grows with the window at 1920 wide, and again at 800 x 300 after a whole-screen size
(screenshots); narrowed to 400 x 200 (xdotool) it
shows the compact view's title, running timecode and tempo; a right click on its background
hides it.

Run in a private network namespace, a D-Bus session and an X server of at least 1920x1080:
  unshare -n -- sh -c 'ip link set lo up; dbus-run-session -- xvfb-run -a -s "-screen 0 2560x1440x24" \
      /usr/bin/python3 cue_deck_windows_program.py <NembraViewer3> <yrp_peer.py> <artefacts>'
"""
import json
import os
import re
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "shell"))
from program_windows_check import (Program, accessible_frame, first_run, click, click_centre, open_from_main,  # noqa: E402
                                   screenshot, shown_nodes, wait_for, window_geometry, deck_timecodes,
                                   seconds_of)
from ods_fixture import write_workbook  # noqa: E402

YRP_PORT = 3652
OSC_PORT = 18769
TITLE = "Night Drive"
BPM = 128.0
CUE_WINDOW = "Cue Window"
COUNT = re.compile(r"^(-?\d+) (Secs|Beats)$")

# The first cue 6 s in, counted in seconds; the last at 14 s, counted in beats (beat 14 * 128 / 60).
CUES = [("Verse", 6.0, 0.0, False), ("Drop", 14.0, 14.0 * BPM / 60.0, True)]


def write_project(path):
    """A workbook with the cue sheet the program reads: Track, Time, Beatgrid, Label, Beat, Id."""
    rows = [("Track", "Time", "Beatgrid", "Label", "Beat", "Id")]
    rows += [(TITLE, t, beatgrid, label, synced, i + 1) for i, (label, t, beatgrid, synced) in enumerate(CUES)]
    write_workbook(path, [("cuelist", rows)])


def osc_float(address, value):
    subprocess.run(["oscsend", "127.0.0.1", str(OSC_PORT), address, "f", str(value)], check=True)


def labels(frame):
    return [node.name for node, _ in shown_nodes(frame, "label")] if frame else []


def cue_texts(frame):
    """The Cue Window's label and countdown texts as shown, None while the countdown is hidden."""
    found = labels(frame)
    counts = [n for n in found if COUNT.match(n or "")]
    return (found, counts[0] if counts else None)


def bright_pixels(image, colour_test):
    w, h = image.size
    # Inside the 2 px border.
    return sum(1 for x in range(4, w - 4, 2) for y in range(4, h - 4, 2) if colour_test(image.getpixel((x, y))))


def is_white(p):
    return p[0] > 230 and p[1] > 230 and p[2] > 230


def is_lit(p):
    return max(p) > 60


def window_id(title):
    out = subprocess.run(["xdotool", "search", "--name", "^%s$" % title], capture_output=True, text=True).stdout
    ids = out.split()
    return ids[0] if ids else None


def resize(title, w, h):
    wid = window_id(title)
    if wid:
        subprocess.run(["xdotool", "windowsize", wid, str(w), str(h)], check=True)
    return wait_for(lambda: (lambda g: g if g and g[2:4] == (w, h) else None)(window_geometry(title)), 5)


def check_cue_window(name, main, artefacts, failures):
    open_from_main(main, ("more", 2))
    frame = wait_for(lambda: accessible_frame(name, CUE_WINDOW), 10)
    got = wait_for(lambda: (lambda g: g if g and g[4] == "IsViewable" else None)(window_geometry(CUE_WINDOW)), 10)
    if not frame or not got:
        failures.append("cue window: not shown (%r)" % (got,))
        return
    print("cue window at", got)
    # The next cue and its count, read twice a second apart: the count goes down.
    first = wait_for(lambda: (lambda t: t if "Verse" in t[0] and t[1] and t[1].endswith(" Secs") else None)(
        cue_texts(frame)), 10)
    time.sleep(1.2)
    second = cue_texts(frame)
    print("cue window reads %r, then %r" % (first, second))
    if not first or not second[1] or int(COUNT.match(second[1]).group(1)) >= int(COUNT.match(first[1]).group(1)):
        failures.append("cue window: the seconds count %r then %r" % (first, second))
    screenshot(CUE_WINDOW, os.path.join(artefacts, "cue_window_400x400.png"))
    # The smallest size it takes, then back.
    if not resize(CUE_WINDOW, 120, 80):
        failures.append("cue window: not resized to 120 x 80 (%r)" % (window_geometry(CUE_WINDOW),))
    time.sleep(0.5)
    small = screenshot(CUE_WINDOW, os.path.join(artefacts, "cue_window_120x80.png"))
    if not bright_pixels(small, is_lit):
        failures.append("cue window: nothing shown at 120 x 80")
    resize(CUE_WINDOW, 400, 400)
    # The beat-counted cue next.
    beats = wait_for(lambda: (lambda t: t if "Drop" in t[0] and t[1] and t[1].endswith(" Beats") else None)(
        cue_texts(frame)), 10)
    time.sleep(0.8)
    beats_later = cue_texts(frame)
    print("cue window reads %r, then %r" % (beats, beats_later))
    if not beats or not beats_later[1] or not beats_later[1].endswith(" Beats") or \
            int(COUNT.match(beats_later[1]).group(1)) >= int(COUNT.match(beats[1]).group(1)):
        failures.append("cue window: the beats count %r then %r" % (beats, beats_later))
    # The last cue passes: its label in white, then nothing.
    white = wait_for(lambda: (lambda img: img if bright_pixels(img, is_white) > 20 else None)(
        screenshot(CUE_WINDOW, os.path.join(artefacts, "cue_window_fired.png"))), 8)
    if not white:
        failures.append("cue window: no white label as the last cue passed")
    time.sleep(2.2)
    blank = screenshot(CUE_WINDOW, os.path.join(artefacts, "cue_window_blank.png"))
    lit = bright_pixels(blank, is_lit)
    print("after the last cue: %d lit sample pixels" % lit)
    if lit:
        failures.append("cue window: %d lit pixels after the last cue, not blank" % lit)
    # A right click on the panel hides it.
    x, y, w, h, _ = window_geometry(CUE_WINDOW)
    click(x + w // 2, y + h // 2, 3)
    if not wait_for(lambda: (lambda g: g and g[4] != "IsViewable")(window_geometry(CUE_WINDOW)), 5):
        failures.append("cue window: still mapped after a right click (%r)" % (window_geometry(CUE_WINDOW),))


def digit_height(image, box):
    """How many pixel rows the lit digits span in a column band over the last digits of the
    timecode's box (screen coordinates; the window is at the screen's top left), clear of the title
    before it. The box is the text's own, which a scaled text overflows: the band reaches 40 px
    above and below."""
    x, y, w, h = box
    cx = x + (3 * w) // 4
    rows = [yy for yy in range(max(0, y - 40), min(image.size[1], y + h + 40))
            if any(min(image.getpixel((xx, yy))) > 150 for xx in range(max(0, cx - 12), min(image.size[0], cx + 12)))]
    return rows[-1] - rows[0] + 1 if rows else 0


def sizes_then_full(frame, artefacts, failures):
    """The timecode grows with a wide deck window as the title does, and back at 800 x 300 after a
    whole-screen size the full panel shows again at once."""
    heights = {}
    for w, h in [(800, 300), (1920, 500), (1920, 1080), (800, 300)]:
        if not resize("Deck 1", w, h):
            failures.append("deck window: not resized to %d x %d (%r)" % (w, h, window_geometry("Deck 1")))
            continue
        full = wait_for(lambda: TITLE in labels(frame), 5)
        time.sleep(0.5)
        found = deck_timecodes(frame)
        image = screenshot("Deck 1", os.path.join(artefacts, "deck_window_%dx%d.png" % (w, h)))
        heights[(w, h)] = digit_height(image, found[0][1]) if found and image else 0
        print("deck window %d x %d: timecode box %r, digits %r px high, labels %r" % (
            w, h, found[0][1] if found else None, heights[(w, h)], labels(frame)))
        if not full:
            failures.append("deck window at %d x %d shows %r, not the full panel" % (w, h, labels(frame)))
    if heights.get((1920, 500), 0) < 1.4 * heights.get((800, 300), 0):
        failures.append("deck window: the timecode is %r px high at 1920 x 500 and %r px at 800 x 300" % (
            heights.get((1920, 500)), heights.get((800, 300))))


def check_deck_window(name, main, artefacts, failures):
    open_from_main(main, ("deck_menu", 0, TITLE))
    frame = wait_for(lambda: accessible_frame(name, "Deck 1"), 10)
    got = wait_for(lambda: (lambda g: g if g and g[4] == "IsViewable" else None)(window_geometry("Deck 1")), 10)
    if not frame or not got:
        failures.append("deck window: not shown (%r)" % (got,))
        return
    print("deck window at", got)
    full = wait_for(lambda: TITLE in labels(frame), 10)
    screenshot("Deck 1", os.path.join(artefacts, "deck_window_full.png"))
    if not full:
        failures.append("deck window: the full panel shows %r" % labels(frame))
    sizes_then_full(frame, artefacts, failures)
    if not resize("Deck 1", 400, 200):
        failures.append("deck window: not resized to 400 x 200 (%r)" % (window_geometry("Deck 1"),))
    compact = wait_for(lambda: "Title: " + TITLE in labels(frame) and "128.00 BPM" in labels(frame), 10)
    def timecode():
        found = deck_timecodes(frame)
        return found[0][0].name if found else None

    first = timecode()
    time.sleep(1.0)
    later = timecode()
    print("compact deck window: %r; timecode %r then %r" % (labels(frame), first, later))
    screenshot("Deck 1", os.path.join(artefacts, "deck_window_compact.png"))
    if not compact:
        failures.append("deck window: the compact view shows %r" % labels(frame))
    if not first or not later or seconds_of(later) <= seconds_of(first):
        failures.append("deck window: the timecode does not advance (%r, %r)" % (first, later))
    # A right click on the background (the free space above the footer) hides it.
    x, y, w, h, _ = window_geometry("Deck 1")
    click(x + w // 2, y + 75, 3)
    hidden = wait_for(lambda: (lambda g: g and g[4] != "IsViewable")(window_geometry("Deck 1")), 5)
    if not hidden:
        failures.append("deck window: still mapped after a right click (%r)" % (window_geometry("Deck 1"),))


def main():
    program_path, peer, artefacts = sys.argv[1], sys.argv[2], sys.argv[3]
    os.makedirs(artefacts, exist_ok=True)
    subprocess.run(["dbus-update-activation-environment", "DISPLAY", "XAUTHORITY"], check=True)
    home = tempfile.mkdtemp(prefix="nv_cue_deck_")
    p = Program(program_path, home)
    os.makedirs(p.config, exist_ok=True)
    with open(os.path.join(p.config, "state.json"), "w") as f:
        json.dump({"sources": [0x7F000001, 0, 0, 0], "deck_assignments": [1, 2, 3, 4]}, f)
    first_run(p, ip="127.0.0.1", port=YRP_PORT, multicast=False, osc_enabled=True, osc_receiver_ip="127.0.0.1",
              osc_receiver_port=OSC_PORT)
    write_project(os.path.join(p.config, "project.ods"))

    failures = []
    p.start()
    sender = None
    try:
        name = "NembraViewer3"
        main_frame = wait_for(lambda: accessible_frame(name, "Nembra Viewer Pro"), 20)
        if main_frame is None:
            raise SystemExit("the main window is not on the accessibility bus")
        osc_float("/deck/select", 1.0)
        time.sleep(0.3)
        sender = subprocess.Popen(["/usr/bin/python3", peer, "live", "127.0.0.1", "127.0.0.1", str(YRP_PORT),
                                   TITLE, "90", str(BPM)], stdout=subprocess.DEVNULL)
        check_cue_window(name, main_frame, artefacts, failures)
        check_deck_window(name, main_frame, artefacts, failures)
    finally:
        if sender:
            sender.kill()
            sender.wait()
        p.stop()
    if failures:
        print("\n".join("FAIL: " + f for f in failures))
        print(open(os.path.join(home, "stderr.txt")).read()[-3000:])
        sys.exit(1)
    print("ok")


if __name__ == "__main__":
    main()
