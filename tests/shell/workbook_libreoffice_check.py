#!/usr/bin/python3
"""The project workbook survives LibreOffice, checked on the built program from outside, under
Xvfb in a private network namespace:
1. project.ods written by the program's own writer (workbook_writer) gets, from LibreOffice
   headless (Python-UNO), a sheet with a SUM formula, a merged cell, a comment and a styled cell,
   and column A of "setlist" a width and a style;
2. the program starts on it; a setlist row added and titled in the Set List window and a cue's
   label typed in the Cue List window (real clicks and keys), both windows closed as a window
   manager asks, then the main window closed the same way, which ends the program;
3. LibreOffice reads the formula and its value, the merge, the comment, the style and the column's
   format back, and the program's sheets hold the edits;
4. the same over Export Project to an existing workbook that LibreOffice decorated: the main
   window's More menu, the file picked in the save dialog, and the replace question answered "Yes"
   with a pointer press and release.

  unshare -n -- sh -c 'ip link set lo up; dbus-run-session -- xvfb-run -a -s "-screen 0 2560x1440x24" \
      /usr/bin/python3 workbook_libreoffice_check.py <NembraViewer3> <workbook_writer> <artefacts>'
"""
import os
import shutil
import subprocess
import sys
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
sys.path.insert(0, os.path.join(HERE, "..", "tools", "libreoffice"))
from program_windows_check import (MAIN, accessible_frame, click_centre, close_by_window_manager,  # noqa: E402
                                   new_session, press_key, report, screenshot, set_up, shown_nodes,
                                   type_text, viewable, wait_for, wm_delete)
from pointer_gestures import centre, drag  # noqa: E402
from setlist_window_check import dialog_nodes, field_text, rows as setlist_rows  # noqa: E402
from cue_list_window_check import cue_fields, rows_of as cue_rows  # noqa: E402
from file_replace_check import open_export_project  # noqa: E402
import workbook_uno  # noqa: E402

RETURN = 0xff0d
NEW_TITLE = "Encore Medley"
NEW_LABEL = "drop the lights"
EXPORT_NAME = "show.ods"


def extras_of(read):
    """What LibreOffice added, as it reads it back: the notes sheet and the setlist column's format."""
    column = dict(read.get("setlist_column") or {})
    if "width" in column:
        column["width"] = round(column["width"] / 10)  # LibreOffice rounds to its own units
    return {"notes": read.get("notes"), "setlist_column": column}


def check_extras(before, after, when, failures):
    notes = after.get("notes") or {}
    print("%s: LibreOffice reads %r" % (when, extras_of(after)))
    if extras_of(after) != extras_of(before):
        failures.append("%s: LibreOffice's additions changed from %r to %r" % (when, extras_of(before),
                                                                                extras_of(after)))
    if notes.get("formula") != "=SUM(A1:A2)" or notes.get("value") != 42.0:
        failures.append("%s: the formula reads %r = %r" % (when, notes.get("formula"), notes.get("value")))


def first_cue(read, track):
    return [row for row in read["cells"].get("cuelist", [])[1:] if row[0] == track]


def workbook_session(prefix, **settings):
    """The session of a check run as `<check> <NembraViewer3> <workbook_writer> <artefacts>`: a
    Program in a new home, set up with these settings. Returns the program's name, the Program, the
    home, the writer, the artefacts folder and the path of project.ods."""
    program_path, writer, artefacts = sys.argv[1], sys.argv[2], sys.argv[3]
    p, home = new_session(program_path, artefacts, prefix)
    set_up(p, restore_window_layout=False, **settings)
    return os.path.basename(program_path), p, home, writer, artefacts, os.path.join(p.config, "project.ods")


def mcp_runtime(home):
    """The runtime folder, private to this check, where the program makes its MCP socket."""
    runtime = os.path.join(home, "run")
    os.makedirs(runtime, mode=0o700)
    os.environ["XDG_RUNTIME_DIR"] = runtime
    return runtime


def edit_in_windows(p, name, when, failures, edit):
    """Starts the program, has `edit(main_frame)` work in its windows, then closes the main window
    as a window manager asks and waits for the program's end."""
    p.start()
    try:
        main_frame = wait_for(lambda: accessible_frame(name, MAIN), 20)
        if main_frame is None:
            raise SystemExit("no main window on the accessibility bus")
        edit(main_frame)
        close_main_and_wait(p, failures, when)
    finally:
        p.stop()


