#!/usr/bin/python3
"""The Script Editor window of the built program, used from outside under Xvfb in a private
network namespace, while an independent YRP sender (python3-msgpack) plays "Night Drive" on deck 1
(made the live deck by liblo's oscsend):
1. the header menu's "Global Script" opens "Script Editor -  : Global Script" at 800 x 600
   (xwininfo); the accessibility bus lists Code, Graph, Load and Save, the code input and the
   console, and no Run;
2. a typed script still missing its "end" shows the red error line and turns
   the window #460000 (xwd screenshot kept);
3. the onBeat that prints, ended and closed by WM_DELETE_WINDOW (python3-xlib), is in project.ods's "scripts"
   sheet (LibreOffice headless) and, with the sender playing, prints into the reopened console;
4. the Cue List's script button opens a recorded cue's script at 700 x 500 with Run, and Run
   prints the typed line into the console;
5. an edit still open when SIGTERM ends the program is stored as well.
The screenshots stay in the artefacts folder.

  unshare -n -- sh -c 'ip link set lo up; dbus-run-session -- xvfb-run -a -s "-screen 0 2560x1440x24" \
      /usr/bin/python3 script_editor_window_check.py <NembraViewer3> <yrp_peer.py> <artefacts>'
"""
import csv
import os
import shutil
import subprocess
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from program_windows_check import (MAIN, accessible_frame, click, click_centre, hidden, menu_row, near,  # noqa: E402
                                   new_session, press_key, report, screenshot, shown_nodes, start_with_deck1_playing,
                                   wait_for, window_geometry, wm_delete)

YRP_PORT = 3652
OSC_PORT = 18770
TITLE = "Script Editor -  : Global Script"
TRACK = "Night Drive"
BROKEN = (0x46, 0x00, 0x00)
ERROR_RED = (0xff, 0x00, 0x00)
BROKEN_PART = 'function onBeat(deck, beat, bpm)\nprint("editor beat " .. beat)\n'


def saved_scripts(project, work):
    """The "scripts" sheet of project.ods as LibreOffice reads it: its rows as lists."""
    out = os.path.join(work, "csv")
    shutil.rmtree(out, ignore_errors=True)
    subprocess.run(["soffice", "-env:UserInstallation=file://" + os.path.join(work, "profile"), "--headless",
                    "--norestore", "--convert-to",
                    "csv:Text - txt - csv (StarCalc):44,34,76,1,,0,false,true,true,false,false,-1", "--outdir", out,
                    project], check=True, capture_output=True, timeout=120)
    path = os.path.join(out, "project-scripts.csv")
    if not os.path.exists(path):
        return []
    with open(path, newline="", encoding="utf-8") as f:
        return list(csv.reader(f))


def sheet_holds(project, work, text):
    return os.path.exists(project) and any(text in cell for row in saved_scripts(project, work) for cell in row)


