#!/usr/bin/python3
"""A show's edits survive the program's end without the exit saves, in the built program under Xvfb in
a private network namespace, while a YRP sender plays deck 1's track:
1. power cut: two cues recorded with deck 1's "Rec Cue" and its track added with "To Setlist" (pointer
   presses and releases), the program killed (SIGKILL) 3 s later: LibreOffice reads both cues and
   the setlist row in project.ods;
2. display lost: the same in an Xvfb of this check's own, with the Monitor open and moved since the
   start, and that X server killed 3 s after the edits: the program exits with 1, its log names the
   lost display and the exit saves, LibreOffice reads the cue and the setlist row, and state.json
   holds the open windows where they last stood.

  unshare -n -- sh -c 'ip link set lo up; dbus-run-session -- xvfb-run -a -s "-screen 0 1600x1200x24" \
      /usr/bin/python3 power_cut_check.py <NembraViewer3> <yrp_peer.py> <artefacts>'
"""
import json
import os
import signal
import subprocess
import sys
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
sys.path.insert(0, os.path.join(HERE, "..", "tools", "libreoffice"))
from program_windows_check import (MAIN, Program, accessible_frame, new_session, report, screenshot,  # noqa: E402
                                   set_up, shown_nodes)
from main_window_program import wait_for  # noqa: E402
from pointer_gestures import centre, drag  # noqa: E402
import workbook_uno  # noqa: E402

XVFB_SESSION = os.path.join(HERE, "..", "tools", "xvfb_session.sh")
YRP_PORT = 3661
TITLE = "Power Cut"


def play(peer, seconds=120):
    return subprocess.Popen(["/usr/bin/python3", peer, "live", "127.0.0.1", "127.0.0.1", str(YRP_PORT), TITLE,
                             str(seconds), "124"], stdout=subprocess.DEVNULL)


def arrange(p, extra_windows=()):
    """Deck 1 follows the loopback sender's player 1; the main window at the screen's top-left."""
    os.makedirs(p.config, exist_ok=True)
    state_path = os.path.join(p.config, "state.json")
    with open(state_path, encoding="utf-8") as f:
        state = json.load(f)
    state.update(sources=[0x7F000001, 0, 0, 0], deck_assignments=[1, 2, 3, 4])
    main = dict(state["open_windows"][0], x=0, y=0, width=1200, height=780)
    state["open_windows"] = [main] + [dict(main, **w) for w in extra_windows]
    with open(state_path, "w", encoding="utf-8") as f:
        json.dump(state, f)


def press(box):
    """A press and a release at the box's centre, as separate pointer events."""
    at = centre(box)
    drag([at, at])


def edit_at_deck1(name, failures, cues, shot=None):
    """Deck 1's track shown, `cues` cues recorded and the track added to the setlist; False when the
    deck never showed its track."""
    main = wait_for(lambda: accessible_frame(name, MAIN), 20)
    if not main:
        failures.append("the main window is not on the accessibility bus")
        return False
    if not wait_for(lambda: shown_nodes(main, "label", lambda n: n == TITLE), 15):
        failures.append("deck 1 does not show %r" % TITLE)
        return False
    deck1 = lambda label: sorted((b for _, b in shown_nodes(main, "label", lambda n: n == label)),
                                 key=lambda b: (b[1], b[0]))[0]
    print("deck 1's Rec Cue at %r, To Setlist at %r" % (deck1("Rec Cue"), deck1("To Setlist")))
    for _ in range(cues):
        press(deck1("Rec Cue"))
        time.sleep(1.2)
    press(deck1("To Setlist"))
    if shot:
        time.sleep(0.5)
        screenshot(MAIN, shot)
    return True


def check_read(office, project, cues, when, failures, log=""):
    read = office.read(project)["cells"]
    recorded = [row for row in read.get("cuelist", [])[1:] if row and row[0] == TITLE]
    listed = [row for row in read.get("setlist", [])[1:] if row and row[0] == TITLE]
    print("%s: LibreOffice reads %d cues and %d setlist rows of %r" % (when, len(recorded), len(listed), TITLE))
    if len(recorded) != cues or len(listed) != 1:
        failures.append("%s: LibreOffice reads cues %r and setlist rows %r, not %d cues and the row; the log's "
                        "lines of cues and the setlist:\n%s" % (when, recorded, listed, cues, "\n".join(
                            line for line in log.splitlines() if "cue" in line.lower() or "setlist" in line.lower())))