def close_main_and_wait(p, failures, when, seconds=60):
    """Closes the main window as a window manager asks; the program saves and ends."""
    if not wm_delete(MAIN):
        failures.append("%s: the main window takes no WM_DELETE_WINDOW" % when)
        return False
    try:
        p.proc.wait(timeout=seconds)
    except subprocess.TimeoutExpired:
        failures.append("%s: the program still runs %d s after its main window was closed" % (when, seconds))
        return False
    print("%s: the program ended with %d" % (when, p.proc.returncode))
    if p.proc.returncode != 0:
        failures.append("%s: the program ended with %d" % (when, p.proc.returncode))
    return True


def open_by_tab(name, main, tab, title, failures):
    """The window that the main window's tab opens, on the accessibility bus, or None (a failure)."""
    click_centre(shown_nodes(main, "label", lambda n: n == tab)[0][1])
    frame = wait_for(lambda: accessible_frame(name, title), 10) if viewable(title) else None
    if frame is None:
        failures.append("the %s tab opened no %s window" % (tab, title))
    return frame


def edit_setlist(name, main, artefacts, failures):
    """Add, a title typed into the new row, then the window closed as a window manager asks."""
    frame = open_by_tab(name, main, "Setlist", "Set List", failures)
    if frame is None:
        return
    before = wait_for(lambda: setlist_rows(frame), 10) or []
    print("Set List shows", before)
    click_centre(shown_nodes(frame, "label", lambda n: n == "Add")[0][1])
    if not wait_for(lambda: len(setlist_rows(frame)) == len(before) + 1, 5):
        failures.append("Add shows %r" % setlist_rows(frame))
        return
    time.sleep(0.3)
    for c in NEW_TITLE:
        press_key(ord(c))
    press_key(RETURN)
    if not wait_for(lambda: setlist_rows(frame)[-1:] == [[NEW_TITLE, "00", "00", "00", "00"]], 5):
        failures.append("the added row shows %r" % setlist_rows(frame)[-1:])
    screenshot("Set List", os.path.join(artefacts, "workbook_setlist_edit.png"))
    if not close_by_window_manager("Set List"):
        failures.append("the Set List window did not close on WM_DELETE_WINDOW")


def edit_cue_label(name, main, artefacts, failures):
    """The first row's label replaced by typing, then the window closed as a window manager asks."""
    frame = open_by_tab(name, main, "Cuelist", "Cue List", failures)
    if frame is None:
        return
    rows = wait_for(lambda: cue_rows(frame), 10) or []
    print("Cue List shows", [r[:3] for r in rows])
    if not rows:
        failures.append("the Cue List window shows no cues")
        return
    field = [f for f in cue_fields(frame) if f[1] == rows[0][3]][0]
    held = type_text(field, NEW_LABEL, finish=RETURN)
    if held != NEW_LABEL:
        failures.append("the label field holds %r after typing" % held)
    screenshot("Cue List", os.path.join(artefacts, "workbook_cue_edit.png"))
    if not close_by_window_manager("Cue List"):
        failures.append("the Cue List window did not close on WM_DELETE_WINDOW")


