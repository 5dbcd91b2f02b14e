#!/usr/bin/python3
"""What start-up tells a person who started the program from a menu, checked on the built program
from outside, under Xvfb in a private network namespace (no window manager):
1. a project.ods that is a damaged archive: the start shows a window naming the file and the
   cause (screenshot); a pointer press and release on "Save elsewhere…" opens the save dialog,
   where a typed name gets a workbook; on the next start "Keep file" just closes the question;
   each time the project gets a name typed into its field, closing the main window ends the
   program, and project.ods is byte for byte what it was;
2. the next start asks again; "Replace…" asks to confirm, Escape there goes back to the first
   question, "Replace…" and "Replace" (pointer) replace the file: project.ods is then a workbook
   LibreOffice-free Python reads, and the old bytes are kept in backups/;
3. a configuration folder the program may not write (the program runs without capabilities,
   since root ignores mode bits), empty at 0500 or at 0555 with its sub-folders there: a window
   names the cause, Enter, Escape, a pointer click on "Close" or a window manager's close request
   closes it, and so do SIGTERM and SIGINT; the program exits with 1 and "Error: " on stderr; the
   0555 folder keeps its mode;
4. a settings.json that starts with a UTF-8 byte-order mark is read: the program starts with its
   values;
5. a project.ods LibreOffice saved with a password, and an empty one: the question names the cause
   ("password-protected", "empty file"), and "Keep file" keeps the file byte for byte;
6. a midi_mapping.json that is not valid: the fault window names the file and the place, Enter
   closes it, the program exits with 1 and the file is as it was.

  unshare -n -- sh -c 'ip link set lo up; dbus-run-session -- xvfb-run -a -s "-screen 0 1600x1200x24" \
      /usr/bin/python3 start_faults_check.py <NembraViewer3> <artefacts>'
"""
import glob
import hashlib
import json
import os
import shutil
import signal
import stat
import subprocess
import sys
import tempfile
import time
import zipfile

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
sys.path.insert(0, os.path.join(HERE, "..", "ui"))
from main_window_program import Program as MainWindowProgram, wait_for  # noqa: E402
from program_windows_check import MAIN, accessible_frame, main_on_bus, new_session, press_key, report, \
    screenshot, set_up, shown_nodes, type_project_name, window_geometry, wm_delete  # noqa: E402
from pointer_gestures import centre, drag, xdotool  # noqa: E402
from setlist_window_check import file_dialog  # noqa: E402
import password_workbook  # noqa: E402
from password_workbook import Office  # noqa: E402

QUESTION = "Project file could not be read"
FAULT = "NembraViewer3 could not start"
KEY_RETURN, KEY_ESCAPE = 0xff0d, 0xff1b
PARTS = ("cache", "scripts", "backups", "logs")


def digest(path):
    with open(path, "rb") as f:
        return hashlib.sha256(f.read()).hexdigest()


def damaged_workbook(path):
    """An archive that starts like a workbook and breaks off in its content."""
    with zipfile.ZipFile(path, "w") as z:
        z.writestr("mimetype", "application/vnd.oasis.opendocument.spreadsheet")
        z.writestr("content.xml", "<?xml version=\"1.0\"?><office:document-content xmlns:office=\"urn:oasis:n"
                   "ames:tc:opendocument:xmlns:office:1.0\"><office:body><office:spreadsheet>" + "x" * 200)
    with open(path, "r+b") as f:
        f.truncate(os.path.getsize(path) - 30)


def question_buttons(name, title):
    """The shown message window's text and its buttons by name, once it shows them."""
    frame = accessible_frame(name, title)
    if frame is None:
        return None
    buttons = {n.name: box for n, box in shown_nodes(frame, "push button")}
    texts = [n.name for n, _ in shown_nodes(frame, "label") if n.name and n.name not in buttons]
    return (max(texts, key=len), buttons) if buttons and texts else None


def drawn_screenshot(title, path, seconds=10):
    """A screenshot of the window once it shows more than the black of a window not drawn yet."""
    return wait_for(lambda: (lambda image: image if image.getbbox() else None)(screenshot(title, path)), seconds)


def press(box):
    """A pointer press and release on the box's centre, as separate events."""
    drag([centre(box)])


def gone(title):
    g = window_geometry(title)
    return g is None or g[4] != "IsViewable"


