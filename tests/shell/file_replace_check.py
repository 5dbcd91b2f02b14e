#!/usr/bin/python3
"""A save over a file that is there asks first, checked on the built program from outside, under
Xvfb in a private network namespace:
1. Export Project (the main window's More menu) to a show.ods that exists in Documents: the
   question names the file; a press on "Yes" let go outside it replaces nothing, "No" keeps the
   file byte for byte, "Yes" (pressed and let go with the pointer) replaces it with a workbook;
2. the same for the Set List window's Export over a CSV that exists in the configuration folder;
3. an absolute path typed into the save dialog's field is written exactly there, nothing under
   the folder the dialog showed.
Screenshots of the questions go to the artefacts folder.

  unshare -n -- sh -c 'ip link set lo up; dbus-run-session -- xvfb-run -a -s "-screen 0 2560x1440x24" \
      /usr/bin/python3 file_replace_check.py <NembraViewer3> <artefacts>'
"""
import os
import sys
import time
import zipfile

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
sys.path.insert(0, os.path.join(HERE, "..", "ui"))
from program_windows_check import (MAIN, accessible_frame, click, click_centre, menu_row, new_session,  # noqa: E402
                                   report, screenshot, set_up, shown_nodes, viewable, wait_for)
from pointer_gestures import centre, drag  # noqa: E402
from setlist_window_check import TITLE as SETLIST, file_dialog  # noqa: E402

# More menu: nine rows of 36 px; "Export Project" is the last.
MORE_ROWS, MORE_PITCH, EXPORT_ROW = 9, 36, 8
OLD_SHOW = b"an earlier show, not a workbook\n"
OLD_SET = b"Track,Hours,Minutes,Seconds,Frames\nOpening,0,0,1,0\n"


def question(name, file_name):
    """The replace question shown for file_name: (its text, {"Yes": box, "No": box}, window title),
    or None."""
    for title in (MAIN, SETLIST):
        frame = accessible_frame(name, title)
        if not frame:
            continue
        texts = shown_nodes(frame, "label", lambda t: (t or "").startswith(file_name + " already exists"))
        buttons = {n.name: b for n, b in shown_nodes(frame, "push button", lambda t: t in ("Yes", "No"))}
        if texts and len(buttons) == 2:
            return texts[0][0].name, buttons, title
    return None


def answer(name, file_name, how, shot, failures):
    """Answers the question about file_name with the pointer: "Yes" or "No" pressed and let go on
    the button, or "outside": "Yes" pressed and let go off the question, then "No". False when no
    question showed."""
    found = wait_for(lambda: question(name, file_name), 10)
    if not found:
        failures.append("no question before replacing %s" % file_name)
        return False
    text, buttons, title = found
    print("question over %s: %r, buttons at %r" % (title, text, buttons))
    if shot:
        screenshot(title, shot)
    if how == "outside":
        yes = centre(buttons["Yes"])
        drag([yes, (yes[0], yes[1] - 40), (yes[0], yes[1] - 140)])
        time.sleep(0.5)
        if question(name, file_name) is None:
            failures.append("a press on \"Yes\" let go off the question about %s closed it" % file_name)
            return True
        how = "No"
    drag([centre(buttons[how])])
    if not wait_for(lambda: question(name, file_name) is None, 5):
        failures.append("the question about %s stayed after %r" % (file_name, how))
    return True


def read(path):
    with open(path, "rb") as f:
        return f.read()


def is_project_workbook(path):
    try:
        with zipfile.ZipFile(path) as z:
            content = z.read("content.xml").decode("utf-8")
    except (OSError, KeyError, zipfile.BadZipFile):
        return False
    return 'table:name="setlist"' in content and 'table:name="cuelist"' in content


