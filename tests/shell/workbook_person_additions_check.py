#!/usr/bin/python3
"""What a person typed and added in our own sheets with LibreOffice survives the program's edits,
checked on the built program from outside, under Xvfb in a private network namespace:
1. LibreOffice headless (Python-UNO) makes project.ods as a person types it: cue labels stored as
   float, time, date, currency, percentage and boolean cells and a project name stored as a float;
   a "Notes" column beside the cue list and the setlist; comments on a label, a title and the
   project name; links on a label and a title; a conditional format on the cues' Time column and
   a validation on their Beatgrid cells;
2. the program edits through its windows: in the Cue List a label is typed over and a cue's time
   moved past the others (the cues re-sort), in the Set List a row is added and titled and the
   header's Sort reorders the rows; then the main window is closed as a window manager asks;
3. LibreOffice reads it back, each row by what identifies it (a cue by its Id, a setlist row by
   its title): every label and the name as shown, every Notes cell on its row, the comments and
   links on their cells, the conditional format and the validation on their ranges, and the
   edited cells with their new values.

  unshare -n -- sh -c 'ip link set lo up; dbus-run-session -- xvfb-run -a -s "-screen 0 1600x1200x24" \
      /usr/bin/python3 workbook_person_additions_check.py <NembraViewer3> <artefacts>'
"""
import os
import shutil
import sys
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
sys.path.insert(0, os.path.join(HERE, "..", "tools", "libreoffice"))
from program_windows_check import (click_centre, close_by_window_manager, new_session, press_key,  # noqa: E402
                                   report, screenshot, set_up, shown_nodes, type_text, wait_for)
from setlist_window_check import resize_window, rows as setlist_rows  # noqa: E402
from cue_list_window_check import cue_fields, rows_of as cue_rows  # noqa: E402
from workbook_libreoffice_check import edit_in_windows, open_by_tab  # noqa: E402
from workbook_typed_cells_check import NAME, TRACK, TYPED_LABELS, project_name_of  # noqa: E402
import person_additions_uno  # noqa: E402
import workbook_uno  # noqa: E402
from com.sun.star.sheet.ConditionOperator import GREATER  # noqa: E402

RETURN = 0xff0d
LABELS = TYPED_LABELS + ["Drop"]
CUE_NOTES = ["haze %d" % (i + 1) for i in range(len(LABELS))]
SETLIST = [["Opener", "00:00:10:00", "bring the mic"], ["1984", "00:00:05:00", "crowd sings"],
           ["Closer", "00:00:20:00", "confetti"]]
NEW_LABEL = "lights up"
RELABELLED = 3  # the Id whose label is typed over
MOVED = 5  # the Id whose time moves past the others'
MOVED_TIME = "00:00:20:00"
ADDED = "Encore"
SORTED = [ADDED, "1984", "Opener", "Closer"]
# On the label of a cue (by Id) and the title of a setlist row; the name's comment is on meta.B2.
CUE_COMMENT, CUE_LINK = (MOVED, "strobe on the drop"), (9, "https://example.com/drop")
TITLE_COMMENT, TITLE_LINK = ("Opener", "walk-in music"), ("Closer", "https://example.com/closer")
NAME_COMMENT = "the tour's year"
CONDITIONAL = [("cuelist.B2:B10", GREATER, "5", "Bad")]
VALIDATED = [("cuelist.C2:C10", 0)]


def person_sheets():
    cues = [["Track", "Time", "Beatgrid", "Label", "Beat", "Id", "Notes"]]
    cues += [[TRACK, str(i + 1), "0", label, "FALSE", str(i + 1), CUE_NOTES[i]] for i, label in enumerate(LABELS)]
    setlist = [["Track", "Timecode", "Notes"]] + SETLIST
    return [("cuelist", cues), ("setlist", setlist), ("meta", [["Key", "Value"], ["project_name", NAME]])]


def cues_by_id(read):
    """{Id as shown: (sheet row number, the row's cells)} of the cuelist sheet."""
    return {row[5]: (r + 2, row) for r, row in enumerate(read["shown"].get("cuelist", [])[1:]) if len(row) > 5}


def setlist_by_title(read):
    return {row[0]: (r + 2, row) for r, row in enumerate(read["shown"].get("setlist", [])[1:])}