def xvfb_pid(display):
    with open("/tmp/.X%s-lock" % display.lstrip(":").split(".")[0]) as f:
        return int(f.read().strip())


def lose_display(program_path, peer, home):
    """Inside an Xvfb of its own: the edits, the Monitor moved, then the X server killed."""
    p = Program(program_path, home)
    failures = []
    arrange(p, [{"window": "monitor", "x": 1300, "y": 60, "width": 900, "height": 500}])
    p.start()
    sender = play(peer)
    try:
        if edit_at_deck1(os.path.basename(program_path), failures, 1):
            monitor = wait_for(lambda: subprocess.run(["xdotool", "search", "--onlyvisible", "--name", "^Monitor$"],
                                                      capture_output=True, text=True).stdout.split(), 10)
            if monitor:
                subprocess.run(["xdotool", "windowmove", monitor[0], "1500", "200"], check=True)
            else:
                failures.append("the Monitor did not come back at the start")
            time.sleep(3)
        os.kill(xvfb_pid(os.environ["DISPLAY"]), signal.SIGKILL)
        try:
            code = p.proc.wait(timeout=60)
        except subprocess.TimeoutExpired:
            failures.append("the program still runs 60 s after its display went")
            p.proc.kill()
            code = p.proc.wait()
    finally:
        sender.kill()
        sender.wait()
    print("exit status after the display went: %d" % code)
    if code != 1:
        failures.append("exit status %d after the display went, not 1" % code)
    log = p.log_text()
    for line in ("Display connection lost: The X11 connection broke", "Exit saves finished"):
        if line not in log:
            failures.append("the log has no %r" % line)
    with open(os.path.join(p.config, "state.json"), encoding="utf-8") as f:
        recorded = json.load(f).get("open_windows", [])
    print("open windows recorded: %r" % [(w["window"], w["x"], w["y"]) for w in recorded])
    moved = [w for w in recorded if w.get("window") == "monitor"]
    if not recorded or recorded[0].get("window") != "main":
        failures.append("state.json does not hold the main window first: %r" % recorded)
    if not moved or abs(moved[0]["x"] - 1500) > 2 or abs(moved[0]["y"] - 200) > 2:
        failures.append("state.json does not hold the Monitor where it was moved to: %r" % recorded)
    print("\n".join(failures) if failures else "display lost: ok")
    sys.exit(1 if failures else 0)


def main():
    if sys.argv[1] == "--lose-display":
        lose_display(*sys.argv[2:5])
    program_path, peer, artefacts = sys.argv[1:4]
    name = os.path.basename(program_path)
    p, home = new_session(program_path, artefacts, "nv-power-cut-")
    set_up(p, ip="127.0.0.1", port=YRP_PORT, multicast=False)
    arrange(p)
    project = os.path.join(p.config, "project.ods")
    failures = []
    office = workbook_uno.Office(os.path.join(home, "lo"))
    try:
        # 1. Power cut.
        p.start()
        sender = play(peer)
        try:
            if edit_at_deck1(name, failures, 2, os.path.join(artefacts, "power_cut_edits.png")):
                time.sleep(3)
            p.proc.send_signal(signal.SIGKILL)
            p.proc.wait()
        finally:
            sender.kill()
            sender.wait()
        if not os.path.exists(project):
            failures.append("killed 3 s after the edits: there is no project.ods")
        else:
            check_read(office, project, 2, "killed 3 s after the edits", failures, p.log_text())
            os.remove(project)
        # 2. The display lost, in an X server of its own.
        inner = subprocess.run([XVFB_SESSION, "2560x1440x24", "/usr/bin/python3", os.path.abspath(__file__),
                                "--lose-display", program_path, peer, home], capture_output=True, text=True,
                               timeout=180)
        print(inner.stdout)
        if inner.returncode != 0:
            failures.append("the lost display round failed (%d): %s" % (inner.returncode, inner.stderr[-2000:]))
        if os.path.exists(project):
            check_read(office, project, 1, "display lost 3 s after the edits", failures, p.log_text())
        else:
            failures.append("display lost 3 s after the edits: there is no project.ods")
    finally:
        office.close()
    report(failures, home)


if __name__ == "__main__":
    main()
