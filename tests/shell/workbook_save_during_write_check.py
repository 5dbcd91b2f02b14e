#!/usr/bin/python3
"""A LibreOffice store (Python-UNO) landing while the program writes project.ods, in the built
program under Xvfb in a private network namespace, cues recorded over MCP. The program is held with
its new file written beside project.ods, just before it takes the file's place
(NEMBRA_TEST_HOLD_EXCHANGE names a marker file; the hold lasts while it exists), and the person
stores inside that window:
1. the program's write of its own cue held; the person relabels a cue and types a row without an
   Id, with a note, and stores;
2. the write that merges a first store of the same copy (another row typed without an Id, given
   one by the program) held; the person relabels a cue and stores that copy again, the typed rows
   still without their Ids;
3. the program's write of its own cue held; the person types a third row and stores, and a cue is
   recorded before the hold ends; then the person renames the row they typed and stores again.
Each time the file holds the person's store while the hold lasts, the program logs that it merges
what its write found, and within 5 s of the hold's end the file and list_cues hold both sides: no
row lost, none doubled, each note on its row. At the end no temporary file is left beside
project.ods and LibreOffice, opening the file after the program's exit, reads every cue once.

  unshare -n -- sh -c 'ip link set lo up; dbus-run-session -- xvfb-run -a -s "-screen 0 1600x1200x24" \\
      /usr/bin/python3 workbook_save_during_write_check.py <NembraViewer3> <artefacts>'
"""
import glob
import os
import sys
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
sys.path.insert(0, os.path.join(HERE, "..", "tools", "libreoffice"))
from program_windows_check import report  # noqa: E402
from main_window_program import wait_for  # noqa: E402
from workbook_libreoffice_check import close_main_and_wait  # noqa: E402
from workbook_versions_check import (ID, LABEL, NOTES, TIME, TRACK, Show, differences, end_with_office,  # noqa: E402
                                     file_cues, number, relabel, rows_by_id, show_with_office, store)

MERGING = "The workbook was saved elsewhere during the program's write; merging it"
FIRST_NOTE, SECOND_NOTE, THIRD_NOTE = "typed during a write", "typed before a write", "typed beside a cue"


def temp_siblings(project):
    return glob.glob(project + ".*.tmp")


def type_row(doc, t, label, note):
    """A row typed in LibreOffice without an Id: a copy of the first cue row's cells, its Id cleared."""
    sheet = doc.Sheets.getByName("cuelist")
    rows, free = rows_by_id(sheet)
    sheet.getCellByPosition(NOTES, 0).String = "Notes"
    first = min(rows.values())
    sheet.copyRange(sheet.getCellByPosition(0, free).CellAddress,
                    sheet.getCellRangeByPosition(0, first, ID, first).RangeAddress)
    sheet.getCellByPosition(ID, free).clearContents(1 | 4 | 16)  # values, texts, formulas
    sheet.getCellByPosition(TIME, free).Value = t
    sheet.getCellByPosition(LABEL, free).String = label
    sheet.getCellByPosition(NOTES, free).String = note


class Hold:
    """The marker that holds the program's next exchange while it exists."""

    def __init__(self, path):
        self.path = path

    def begin(self):
        open(self.path, "w").close()

    def end(self):
        os.remove(self.path)
        return time.time()


def held_write(show, when):
    """Waits for the program's new file beside project.ods, the exchange held; False (a failure) when
    none comes."""
    if wait_for(lambda: temp_siblings(show.project), 10):
        print("%s: the program's write is held with %s" % (when, temp_siblings(show.project)))
        return True
    show.fail(when, ["no write of the program's was held within 10 s"])
    return False


def person_store_stands(show, when, label):
    """While the hold lasts the file is the person's store: it holds `label`."""
    labels = [c["label"] for c in file_cues(show.project) or []]
    if label not in labels:
        show.fail(when, ["the file holds the labels %r while the write is held, not the person's %r" % (labels, label)])


def merged_after_hold(show, when, ended, merges_before):
    if show.settled(when, 5):
        print("%s: both sides in the file %.2f s after the hold ended" % (when, time.time() - ended))
    merges = show.p.log_text().count(MERGING)
    if merges <= merges_before:
        show.fail(when, ["the log has no new %r: the store did not land inside the write" % MERGING])
    return merges


def notes_on_rows(show, when, want):
    """Each note once, on the row at its time, with an Id of its own."""
    noted = [(c["notes"], c["time"], c["id"]) for c in file_cues(show.project) or [] if c["notes"]]
    if sorted((n, t) for n, t, _ in noted) != sorted(want.items()) or None in [i for _, _, i in noted]:
        show.fail(when, ["the notes are on the rows (note, time, Id) %r, not %r" % (noted, want)])