def pick_in_save_dialog(name, file_name, artefacts, failures):
    """In the save dialog now open over the main window, the file's row pressed and let go, then the
    dialog's accept button, as a person replaces a file they see listed. True when both were there."""
    frames = [f for f in (accessible_frame(name, MAIN),) if f]
    button = wait_for(lambda: dialog_nodes(frames, "push button", lambda n: n == "Save"), 10)
    row = wait_for(lambda: dialog_nodes(frames, "label", lambda n: n == file_name), 10)
    if not button or not row:
        failures.append("save dialog: no %s row and \"Save\" button on the accessibility bus" % file_name)
        return False
    drag([centre(row[0][1])])
    label = dialog_nodes(frames, "label", lambda n: n == "File name")
    fields = [f for f, b in dialog_nodes(frames, "text")
              if label and abs(b[1] + b[3] // 2 - label[0][1][1] - label[0][1][3] // 2) < 10]
    if not wait_for(lambda: fields and field_text(fields[0]) == file_name, 5):
        failures.append("save dialog: picking %s left the name field at %r" % (
            file_name, fields and field_text(fields[0])))
    screenshot(None, os.path.join(artefacts, "workbook_save_dialog.png"))
    drag([centre(button[0][1])])
    return True


def all_frames(name):
    import pyatspi

    for app in pyatspi.Registry.getDesktop(0):
        if app is not None and app.name == name:
            try:
                return [child for child in app if child is not None]
            except Exception:  # an entry of a program that has just quit
                continue
    return []


def confirm_replace(name, file_name, artefacts):
    """The question before replacing `file_name`, answered by a pointer press and release on its
    "Yes". False when no question names the file or it stays open."""
    def question():
        for frame in all_frames(name):
            texts = [n for n, _ in shown_nodes(frame, "label", lambda t: file_name in (t or ""))]
            buttons = shown_nodes(frame, "push button", lambda t: t == "Yes")
            if texts and buttons:
                return texts[0].name, buttons[0][1]
        return None

    found = wait_for(question, 10)
    if not found:
        return False
    text, box = found
    print("replace question %r, \"Yes\" at %r" % (text, box))
    screenshot(None, os.path.join(artefacts, "workbook_replace_question.png"))
    drag([centre(box)])
    return wait_for(lambda: not question(), 5) is not None


def export_over(name, target, artefacts, failures):
    """More, "Export Project", the target picked in the save dialog and the replace question
    confirmed; True when the target was rewritten."""
    with open(target, "rb") as f:
        before = f.read()
    if not open_export_project(name, failures):
        return False
    if not pick_in_save_dialog(name, os.path.basename(target), artefacts, failures):
        return False
    if not confirm_replace(name, os.path.basename(target), artefacts):
        failures.append("no question before replacing %s closed on \"Yes\"" % os.path.basename(target))

    def rewritten():
        with open(target, "rb") as f:
            return f.read() != before

    if not wait_for(rewritten, 15):
        failures.append("Export Project left %s as it was" % target)
        return False
    screenshot(MAIN, os.path.join(artefacts, "workbook_after_export.png"))
    return True


def main():
    name, p, home, writer, artefacts, project = workbook_session("nv_workbook_lo_")
    failures = []
    subprocess.run([writer, project, "2", "2", "2", "round trip"], check=True)
    documents = os.path.join(home, "Documents")
    os.makedirs(documents)
    target = os.path.join(documents, EXPORT_NAME)
    subprocess.run([writer, target, "1", "1", "1", "old show"], check=True)
    office = workbook_uno.Office(os.path.join(home, "lo"))
    try:
        # 1. LibreOffice's additions, to the project and to the workbook the export will replace.
        for path in (project, target):
            office.decorate(path)
        before = office.read(project)
        check_extras(before, before, "as decorated", failures)
        track = before["cells"]["cuelist"][1][0]

        # 2. The program edits the setlist and the cues and ends as a person closes it.
        p.start()
        try:
            main_frame = wait_for(lambda: accessible_frame(name, MAIN), 20)
            if main_frame is None:
                raise SystemExit("no main window on the accessibility bus")
            edit_setlist(name, main_frame, artefacts, failures)
            edit_cue_label(name, main_frame, artefacts, failures)
            close_main_and_wait(p, failures, "round trip")
        finally:
            p.stop()

        # 3. LibreOffice's additions are there, and so are the edits.
        after = office.read(project)
        check_extras(before, after, "after the program's exit", failures)
        print("setlist sheet:", after["cells"].get("setlist"))
        print("cues of %r:" % track, first_cue(after, track))
        if (after["cells"].get("setlist") or [])[-1:] != [[NEW_TITLE, "00:00:00:00"]]:
            failures.append("the setlist sheet holds %r" % after["cells"].get("setlist"))
        if [row[3] for row in first_cue(after, track)][:1] != [NEW_LABEL]:
            failures.append("the cuelist sheet holds %r for %r" % (first_cue(after, track), track))
        for sheet in ("setlist", "cuelist", "meta"):
            if sheet not in after["sheets"]:
                failures.append("no %r sheet after the exit: %r" % (sheet, after["sheets"]))

        # 4. Export Project over the decorated workbook in Documents.
        target_before = office.read(target)
        p.start()
        try:
            exported = export_over(name, target, artefacts, failures)
            close_main_and_wait(p, failures, "export")
        finally:
            p.stop()
        if exported:
            got = office.read(target)
            check_extras(target_before, got, "after Export Project", failures)
            # The live workbook's revision row names the program's own write of project.ods; an
            # export is a file of the person's and carries none.
            def ours(sheet, cells):
                rows = cells.get(sheet)
                return [r for r in rows if not r or r[0] != "program_revision"] if rows and sheet == "meta" else rows
            for sheet in ("setlist", "cuelist", "meta"):
                if ours(sheet, got["cells"]) != ours(sheet, after["cells"]):
                    failures.append("the exported %r sheet holds %r, the project %r" % (
                        sheet, got["cells"].get(sheet), after["cells"].get(sheet)))
    finally:
        office.close()
        shutil.rmtree(os.path.join(home, "lo"), ignore_errors=True)
    report(failures, home)


if __name__ == "__main__":
    main()
