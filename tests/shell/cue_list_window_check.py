#!/usr/bin/python3
"""The Cue List window of the built program, used from outside under Xvfb in a private network
namespace, while an independent YRP sender (python3-msgpack) plays "Night Drive" on deck 1:
1. the main window's "Cuelist" tab opens "Cue List" at 600 x 400 reading "All tracks" in #969696
   (xwd pixels);
2. two OSC "/deck/record_cue" (liblo's oscsend) add two rows while it is shown, the newer marked
   (#4e3e1e behind it); deck 1's cue list in the main window shows both times;
3. a label typed through the accessibility bus and Return; Clear asks "You sure boo?", and a
   press on "Yes" let go on "No" or outside the popup (xdotool: press, moves, release) keeps the
   rows; then a WM_DELETE_WINDOW close (python3-xlib, as a window manager asks) writes them to
   project.ods, read by LibreOffice headless;
4. a press and release on "Yes" empties the table; the next recorded cue's Id in the saved sheet
   is above the cleared ones.
The screenshots stay in the artefacts folder.

  unshare -n -- sh -c 'ip link set lo up; dbus-run-session -- xvfb-run -a -s "-screen 0 2560x1440x24" \
      /usr/bin/python3 cue_list_window_check.py <NembraViewer3> <yrp_peer.py> <artefacts>'
"""
import csv
import os
import shutil
import subprocess
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from program_windows_check import (MAIN, accessible_frame, click_centre, close_by_window_manager, near,  # noqa: E402
                                   new_session, press_key, report, screenshot, shown_nodes, start_with_deck1_playing,
                                   wait_for, window_geometry)
from pointer_gestures import slide_through_confirmation  # noqa: E402

YRP_PORT = 3651
OSC_PORT = 18769
TITLE = "Cue List"
TRACK = "Night Drive"
GREY = (0x96, 0x96, 0x96)
MARKED = (0x4e, 0x3e, 0x1e)
PLAIN = (0x32, 0x32, 0x32)


def count(image, box, colour):
    return sum(1 for p in image.crop(box).getdata() if near(p, colour))


def text_colour(image, box):
    """The colour of a text on a dark ground: its brightest pixel, when that is a grey (the glyphs'
    covered pixels; their edges are tinted by subpixel smoothing and darker)."""
    pixels = list(image.crop(box).getdata())
    brightest = max(pixels, key=sum)
    return brightest if max(brightest) - min(brightest) <= 6 else None


def local_box(box, origin):
    x, y, w, h = box
    return (x - origin[0], y - origin[1], x - origin[0] + w, y - origin[1] + h)


def cue_fields(frame):
    """The table's text fields (label, timecode, beat of each row), top to bottom."""
    nodes = shown_nodes(frame, "text")
    return sorted(nodes, key=lambda nb: (nb[1][1], nb[1][0]))


def rows_of(frame):
    """(label, timecode, beat, label node box) per table row."""
    fields = cue_fields(frame)
    out = []
    for i in range(0, len(fields) - len(fields) % 3, 3):
        row = [f[0].queryText().getText(0, -1) for f in fields[i:i + 3]]
        out.append((row[0], row[1], row[2], fields[i][1]))
    return out


def record_cue():
    subprocess.run(["oscsend", "127.0.0.1", str(OSC_PORT), "/deck/record_cue", "i", "1"], check=True)


def saved_cues(project, work):
    """The "cuelist" sheet of project.ods as LibreOffice reads it: one dict per row."""
    out = os.path.join(work, "csv")
    shutil.rmtree(out, ignore_errors=True)
    subprocess.run(["soffice", "-env:UserInstallation=file://" + os.path.join(work, "profile"), "--headless",
                    "--norestore", "--convert-to",
                    "csv:Text - txt - csv (StarCalc):44,34,76,1,,0,false,true,true,false,false,-1", "--outdir", out,
                    project], check=True, capture_output=True, timeout=120)
    with open(os.path.join(out, "project-cuelist.csv"), newline="", encoding="utf-8") as f:
        return list(csv.DictReader(f))


