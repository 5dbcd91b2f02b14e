#!/usr/bin/python3
"""The Cue Editor of the built program, used from outside under Xvfb in a private network
namespace, while an independent YRP sender (python3-msgpack) plays "Night Drive" on deck 1 with a
cached waveform (.rwf) and beatgrid (.bg, 120 bpm from 0 s):
1. deck 1's "Open in Cue Editor" shows "Cue Editor" at 1200 x 650; the accessibility bus lists the
   track's title and "Link";
2. an xdotool right click on the detail waveform adds a table row and a marker (the selected
   marker's yellow);
3. with beat sync ticked, the marker dragged lands on a beat (a whole beat value in the row);
4. a wheel notch over the waveform changes the ruler's labels;
5. the linked deck's playhead moves between two screenshots;
6. Escape saves and hides the window; LibreOffice headless reads the cue from project.ods;
7. with the waveform gone from the cache, opened again: after a wheel notch, a cue added after the
   last one leaves the ruler (zoom and scroll) as it was, and that cue dragged (press, moves,
   release) ends under the pointer; its beat cell, added and dragged, is the beatgrid's at its time.
The screenshots stay in the artefacts folder.

  unshare -n -- sh -c 'ip link set lo up; dbus-run-session -- xvfb-run -a -s "-screen 0 2560x1440x24" \
      /usr/bin/python3 cue_editor_window_check.py <NembraViewer3> <yrp_peer.py> <artefacts>'
"""
import hashlib
import os
import re
import subprocess
import sys
import time

import msgpack

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from cue_list_window_check import saved_cues  # noqa: E402
from pointer_gestures import drag  # noqa: E402
from program_windows_check import (MAIN, accessible_frame, click, click_centre, hidden, menu_row,  # noqa: E402
                                   new_session, report, screenshot, shown_nodes, start_with_deck1_playing, wait_for,
                                   window_geometry, write_waveform, x_window)

YRP_PORT = 3652
TITLE = "Cue Editor"
TRACK = "Night Drive"
SELECTED = (0xff, 0xd2, 0x5a)
MARKER = (0xf5, 0xa6, 0x23)
WHITE = (0xff, 0xff, 0xff)
# The detail waveform inside the window: below the header, strip and ruler, above the table.
DETAIL_TOP, DETAIL_BOTTOM_GAP = 140, 262


def xdotool(*args):
    subprocess.run(["xdotool"] + [str(a) for a in args], check=True)


def write_beatgrid(cache, title):
    data = msgpack.packb({"Hash": [0] * 32, "Total": 0,
                          "Markers": [{"Bpm": 120.0, "Position": 0.0, "Terminal": False, "BeatsToNext": 0}]},
                         use_single_float=True)
    with open(os.path.join(cache, hashlib.md5(title.encode()).hexdigest() + ".bg"), "wb") as f:
        f.write(data)


def table_rows(frame):
    """(label, timecode, beat) of each table row, top to bottom."""
    fields = sorted(shown_nodes(frame, "text"), key=lambda nb: (nb[1][1], nb[1][0]))
    texts = [f[0].queryText().getText(0, -1) for f in fields]
    return [tuple(texts[i:i + 3]) for i in range(0, len(texts) - len(texts) % 3, 3)]


def beat_off_grid(frame):
    """The last cue's row when its beat is not the one the 120 bpm grid gives at its time (the
    timecode at 30 fps: within a frame, 1/15 beat), else None."""
    rows = table_rows(frame)
    try:
        _, timecode, beat = max(rows, key=lambda r: r[1])
        h, m, s, f = (int(v) for v in re.split(r"[:;]", timecode))
        seconds = h * 3600 + m * 60 + s + f / 30.0
        if abs(float(beat) - 2.0 * seconds) <= 0.1:
            return None
    except ValueError:
        pass
    return rows or "no table rows"


def ruler_ticks(frame):
    """The ruler's tick labels ("m:ss") with their desktop x, left to right."""
    nodes = shown_nodes(frame, "label", lambda n: bool(re.match(r"^\d+:\d\d$", n or "")))
    return [(n.name, b[0]) for n, b in sorted(nodes, key=lambda nb: nb[1][0])]


def ruler_labels(frame):
    """The ruler's tick labels ("m:ss"), left to right."""
    return [name for name, _ in ruler_ticks(frame)]


def columns_of(image, colour, top, bottom):
    """The x of every column holding at least 40 pixels of this colour between top and bottom."""
    w = image.size[0]
    out = []
    for x in range(w):
        n = sum(1 for y in range(top, bottom, 2) if image.getpixel((x, y)) == colour)
        if n >= 40:
            out.append(x)
    return out


