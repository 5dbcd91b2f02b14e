#!/usr/bin/python3
"""project.ods kept together with a person editing it in LibreOffice (Python-UNO) during the show,
checked on the built program from outside, under Xvfb in a private network namespace, with cues
recorded over MCP (add_cue, set_cue_script on the program's local socket). Each step ends with the
file read by Python's zipfile and xml modules (and, at the end, by LibreOffice) and with MCP
list_cues:
1. LibreOffice opens the file the program wrote; the program records cues; a save in LibreOffice
   is cancelled (Abort when LibreOffice asks whether to save over the changed file, else the lock
   file rewritten as an attempt does); more cues; the person relabels a cue and saves anyway:
   every cue is in the file and in list_cues, the label too;
2. the document closed and opened again, a cue recorded, then the person deletes a row and
   relabels another: no cue comes back, none is doubled;
3. a script set over MCP while LibreOffice holds the older copy, then the person saves a
   relabel: get_cue_script still gives the script;
4. a row without Id and a copied row (an Id the program has), each with a note in a Notes column,
   added in LibreOffice while the program records: both keep their notes, with Ids of their own;
5. a cue moved in LibreOffice (its Time) while the program records nothing: list_cues shows the
   new time within 2 s;
6. an older copy put back (cp) while the program runs: the cues recorded since stay;
7. the first half of the file's bytes written in place, cues recorded meanwhile: the main window
   says the file can't be read right now (the accessibility bus), nothing is written over it, and
   with the good bytes back the cues reach the file within 5 s;
8. the Label header renamed in LibreOffice: held with the cause, a cue recorded; renamed back,
   the merge goes on and the program's labels stay;
9. a LibreOffice save, then the program's exit at once with nothing new of its own: the file
   holds both sides;
10. a LibreOffice save after the exit, then a start: list_cues holds the program's last cues and
    the person's change;
11. one copy saved twice: a row typed there without an Id, then relabelled there: one row, the
    new label, its note; LibreOffice reads every cue once, the notes on their rows and the
    script, and every copy in backups/ is named in the log.

  unshare -n -- sh -c 'ip link set lo up; dbus-run-session -- xvfb-run -a -s "-screen 0 1600x1200x24" \
      /usr/bin/python3 workbook_versions_check.py <NembraViewer3> <artefacts>'
"""
import os
import re
import shutil
import subprocess
import sys
import tempfile
import time
import zipfile
import xml.etree.ElementTree as ET

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
sys.path.insert(0, os.path.join(HERE, "..", "tools", "libreoffice"))
from big_workbook_check import Mcp  # noqa: E402
from program_windows_check import MAIN, accessible_frame, new_session, report, screenshot, set_up, shown_nodes  # noqa: E402
from main_window_program import wait_for  # noqa: E402
from workbook_libreoffice_check import close_main_and_wait, mcp_runtime  # noqa: E402
import uno  # noqa: E402,F401
import unohelper  # noqa: E402
import workbook_uno  # noqa: E402
from com.sun.star.task import XInteractionHandler  # noqa: E402

TRACK = "Versions Show"
HELD = "project.ods can't be read right now: "
NO_LABEL = 'has no "Label" column'
SCRIPT = 'print("drop at forty")'
KEYLESS_NOTE, COPIED_NOTE, LATE_NOTE = "typed without an Id", "copied from the cue at 40", "typed late"
TABLE = "{urn:oasis:names:tc:opendocument:xmlns:table:1.0}"
OFFICE = "{urn:oasis:names:tc:opendocument:xmlns:office:1.0}"
TEXT = "{urn:oasis:names:tc:opendocument:xmlns:text:1.0}"
# Columns of the cuelist sheet: Track, Time, Beatgrid, Label, Beat, Id, then a person's own.
TIME, LABEL, ID, NOTES = 1, 3, 5, 6


class Answer(unohelper.Base, XInteractionHandler):
    """The person's answer to whatever LibreOffice asks during a store: the continuation whose type
    ends with `choice` (XInteractionApprove: save anyway; XInteractionAbort: cancel). Keeps what
    was asked."""

    def __init__(self, *choices):
        self.choices = choices
        self.asked = []

    def handle(self, request):
        self.asked.append(repr(request.Request)[:200])
        for choice in self.choices:
            for continuation in request.Continuations:
                if any(t.typeName.endswith(choice) for t in continuation.Types):
                    continuation.select()
                    return