def clear_by_slide(frame, at, release_on, failures, shot=None):
    """Clear, then "Yes" pressed and let go on release_on ("Yes", "No" or "outside", near the
    window's bottom-left corner, off the popup); a screenshot of the confirmation first, given a
    path."""
    def look():
        time.sleep(0.3)
        screenshot(TITLE, shot)

    clear = shown_nodes(frame, "label", lambda n: n == "Clear")[0][1]
    return slide_through_confirmation(frame, clear, release_on, (at[0] + 20, at[1] + at[3] - 20), failures,
                                      look if shot else None)


def open_cue_list(main, failures, when):
    click_centre(shown_nodes(main, "label", lambda n: n == "Cuelist")[0][1])
    got = wait_for(lambda: (lambda g: g if g and g[4] == "IsViewable" else None)(window_geometry(TITLE)), 10)
    if not got or got[2:4] != (600, 400):
        failures.append("%s: the Cue List window is at %r, not 600 x 400" % (when, got))
        return None
    return got


def main():
    program_path, peer, artefacts = sys.argv[1], sys.argv[2], sys.argv[3]
    p, home = new_session(program_path, artefacts, "nv_cue_list_")
    failures = []
    name = os.path.basename(program_path)
    project = os.path.join(p.config, "project.ods")
    # OSC on; the main window stands aside.
    sender = start_with_deck1_playing(p, peer, YRP_PORT, TRACK, restore_window_layout=True, osc_enabled=True,
                                      osc_receiver_ip="127.0.0.1", osc_receiver_port=OSC_PORT, deck_cue_lists=True)
    try:
        run(name, p, project, home, artefacts, failures)
    finally:
        sender.kill()
        p.stop()
    report(failures, home)