def main():
    program_path, peer, artefacts = sys.argv[1], sys.argv[2], sys.argv[3]
    p, home = new_session(program_path, artefacts, "nv_cue_editor_")
    cache = os.path.join(p.config, "cache")
    write_waveform(cache, TRACK, seconds=300)
    write_beatgrid(cache, TRACK)
    failures = []
    name = os.path.basename(program_path)
    project = os.path.join(p.config, "project.ods")
    sender = start_with_deck1_playing(p, peer, YRP_PORT, TRACK, seconds=200, bpm=120, main_at=(1300, 40, 1200, 900),
                                      restore_window_layout=True)
    try:
        if run(name, project, home, artefacts, failures):
            os.remove(os.path.join(cache, hashlib.md5(TRACK.encode()).hexdigest() + ".rwf"))
            run_without_waveform(name, artefacts, failures)
    finally:
        sender.kill()
        p.stop()
    report(failures, home)


def open_from_deck1(name, failures, track=TRACK):
    """Deck 1's "Open in Cue Editor": the editor's geometry once it shows, or None (a failure)."""
    main = wait_for(lambda: accessible_frame(name, MAIN), 20)
    title = wait_for(lambda: main and shown_nodes(main, "label", lambda n: n == track), 15)
    if not title:
        failures.append("deck 1 does not show %r in the main window" % track)
        return None
    click_centre(title[0][1], 3)
    row = menu_row(main, 70, 1, 34, 1)
    if not row:
        failures.append("deck 1's menu does not open")
        return None
    click(*row)
    at = wait_for(lambda: (lambda g: g if g and g[4] == "IsViewable" else None)(window_geometry(TITLE)), 10)
    if not at:
        failures.append("the Cue Editor does not show")
    return at


