#!/usr/bin/python3
"""Reads one cue row of the widget gallery through the accessibility bus, as a screen reader would.

Run inside a D-Bus session and an X server: dbus-run-session -- xvfb-run -a gallery_cue_row_atspi.py <nv_gallery>
The gallery's cue table shows the cue "Intro" at 00:00:57:00, beat 1.00, beat sync on; its row must read as
a text "X", three text inputs holding those texts, a check box with an empty label that is checked, and an
image without a label.
"""
import os
import subprocess
import sys
import time

import pyatspi

WANT_TEXTS = ["Intro", "00:00:57:00", "1.00"]


def text_of(node):
    try:
        t = node.queryText()
        return t.getText(0, -1)
    except NotImplementedError:
        return None


def flat(node):
    out = []
    for child in node:
        if child is None:
            continue
        out.append(child)
        out.extend(flat(child))
    return out


def find_app(name, deadline):
    while time.time() < deadline:
        for app in pyatspi.Registry.getDesktop(0):
            if app is not None and app.name == name:
                return app
        time.sleep(0.2)
    return None


def read_row(nodes):
    """The row that starts at the first "X" whose first text input holds the cue's label."""
    for i, node in enumerate(nodes):
        if node.getRoleName() != "label" or node.name != "X":
            continue
        row = nodes[i + 1:i + 6]
        if len(row) == 5 and text_of(row[0]) == WANT_TEXTS[0]:
            return node, row
    return None, None


def main():
    gallery = sys.argv[1]
    env = dict(os.environ, QT_LINUX_ACCESSIBILITY_ALWAYS_ON="1", QSG_RENDER_LOOP="basic",
               QT_QUICK_CONTROLS_STYLE="Basic")
    proc = subprocess.Popen([gallery], env=env)
    failures = []
    try:
        deadline = time.time() + 30
        app = find_app(os.path.basename(gallery), deadline)
        if app is None:
            print("no gallery on the accessibility bus")
            return 1
        x = row = None
        while time.time() < deadline and row is None:
            x, row = read_row(flat(app))
            if row is None:
                time.sleep(0.3)
        if row is None:
            print("no cue row starting with an \"X\" and the label %r" % WANT_TEXTS[0])
            return 1
        roles = [n.getRoleName() for n in row]
        if roles != ["text", "text", "text", "check box", "image"]:
            failures.append("roles after the X: %s" % roles)
        texts = [text_of(n) for n in row[:3]]
        if texts != WANT_TEXTS:
            failures.append("texts %s, want %s" % (texts, WANT_TEXTS))
        for n in row[:3]:
            if not n.getState().contains(pyatspi.STATE_EDITABLE):
                failures.append("text input %r is not editable" % text_of(n))
        box = row[3]
        if box.name != "":
            failures.append("check box label %r, want empty" % box.name)
        if not box.getState().contains(pyatspi.STATE_CHECKED):
            failures.append("check box not checked, the cue has beat sync on")
        if row[4].name != "":
            failures.append("image label %r, want empty" % row[4].name)
    finally:
        proc.terminate()
        proc.wait(timeout=10)
    for f in failures:
        print(f)
    if not failures:
        print("cue row: X, %s, check box checked, image" % ", ".join(WANT_TEXTS))
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
