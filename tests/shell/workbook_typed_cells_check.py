#!/usr/bin/python3
"""What a person typed in LibreOffice is what the program shows and saves, checked on the built
program from outside, under Xvfb in a private network namespace:
1. LibreOffice headless (Python-UNO) makes project.ods with its own type detection, as a person
   types it: cue labels 1999, 4:44, 1.50E+03, TRUE, 50%, $12.50, 2023-05-01 and 007 (stored as
   float, time, date, currency, percentage and boolean cells), the project name 2024 (a float),
   and the setlist in a sheet the person named "Setlist";
2. the program starts on it: the Cue List window shows each label as LibreOffice shows it and the
   Set List window the setlist; one label is replaced by typing, then the windows and the main
   window are closed as a window manager asks, which ends the program;
3. LibreOffice reads every label (the edited one new) and the name back as shown, each on its own
   row, and the setlist under the one name "Setlist", which it keeps when it saves the file again;
4. a workbook holding both "setlist" and "Setlist" (which LibreOffice itself never makes, and would
   rename on its next save): the start says "two sheets named "setlist"" in the dialog that names
   project.ods, closed on "Keep file" with the pointer, and after the exit the file is byte for byte
   what it was; on the next start "Replace…" and "Replace" keep the file in backups/ and write one
   with a single setlist sheet.

  unshare -n -- sh -c 'ip link set lo up; dbus-run-session -- xvfb-run -a -s "-screen 0 1600x1200x24" \
      /usr/bin/python3 workbook_typed_cells_check.py <NembraViewer3> <artefacts>'
"""
import glob
import os
import shutil
import sys
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
sys.path.insert(0, os.path.join(HERE, "..", "tools", "libreoffice"))
from program_windows_check import (close_by_window_manager, new_session, report, screenshot,  # noqa: E402
                                   set_up, type_text, wait_for)
from setlist_window_check import rows as setlist_rows  # noqa: E402
from cue_list_window_check import cue_fields, rows_of as cue_rows  # noqa: E402
from workbook_libreoffice_check import close_main_and_wait, edit_in_windows, open_by_tab  # noqa: E402
from unreadable_workbook_check import MainWindowProgram, digest, unreadable_dialog  # noqa: E402
from pointer_gestures import centre, drag  # noqa: E402
from ods_fixture import write_workbook  # noqa: E402
from start_faults_check import QUESTION, gone, press, question_buttons  # noqa: E402
import workbook_uno  # noqa: E402

RETURN = 0xff0d
TRACK = "Song"
TYPED_LABELS = ["1999", "4:44", "1.50E+03", "TRUE", "50%", "$12.50", "2023-05-01", "007"]
NAME = "2024"
SETLIST_SHEET = "Setlist"
TITLES = ["Opener", "Closer"]
NEW_LABEL = "lights up"


def typed_sheets():
    cues = [["Track", "Time", "Beatgrid", "Label", "Beat", "Id"]]
    cues += [[TRACK, str(i + 1), "0", label, "FALSE", str(i + 1)] for i, label in enumerate(TYPED_LABELS)]
    setlist = [["Track", "Timecode"]] + [[title, "00:00:0%d:00" % i] for i, title in enumerate(TITLES)]
    return [("cuelist", cues), (SETLIST_SHEET, setlist), ("meta", [["Key", "Value"], ["project_name", NAME]])]


def labels_of(read):
    return [row[3] for row in read["shown"].get("cuelist", [])[1:]]


def project_name_of(read):
    return [row[1] for row in read["shown"].get("meta", []) if row[:1] == ["project_name"]]


def setlist_sheets(read):
    return [name for name in read["sheets"] if name.lower().startswith("setlist")]


