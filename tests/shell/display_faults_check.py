#!/usr/bin/python3
"""The built program where it cannot open its display, in a private network namespace: a display
number no server has, no DISPLAY at all, Wayland with no compositor and a platform plugin that is
not there. Each time the program exits with 1 before anything starts, writes one line on stderr
naming the platform and the cause, and every file of its configuration is byte for byte what it
was, none added (a display lost while the program runs is power_cut_check.py's).

  unshare -n -- sh -c 'ip link set lo up; dbus-run-session -- xvfb-run -a -s "-screen 0 1600x1200x24" \
      /usr/bin/python3 display_faults_check.py <NembraViewer3> <artefacts>'
"""
import hashlib
import os
import subprocess
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
from program_windows_check import new_session, report, set_up  # noqa: E402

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


def main():
    program_path, artefacts = sys.argv[1], sys.argv[2]
    p, home = new_session(program_path, artefacts, "nv-display-faults-")
    set_up(p)
    failures = []
    check_cannot_start(p, home, failures)
    report(failures, home)


if __name__ == "__main__":
    main()
