#!/usr/bin/python3
"""The display around the built program, in a private network namespace:
1. a display that cannot be reached (a display number no server has, no DISPLAY at all) and a
   platform that cannot start (Wayland with no compositor, a platform plugin that is not there):
   the program exits with 1 before anything starts, writes one line on stderr naming the platform
   and the cause, and every file of its configuration is byte for byte what it was, none added;
2. the X server killed under the running program (an Xvfb of this check's own, with the Monitor
   open and moved since the start): the program exits with 1, the log names the lost display and
   the exit saves ran, and state.json holds the open windows where they last stood.

  unshare -n -- sh -c 'ip link set lo up; dbus-run-session -- xvfb-run -a -s "-screen 0 1600x1200x24" \
      /usr/bin/python3 display_faults_check.py <NembraViewer3> <artefacts>'
"""
import hashlib
import json
import os
import signal
import subprocess
import sys
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
from program_windows_check import MAIN, new_session, report, set_up  # noqa: E402
from main_window_program import wait_for  # noqa: E402

XVFB_SESSION = os.path.join(HERE, "..", "tools", "xvfb_session.sh")
LINE = 'Error: cannot open the display through the "%s" platform: '

# (what, environment changes (None removes), platform named, words of the cause)
CASES = [
    ("a display number no server has", {"DISPLAY": ":4711", "QT_QPA_PLATFORM": None}, "xcb",
     "could not connect to display :4711"),
    ("no DISPLAY", {"DISPLAY": None, "QT_QPA_PLATFORM": None}, "xcb", "DISPLAY is not set"),
    ("Wayland with no compositor", {"QT_QPA_PLATFORM": "wayland", "WAYLAND_DISPLAY": "wayland-none"}, "wayland",
     ""),
    ("a platform plugin that is not there", {"QT_QPA_PLATFORM": "nosuchplatform"}, "nosuchplatform",
     "no such platform plugin is installed"),
]


def files_of(folder):
    """Every file under the folder with its digest."""
    found = {}
    for root, _, names in os.walk(folder):
        for name in names:
            path = os.path.join(root, name)
            with open(path, "rb") as f:
                found[os.path.relpath(path, folder)] = hashlib.sha256(f.read()).hexdigest()
    return found


def check_cannot_start(p, home, failures):
    before = files_of(home)
    for what, changes, platform, cause in CASES:
        env = dict(os.environ, HOME=home, XDG_CONFIG_HOME=os.path.join(home, "cfg"),
                   XDG_RUNTIME_DIR=os.path.join(home, "run"))
        for name, value in changes.items():
            if value is None:
                env.pop(name, None)
            else:
                env[name] = value
        os.makedirs(env["XDG_RUNTIME_DIR"], mode=0o700, exist_ok=True)
        try:
            run = subprocess.run([p.path], env=env, cwd=home, capture_output=True, text=True, timeout=30)
        except subprocess.TimeoutExpired:
            failures.append("%s: the program did not end within 30 s" % what)
            continue
        lines = [line for line in run.stderr.splitlines() if line.strip()]
        print("%s: exit %d, stderr %r" % (what, run.returncode, lines))
        if run.returncode != 1:
            failures.append("%s: exit status %d, not 1" % (what, run.returncode))
        if len(lines) != 1 or not lines[0].startswith(LINE % platform) or cause not in lines[0]:
            failures.append("%s: stderr is not the one line naming %s and %r: %r" % (what, platform, cause, lines))
        if run.stdout.strip():
            failures.append("%s: the program got as far as its start line: %r" % (what, run.stdout))
        after = files_of(home)
        if after != before:
            changed = sorted(set(after.items()) ^ set(before.items()))
            failures.append("%s: files changed: %r" % (what, changed))
            before = after


def xvfb_pid(display):
    with open("/tmp/.X%s-lock" % display.lstrip(":").split(".")[0]) as f:
        return int(f.read().strip())


def xdotool(*args):
    return subprocess.run(["xdotool"] + list(args), capture_output=True, text=True, timeout=10).stdout.strip()


def lose_display(program_path, home):
    """Inside an Xvfb of its own: the program with the Monitor open, the Monitor moved, the X server
    killed. Prints what it found; exits 1 on a failure."""
    from program_windows_check import Program
    p = Program(program_path, home)
    failures = []
    state_path = os.path.join(p.config, "state.json")
    with open(state_path, encoding="utf-8") as f:
        state = json.load(f)
    main_at = state["open_windows"][0]
    state["open_windows"] = [main_at, dict(main_at, window="monitor", x=40, y=60, width=900, height=500)]
    with open(state_path, "w", encoding="utf-8") as f:
        json.dump(state, f)
    p.start()
    monitor = wait_for(lambda: xdotool("search", "--onlyvisible", "--name", "^Monitor$").split(), 15)
    if not monitor:
        failures.append("the Monitor did not come back at the start")
    else:
        xdotool("windowmove", monitor[0], "300", "200")
        time.sleep(1.0)
    os.kill(xvfb_pid(os.environ["DISPLAY"]), signal.SIGKILL)
    try:
        code = p.proc.wait(timeout=60)
    except subprocess.TimeoutExpired:
        failures.append("the program still runs 60 s after its display went")
        p.proc.kill()
        code = p.proc.wait()
    print("exit status after the display went: %d" % code)
    if code != 1:
        failures.append("exit status %d after the display went, not 1" % code)
    log = p.log_text()
    for line in ("Display connection lost: The X11 connection broke", "Exit saves finished"):
        if line not in log:
            failures.append("the log has no %r" % line)
    with open(state_path, encoding="utf-8") as f:
        recorded = json.load(f).get("open_windows", [])
    print("open windows recorded: %r" % recorded)
    moved = [w for w in recorded if w.get("window") == "monitor"]
    if not moved or abs(moved[0]["x"] - 300) > 2 or abs(moved[0]["y"] - 200) > 2:
        failures.append("state.json does not hold the Monitor where it was moved to: %r" % recorded)
    if not recorded or recorded[0].get("window") != "main":
        failures.append("state.json does not hold the main window first: %r" % recorded)
    print("\n".join(failures) if failures else "display lost: ok")
    sys.exit(1 if failures else 0)


def main():
    if sys.argv[1] == "--lose-display":
        lose_display(sys.argv[2], sys.argv[3])
    program_path, artefacts = sys.argv[1], sys.argv[2]
    p, home = new_session(program_path, artefacts, "nv-display-faults-")
    set_up(p)
    failures = []
    check_cannot_start(p, home, failures)
    inner = subprocess.run([XVFB_SESSION, "1280x800x24", "/usr/bin/python3", os.path.abspath(__file__),
                            "--lose-display", program_path, home], capture_output=True, text=True, timeout=150)
    print(inner.stdout)
    if inner.returncode != 0:
        failures.append("the lost display round failed (%d): %s" % (inner.returncode, inner.stderr[-2000:]))
    report(failures, home)


if __name__ == "__main__":
    main()