def in_windows(name, main, shown_labels, artefacts, failures):
    """The labels in the Cue List window, the first replaced by typing; the titles in the Set List."""
    frame = open_by_tab(name, main, "Cuelist", "Cue List", failures)
    if frame is not None:
        rows = wait_for(lambda: len(cue_rows(frame)) >= len(shown_labels) and cue_rows(frame), 10) or []
        print("Cue List shows", [r[0] for r in rows])
        if [r[0] for r in rows] != shown_labels:
            failures.append("the Cue List window shows the labels %r, LibreOffice %r" % (
                [r[0] for r in rows], shown_labels))
        screenshot("Cue List", os.path.join(artefacts, "typed_cells_cue_list.png"))
        if rows:
            field = [f for f in cue_fields(frame) if f[1] == rows[0][3]][0]
            held = type_text(field, NEW_LABEL, finish=RETURN)
            if held != NEW_LABEL:
                failures.append("the label field holds %r after typing" % held)
        if not close_by_window_manager("Cue List"):
            failures.append("the Cue List window did not close on WM_DELETE_WINDOW")
    frame = open_by_tab(name, main, "Setlist", "Set List", failures)
    if frame is not None:
        titles = [r[0] for r in wait_for(lambda: len(setlist_rows(frame)) >= len(TITLES) and setlist_rows(frame),
                                         10) or []]
        print("Set List shows", titles)
        if titles != TITLES:
            failures.append("the Set List window shows %r from the %r sheet" % (titles, SETLIST_SHEET))
        screenshot("Set List", os.path.join(artefacts, "typed_cells_set_list.png"))
        if not close_by_window_manager("Set List"):
            failures.append("the Set List window did not close on WM_DELETE_WINDOW")


def two_setlists(p, project, artefacts, failures):
    """The start on a workbook with "setlist" and "Setlist" holds it, and the exit keeps it."""
    write_workbook(project, [("setlist", [["Track", "Timecode"], ["Ours", "00:00:01:00"]]),
                             ("notes", [["between"]]),
                             ("Setlist", [["Track", "Timecode"], ["Theirs", "00:00:02:00"]])])
    kept = digest(project)
    name = os.path.basename(p.path)
    if not MainWindowProgram.start(p):
        failures.append("two setlists: the program did not show its main window")
    try:
        found = wait_for(lambda: unreadable_dialog(name), 20)
        if not found:
            screenshot(None, os.path.join(artefacts, "typed_cells_two_setlists_start.png"))
            failures.append("two setlists: no dialog names project.ods at start")
        else:
            text, button, box, title = found
            time.sleep(1)  # drawn
            screenshot(title, os.path.join(artefacts, "typed_cells_two_setlists.png"))
            print("two setlists: dialog %r, closed on %r" % (text, button))
            if 'two sheets named "setlist"' not in text:
                failures.append("two setlists: the dialog does not give the cause: %r" % text)
            drag([centre(box)])
            if not wait_for(lambda: not unreadable_dialog(name), 10):
                failures.append("two setlists: the dialog stays open after a press and release on its button")
        close_main_and_wait(p, failures, "two setlists")
    finally:
        p.stop()
    if digest(project) != kept:
        failures.append("two setlists: project.ods changed in the session")


def two_setlists_replaced(p, project, office, failures):
    """The next start's "Replace…" and "Replace" set the file aside in backups/ and write one of ours."""
    old = open(project, "rb").read()
    name = os.path.basename(p.path)
    if not MainWindowProgram.start(p):
        failures.append("two setlists, replaced: the program did not show its main window")
    try:
        found = wait_for(lambda: question_buttons(name, QUESTION), 20)
        if not found or "Replace…" not in found[1]:
            failures.append("two setlists, replaced: the start does not offer \"Replace…\": %r" % (found,))
            return
        press(found[1]["Replace…"])
        confirm = wait_for(lambda: (lambda q: q if q and "Replace" in q[1] else None)(question_buttons(name, QUESTION)),
                           10)
        if not confirm:
            failures.append("two setlists, replaced: \"Replace…\" asks for no confirmation")
            return
        press(confirm[1]["Replace"])
        if not wait_for(lambda: gone(QUESTION), 10):
            failures.append("two setlists, replaced: the question stays after \"Replace\"")
        close_main_and_wait(p, failures, "two setlists, replaced")
    finally:
        p.stop()
    backups = [f for f in glob.glob(os.path.join(os.path.dirname(project), "backups", "*"))
               if open(f, "rb").read() == old]
    if not backups:
        failures.append("two setlists, replaced: the person's file is not kept in backups/")
    sheets = setlist_sheets(office.shown(project))
    print("two setlists, replaced: the new file's setlist sheets %r, the old one kept as %r" % (sheets, backups))
    if len(sheets) != 1:
        failures.append("two setlists, replaced: the new file has the setlist sheets %r" % sheets)