def check_kept(name, p, project, artefacts, answer, failures):
    """One session on the damaged project.ods, its question answered by a pointer press and
    release on `answer` ("Keep file", or "Save elsewhere…" and a file name typed into the save
    dialog); the project gets a name and the main window is closed."""
    kept = digest(project)
    if not MainWindowProgram.start(p):
        failures.append("the program did not show its main window with a damaged project.ods")
        return
    try:
        found = wait_for(lambda: question_buttons(name, QUESTION), 20)
        drawn_screenshot(QUESTION, os.path.join(artefacts, "start_faults_unreadable_project.png"))
        if not found:
            failures.append("no window at start says project.ods could not be read")
            return
        text, buttons = found
        print("question: %r, buttons %r" % (text, sorted(buttons)))
        if project not in text or "could not be read" not in text:
            failures.append("the question does not name %s and the cause: %r" % (project, text))
        if sorted(buttons) != sorted(["Keep file", "Save elsewhere…", "Replace…"]):
            failures.append("the question offers %r" % sorted(buttons))
        press(buttons[answer])
        if not wait_for(lambda: gone(QUESTION), 10):
            failures.append("the question stays after a press and release on %r" % answer)
        elsewhere = os.path.join(p.home, "session.ods")
        if answer == "Save elsewhere…":
            if file_dialog(name, "save", os.path.basename(elsewhere), failures) and not wait_for(
                    lambda: zipfile.is_zipfile(elsewhere), 10):
                failures.append("\"Save elsewhere…\" wrote no workbook at %s" % elsewhere)
        main = main_on_bus(name, failures)
        if main is not None:
            type_project_name(main, failures)
        if not wm_delete(MAIN):
            failures.append("the main window takes no WM_DELETE_WINDOW")
        elif p.proc.wait(timeout=60) != 0:
            failures.append("the program ended with %s after a kept project file" % p.proc.returncode)
    finally:
        p.stop()
    if digest(project) != kept:
        failures.append("project.ods changed although it was kept (%s)" % answer)
    if "kept as it is" not in p.log_text():
        failures.append("the log does not say the project file was kept")


def check_replaced(name, p, project, artefacts, failures):
    old = open(project, "rb").read()
    if not MainWindowProgram.start(p):
        failures.append("the program did not show its main window on the second start")
        return
    try:
        found = wait_for(lambda: question_buttons(name, QUESTION), 20)
        if not found:
            failures.append("the second start does not ask about project.ods again")
            return
        press(found[1]["Replace…"])
        confirm = wait_for(lambda: (lambda q: q if q and "Replace" in q[1] and "Cancel" in q[1] else None)(
            question_buttons(name, QUESTION)), 10)
        if not confirm:
            failures.append("\"Replace…\" asks for no confirmation")
            return
        if project not in confirm[0]:
            failures.append("the confirmation does not name the file: %r" % confirm[0])
        drawn_screenshot(QUESTION, os.path.join(artefacts, "start_faults_replace_confirmation.png"))
        # Escape cancels: the first question comes back, and the file is still as it was.
        press_key(KEY_ESCAPE)
        again = wait_for(lambda: (lambda q: q if q and "Keep file" in q[1] else None)(
            question_buttons(name, QUESTION)), 10)
        if not again:
            failures.append("Escape on the confirmation does not bring the first question back")
            return
        if open(project, "rb").read() != old:
            failures.append("project.ods changed after the replace was cancelled")
        press(again[1]["Replace…"])
        confirm = wait_for(lambda: (lambda q: q if q and "Replace" in q[1] else None)(
            question_buttons(name, QUESTION)), 10)
        if not confirm:
            failures.append("the second \"Replace…\" asks for no confirmation")
            return
        press(confirm[1]["Replace"])
        if not wait_for(lambda: gone(QUESTION), 10):
            failures.append("the confirmation stays after \"Replace\"")
        if not wait_for(lambda: zipfile.is_zipfile(project) and "content.xml" in zipfile.ZipFile(project).namelist(),
                        10):
            failures.append("project.ods is no workbook after \"Replace\"")
        else:
            with zipfile.ZipFile(project) as z:
                content = z.read("content.xml").decode("utf-8")
            if 'table:name="meta"' not in content:
                failures.append("the replaced project.ods has no meta sheet")
        backups = [f for f in glob.glob(os.path.join(os.path.dirname(project), "backups", "*"))
                   if open(f, "rb").read() == old]
        if not backups:
            failures.append("the unreadable project.ods is not kept in backups/")
        if not wm_delete(MAIN):
            failures.append("the main window takes no WM_DELETE_WINDOW after the replace")
        else:
            p.proc.wait(timeout=60)
    finally:
        p.stop()


