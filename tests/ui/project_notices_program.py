#!/usr/bin/python3
"""The project file's notices in the built program's stacked layout of six decks (the one with no
project bar), its configuration folder on a tmpfs of 8 MB, cues recorded over MCP. Each notice is
read whole over the accessibility bus, inside the main window, above the mixer row and clear of
the other notices, and seen in a screenshot (artefacts/, named by the screen's size):
1. the tmpfs filled and a cue recorded: "not saved: the disk is full"; gone once there is room;
2. project.ods open in LibreOffice (Python-UNO), its lock file beside it: "open in LibreOffice";
3. the same cue moved by the program and, in that open copy, by the person, who stores: the
   conflict names the cue, says the file's value was kept and where the program's is (a file in
   backups/ that is there), and stays whole in the window while the sideways wheel moves the
   content across (on a screen narrower than the stack); a press and release on it puts it away;
   the copy closed, the lock notice goes;
4. a copy caught mid-save (half of the file's bytes): "can't be read right now"; gone once the
   good bytes are back.

  unshare -n -m -- sh -c 'ip link set lo up; dbus-run-session -- xvfb_session.sh 1280x720x24 \\
      /usr/bin/python3 project_notices_program.py <NembraViewer3> <artefacts>'
"""
import os
import re
import shutil
import subprocess
import sys
import time

from Xlib import display as xdisplay

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "shell"))
sys.path.insert(0, os.path.join(HERE, "..", "tools", "libreoffice"))
from program_windows_check import (MAIN, accessible_frame, first_run, new_session, report,  # noqa: E402
                                   screenshot, shown_nodes, viewable, wait_for, window_geometry)
from full_disk_check import fill  # noqa: E402
from pointer_gestures import centre, drag, xdotool  # noqa: E402
from workbook_libreoffice_check import mcp_runtime  # noqa: E402
from workbook_versions_check import TIME, TRACK, Show, rows_by_id, store  # noqa: E402
import workbook_uno  # noqa: E402

FULL = "project.ods not saved: the disk is full"
OPEN_ELSEWHERE = "project.ods is open in LibreOffice: the program's changes are kept and merged into it."
HELD_START = "project.ods can't be read right now: "
HELD_END = "; the program keeps its changes and writes them once it can."
CONFLICT = re.compile(r'^Cue (\d+) of "%s" changed in the file and by the program: Time takes the file\'s value\. '
                      r'The other side is kept in (/\S+\.ods)\.$' % re.escape(TRACK))
NOTICE_STARTS = ("project.ods ", "Cue ")


def labels(frame, match):
    try:
        return shown_nodes(frame, "label", lambda n: match(n or ""))
    except Exception as e:  # pyatspi raises whatever the bus said
        print("the accessibility tree changed under a look: %r" % e)
        return []


def whole_in_window(box):
    x, y, w, h, _ = window_geometry(MAIN)
    return box[0] >= x and box[1] >= y and box[0] + box[2] <= x + w and box[1] + box[3] <= y + h


def above_the_mixer_row(frame, box):
    mixer = labels(frame, lambda n: n == "Mixer:")
    return bool(mixer) and box[1] + box[3] <= mixer[0][1][1] + 1


def overlapping(frame):
    """Pairs of notices shown at once whose boxes meet."""
    shown = [box for _, box in labels(frame, lambda n: n.startswith(NOTICE_STARTS))]
    return [(a, b) for i, a in enumerate(shown) for b in shown[i + 1:]
            if a[1] < b[1] + b[3] and b[1] < a[1] + a[3] and a[0] < b[0] + b[2] and b[0] < a[0] + a[2]]


# A notice's text box holds its background, its text and the blends of the two, nothing else.
NOTICE_COLOURS = [((0x4a, 0x1c, 0x1c), (0xff, 0xb4, 0xb4)), ((0x3f, 0x34, 0x18), (0xf0, 0xd8, 0x90))]


def off_colour(pixel, slack=24):
    def distance(a, b):
        ab = [y - x for x, y in zip(a, b)]
        t = max(0.0, min(1.0, sum((p - x) * d for p, x, d in zip(pixel, a, ab)) / sum(d * d for d in ab)))
        return sum((p - (x + t * d)) ** 2 for p, x, d in zip(pixel, a, ab)) ** 0.5
    return all(distance(a, b) > slack for a, b in NOTICE_COLOURS)


def covered_pixels(image, box):
    """How many pixels of the notice's text box (desktop coordinates) in the window's screenshot
    show something other than the notice: another element drawn over it."""
    x, y, _, _, _ = window_geometry(MAIN)
    left, top = box[0] - x, box[1] - y
    pixels = image.load()
    return sum(1 for i in range(max(0, left), min(image.width, left + box[2]))
               for j in range(max(0, top), min(image.height, top + box[3])) if off_colour(pixels[i, j]))


def notice_shows(frame, match, what, shot, failures, seconds=15):
    """The notice's node and box once shown whole and clear of the rest, or None (a failure)."""
    found = wait_for(lambda: labels(frame, match), seconds)
    time.sleep(0.3)  # drawn as well as listed
    image = screenshot(MAIN, shot)
    if not found:
        failures.append("stacked, six decks: no %s notice" % what)
        return None
    node, box = found[0]
    print("%s notice at %r: %r" % (what, box, node.name))
    covered = covered_pixels(image, box)
    if covered:
        failures.append("the %s notice %r has %d pixels of something drawn over it (%s)" % (what, box, covered, shot))
    if not whole_in_window(box):
        failures.append("the %s notice %r runs out of the main window" % (what, box))
    if not above_the_mixer_row(frame, box):
        failures.append("the %s notice %r overlaps the mixer row" % (what, box))
    if overlapping(frame):
        failures.append("with the %s notice, notices overlap: %r" % (what, overlapping(frame)))
    return node, box