def run(name, p, project, home, artefacts, failures):
    main = wait_for(lambda: accessible_frame(name, MAIN), 20)
    if main is None or not wait_for(lambda: shown_nodes(main, "label", lambda n: n == TRACK), 15):
        failures.append("deck 1 does not show %r in the main window" % TRACK)
        return

    # 1. Opened from its tab, reading "All tracks" in grey.
    at = open_cue_list(main, failures, "opening")
    if not at:
        return
    frame = wait_for(lambda: accessible_frame(name, TITLE), 10)
    label = wait_for(lambda: shown_nodes(frame, "label", lambda n: n == "All tracks"), 10) if frame else None
    image = screenshot(TITLE, os.path.join(artefacts, "cue_list_opened.png"))
    if not label:
        failures.append("no \"All tracks\" label in the Cue List window")
        return
    colour = text_colour(image, local_box(label[0][1], at[:2]))
    print("\"All tracks\" at %r drawn in %r" % (label[0][1], colour))
    if not colour or not near(colour, GREY, 4):
        failures.append("\"All tracks\" is drawn in %r, not #969696" % (colour,))

    # 2. Two cues recorded at deck 1 while the window is shown.
    record_cue()
    time.sleep(1.2)
    record_cue()
    rows = wait_for(lambda: (lambda r: r if len(r) == 2 else None)(rows_of(frame)), 10)
    print("rows after two recorded cues:", rows and [r[:3] for r in rows])
    if not rows:
        failures.append("two recorded cues did not give two rows: %r" % (rows_of(frame),))
        return
    time.sleep(0.5)
    image = screenshot(TITLE, os.path.join(artefacts, "cue_list_recorded.png"))
    row_boxes = []
    for r in rows:
        x, y, w, h = r[3]
        row_boxes.append(local_box((at[0], y - 5, 600, h + 10), at[:2]))
    marks = [count(image, b, MARKED) for b in row_boxes]
    print("marked pixels per row:", marks)
    if not (marks[1] > 1000 and marks[0] == 0):
        failures.append("the newer row is not the one marked: %r" % marks)
    # Deck 1's cue list under its panel has room for its first row: text shows there, while deck
    # 2's list stays empty. Each list lies below its deck's "Rec Cue" button.
    main_at = window_geometry(MAIN)
    shot = screenshot(MAIN, os.path.join(artefacts, "cue_list_main_window.png"))
    buttons = sorted((box for _, box in shown_nodes(main, "label", lambda n: n == "Rec Cue")), key=lambda b: (b[1], b[0]))
    lit = []
    for box in buttons[:2]:
        row = (box[0] - 305, box[1] + 73, 295, 28)
        lit.append(sum(1 for px in shot.crop(local_box(row, main_at[:2])).getdata() if sum(px) > 450))
    print("bright pixels in the first cue row of decks 1 and 2:", lit)
    if len(lit) != 2 or lit[0] < 50 or lit[1] != 0:
        failures.append("deck 1's cue list does not show the recorded cues: %r" % lit)

    # 3. A label typed into the newer row, then the window closed as a window manager does.
    field = [f for f in cue_fields(frame) if f[1] == rows[1][3]][0]
    click_centre(field[1])
    time.sleep(0.3)
    for c in "drop":
        press_key(ord(c))
    press_key(0xff0d)
    if not wait_for(lambda: (lambda r: r if len(r) == 2 and r[1][0] == "drop" else None)(rows_of(frame)), 5):
        failures.append("the typed label does not show: %r" % [r[:3] for r in rows_of(frame)])
    screenshot(TITLE, os.path.join(artefacts, "cue_list_window.png"))
    # "Yes" pressed, let go elsewhere: the rows stay, here and (after the close) on disk.
    for release_on in ("No", "outside"):
        clear_by_slide(frame, at, release_on, failures)
        got = len(rows_of(frame))
        print("after a press on \"Yes\" let go %s: %d rows" % (release_on, got))
        if got != 2:
            failures.append("a press on \"Yes\" let go %s left %d rows, not 2" % (release_on, got))
    closed = close_by_window_manager(TITLE)
    if closed is None:
        failures.append("the Cue List window takes no WM_DELETE_WINDOW")
        return
    if not closed:
        failures.append("WM_DELETE_WINDOW did not hide the Cue List window")
    sheet = wait_for(lambda: os.path.exists(project) and saved_cues(project, home), 20) or []
    print("saved on close:", sheet)
    if [(r["Track"], r["Label"]) for r in sheet] != [(TRACK, ""), (TRACK, "drop")]:
        failures.append("project.ods after the close holds %r" % sheet)
    cleared_ids = [int(r["Id"]) for r in sheet if r["Id"]]

    # 4. Clear: "No" keeps the rows, "Yes" empties them; the next cue's id is above the cleared ones.
    at = open_cue_list(main, failures, "reopening")
    if not at:
        return
    if len(wait_for(lambda: rows_of(frame), 5) or []) != 2:
        failures.append("reopened with %r" % rows_of(frame))
    if not clear_by_slide(frame, at, "Yes", failures, os.path.join(artefacts, "cue_list_clear.png")):
        return
    got = len(rows_of(frame))
    print("after a press and release on \"Yes\": %d rows" % got)
    if got != 0:
        failures.append("after \"Yes\" the table holds %d rows, not 0" % got)
    record_cue()
    if not wait_for(lambda: len(rows_of(frame)) == 1, 10):
        failures.append("the cue recorded after Clear does not show")
    closed = close_by_window_manager(TITLE)
    if closed is None:
        failures.append("the second close found no Cue List window taking WM_DELETE_WINDOW")
    elif not closed:
        failures.append("the second close did not hide the Cue List window: %r" % (window_geometry(TITLE),))
    sheet = wait_for(lambda: (lambda s: s if len(s) == 1 else None)(saved_cues(project, home)), 20) or \
        saved_cues(project, home)
    print("saved after Clear and a new cue:", sheet)
    if len(sheet) != 1 or not cleared_ids or int(sheet[0]["Id"]) <= max(cleared_ids):
        failures.append("after Clear the saved sheet holds %r (cleared ids %r)" % (sheet, cleared_ids))


if __name__ == "__main__":
    main()