def run(name, project, home, artefacts, failures):
    """Steps 1 to 6; whether they went far enough for step 7."""
    # 1. Opened from deck 1's menu, at its size, with the track's title and "Link".
    at = open_from_deck1(name, failures)
    if not at:
        return False
    if at[2:4] != (1200, 650):
        failures.append("the Cue Editor shows at %r, not 1200 x 650" % (at,))
        return False
    frame = wait_for(lambda: accessible_frame(name, TITLE), 10)
    named = frame and wait_for(lambda: shown_nodes(frame, "label", lambda n: n == TRACK), 10)
    link = frame and shown_nodes(frame, "label", lambda n: n == "Link")
    if not named or not link:
        failures.append("the Cue Editor lists title %r and Link %r" % (bool(named), bool(link)))
        return False
    time.sleep(1.0)
    screenshot(TITLE, os.path.join(artefacts, "cue_editor_opened.png"))
    top, bottom = DETAIL_TOP, at[3] - DETAIL_BOTTOM_GAP

    # 2. A right click on the waveform adds a row and a selected marker there.
    x = 600
    xdotool("mousemove", at[0] + x, at[1] + (top + bottom) // 2, "click", "3")
    rows = wait_for(lambda: (lambda r: r if len(r) == 1 else None)(table_rows(frame)), 10)
    time.sleep(0.5)
    image = screenshot(TITLE, os.path.join(artefacts, "cue_editor_added.png"))
    marks = columns_of(image, SELECTED, top, bottom)
    print("rows after the right click:", rows, "marker columns:", marks)
    if not rows:
        failures.append("the right click added no row: %r" % table_rows(frame))
        return False
    if not marks or not any(abs(m - x) <= 3 for m in marks):
        failures.append("no selected marker at x %d: %r" % (x, marks))
        return False

    # 3. Beat sync on; the marker dragged 137 px to the right lands on a whole beat.
    boxes = [nb for nb in shown_nodes(frame, "check box") if nb[1][1] > at[1] + bottom]
    if not boxes:
        failures.append("the row has no beat sync check box")
        return False
    click_centre(boxes[0][1])
    time.sleep(0.5)
    marker_x = sum(marks) // len(marks)
    y = at[1] + (top + bottom) // 2 + 40
    xdotool("mousemove", at[0] + marker_x, y, "mousedown", "1")
    for step in range(1, 11):
        xdotool("mousemove", at[0] + marker_x + step * 14, y)
        time.sleep(0.03)
    xdotool("mouseup", "1")
    time.sleep(0.7)
    rows = table_rows(frame)
    print("after the drag:", rows)
    try:
        beat = float(rows[0][2])
    except (IndexError, ValueError):
        beat = None
    if beat is None or beat != round(beat) or not rows or rows[0][1] == "":
        failures.append("the dragged synced marker is not on a beat: %r" % (rows,))
    screenshot(TITLE, os.path.join(artefacts, "cue_editor_dragged.png"))

    # 4. A wheel notch zooms: the ruler's labels change.
    before = ruler_labels(frame)
    xdotool("mousemove", at[0] + 300, at[1] + (top + bottom) // 2, "click", "4")
    time.sleep(0.7)
    after = ruler_labels(frame)
    print("ruler before %r, after %r" % (before, after))
    if not before or before == after:
        failures.append("a wheel notch left the ruler at %r" % (before,))
    # Back to the whole track, so the playhead is in view.
    xdotool("mousemove", at[0] + 300, at[1] + (top + bottom) // 2, "click", "5")
    time.sleep(0.5)

    # 5. The linked deck's playhead moves.
    xdotool("mousemove", at[0] + 5, at[1] + 5)
    shots = []
    for i in range(2):
        image = screenshot(TITLE, os.path.join(artefacts, "cue_editor_playhead_%d.png" % i))
        shots.append(columns_of(image, WHITE, top, bottom))
        time.sleep(1.5)
    print("playhead columns:", shots)
    if not shots[0] or not shots[1] or shots[0] == shots[1]:
        failures.append("the playhead did not move between screenshots: %r" % shots)

    # 6. Escape saves and hides; the cue is in project.ods.
    d, w = x_window(TITLE)
    xdotool("windowfocus", "--sync", w.id)
    d.close()
    xdotool("key", "Escape")
    if not wait_for(lambda: hidden(TITLE), 5):
        failures.append("Escape did not hide the Cue Editor")
    sheet = wait_for(lambda: os.path.exists(project) and saved_cues(project, home), 20) or []
    print("saved on Escape:", sheet)
    if [r["Track"] for r in sheet] != [TRACK]:
        failures.append("project.ods after Escape holds %r" % sheet)
        return False
    return True


def run_without_waveform(name, artefacts, failures):
    """7. The track opened again with no waveform cached: its length comes from its last cue, once."""
    at = open_from_deck1(name, failures)
    frame = at and wait_for(lambda: accessible_frame(name, TITLE), 10)
    if not frame:
        failures.append("the Cue Editor without a waveform is not on the bus")
        return
    top, bottom = DETAIL_TOP, at[3] - DETAIL_BOTTOM_GAP
    mid = at[1] + (top + bottom) // 2
    time.sleep(0.5)
    marks = columns_of(screenshot(TITLE, os.path.join(artefacts, "cue_editor_no_waveform.png")), MARKER, top, bottom)
    if not marks:
        failures.append("no cue marker without a waveform")
        return
    last = max(marks)
    # One notch in around the last cue, then a cue 120 px after it.
    xdotool("mousemove", at[0] + last, mid, "click", "4")
    time.sleep(0.5)
    before = ruler_ticks(frame)
    xdotool("mousemove", at[0] + last + 120, mid, "click", "3")
    time.sleep(0.7)
    after = ruler_ticks(frame)
    image = screenshot(TITLE, os.path.join(artefacts, "cue_editor_no_waveform_added.png"))
    added = columns_of(image, SELECTED, top, bottom)
    print("without a waveform: ruler before %r, after the add %r; new marker columns %r" % (before, after, added))
    if not before or before != after:
        failures.append("a cue added after the last one moved the ruler from %r to %r" % (before, after))
    if not added:
        failures.append("the added cue shows no selected marker")
        return
    off = beat_off_grid(frame)
    if off:
        failures.append("without a waveform the added cue's beat is not the beatgrid's: %r" % (off,))
    # The new last cue dragged 60 px to the right: it ends under the pointer.
    start = sum(added) // len(added)
    drag([(at[0] + start + step * 10, mid + 40) for step in range(7)], pause=0.05)
    time.sleep(0.4)
    image = screenshot(TITLE, os.path.join(artefacts, "cue_editor_no_waveform_dragged.png"))
    landed = columns_of(image, SELECTED, top, bottom)
    print("the last cue dragged from %d to %d: marker columns %r" % (start, start + 60, landed))
    if not landed or not all(abs(m - (start + 60)) <= 4 for m in landed):
        failures.append("the dragged last cue is not under the pointer at %d: %r" % (start + 60, landed))
    off = beat_off_grid(frame)
    if off:
        failures.append("without a waveform the dragged cue's beat is not the beatgrid's: %r" % (off,))


if __name__ == "__main__":
    main()