def in_windows(name, main, shown_labels, artefacts, failures):
    """A label typed over and a cue's time moved past the others in the Cue List; a row added and
    the rows sorted in the Set List; each window then closed as a window manager asks."""
    frame = open_by_tab(name, main, "Cuelist", "Cue List", failures)
    if frame is not None:
        resize_window("Cue List", 600, 700)  # room for every row
        rows = wait_for(lambda: len(cue_rows(frame)) >= len(LABELS) and cue_rows(frame), 10) or []
        print("Cue List shows", [r[:2] for r in rows])
        if [r[0] for r in rows] != shown_labels:
            failures.append("the Cue List window shows the labels %r, LibreOffice %r" % ([r[0] for r in rows],
                                                                                      shown_labels))
        else:
            label = [f for f in cue_fields(frame) if f[1] == rows[RELABELLED - 1][3]][0]
            if type_text(label, NEW_LABEL, finish=RETURN) != NEW_LABEL:
                failures.append("the label field of cue %d does not take the typed label" % RELABELLED)
            time_field = cue_fields(frame)[3 * (MOVED - 1) + 1]
            type_text(time_field, MOVED_TIME, finish=RETURN)
            moved = shown_labels[MOVED - 1]
            want = [r[0] for r in rows if r[0] != moved] + [moved]
            want[RELABELLED - 1] = NEW_LABEL
            got = wait_for(lambda: (lambda r: r if [x[0] for x in r] == want else None)(cue_rows(frame)), 5)
            print("after the edits the Cue List shows", [r[:2] for r in cue_rows(frame)])
            if not got:
                failures.append("after the edits the Cue List shows %r, not %r" % (
                    [r[:2] for r in cue_rows(frame)], want))
            time.sleep(0.5)  # drawn
            screenshot("Cue List", os.path.join(artefacts, "person_additions_cue_list.png"))
        if not close_by_window_manager("Cue List"):
            failures.append("the Cue List window did not close on WM_DELETE_WINDOW")

    frame = open_by_tab(name, main, "Setlist", "Set List", failures)
    if frame is not None:
        before = wait_for(lambda: len(setlist_rows(frame)) >= len(SETLIST) and setlist_rows(frame), 10) or []
        print("Set List shows", before)
        click_centre(shown_nodes(frame, "label", lambda n: n == "Add")[0][1])
        if wait_for(lambda: len(setlist_rows(frame)) == len(before) + 1, 5):
            time.sleep(0.3)
            for c in ADDED:
                press_key(ord(c))
            press_key(RETURN)
            wait_for(lambda: setlist_rows(frame)[-1:] == [[ADDED, "00", "00", "00", "00"]], 5)
        click_centre(shown_nodes(frame, "label", lambda n: n == "Track")[0][1], 3)
        sort = wait_for(lambda: shown_nodes(frame, "label", lambda n: n == "Sort"), 5)
        if sort:
            click_centre(sort[0][1])
        if not wait_for(lambda: [r[0] for r in setlist_rows(frame)] == SORTED, 5):
            failures.append("after Add and Sort the Set List shows %r" % setlist_rows(frame))
        print("after Add and Sort the Set List shows", setlist_rows(frame))
        if not close_by_window_manager("Set List"):
            failures.append("the Set List window did not close on WM_DELETE_WINDOW")


def check_cues(before, after, extras_before, extras, failures):
    """Each cue on its own row, found by its Id: label as shown, time, Notes, and what sits on its
    cells; the ranges' conditional format and validation."""
    was, now = cues_by_id(before), cues_by_id(after)
    ids = [str(i + 1) for i in range(len(LABELS))]
    order = [i for i in ids if i != str(MOVED)] + [str(MOVED)]
    print("after the exit the cue rows are", [now[i][1] if i in now else None for i in order])
    if list(now) != order:
        failures.append("the cues' Ids read %r down the sheet, not %r" % (list(now), order))
    for i in ids:
        if i not in now:
            failures.append("cue %s: no row after the exit" % i)
            continue
        _, row = now[i]
        want = list(was[i][1])
        if i == str(RELABELLED):
            want[3] = NEW_LABEL
        if i == str(MOVED):
            want[1] = "20"
        for column, what in ((0, "track"), (1, "time"), (2, "beatgrid"), (3, "label"), (4, "beat sync"),
                             (6, "Notes cell")):
            got = row[column] if column < len(row) else None
            if got != want[column]:
                failures.append("cue %s: its %s reads %r, not %r" % (i, what, got, want[column]))
    header = after["shown"].get("cuelist", [[]])[0]
    if header[6:] != ["Notes"]:
        failures.append("the cuelist header reads %r" % header)
    want_notes = {"D%d" % now[str(CUE_COMMENT[0])][0]: CUE_COMMENT[1]} if str(CUE_COMMENT[0]) in now else None
    want_links = {"D%d" % now[str(CUE_LINK[0])][0]: [CUE_LINK[1]]} if str(CUE_LINK[0]) in now else None
    got = extras.get("cuelist", {})
    if got.get("notes") != want_notes:
        failures.append("the cues' comments are %r, not %r" % (got.get("notes"), want_notes))
    if got.get("links") != want_links:
        failures.append("the cues' links are %r, not %r" % (got.get("links"), want_links))
    made = extras_before["cuelist"]
    print("LibreOffice made the conditional format %r and the validated cells %r" % (made["conditional"],
                                                                                    sorted(made["validated"])))
    if got.get("conditional") != made["conditional"]:
        failures.append("the conditional format reads %r, not %r" % (got.get("conditional"), made["conditional"]))
    if got.get("validated") != made["validated"]:
        failures.append("the validated cells are %r, not %r" % (got.get("validated"), made["validated"]))