def store(doc, failures, when):
    """The person's Ctrl+S, "save anyway" if LibreOffice asks."""
    answer = Answer("XInteractionApprove")
    try:
        doc.storeSelf(workbook_uno._props(InteractionHandler=answer))
    except Exception as e:  # a store LibreOffice refused is the check's failure, not its end
        failures.append("%s: LibreOffice did not store: %s" % (when, e))
    if answer.asked:
        print("%s: LibreOffice asked %s" % (when, answer.asked))


def libreoffice_asks_before_overwriting(office, folder):
    """Whether a store over a file replaced since LibreOffice opened it asks the interaction
    handler first (then a cancel can be answered), tried on a scratch workbook."""
    path = os.path.join(folder, "probe.ods")
    office.type_in(path, [("cuelist", [["Track", "Time"], ["probe", "1"]])])
    doc = office.open(path)
    try:
        time.sleep(1.1)  # a time LibreOffice can tell from the one it opened
        shutil.copy(path, path + ".new")
        os.replace(path + ".new", path)
        answer = Answer("XInteractionAbort", "XInteractionDisapprove")
        try:
            doc.storeSelf(workbook_uno._props(InteractionHandler=answer))
        except Exception:
            pass
        return bool(answer.asked)
    finally:
        doc.close(True)


def sheet_rows(path, name):
    """A sheet's rows as cell texts (a number's office:value), by zipfile and xml; None while the
    file cannot be read as a zip."""
    for _ in range(10):
        try:
            with zipfile.ZipFile(path) as z:
                content = z.read("content.xml")
            root = ET.fromstring(content)
            break
        except (zipfile.BadZipFile, KeyError, OSError, ET.ParseError, EOFError):
            time.sleep(0.05)
    else:
        return None
    for table in root.iter(TABLE + "table"):
        if table.get(TABLE + "name") != name:
            continue
        rows = []
        for row in table.iter(TABLE + "table-row"):
            cells = []
            for cell in row:
                if cell.tag not in (TABLE + "table-cell", TABLE + "covered-table-cell"):
                    continue
                value = cell.get(OFFICE + "value")
                text = value if value is not None else "\n".join("".join(p.itertext())
                                                                 for p in cell.findall(TEXT + "p"))
                cells += [text] * min(int(cell.get(TABLE + "number-columns-repeated", "1")), 64)
            while cells and cells[-1] == "":
                cells.pop()
            if cells:
                rows.append(cells)
        return rows
    return []


def number(text):
    try:
        return float(text)
    except (TypeError, ValueError):
        return None


def file_cues(path):
    """The cuelist sheet's data rows of our track: [{"id", "time", "label", "notes"}], or None."""
    rows = sheet_rows(path, "cuelist")
    if rows is None:
        return None
    out = []
    for row in rows[1:]:
        row = row + [""] * (7 - len(row))
        if row[0] != TRACK:
            continue
        cue_id = number(row[ID])
        out.append({"id": int(cue_id) if cue_id is not None else None, "time": number(row[TIME]),
                    "label": row[LABEL], "notes": row[NOTES]})
    return out


LISTED = re.compile(r"^\s*id=(\d+) time=(-?[\d.]+)s beatgrid=\S+ beat=\S+ label=(.*)$")


def listed_cues(mcp):
    return [{"id": int(m.group(1)), "time": float(m.group(2)), "label": m.group(3)}
            for m in map(LISTED.match, mcp.tool_text("list_cues", {"track": TRACK}).splitlines()) if m]


def differences(cues, expected, where):
    """What `cues` (list_cues or the file) holds unlike `expected` ({time: label}): missing,
    extra, doubled."""
    if cues is None:
        return ["%s cannot be read" % where]
    got = sorted((round(c["time"], 3), c["label"]) for c in cues if c["time"] is not None)
    want = sorted((round(t, 3), label) for t, label in expected.items())
    out = []
    if got != want:
        out.append("%s holds %s, not %s" % (where, got, want))
    ids = [c["id"] for c in cues]
    if len(set(ids)) != len(ids) or None in ids:
        out.append("%s has Ids %s (doubled or missing)" % (where, ids))
    return out