def open_global_script(main):
    # The header menu's "More" button, then its "Global Script" row (the sixth).
    more = shown_nodes(main, "label", lambda n: n == "More")
    if not more:
        return None
    box = more[0][1]
    click(box[0] + box[2] // 2, box[1] + box[3] // 2)
    at = menu_row(main, 9 * 36, 0, 36, 5)
    if at:
        click(*at)
    return wait_for(lambda: (lambda g: g if g and g[4] == "IsViewable" else None)(window_geometry(TITLE)), 10)


def code_input(frame):
    nodes = wait_for(lambda: shown_nodes(frame, "text"), 5) or []
    return nodes[0][0] if nodes else None


def type_code(frame, text):
    """Clicks into the code input and types the text, a key at a time."""
    nodes = shown_nodes(frame, "text")
    if not nodes:
        return False
    x, y, w, h = nodes[0][1]
    click(x + w // 2, y + 20)
    time.sleep(0.3)
    for c in text:
        press_key(0xff0d if c == "\n" else ord(c))
    time.sleep(0.3)
    return True


def count(image, colour, slack=2):
    return sum(1 for p in image.getdata() if near(p, colour, slack))


def main():
    program_path, peer, artefacts = sys.argv[1], sys.argv[2], sys.argv[3]
    p, home = new_session(program_path, artefacts, "nv_script_editor_")
    failures = []
    name = os.path.basename(program_path)
    project = os.path.join(p.config, "project.ods")
    sender = start_with_deck1_playing(p, peer, YRP_PORT, TRACK, seconds=120, main_at=(900, 40, 1200, 900),
                                      restore_window_layout=True, osc_enabled=True, osc_receiver_ip="127.0.0.1",
                                      osc_receiver_port=OSC_PORT)
    try:
        run(name, p, project, home, artefacts, failures)
    finally:
        sender.kill()
        p.stop()
    # 5. The edit left open at SIGTERM.
    if not failures and not sheet_holds(project, home, "-- kept at exit"):
        failures.append("the edit open at SIGTERM is not in project.ods: %r" % saved_scripts(project, home))
    report(failures, home)


def run(name, p, project, home, artefacts, failures):
    main = wait_for(lambda: accessible_frame(name, MAIN), 20)
    if main is None or not wait_for(lambda: shown_nodes(main, "label", lambda n: n == TRACK), 15):
        failures.append("deck 1 does not show %r in the main window" % TRACK)
        return

    # 1. Opened from the header menu at 800 x 600, with its controls on the bus.
    at = open_global_script(main)
    print("opened at", at)
    if not at or at[2:4] != (800, 600):
        failures.append("the global script opens at %r, not 800 x 600" % (at,))
        return
    frame = wait_for(lambda: accessible_frame(name, TITLE), 10)
    if frame is None:
        failures.append("no %r on the accessibility bus" % TITLE)
        return
    labels = {n.name for n, _ in shown_nodes(frame, "label")}
    print("labels:", sorted(labels))
    for expected in ("Code", "Graph", "Load", "Save", "Console", "Clear"):
        if expected not in labels:
            failures.append("no %r in the Script Editor" % expected)
    if "Run" in labels:
        failures.append("the global script offers Run")
    if code_input(frame) is None:
        failures.append("no code input in the Script Editor")
        return
    screenshot(TITLE, os.path.join(artefacts, "script_editor_800x600.png"))

    # 2. A broken line: the red error and the dark red ground.
    type_code(frame, BROKEN_PART)
    error = wait_for(lambda: [n for n, _ in shown_nodes(frame, "label", lambda s: s.startswith("syntax error"))], 5)
    time.sleep(0.4)
    image = screenshot(TITLE, os.path.join(artefacts, "script_editor_broken.png"))
    print("error line:", error and error[0].name)
    if not error:
        failures.append("a broken script shows no error line")
    ground, red = count(image, BROKEN), count(image, ERROR_RED, 40)
    print("#460000 pixels %d, red error pixels %d" % (ground, red))
    if ground < 100000 or red < 50:
        failures.append("the broken script shows %d #460000 and %d red pixels" % (ground, red))

    # 3. An onBeat that prints: stored by the close, printing into the reopened console.
    type_code(frame, "end\n")
    if not wait_for(lambda: not shown_nodes(frame, "label", lambda s: s.startswith("syntax error")), 5):
        failures.append("the error line stays after the script was mended")
    if not wm_delete(TITLE) or not wait_for(lambda: hidden(TITLE), 5):
        failures.append("WM_DELETE_WINDOW did not hide the Script Editor")
        return
    if not wait_for(lambda: sheet_holds(project, home, "editor beat"), 30):
        failures.append("project.ods's scripts sheet after the close: %r" % saved_scripts(project, home))
    # Deck 1 goes live, so its beats reach the global script.
    subprocess.run(["oscsend", "127.0.0.1", str(OSC_PORT), "/deck/select", "i", "1"], check=True)
    at = open_global_script(main)
    if not at:
        failures.append("the Script Editor does not open again")
        return
    printed = wait_for(lambda: [n for n, _ in shown_nodes(frame, "label", lambda s: "editor beat " in s)], 15)
    print("console:", printed and printed[0].name[-80:])
    if not printed:
        failures.append("the onBeat script prints nothing into the console")
    screenshot(TITLE, os.path.join(artefacts, "script_editor_console.png"))

    asked = wm_delete(TITLE)
    if not asked or not wait_for(lambda: hidden(TITLE), 10):
        failures.append("the second close (asked: %r) did not hide the Script Editor: %r" % (
            asked, window_geometry(TITLE)))
        return

    # 4. A cue's script from the Cue List's script button: 700 x 500 with Run, which runs it.
    subprocess.run(["oscsend", "127.0.0.1", str(OSC_PORT), "/deck/record_cue", "i", "1"], check=True)
    cue_title = "Script Editor - %s" % TRACK
    at = open_cue_script(name, main)
    print("cue script opened at", at)
    if not at or at[2:4] != (700, 500):
        failures.append("a cue's script opens at %r, not 700 x 500" % (at,))
        return
    cue_frame = wait_for(lambda: accessible_frame(name, cue_title), 10)
    run_button = cue_frame and wait_for(lambda: shown_nodes(cue_frame, "label", lambda n: n == "Run"), 5)
    if not run_button:
        failures.append("a cue's script offers no Run")
        return
    type_code(cue_frame, 'print("run from the editor")\n')
    click_centre(run_button[0][1])
    ran = wait_for(lambda: shown_nodes(cue_frame, "label", lambda s: "run from the editor" in s and "cue" in s), 10)
    print("console after Run:", ran and ran[0][0].name[-80:])
    if not ran:
        failures.append("Run printed nothing into the console")
    screenshot(cue_title, os.path.join(artefacts, "script_editor_700x500.png"))

    # 5. Edited again and left open for the exit.
    type_code(cue_frame, "-- kept at exit\n")
    time.sleep(0.5)


def open_cue_script(name, main):
    """The newest cue's script button in the Cue List (the row's image at its right end)."""
    click_centre(shown_nodes(main, "label", lambda n: n == "Cuelist")[0][1])
    cues = wait_for(lambda: accessible_frame(name, "Cue List"), 10)
    rows = cues and wait_for(lambda: shown_nodes(cues, "text"), 10)
    if not rows:
        return None
    row_y = max(box[1] + box[3] // 2 for _, box in rows)
    buttons = [box for _, box in shown_nodes(cues, "image") if box[1] <= row_y <= box[1] + box[3]]
    if not buttons:
        return None
    click_centre(max(buttons, key=lambda b: b[0]))
    title = "Script Editor - %s" % TRACK
    return wait_for(lambda: (lambda g: g if g and g[4] == "IsViewable" else None)(window_geometry(title)), 10)


if __name__ == "__main__":
    main()