def run_without_rights(program_path, home, config, mode=0o500, parts=()):
    """The program with no capabilities at all (an empty bounding set), so that mode bits hold
    for it also as root or as a user namespace's root: a configuration folder it may read but
    not write, holding the sub-folders `parts`."""
    for part in parts:
        os.makedirs(os.path.join(config, part))
    os.makedirs(config, exist_ok=True)
    os.chmod(config, mode)
    env = dict(os.environ, HOME=home, XDG_CONFIG_HOME=os.path.dirname(config), QT_QPA_PLATFORM="xcb",
               QSG_RENDER_LOOP="basic")
    for name in ("NEMBRA_BIND", "NEMBRA_LAYOUT", "XDG_RUNTIME_DIR", "DBUS_SESSION_BUS_ADDRESS"):
        env.pop(name, None)
    err = open(os.path.join(home, "stderr.txt"), "w")
    return subprocess.Popen(["setpriv", "--inh-caps=-all", "--ambient-caps=-all", "--bounding-set=-all", "--",
                             program_path], env=env, cwd="/", stdout=subprocess.DEVNULL, stderr=err)


def check_read_only_config(program_path, artefacts, failures):
    for round_, close in enumerate(["Return", "Escape", "pointer", "close request", "SIGTERM", "SIGINT"]):
        home = tempfile.mkdtemp(prefix="nv_start_faults_ro_")
        config = os.path.join(home, "cfg", "NembraViewerPro")
        # The close request's round has a folder open to all for reading, with every sub-folder there and
        # writable, the log's too: only the folder's own bits refuse.
        shared = close == "close request"
        proc = run_without_rights(program_path, home, config, *((0o555, PARTS) if shared else ()))
        try:
            shown = wait_for(lambda: window_geometry(FAULT) if not gone(FAULT) else None, 30)
            if not shown:
                failures.append("no window tells the start fault (%s round); exit %s" % (close, proc.poll()))
                continue
            if not drawn_screenshot(FAULT, os.path.join(artefacts, "start_faults_read_only_config.png")):
                failures.append("the fault window is never drawn")
            # The window fits its height to the text once laid out: its place counts once it stays.
            shown = wait_for(lambda: (lambda a: (time.sleep(0.3), a == window_geometry(FAULT))[1] and a)(
                window_geometry(FAULT)), 5) or shown
            if proc.poll() is not None:
                failures.append("the program ended while its fault window was shown")
            x, y, w, h = shown[:4]
            if close == "close request":
                # As a window manager asks, where one runs.
                if not wm_delete(FAULT):
                    failures.append("the fault window takes no WM_DELETE_WINDOW")
            elif close.startswith("SIG"):
                # As the program ends on them: the window goes and the start fault's exit follows.
                proc.send_signal(getattr(signal, close))
            elif close == "pointer":
                # "Close" stands at the bottom right: 20 px in from both edges, at least 100 px wide.
                drag([(x + w - 20 - 50, y + h - 20 - 15)])
            else:
                # With no window manager the window takes the keyboard itself when shown.
                time.sleep(0.5)
                xdotool("key", close)
            try:
                code = proc.wait(timeout=20)
            except subprocess.TimeoutExpired:
                failures.append("the fault window stays open after %s" % close)
                continue
            with open(os.path.join(home, "stderr.txt")) as f:
                err = f.read()
            if code != 1 or "Error: " not in err:
                failures.append("after %s the program ended with %s and stderr %r" % (close, code, err[-500:]))
            elif round_ == 0 or shared:
                print("stderr: %r" % err.strip())
            # A refused start touches nothing: the folder keeps the bits the person gave it.
            if shared and stat.S_IMODE(os.stat(config).st_mode) != 0o555:
                failures.append("a 0555 configuration folder became %o" % stat.S_IMODE(os.stat(config).st_mode))
        finally:
            if proc.poll() is None:
                proc.kill()
                proc.wait()
            os.chmod(config, 0o700)
            shutil.rmtree(home, ignore_errors=True)


def check_named_causes(name, program_path, artefacts, failures):
    """A password-protected project.ods (LibreOffice's) and an empty one: the question names the
    real cause; "Keep file" and the exit leave the file as it was."""
    p, home = new_session(program_path, artefacts, "nv_start_faults_cause_")
    set_up(p, restore_window_layout=False)
    project = os.path.join(p.config, "project.ods")
    with tempfile.TemporaryDirectory(prefix="nv_start_faults_uno_") as profile, Office(profile) as office:
        password_workbook.make(office, project)
    for cause, make in (("password-protected", None), ("empty file", lambda: open(project, "wb").close())):
        if make:
            make()
        kept = digest(project)
        if not MainWindowProgram.start(p):
            failures.append("the program did not show its main window with a project.ods that is %s" % cause)
            continue
        try:
            found = wait_for(lambda: question_buttons(name, QUESTION), 20)
            if not found:
                failures.append("no window at start says project.ods (%s) could not be read" % cause)
                continue
            print("question: %r" % found[0])
            if "could not be read: %s." % cause not in found[0]:
                failures.append("the question does not name the cause %r: %r" % (cause, found[0]))
            press(found[1]["Keep file"])
            if not wait_for(lambda: gone(QUESTION), 10):
                failures.append("the question stays after \"Keep file\" (%s)" % cause)
            if not wm_delete(MAIN) or p.proc.wait(timeout=60) != 0:
                failures.append("the program did not end in order with a project.ods that is %s" % cause)
        finally:
            p.stop()
        if digest(project) != kept:
            failures.append("project.ods that is %s changed although it was kept" % cause)
    shutil.rmtree(home, ignore_errors=True)