def open_export_project(name, failures):
    """Clicks More, then its "Export Project" row, in the main window; False when the menu did not
    open (a failure)."""
    main = wait_for(lambda: accessible_frame(name, MAIN), 20)
    click_centre(shown_nodes(main, "label", lambda n: n == "More")[0][1])
    at = menu_row(main, MORE_ROWS * MORE_PITCH, 0, MORE_PITCH, EXPORT_ROW)
    if not at:
        failures.append("the More menu did not open")
        return False
    click(*at)
    return True


def export_project(name, typed, failures):
    """More, "Export Project", `typed` given to the save dialog's field."""
    return open_export_project(name, failures) and file_dialog(name, "save", typed, failures)


def export_setlist(name, typed, failures):
    frame = wait_for(lambda: accessible_frame(name, SETLIST), 10)
    click_centre(shown_nodes(frame, "label", lambda n: n == "Export")[0][1])
    return file_dialog(name, "save", typed, failures)


def check_replace(name, start_export, target, old, is_new, shot, failures):
    """The three answers to the question over `target`, which holds `old`: a release off "Yes"
    and "No" keep it byte for byte, "Yes" replaces it with what is_new accepts."""
    file_name = os.path.basename(target)
    for how in ("outside", "No"):
        if start_export(name, file_name, failures) and answer(name, file_name, how, shot if how == "No" else None,
                                                              failures):
            time.sleep(1)
            if read(target) != old:
                failures.append("%s changed after %r: %r" % (file_name, how, read(target)[:80]))
    if start_export(name, file_name, failures) and answer(name, file_name, "Yes", None, failures):
        if not wait_for(lambda: is_new(target), 10):
            failures.append("%s after \"Yes\" holds %r" % (file_name, read(target)[:80]))


def main():
    program_path, artefacts = sys.argv[1], sys.argv[2]
    name = os.path.basename(program_path)
    p, home = new_session(program_path, artefacts, "nv_file_replace_")
    failures = []
    set_up(p, restore_window_layout=False)
    documents = os.path.join(home, "Documents")
    os.makedirs(documents)
    show = os.path.join(documents, "show.ods")
    with open(show, "wb") as f:
        f.write(OLD_SHOW)
    set_csv = os.path.join(p.config, "set.csv")
    with open(set_csv, "wb") as f:
        f.write(OLD_SET)
    elsewhere = os.path.join(home, "elsewhere")
    os.makedirs(elsewhere)
    typed = os.path.join(elsewhere, "typed.ods")
    p.start()
    try:
        if not wait_for(lambda: accessible_frame(name, MAIN), 20):
            raise SystemExit("no main window on the accessibility bus")

        # 1. Export Project over show.ods.
        check_replace(name, export_project, show, OLD_SHOW, is_project_workbook,
                      os.path.join(artefacts, "file_replace_project_question.png"), failures)

        # 3. A typed absolute path: written there, nothing new under Documents.
        before = sorted(os.listdir(documents))
        if export_project(name, typed, failures):
            if question(name, "typed.ods"):
                failures.append("a new file was asked about")
            if not wait_for(lambda: is_project_workbook(typed), 10):
                failures.append("the typed path %s was not written (Documents holds %r)" % (
                    typed, sorted(os.listdir(documents))))
            if sorted(os.listdir(documents)) != before:
                failures.append("Documents changed from %r to %r" % (before, sorted(os.listdir(documents))))

        # 2. The Set List window's Export over set.csv.
        main_frame = accessible_frame(name, MAIN)
        click_centre(shown_nodes(main_frame, "label", lambda n: n == "Setlist")[0][1])
        if not viewable(SETLIST):
            failures.append("the Setlist tab opened no Set List window")
        else:
            check_replace(name, export_setlist, set_csv, OLD_SET,
                          lambda path: read(path).startswith(b"Track,Hours,Minutes,Seconds,Frames\n") and
                          read(path) != OLD_SET,
                          os.path.join(artefacts, "file_replace_setlist_question.png"), failures)
    finally:
        p.stop()
    report(failures, home)


if __name__ == "__main__":
    main()