def main():
    name = os.path.basename(sys.argv[1])
    p, home, runtime, project, office = show_with_office("nv_save_during_write_")
    failures = []
    started = time.time()
    hold = Hold(os.path.join(home, "hold-exchange"))
    os.environ["NEMBRA_TEST_HOLD_EXCHANGE"] = hold.path
    show = Show(p, project, failures)
    doc = None
    try:
        p.start()
        show.connect(runtime, name)
        show.record(10, 20)
        show.settled("the first cues")
        doc = office.open(project)
        ten, twenty = show.id_at(10), show.id_at(20)
        merges = 0

        # 1. The program's write of its own cue held; the person's store lands inside it.
        hold.begin()
        show.record(30)
        if held_write(show, "1. the program's own write"):
            relabel(doc, ten, "stored during a write")
            type_row(doc, 33, "typed row", FIRST_NOTE)
            store(doc, failures, "1. the store during the program's write")
            show.expected.update({10.0: "stored during a write", 33.0: "typed row"})
            person_store_stands(show, "1. during the hold", "stored during a write")
        ended = hold.end()
        merges = merged_after_hold(show, "1. a store during the program's own write", ended, merges)
        notes_on_rows(show, "1. the typed row's note", {FIRST_NOTE: 33})

        # 2. The write that merges the copy's first store held; its second store lands inside it.
        # The copy's typed rows are numbered by their order in it: the Id its first store was given
        # must still find that row when the second typed row is read with the same number.
        hold.begin()
        type_row(doc, 45, "typed before", SECOND_NOTE)
        store(doc, failures, "2. the copy's first store")
        show.expected[45.0] = "typed before"
        if held_write(show, "2. the write merging the copy's first store"):
            relabel(doc, twenty, "stored again during a write")
            store(doc, failures, "2. the copy's second store, during the program's write")
            show.expected[20.0] = "stored again during a write"
            person_store_stands(show, "2. during the hold", "stored again during a write")
        ended = hold.end()
        merges = merged_after_hold(show, "2. the copy's second store during the write merging its first", ended,
                                   merges)
        notes_on_rows(show, "2. the typed rows' notes", {FIRST_NOTE: 33, SECOND_NOTE: 45})

        # 3. A cue recorded while the held write gives a typed row its Id, then the copy stored again.
        # The running list moves the typed row off the Id the merge gave it, which the new cue
        # holds: the copy's Ids and the row's note must follow it, or they land on the program's cue.
        hold.begin()
        show.record(60)
        if held_write(show, "3. the program's write of its cue"):
            type_row(doc, 65, "typed beside a cue", THIRD_NOTE)
            store(doc, failures, "3. the store of a typed row during the program's write")
            show.expected[65.0] = "typed beside a cue"
            show.record(70)
        ended = hold.end()
        merged_after_hold(show, "3. a cue recorded while a typed row is given its Id", ended, merges)
        notes_on_rows(show, "3. the typed rows' notes", {FIRST_NOTE: 33, SECOND_NOTE: 45, THIRD_NOTE: 65})
        # The person renames the row they typed, which still has no Id in their copy.
        sheet = doc.Sheets.getByName("cuelist")
        _, free = rows_by_id(sheet)
        typed = next(r for r in range(1, free) if sheet.getCellByPosition(TIME, r).Value == 65)
        sheet.getCellByPosition(LABEL, typed).String = "typed beside a cue, renamed"
        store(doc, failures, "3. the typed row renamed in the copy")
        show.expected[65.0] = "typed beside a cue, renamed"
        show.settled("3. the typed row renamed in the copy after the cue recorded meanwhile")
        notes_on_rows(show, "3. the notes after the copy's next store",
                      {FIRST_NOTE: 33, SECOND_NOTE: 45, THIRD_NOTE: 65})

        doc.close(True)
        doc = None
        show.mcp.close()
        close_main_and_wait(p, failures, "the exit")
        left = temp_siblings(project)
        if left:
            failures.append("temporary files left beside project.ods: %r" % left)

        # LibreOffice reads the end: every cue once, the notes on their rows.
        read = office.shown(project)
        shown_rows = read["shown"].get("cuelist", [])
        print("LibreOffice reads the cuelist %r" % shown_rows)
        cues = [{"id": number(r[ID]), "time": number(r[TIME]), "label": r[LABEL],
                 "notes": r[NOTES] if len(r) > NOTES else ""} for r in shown_rows[1:] if r and r[0] == TRACK]
        problems = differences(cues, show.expected, "project.ods as LibreOffice reads it")
        noted = {c["notes"]: c["time"] for c in cues if c["notes"]}
        if noted != {FIRST_NOTE: 33, SECOND_NOTE: 45, THIRD_NOTE: 65}:
            problems.append("LibreOffice reads the notes %r" % noted)
        if problems:
            show.fail("the end, read by LibreOffice", problems)
        print("the log on project.ods:\n  " + "\n  ".join(show.log_lines(40)))
        print("the check ran %.0f s" % (time.time() - started))
    finally:
        if os.path.exists(hold.path):
            os.remove(hold.path)
        end_with_office(p, office, home, [doc] if doc is not None else [])
    report(failures, home)


if __name__ == "__main__":
    main()