class Show:
    """The running program, its file, its log and what the check expects of both."""

    def __init__(self, p, project, failures):
        self.p, self.project, self.failures = p, project, failures
        self.expected = {}  # time: label, of every cue on TRACK
        self.mcp = None
        self.main = None
        self.mark = 0  # the log's length at the last step that settled: a failure shows what followed

    def connect(self, runtime, name):
        self.main = wait_for(lambda: accessible_frame(name, MAIN), 20)
        if self.main is None:
            raise SystemExit("no main window on the accessibility bus")
        socket_path = os.path.join(runtime, "NembraViewerPro-mcp.sock")
        if not wait_for(lambda: os.path.exists(socket_path), 20):
            raise SystemExit("no MCP socket at %s" % socket_path)
        self.mcp = Mcp(socket_path)

    def record(self, *times):
        for t in times:
            answer = self.mcp.tool_text("add_cue", {"track": TRACK, "time": t})
            if not answer.startswith("Added cue"):
                self.failures.append("add_cue at %s answers %r" % (t, answer))
            self.expected[float(t)] = ""

    def id_at(self, t):
        return next((c["id"] for c in listed_cues(self.mcp) if abs(c["time"] - t) < 1e-3), None)

    def log_lines(self, last=25, since=0):
        return [line for line in self.p.log_text()[since:].splitlines() if "project.ods" in line][-last:]

    def problems(self):
        return differences(listed_cues(self.mcp), self.expected, "list_cues") + \
            differences(file_cues(self.project), self.expected, "project.ods")

    def settled(self, when, seconds=5):
        """Waits until list_cues and the file hold exactly the expected cues; a failure with the
        file's rows and the log otherwise."""
        if wait_for(lambda: not self.problems(), seconds):
            print("%s: list_cues and project.ods hold the %d cues expected" % (when, len(self.expected)))
            self.mark = len(self.p.log_text())
            return True
        self.fail(when, self.problems())
        return False

    def fail(self, when, problems):
        self.failures.append("%s:\n  %s\n  the file's cuelist rows: %s\n  the log:\n    %s" % (
            when, "\n  ".join(problems), sheet_rows(self.project, "cuelist"),
            "\n    ".join(self.log_lines(since=self.mark) or ["(no line on project.ods since the last step)"])))

    def notes_on_their_rows(self, when, forty):
        """The notes of the rows added in LibreOffice are on those rows (70 s and 75 s), whose Ids
        are their own."""

        def noted():
            return {c["notes"]: (c["time"], c["id"]) for c in file_cues(self.project) or [] if c["notes"]}

        def right(notes):
            return notes.get(KEYLESS_NOTE, (None,))[0] == 70 and notes.get(COPIED_NOTE, (None,))[0] == 75 and \
                notes[KEYLESS_NOTE][1] is not None and notes[COPIED_NOTE][1] not in (None, forty)

        if wait_for(lambda: right(noted()), 5):
            print("%s: the notes are on their rows: %r" % (when, noted()))
        else:
            self.fail(when, ["the notes in the file are on the rows (time, Id) %r, not at 70 s and 75 s" % noted()])

    def held_notice(self):
        return [n.name for n, _ in shown_nodes(self.main, "label", lambda n: (n or "").startswith(HELD))]


def rows_by_id(sheet):
    """{Id: row index} of a LibreOffice cuelist sheet's data rows, and the first free row."""
    cursor = sheet.createCursor()
    cursor.gotoEndOfUsedArea(False)
    end = cursor.RangeAddress.EndRow
    by_id = {}
    for r in range(1, end + 1):
        text = sheet.getCellByPosition(ID, r).String
        if text:
            by_id[int(float(text))] = r
    return by_id, end + 1


def relabel(doc, cue_id, label):
    sheet = doc.Sheets.getByName("cuelist")
    rows, _ = rows_by_id(sheet)
    sheet.getCellByPosition(LABEL, rows[cue_id]).String = label


def show_with_office(prefix):
    """The program (argv: program, artefacts) set up for a show recorded over MCP, with no
    project.ods, lock file or kept versions yet, and a LibreOffice of its own:
    (p, home, runtime, project, office)."""
    p, home = new_session(sys.argv[1], sys.argv[2], prefix)
    runtime = mcp_runtime(home)
    set_up(p, (0, 0, 1200, 780), mcp_mode=2, restore_window_layout=False)
    project = os.path.join(p.config, "project.ods")
    for stale in (project, os.path.join(p.config, ".~lock.project.ods#")):
        if os.path.exists(stale):
            os.remove(stale)
    shutil.rmtree(os.path.join(p.config, ".project.ods.versions"), ignore_errors=True)
    return p, home, runtime, project, workbook_uno.Office(os.path.join(home, "lo"))


