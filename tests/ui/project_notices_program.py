#!/usr/bin/python3
"""The project file's notices in the built program's stacked layout of six decks (the one with no
project bar) on a 1280 x 720 screen: LibreOffice's lock file beside project.ods and a copy of it
that cannot be read each bring their notice, read whole over the accessibility bus and seen in a
screenshot, and each goes again once the cause does. Screenshots in artefacts/.

  unshare -n -- sh -c 'ip link set lo up; dbus-run-session -- xvfb_session.sh 1280x720x24 \\
      /usr/bin/python3 project_notices_program.py <NembraViewer3> <artefacts>'
"""
import glob
import os
import shutil
import sys
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "shell"))
from program_windows_check import (MAIN, accessible_frame, first_run, new_session, report,  # noqa: E402
                                   screenshot, shown_nodes, viewable, wait_for, window_geometry)

OPEN_ELSEWHERE = "project.ods is open in LibreOffice: the program's changes are kept and merged into it."
HELD_START = "project.ods can't be read right now: "
HELD_END = "; the program keeps its changes and writes them once it can."


def labels(frame, match):
    try:
        return shown_nodes(frame, "label", match)
    except Exception as e:  # pyatspi raises whatever the bus said
        print("the accessibility tree changed under a look: %r" % e)
        return []


def whole_in_window(box):
    x, y, w, h, _ = window_geometry(MAIN)
    return box[0] >= x and box[1] >= y and box[0] + box[2] <= x + w and box[1] + box[3] <= y + h


def above_the_mixer_row(frame, box):
    mixer = labels(frame, lambda n: n == "Mixer:")
    return bool(mixer) and box[1] + box[3] <= mixer[0][1][1] + 1


def notice_shows(frame, match, what, shot, failures):
    found = wait_for(lambda: labels(frame, match), 15)
    screenshot(MAIN, shot)
    if not found:
        failures.append("stacked, six decks: no %s notice" % what)
        return
    node, box = found[0]
    print("%s notice at %r: %r" % (what, box, node.name))
    if not whole_in_window(box):
        failures.append("the %s notice %r runs out of the main window" % (what, box))
    if not above_the_mixer_row(frame, box):
        failures.append("the %s notice %r overlaps the mixer row" % (what, box))


def notice_goes(frame, match, what, failures):
    if not wait_for(lambda: not labels(frame, match), 15):
        failures.append("the %s notice stays after its cause went" % what)


def main():
    program_path, artefacts = sys.argv[1], sys.argv[-1]
    name = os.path.basename(program_path)
    p, home = new_session(program_path, artefacts, "nv_project_notices_")
    failures = []
    try:
        first_run(p, deck_count=6, two_decks_mode=False, stacked_layout=True, restore_window_layout=False)
        p.start()
        try:
            frame = wait_for(lambda: accessible_frame(name, MAIN), 20)
            if not frame or not viewable(MAIN, 10):
                failures.append("no main window")
                return
            projects = glob.glob(os.path.join(home, "**", "project.ods"), recursive=True)
            if not projects:
                failures.append("no project.ods under %s" % home)
                return
            project = projects[0]
            lock = os.path.join(os.path.dirname(project), ".~lock.project.ods#")

            with open(lock, "w") as f:
                f.write(",Rida Dodu,show-laptop,30.12.2026 21:04,file:///home/show/.config/libreoffice/4;\n")
            notice_shows(frame, lambda n: n == OPEN_ELSEWHERE, "open in LibreOffice",
                         os.path.join(artefacts, "project_notices_stacked_lock.png"), failures)
            os.remove(lock)
            notice_goes(frame, lambda n: n == OPEN_ELSEWHERE, "open in LibreOffice", failures)

            # A copy caught mid-save: half of the file's bytes where the file was.
            good = project + ".good"
            shutil.copyfile(project, good)
            with open(good, "rb") as f:
                data = f.read()
            with open(project, "wb") as f:
                f.write(data[:len(data) // 2])
            held = lambda n: n.startswith(HELD_START) and n.endswith(HELD_END)  # noqa: E731
            notice_shows(frame, held, "can't be read right now",
                         os.path.join(artefacts, "project_notices_stacked_held.png"), failures)
            os.replace(good, project)
            notice_goes(frame, held, "can't be read right now", failures)
            time.sleep(0.5)
        finally:
            p.stop()
    finally:
        report(failures, home)


if __name__ == "__main__":
    main()