def check_setlist(before, after, extras, failures):
    """Each setlist row by its title: time and Notes; the comment and the link with their titles."""
    was, now = setlist_by_title(before), setlist_by_title(after)
    print("after the exit the setlist rows are", after["shown"].get("setlist"))
    if list(now) != SORTED:
        failures.append("the setlist titles read %r down the sheet, not %r" % (list(now), SORTED))
    for title in SORTED:
        want = [ADDED, "00:00:00:00", ""] if title == ADDED else was[title][1]
        got = now.get(title, (0, None))[1]
        if got != want:
            failures.append("setlist row %r reads %r, not %r" % (title, got, want))
    header = after["shown"].get("setlist", [[]])[0]
    if header[2:] != ["Notes"]:
        failures.append("the setlist header reads %r" % header)
    want_notes = {"A%d" % now[TITLE_COMMENT[0]][0]: TITLE_COMMENT[1]} if TITLE_COMMENT[0] in now else None
    want_links = {"A%d" % now[TITLE_LINK[0]][0]: [TITLE_LINK[1]]} if TITLE_LINK[0] in now else None
    got = extras.get("setlist", {})
    if got.get("notes") != want_notes:
        failures.append("the setlist's comments are %r, not %r" % (got.get("notes"), want_notes))
    if got.get("links") != want_links:
        failures.append("the setlist's links are %r, not %r" % (got.get("links"), want_links))


def main():
    program_path, artefacts = sys.argv[1], sys.argv[2]
    name = os.path.basename(program_path)
    p, home = new_session(program_path, artefacts, "nv_workbook_person_")
    set_up(p, restore_window_layout=False)
    project = os.path.join(p.config, "project.ods")
    failures = []
    office = workbook_uno.Office(os.path.join(home, "lo"))
    try:
        # 1. Typed and added in LibreOffice.
        office.type_in(project, person_sheets())
        row_of = {title: r + 2 for r, (title, _, _) in enumerate(SETLIST)}
        person_additions_uno.add(
            office, project,
            notes=[("cuelist.D%d" % (CUE_COMMENT[0] + 1), CUE_COMMENT[1]),
                   ("setlist.A%d" % row_of[TITLE_COMMENT[0]], TITLE_COMMENT[1]), ("meta.B2", NAME_COMMENT)],
            links=[("cuelist.D%d" % (CUE_LINK[0] + 1), CUE_LINK[1]), ("setlist.A%d" % row_of[TITLE_LINK[0]],
                                                                       TITLE_LINK[1])],
            conditional=CONDITIONAL, validated=VALIDATED)
        before = office.shown(project)
        extras_before = person_additions_uno.read(office, project, ("cuelist", "setlist", "meta"))
        shown_labels = [row[3] for row in before["shown"]["cuelist"][1:]]
        print("LibreOffice shows the labels %r, the name %r, and made %r" % (shown_labels, project_name_of(before),
                                                                            extras_before))
        kinds = [row[3] for row in before["kinds"]["cuelist"][1:len(TYPED_LABELS) + 1]]
        made = [len(extras_before[s][k]) for s in ("cuelist", "setlist", "meta") for k in ("notes", "links")]
        if "TEXT" in kinds or made != [1, 1, 1, 1, 1, 0] or \
                len(extras_before["cuelist"]["validated"]) != len(LABELS) or not extras_before["cuelist"]["conditional"]:
            failures.append("LibreOffice made the labels %r (%r) and %r" % (kinds, shown_labels, extras_before))

        # 2. The edits through the windows, and the exit.
        edit_in_windows(p, name, "person's additions", failures,
                        lambda main_frame: in_windows(name, main_frame, shown_labels, artefacts, failures))

        # 3. Read back, each row by what identifies it.
        after = office.shown(project)
        extras = person_additions_uno.read(office, project, ("cuelist", "setlist", "meta"))
        print("after the exit LibreOffice reads %r" % extras)
        check_cues(before, after, extras_before, extras, failures)
        check_setlist(before, after, extras, failures)
        if project_name_of(after) != [NAME]:
            failures.append("LibreOffice reads the project name as %r" % project_name_of(after))
        if extras.get("meta", {}).get("notes") != {"B2": NAME_COMMENT}:
            failures.append("the project name's comment reads %r" % (extras.get("meta", {}).get("notes"),))
    finally:
        office.close()
        shutil.rmtree(os.path.join(home, "lo"), ignore_errors=True)
    report(failures, home)


if __name__ == "__main__":
    main()
