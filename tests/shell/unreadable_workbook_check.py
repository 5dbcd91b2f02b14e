#!/usr/bin/python3
"""A project workbook that cannot be read is kept, checked on the built program from outside, under
Xvfb in a private network namespace: project.ods, written by the program's writer and decorated
by LibreOffice headless (Python-UNO), gets a content.xml cut in the middle of an element; the
program starts on it and says so in a dialog that names the file and the cause (closed with a
pointer press and release on "Keep file"); the main window closed as a person does ends the
program, and project.ods on disk is byte for byte what it was.

  unshare -n -- sh -c 'ip link set lo up; dbus-run-session -- xvfb-run -a -s "-screen 0 1600x1200x24" \
      /usr/bin/python3 unreadable_workbook_check.py <NembraViewer3> <workbook_writer> <artefacts>'
"""
import hashlib
import os
import shutil
import subprocess
import sys
import time
import zipfile

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
sys.path.insert(0, os.path.join(HERE, "..", "ui"))
sys.path.insert(0, os.path.join(HERE, "..", "tools", "libreoffice"))
from main_window_program import Program as MainWindowProgram  # noqa: E402
from program_windows_check import report, screenshot, shown_nodes, wait_for  # noqa: E402
from pointer_gestures import centre, drag  # noqa: E402
from workbook_libreoffice_check import all_frames, close_main_and_wait, workbook_session  # noqa: E402
import workbook_uno  # noqa: E402


def cut_content(path):
    """Rewrites the archive with content.xml ending in the middle of an element; the other members
    stay as they are."""
    cut = path + ".cut"
    with zipfile.ZipFile(path) as source, zipfile.ZipFile(cut, "w") as target:
        for info in source.infolist():
            data = source.read(info)
            if info.filename == "content.xml":
                data = data[:data.index(b"<table:table-row", len(data) // 2) + 20]
            target.writestr(info, data)
    os.replace(cut, path)


def digest(path):
    with open(path, "rb") as f:
        return hashlib.sha256(f.read()).hexdigest()


# The button that keeps the file and goes on: the dialog's own, or a plain message's.
KEEP = ("Keep file", "OK")


def unreadable_dialog(name):
    """A shown text that names project.ods, with the button that keeps the file: (text, button name,
    button box), or None."""
    for frame in all_frames(name):
        texts = [n.name for n, _ in shown_nodes(frame, "label", lambda t: "project.ods" in (t or ""))]
        buttons = shown_nodes(frame, "push button", lambda t: t in KEEP)
        if texts and buttons:
            return texts[0], buttons[0][0].name, buttons[0][1], frame.name
    return None


def main():
    name, p, home, writer, artefacts, project = workbook_session("nv_unreadable_workbook_")
    failures = []
    subprocess.run([writer, project, "3", "4", "3", "kept show"], check=True)
    with workbook_uno.Office(os.path.join(home, "lo")) as office:
        office.decorate(project)
    shutil.rmtree(os.path.join(home, "lo"), ignore_errors=True)
    cut_content(project)
    kept = digest(project)
    size = os.path.getsize(project)

    # The start says why; closing the main window ends the program.
    if not MainWindowProgram.start(p):
        failures.append("the program did not show its main window")
    try:
        found = wait_for(lambda: unreadable_dialog(name), 20)
        if not found:
            screenshot(None, os.path.join(artefacts, "unreadable_workbook_start.png"))
            failures.append("no dialog names project.ods at start")
        else:
            text, button, box, title = found
            time.sleep(1)  # drawn
            screenshot(title, os.path.join(artefacts, "unreadable_workbook_dialog.png"))
            print("dialog: %r, closed on %r" % (text, button))
            for cause in ("content.xml", "project.ods"):
                if cause not in text:
                    failures.append("the dialog does not name %s: %r" % (cause, text))
            drag([centre(box)])
            if not wait_for(lambda: not unreadable_dialog(name), 10):
                failures.append("the dialog stays open after a press and release on its button")
        close_main_and_wait(p, failures, "unreadable")
    finally:
        p.stop()
    for line in p.log_text().splitlines():
        if "project.ods" in line or "Exit saves" in line:
            print("log:", line[:300])
    if not os.path.exists(project) or digest(project) != kept:
        failures.append("project.ods changed: %d bytes before, %s after" % (
            size, os.path.getsize(project) if os.path.exists(project) else "gone"))
    else:
        print("project.ods is unchanged (%d bytes)" % size)
    report(failures, home)


if __name__ == "__main__":
    main()