def check_invalid_midi_mapping(name, program_path, artefacts, failures):
    """A midi_mapping.json the program cannot read ends the start as a broken settings.json does:
    the fault window names the file and the place, Enter closes it, exit 1, the file untouched."""
    p, home = new_session(program_path, artefacts, "nv_start_faults_midi_")
    set_up(p, restore_window_layout=False)
    path = os.path.join(p.config, "midi_mapping.json")
    broken = '[[{"Note": {"channel": 300, "note": 1}}, {"Numeric": [0, 0, 1.0]}]]'
    with open(path, "w") as f:
        f.write(broken)
    env = dict(os.environ, HOME=home, XDG_CONFIG_HOME=os.path.dirname(p.config), QT_QPA_PLATFORM="xcb",
               QT_LINUX_ACCESSIBILITY_ALWAYS_ON="1", QSG_RENDER_LOOP="basic")
    with open(os.path.join(home, "stderr.txt"), "w") as err:
        proc = subprocess.Popen([program_path], env=env, cwd=home, stdout=subprocess.DEVNULL, stderr=err)
    try:
        found = wait_for(lambda: question_buttons(name, FAULT), 30)
        if not found:
            failures.append("no window tells the invalid MIDI mapping; exit %s" % proc.poll())
            return
        drawn_screenshot(FAULT, os.path.join(artefacts, "start_faults_midi_mapping.png"))
        print("fault: %r" % found[0])
        if path + ":1:" not in found[0]:
            failures.append("the fault window does not name %s and the place: %r" % (path, found[0]))
        time.sleep(0.5)
        xdotool("key", "Return")
        try:
            code = proc.wait(timeout=20)
        except subprocess.TimeoutExpired:
            failures.append("the MIDI mapping's fault window stays open after Return")
            return
        with open(os.path.join(home, "stderr.txt")) as f:
            said = f.read()
        if code != 1 or "Error: " + path + ":1:" not in said:
            failures.append("after the MIDI mapping's fault the program ended with %s and stderr %r" %
                            (code, said[-500:]))
    finally:
        if proc.poll() is None:
            proc.kill()
            proc.wait()
    with open(path) as f:
        if f.read() != broken:
            failures.append("the invalid midi_mapping.json was changed")
    shutil.rmtree(home, ignore_errors=True)


def check_byte_order_mark(program_path, artefacts, failures):
    p, home = new_session(program_path, artefacts, "nv_start_faults_bom_")
    set_up(p, restore_window_layout=False, port=3777)
    path = os.path.join(p.config, "settings.json")
    with open(path, "rb") as f:
        text = f.read()
    with open(path, "wb") as f:
        f.write(b"\xef\xbb\xbf" + text)
    if not MainWindowProgram.start(p):
        failures.append("a settings.json with a byte-order mark does not start the program: %s" %
                        open(os.path.join(home, "stderr.txt")).read()[-500:])
    p.stop()
    if p.proc and p.proc.returncode != 0:
        failures.append("the program ended with %s after a settings.json with a byte-order mark" % p.proc.returncode)
    with open(path, "rb") as f:
        read_back = json.loads(f.read().decode("utf-8-sig"))
    if read_back.get("port") != 3777:
        failures.append("the settings were not the file's: port %r" % read_back.get("port"))
    shutil.rmtree(home, ignore_errors=True)


def main():
    program_path, artefacts = sys.argv[1], sys.argv[2]
    name = os.path.basename(program_path)
    p, home = new_session(program_path, artefacts, "nv_start_faults_")
    failures = []
    set_up(p, restore_window_layout=False)
    project = os.path.join(p.config, "project.ods")
    damaged_workbook(project)
    for answer in ("Save elsewhere…", "Keep file"):
        check_kept(name, p, project, artefacts, answer, failures)
    if not failures:
        check_replaced(name, p, project, artefacts, failures)
    check_named_causes(name, program_path, artefacts, failures)
    check_invalid_midi_mapping(name, program_path, artefacts, failures)
    check_read_only_config(program_path, artefacts, failures)
    check_byte_order_mark(program_path, artefacts, failures)
    report(failures, home)


if __name__ == "__main__":
    main()