def stays_in_view_across(frame, match, what, shot, failures):
    """The content moved across by the sideways wheel, as far as it goes (nothing moves where the
    window is as wide as the content): the notice stays whole in the window."""
    x, y, w, h, _ = window_geometry(MAIN)
    xdotool("mousemove", x + w // 2, y + h * 3 // 4)
    for _ in range(8):
        xdotool("click", 7)
    time.sleep(0.5)
    image = screenshot(MAIN, shot)
    found = labels(frame, match)
    if not found or not whole_in_window(found[0][1]) or covered_pixels(image, found[0][1]):
        failures.append("the content moved across, the %s notice is at %r, not whole in the window or drawn "
                        "over" % (what, found[0][1] if found else None))
    for _ in range(8):
        xdotool("click", 6)
    time.sleep(0.3)


def notice_goes(frame, match, what, failures):
    if not wait_for(lambda: not labels(frame, match), 15):
        failures.append("the %s notice stays after its cause went" % what)


def main():
    program_path, artefacts = sys.argv[1], sys.argv[-1]
    name = os.path.basename(program_path)
    p, home = new_session(program_path, artefacts, "nv_project_notices_")
    screen = xdisplay.Display().screen()
    size = "%dx%d" % (screen.width_in_pixels, screen.height_in_pixels)
    shot = lambda what: os.path.join(artefacts, "project_notices_stacked_%s_%s.png" % (size, what))  # noqa: E731
    cfg = os.path.join(home, "cfg")
    os.makedirs(cfg)
    subprocess.run(["mount", "-t", "tmpfs", "-o", "size=8m,mode=0700", "tmpfs", cfg], check=True)
    runtime = mcp_runtime(home)
    failures = []
    office = doc = None
    show = Show(p, os.path.join(p.config, "project.ods"), failures)
    try:
        first_run(p, deck_count=6, two_decks_mode=False, stacked_layout=True, restore_window_layout=False,
                  mcp_mode=2)
        p.start()
        try:
            show.connect(runtime, name)
            frame = show.main
            if not viewable(MAIN, 10):
                failures.append("no main window")
                return
            project = show.project
            show.record(1)
            show.settled("a cue")

            # 1. The disk full.
            filler = fill(p.config)
            show.record(2)
            notice_shows(frame, lambda n: n.startswith(FULL), "disk full", shot("full_disk"), failures)
            os.remove(filler)
            notice_goes(frame, lambda n: n.startswith(FULL), "disk full", failures)
            show.settled("room again")

            # 2. LibreOffice holds the file.
            office = workbook_uno.Office(os.path.join(home, "lo"))
            doc = office.open(project)
            notice_shows(frame, lambda n: n == OPEN_ELSEWHERE, "open in LibreOffice", shot("lock"), failures)

            # 3. The same cue moved on both sides.
            one = show.id_at(1)
            show.mcp.tool_text("update_cue_time", {"track": TRACK, "cue_id": one, "time": 1.5})
            show.expected[1.5] = show.expected.pop(1.0)
            show.settled("the cue moved by the program")
            sheet = doc.Sheets.getByName("cuelist")
            rows, _ = rows_by_id(sheet)
            sheet.getCellByPosition(TIME, rows[one]).Value = 3
            store(doc, failures, "the cue moved in LibreOffice")
            found = notice_shows(frame, lambda n: bool(CONFLICT.match(n)), "conflict", shot("conflict"), failures)
            if found:
                cue, kept = CONFLICT.match(found[0].name).groups()
                if int(cue) != one or not os.path.isfile(kept) or \
                        os.path.dirname(kept) != os.path.join(p.config, "backups"):
                    failures.append("the conflict names cue %s (moved: %s) and %s, which is not a file in backups/"
                                    % (cue, one, kept))
                stays_in_view_across(frame, lambda n: bool(CONFLICT.match(n)), "conflict", shot("conflict_across"),
                                     failures)
                found = labels(frame, lambda n: bool(CONFLICT.match(n)))[0]
                drag([centre(found[1]), centre(found[1])])
                notice_goes(frame, lambda n: bool(CONFLICT.match(n)), "conflict (pressed and let go)", failures)
            doc.close(True)
            doc = None
            notice_goes(frame, lambda n: n == OPEN_ELSEWHERE, "open in LibreOffice", failures)

            # 4. A copy caught mid-save: half of the file's bytes where the file was.
            good = project + ".good"
            shutil.copyfile(project, good)
            with open(good, "rb") as f:
                data = f.read()
            with open(project, "wb") as f:
                f.write(data[:len(data) // 2])
            held = lambda n: n.startswith(HELD_START) and n.endswith(HELD_END)  # noqa: E731
            notice_shows(frame, held, "can't be read right now", shot("held"), failures)
            os.replace(good, project)
            notice_goes(frame, held, "can't be read right now", failures)
            time.sleep(0.5)
        finally:
            if doc is not None:
                doc.close(True)
            if show.mcp:
                show.mcp.close()
            p.stop()
            if office:
                office.close()
            if failures:  # the log lives on the tmpfs
                print(p.log_text()[-4000:])
    finally:
        subprocess.run(["umount", "-l", cfg])
    report(failures, home)


if __name__ == "__main__":
    main()