def main():
    program_path, artefacts = sys.argv[1], sys.argv[2]
    name = os.path.basename(program_path)
    p, home = new_session(program_path, artefacts, "nv_workbook_typed_")
    set_up(p, restore_window_layout=False)
    project = os.path.join(p.config, "project.ods")
    failures = []
    office = workbook_uno.Office(os.path.join(home, "lo"))
    try:
        # 1. Typed in LibreOffice: none of the labels, nor the name, is a text cell.
        office.type_in(project, typed_sheets())
        before = office.shown(project)
        shown_labels = labels_of(before)
        print("LibreOffice shows the labels %r, the name %r" % (shown_labels, project_name_of(before)))
        kinds = [row[3] for row in before["kinds"]["cuelist"][1:]] + [before["kinds"]["meta"][1][1]]
        if len(shown_labels) != len(TYPED_LABELS) or "TEXT" in kinds:
            failures.append("LibreOffice made %r of the typed cells (%r)" % (kinds, shown_labels))

        # 2. The program shows them, an edit, and the exit.
        edit_in_windows(p, name, "typed cells", failures,
                        lambda main_frame: in_windows(name, main_frame, shown_labels, artefacts, failures))

        # 3. Read back as shown, each on its own row; the setlist under the name LibreOffice keeps.
        after = office.shown(project)
        print("after the exit: sheets %r, cues %r, meta %r" % (after["sheets"], after["shown"].get("cuelist"),
                                                              after["shown"].get("meta")))
        expected = [NEW_LABEL] + shown_labels[1:]
        if labels_of(after) != expected:
            failures.append("LibreOffice reads the labels %r, not %r" % (labels_of(after), expected))
        rows = after["shown"].get("cuelist", [])[1:]
        if [(row[0], row[1]) for row in rows] != [(TRACK, str(i + 1)) for i in range(len(TYPED_LABELS))]:
            failures.append("the cues are not one a row in their order: %r" % rows)
        if project_name_of(after) != [NAME]:
            failures.append("LibreOffice reads the project name as %r" % project_name_of(after))
        if setlist_sheets(after) != [SETLIST_SHEET] or \
                [row[0] for row in after["shown"][SETLIST_SHEET][1:]] != TITLES:
            failures.append("after the exit the setlist is in %r: %r" % (
                setlist_sheets(after), [after["shown"][s] for s in setlist_sheets(after)]))
        resaved = os.path.join(home, "resaved.ods")
        office.resave(project, resaved)
        again = office.shown(resaved)
        print("LibreOffice's own save: sheets %r" % again["sheets"])
        if setlist_sheets(again) != [SETLIST_SHEET]:
            failures.append("LibreOffice saves the sheets as %r" % again["sheets"])

        # 4. Two sheets named like ours: held at start, kept at the exit.
        two_setlists(p, project, artefacts, failures)
        two_setlists_replaced(p, project, office, failures)
    finally:
        office.close()
        shutil.rmtree(os.path.join(home, "lo"), ignore_errors=True)
    report(failures, home)


if __name__ == "__main__":
    main()