def end_with_office(p, office, home, docs):
    """Closes the documents still open, stops the program and LibreOffice."""
    for doc in docs:
        try:
            doc.close(True)
        except Exception:  # the office may be gone
            pass
    p.stop()
    office.close()
    shutil.rmtree(os.path.join(home, "lo"), ignore_errors=True)


def main():
    name, artefacts = os.path.basename(sys.argv[1]), sys.argv[2]
    p, home, runtime, project, office = show_with_office("nv_workbook_versions_")
    failures = []
    started = time.time()
    lock = os.path.join(p.config, ".~lock.project.ods#")
    scratch = tempfile.mkdtemp(prefix="probe_", dir=home)
    show = Show(p, project, failures)
    docs = []

    def opened():
        doc = office.open(project)
        docs.append(doc)
        if not wait_for(lambda: os.path.exists(lock), 5):
            failures.append("LibreOffice made no lock file beside project.ods")
        return doc

    def closed(doc):
        doc.close(True)
        docs.remove(doc)
        wait_for(lambda: not os.path.exists(lock), 5)

    try:
        asks = libreoffice_asks_before_overwriting(office, scratch)
        print("LibreOffice %s before storing over a file changed since it opened it" % (
            "asks" if asks else "does not ask"))
        p.start()
        show.connect(runtime, name)

        # 1. Cancel, then save anyway.
        show.record(10, 20)
        show.settled("the first cues")
        doc = opened()
        show.record(30, 40)
        show.settled("cues recorded under the open copy")
        before = open(project, "rb").read()
        if asks:
            answer = Answer("XInteractionAbort", "XInteractionDisapprove")
            try:
                doc.storeSelf(workbook_uno._props(InteractionHandler=answer))
                failures.append("the cancelled store went through")
            except Exception as e:
                print("the store was cancelled: %s" % str(e)[:120])
        else:
            # A save attempt LibreOffice gives up renews its lock file and leaves the workbook.
            with open(lock, "rb") as f:
                held_by = f.read()
            os.remove(lock)
            time.sleep(0.1)
            with open(lock, "wb") as f:
                f.write(held_by)
        time.sleep(0.5)
        if open(project, "rb").read() != before:
            show.fail("the cancelled save", ["project.ods changed although nothing was saved"])
        show.record(50)
        ten = show.id_at(10)
        relabel(doc, ten, "first chorus")
        store(doc, failures, "the save after the cancel")
        show.expected[10.0] = "first chorus"
        show.settled("1. cancel, then save anyway")

        # 2. Closed and opened again; a row deleted and another relabelled, a cue recorded meanwhile.
        closed(doc)
        doc = opened()
        show.record(60)
        show.settled("a cue recorded under the reopened copy")
        sheet = doc.Sheets.getByName("cuelist")
        rows, _ = rows_by_id(sheet)
        sheet.Rows.removeByIndex(rows[show.id_at(20)], 1)
        relabel(doc, show.id_at(30), "second verse")
        store(doc, failures, "the delete and relabel")
        del show.expected[20.0]
        show.expected[30.0] = "second verse"
        if show.settled("2. a row deleted and one relabelled"):
            time.sleep(1)  # nothing comes back at a later look either
            if show.problems():
                show.fail("2. a second after the delete", show.problems())

        # 3. A script set while LibreOffice holds the older copy; the person saves a relabel.
        forty = show.id_at(40)
        answer = show.mcp.tool_text("set_cue_script", {"track": TRACK, "cue_id": forty, "script": SCRIPT})
        print("set_cue_script answers %r" % answer)
        if not wait_for(lambda: [str(forty), SCRIPT] in [r[:2] for r in sheet_rows(project, "scripts") or []], 5):
            show.fail("the script set over MCP", ["the scripts sheet reads %r" % sheet_rows(project, "scripts")])
        relabel(doc, show.id_at(50), "third break")
        store(doc, failures, "the relabel over the older scripts sheet")
        show.expected[50.0] = "third break"
        show.settled("3. a relabel saved over an older scripts sheet")
        script = show.mcp.tool_text("get_cue_script", {"track": TRACK, "cue_id": forty})
        scripts = sheet_rows(project, "scripts")
        print("get_cue_script answers %r; the scripts sheet reads %r" % (script, scripts))
        if SCRIPT not in script or [str(forty), SCRIPT] not in [r[:2] for r in (scripts or [])]:
            show.fail("3. the script after the person's save", ["get_cue_script answers %r, the scripts sheet "
                                                                "reads %r" % (script, scripts)])

        # 4. A row without Id and a copied row, each with a note, added while the program records.
        sheet = doc.Sheets.getByName("cuelist")
        rows, free = rows_by_id(sheet)
        sheet.getCellByPosition(NOTES, 0).String = "Notes"
        source = sheet.getCellRangeByPosition(0, rows[forty], ID, rows[forty]).RangeAddress
        for r, t, label, note in ((free, 70, "typed row", KEYLESS_NOTE), (free + 1, 75, "copied row", COPIED_NOTE)):
            sheet.copyRange(sheet.getCellByPosition(0, r).CellAddress, source)  # a person's copy and paste
            sheet.getCellByPosition(TIME, r).Value = t
            sheet.getCellByPosition(LABEL, r).String = label
            sheet.getCellByPosition(NOTES, r).String = note
        sheet.getCellByPosition(ID, free).clearContents(1 | 4 | 16)  # values, texts, formulas
        show.record(80)
        store(doc, failures, "the added rows")
        show.expected.update({70.0: "typed row", 75.0: "copied row"})
        show.settled("4. rows added in LibreOffice")

        show.notes_on_their_rows("4. the notes of the added rows", forty)

        # 5. A cue moved in LibreOffice while the program records nothing.
        rows, _ = rows_by_id(sheet)
        sheet.getCellByPosition(TIME, rows[ten]).Value = 15
        saved_at = time.time()
        store(doc, failures, "the moved cue")
        moved = wait_for(lambda: any(c["id"] == ten and abs(c["time"] - 15) < 1e-3 for c in listed_cues(show.mcp)),
                         2)
        print("list_cues shows the moved cue %.2f s after the save" % (time.time() - saved_at))
        show.expected[15.0] = show.expected.pop(10.0)
        if not moved:
            show.fail("5. the moved cue within 2 s", ["list_cues: %r" % listed_cues(show.mcp)])
        show.settled("5. a cue moved in LibreOffice")
        # The same copy saved again: the notes stay on the rows the person put them on.
        show.notes_on_their_rows("5. the notes after the copy's second save", forty)
        closed(doc)

        # 6. An older copy put back.
        older = os.path.join(home, "older.ods")
        shutil.copy(project, older)
        show.record(90, 100)
        show.settled("cues recorded after the copy")
        subprocess.run(["cp", older, project], check=True)
        time.sleep(0.5)
        show.settled("6. an older copy put back")

        # 7. Half the file written in place, cues recorded meanwhile, then the good bytes back.
        good = open(project, "rb").read()
        with open(project, "r+b") as f:
            f.truncate(0)
            f.write(good[:len(good) // 2])
        half = good[:len(good) // 2]
        show.record(110, 120)
        notice = wait_for(show.held_notice, 5)
        print("the main window says %r" % notice)
        screenshot(MAIN, os.path.join(artefacts, "workbook_versions_held.png"))
        if not notice:
            show.fail("7. the half-written file", ["the main window shows no notice starting %r" % HELD])
        time.sleep(0.5)
        if open(project, "rb").read() != half:
            show.fail("7. the half-written file", ["something was written over the half-written file"])
        with open(project, "r+b") as f:
            f.truncate(0)
            f.write(good)
        back = time.time()
        if show.settled("7. the good file back", 5):
            print("the cues recorded meanwhile reached the file %.2f s after the good file" % (time.time() - back))
        if not wait_for(lambda: not show.held_notice(), 3):
            show.fail("7. the good file back", ["the main window still says %r" % show.held_notice()])

        # 8. Our Label header renamed in LibreOffice, then renamed back.
        doc = opened()
        header = doc.Sheets.getByName("cuelist").getCellByPosition(LABEL, 0)
        header.String = "Name"
        store(doc, failures, "the renamed header")
        notice = wait_for(lambda: [n for n in show.held_notice() if NO_LABEL in n], 5)
        print("the main window says %r" % notice)
        if not notice:
            show.fail("8. the renamed header", ["the main window says %r, nothing with %r" % (show.held_notice(),
                                                                                           NO_LABEL)])
        show.record(130)
        time.sleep(0.5)
        rows = sheet_rows(project, "cuelist") or [[]]
        if rows[0][LABEL:LABEL + 1] != ["Name"]:
            show.fail("8. the renamed header", ["the program wrote over the held file: its header is %r" % rows[0]])
        header.String = "Label"
        store(doc, failures, "the header renamed back")
        show.settled("8. the header renamed back")

        # 9. A LibreOffice save, then the exit at once with nothing new of the program's own.
        show.record(140)
        show.settled("a cue recorded before the exit")
        relabel(doc, forty, "exit chorus")
        store(doc, failures, "the save before the exit")
        show.expected[40.0] = "exit chorus"
        show.mcp.close()
        close_main_and_wait(p, failures, "the exit")
        problems = differences(file_cues(project), show.expected, "project.ods")
        if problems:
            show.fail("9. the save just before the exit", problems)
        else:
            print("9. after the exit project.ods holds both sides")
        kept = os.path.join(p.config, ".project.ods.versions")
        print("kept for the next start: %s" % (sorted(os.listdir(kept)) if os.path.isdir(kept) else "nothing"))

        # 10. A LibreOffice save after the exit, then a start.
        relabel(doc, id_in_file(project, 50), "after the show")
        store(doc, failures, "the save after the exit")
        show.expected[50.0] = "after the show"
        show.mark = 0  # the log is one file a day: the start's lines follow the exit's
        p.start()
        show.connect(runtime, name)
        show.settled("10. the start after a save made after the exit")
        closed(doc)

        # 11. One copy saved twice: a row typed there without an Id, then relabelled there.
        doc = opened()
        sheet = doc.Sheets.getByName("cuelist")
        rows, free = rows_by_id(sheet)
        thirty = show.id_at(30)
        sheet.copyRange(sheet.getCellByPosition(0, free).CellAddress,
                        sheet.getCellRangeByPosition(0, rows[thirty], ID, rows[thirty]).RangeAddress)
        sheet.getCellByPosition(ID, free).clearContents(1 | 4 | 16)
        sheet.getCellByPosition(TIME, free).Value = 85
        sheet.getCellByPosition(LABEL, free).String = "late row"
        sheet.getCellByPosition(NOTES, free).String = LATE_NOTE
        store(doc, failures, "a row typed late")
        show.expected[85.0] = "late row"
        show.settled("11. a row typed late")
        sheet.getCellByPosition(LABEL, free).String = "late row, renamed"
        store(doc, failures, "the late row relabelled in the same copy")
        show.expected[85.0] = "late row, renamed"
        show.settled("11. the late row relabelled in the copy that typed it")
        late = [c for c in file_cues(project) or [] if c["notes"] == LATE_NOTE]
        if [c["time"] for c in late] != [85]:
            show.fail("11. the late row's note", ["the note is on the rows %r" % late])
        closed(doc)
        show.mcp.close()
        close_main_and_wait(p, failures, "the last exit")

        # LibreOffice reads the end: every cue once, the notes on their rows, the script.
        read = office.shown(project)
        shown_rows = read["shown"].get("cuelist", [])
        cues = [{"id": number(r[ID]), "time": number(r[TIME]), "label": r[LABEL],
                 "notes": r[NOTES] if len(r) > NOTES else ""} for r in shown_rows[1:] if r and r[0] == TRACK]
        print("LibreOffice reads the cuelist %r and the scripts %r" % (shown_rows, read["shown"].get("scripts")))
        problems = differences(cues, show.expected, "project.ods as LibreOffice reads it")
        noted = {c["notes"]: c["time"] for c in cues if c["notes"]}
        if noted != {KEYLESS_NOTE: 70, COPIED_NOTE: 75, LATE_NOTE: 85}:
            problems.append("LibreOffice reads the notes %r" % noted)
        if not any(SCRIPT in cell for row in read["shown"].get("scripts", []) for cell in row):
            problems.append("LibreOffice reads no script in the scripts sheet")
        if problems:
            show.fail("the end, read by LibreOffice", problems)
        backups = os.path.join(p.config, "backups")
        copies = sorted(os.listdir(backups)) if os.path.isdir(backups) else []
        log = p.log_text()
        unnamed = [c for c in copies if c not in log]
        print("backups/: %d copies, %d named in the log" % (len(copies), len(copies) - len(unnamed)))
        if len(copies) > 50 or unnamed:
            show.fail("backups/", ["%d copies; not named in the log: %r" % (len(copies), unnamed)])
        print("the log on project.ods:\n  " + "\n  ".join(show.log_lines(60)))
        print("the check ran %.0f s" % (time.time() - started))
    finally:
        end_with_office(p, office, home, docs)
    report(failures, home)


def id_in_file(project, t):
    """The Id of the cue at `t` seconds, as the file holds it."""
    return next((c["id"] for c in file_cues(project) or [] if c["time"] is not None and abs(c["time"] - t) < 1e-3),
                None)


if __name__ == "__main__":
    main()
