#!/usr/bin/python3
"""The Actions window of the built program, used from outside under Xvfb in a private network
namespace, in a fixed time zone:
1. More > "Actions" opens it at 500 x 450 or what its content needs; the accessibility bus reads
   "Track History" and the dates of now - 4 h and now;
2. Export writes the seeded plays of that range through a save dialog inside the Actions window;
   python's csv reads the file and LibreOffice headless converts it;
3. a start moved past the end in the picker (typed into its year) makes Export show "Export failed"
   and ask for no file;
4. "Clear History" and "Clear Chat Log" ask "You sure boo?": a press on "Yes" let go on "No" or
   outside the popup (xdotool: press, moves, release) keeps track_log.jsonl and chat_log.csv as
   seeded, a press and release on "Yes" empties the one and removes the other; "Clear Cache" and
   "Yes" empty cache/.
The screenshots stay in the artefacts folder.

  unshare -n -- sh -c 'ip link set lo up; dbus-run-session -- xvfb-run -a -s "-screen 0 2560x1440x24" \
      /usr/bin/python3 data_window_check.py <NembraViewer3> <artefacts>'
"""
import csv
import json
import os
import shutil
import subprocess
import sys
import time

import pyatspi

# Fixed before anything reads the clock: the program inherits it.
os.environ["TZ"] = "Europe/Berlin"
time.tzset()

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from program_windows_check import (MAIN, accessible_frame, click, click_centre, click_until,  # noqa: E402
                                   new_session, open_from_main, press_key, report, screenshot, shown_nodes,
                                   wait_for, window_geometry)
from pointer_gestures import slide_through_confirmation  # noqa: E402

TITLE = "Actions"
PLAYS = [("Before The Range", -5 * 3600), ("Night Drive", -3 * 3600), ("Dawn, Quoted", -3600)]


def field_text(t):
    """A date field's text for a local time: day first, two spaces, the 12-hour clock."""
    lt = time.localtime(t)
    hour = lt.tm_hour % 12 or 12
    return "%02d/%02d/%04d  %02d:%02d %s" % (lt.tm_mday, lt.tm_mon, lt.tm_year, hour, lt.tm_min,
                                             "AM" if lt.tm_hour < 12 else "PM")


def labels(frame, match=lambda n: True):
    return shown_nodes(frame, "label", match)


def label(frame, text, timeout=5):
    found = wait_for(lambda: labels(frame, lambda n: n == text), timeout)
    return found[0][1] if found else None


def seed(config, now):
    with open(os.path.join(config, "track_log.jsonl"), "w", encoding="utf-8") as f:
        for title, offset in PLAYS:
            f.write(json.dumps({"title": title, "artist": "Artist", "album": "Album", "event": "track_changed_deck_1",
                                "timestamp": int((now + offset) * 1000)}) + "\n")
    with open(os.path.join(config, "chat_log.csv"), "w", encoding="utf-8") as f:
        f.write("Time (UTC),From,Message\n2026-01-01 00:00:00,dj,hello\n")
    cache = os.path.join(config, "cache")
    os.makedirs(os.path.join(cache, "old"), exist_ok=True)
    for name in ("0123456789abcdef0123456789abcdef.rwf", "0123456789abcdef0123456789abcdef.bg", "old/x.cues"):
        with open(os.path.join(cache, name), "w") as f:
            f.write("x")


def confirm(frame, at, opener, release_on, failures, shot=None):
    """Opens a clearing's confirmation and presses "Yes", let go on release_on ("Yes", "No" or
    "outside", near the window's bottom-left corner); a screenshot of it first, given a path."""
    box = label(frame, opener)
    if not box:
        failures.append("no %r button" % opener)
        return False

    def look():
        time.sleep(0.3)
        screenshot(TITLE, shot)

    return slide_through_confirmation(frame, box, release_on, (at[0] + 20, at[1] + at[3] - 20), failures,
                                      look if shot else None)


def export_button(frame):
    """The Export button's label: the lower of the two "Export" texts (the other is the caption)."""
    found = sorted(labels(frame, lambda n: n == "Export"), key=lambda nb: nb[1][1])
    return found[-1][1] if len(found) == 2 else None


def save_dialogs(frame):
    return [b for n, b in shown_nodes(frame, "dialog") if n.name == "Save File"]


def save_through_dialog(frame, path, failures):
    """Types a file's path into the save dialog shown in the window and accepts it with Return."""
    dialog = wait_for(lambda: save_dialogs(frame), 10)
    if not dialog:
        failures.append("Export shows no save dialog inside the Actions window")
        return False
    name_label = label(frame, "File name")
    fields = [nb for nb in shown_nodes(frame, "text") if name_label and abs(nb[1][1] - name_label[1]) < 30]
    if not fields:
        failures.append("the save dialog has no file name field")
        return False
    # Ctrl+L edits the folder bar: the folder typed there and Return go to it.
    chord(0xffe3, 0x6c)
    time.sleep(0.5)
    type_text(os.path.dirname(path))
    press_key(0xff0d)
    time.sleep(0.8)
    click_centre(fields[0][1])
    time.sleep(0.3)
    press_key(0xff57)  # End, then the proposed name deleted
    for _ in range(len(fields[0][0].queryText().getText(0, -1)) + 5):
        press_key(0xff08)
    type_text(os.path.basename(path))
    press_key(0xff0d)  # the typed name becomes the chosen file
    time.sleep(0.5)
    accept = wait_for(lambda: [b for n, b in shown_nodes(frame, "push button") if n.name in ("Open", "Save")
                                    and n.getState().contains(pyatspi.STATE_ENABLED)], 5)
    if not accept:
        failures.append("the save dialog has no button to save with")
        return False
    click_centre(accept[0])
    return True


def type_text(text):
    for c in text:
        press_key(ord(c))


def chord(modifier, key):
    """A key pressed while a modifier is held, through XTest."""
    import pyatspi
    from Xlib import display as xdisplay

    d = xdisplay.Display()
    code = d.keysym_to_keycode(modifier)
    d.close()
    pyatspi.Registry.generateKeyboardEvent(code, None, pyatspi.KEY_PRESS)
    press_key(key)
    pyatspi.Registry.generateKeyboardEvent(code, None, pyatspi.KEY_RELEASE)


def saved_as_libreoffice_reads_it(path, work):
    out = os.path.join(work, "ods")
    subprocess.run(["soffice", "-env:UserInstallation=file://" + os.path.join(work, "profile"), "--headless",
                    "--norestore", "--infilter=CSV:44,34,76,1", "--convert-to", "ods", "--outdir", out, path],
                   check=True, capture_output=True, timeout=120)
    converted = os.path.join(out, os.path.splitext(os.path.basename(path))[0] + ".ods")
    return os.path.exists(converted) and os.path.getsize(converted) > 0


def main():
    program_path, artefacts = sys.argv[1], sys.argv[2]
    p, home = new_session(program_path, artefacts, "nv_actions_")
    failures = []
    # The first start writes the defaults; then the main window stands aside (with no window
    # manager a new window shows at the top-left).
    p.start()
    p.stop()
    state = p.state()
    state["open_windows"] = [dict(state["open_windows"][0], x=700, y=40, width=1200, height=900)]
    with open(os.path.join(p.config, "state.json"), "w") as f:
        json.dump(state, f)
    seed(p.config, time.time())
    p.start()
    try:
        run(os.path.basename(program_path), p, home, artefacts, failures)
    finally:
        p.stop()
    report(failures, home)


def run(name, p, home, artefacts, failures):
    config = p.config
    track_log = os.path.join(config, "track_log.jsonl")
    seeded = open(track_log, encoding="utf-8").read()
    main = wait_for(lambda: accessible_frame(name, MAIN), 20)
    if main is None:
        failures.append("the main window is not on the accessibility bus")
        return

    # 1. Opened from More, preset to the last four hours.
    opened = time.time()
    open_from_main(main, ("more", 1))
    at = wait_for(lambda: (lambda g: g if g and g[4] == "IsViewable" else None)(window_geometry(TITLE)), 10)
    print("Actions opened at", at)
    if not at or at[2] < 500 or at[3] < 450:
        failures.append("the Actions window is at %r, not at least 500 x 450" % (at,))
        return
    frame = wait_for(lambda: accessible_frame(name, TITLE), 10)
    if not frame or not label(frame, "Track History"):
        failures.append("no \"Track History\" in the Actions window")
        return
    texts = [n.name for n, _ in labels(frame, lambda n: "/" in n and n.endswith("M"))]
    print("date fields:", texts)
    starts = {field_text(opened + d - 4 * 3600) for d in (-60, 0, 60)}
    ends = {field_text(opened + d) for d in (-60, 0, 60)}
    if len(texts) != 2 or texts[0] not in starts or texts[1] not in ends:
        failures.append("the fields read %r, not now - 4 h (%r) and now (%r)" % (texts, sorted(starts), sorted(ends)))
    time.sleep(0.5)
    screenshot(TITLE, os.path.join(artefacts, "data_window.png"))

    # 2. Export of the range through a dialog in this window.
    out = os.path.join(home, "played.csv")
    # A loaded machine may drop the click: another only once no dialog came in 8 s.
    click_until(export_button(frame), lambda: save_dialogs(frame), tries=3, seconds=8)
    if save_through_dialog(frame, out, failures):
        if not wait_for(lambda: os.path.exists(out), 10):
            failures.append("Export wrote no %s" % out)
        else:
            time.sleep(0.3)
            with open(out, newline="", encoding="utf-8") as f:
                rows = list(csv.DictReader(f))
            print("exported:", rows)
            if [r["title"] for r in rows] != ["Night Drive", "Dawn, Quoted"]:
                failures.append("the export holds %r, not the two plays of the range" % rows)
            if not saved_as_libreoffice_reads_it(out, home):
                failures.append("LibreOffice does not convert the export")

    # 3. The start moved past the end: Export shows why and asks for no file.
    start_box = [b for n, b in labels(frame, lambda n: "/" in n and n.endswith("M"))][0]
    click_centre(start_box)
    year = wait_for(lambda: [nb for nb in shown_nodes(frame, "text") if nb[0].queryText().getText(0, -1) == "%04d"
                             % time.localtime(opened - 4 * 3600).tm_year], 5)
    if not year:
        failures.append("the start field opens no picker with its year")
        return
    x, y, w, h = year[0][1]
    click(x + w // 2, y + h // 2)
    time.sleep(0.3)
    press_key(0xff57)  # End, then the four digits deleted (an empty field reports nothing)
    for _ in range(4):
        press_key(0xff08)
    for c in "2999":
        press_key(ord(c))
    time.sleep(0.3)
    screenshot(TITLE, os.path.join(artefacts, "data_window_picker.png"))
    press_key(0xff1b)
    if not wait_for(lambda: labels(frame, lambda n: "/2999  " in n), 5):
        failures.append("the start field does not show 2999: %r" % [n.name for n, _ in labels(frame, lambda n: "/" in n)])
    dialogs_before = len(shown_nodes(frame, "dialog"))
    click_centre(export_button(frame))
    shown = wait_for(lambda: label(frame, "Export playlist: start is after end", 1), 10)
    screenshot(TITLE, os.path.join(artefacts, "data_window_export_failed.png"))
    if not shown or not label(frame, "Export failed", 1):
        failures.append("a reversed range shows no \"Export failed\" in the Actions window")
    if save_dialogs(frame):
        failures.append("a reversed range still asks for a file (%d dialogs before)" % dialogs_before)
    ok = wait_for(lambda: [b for n, b in shown_nodes(frame, "push button") if n.name == "OK"], 5)
    if ok:
        click_centre(ok[0])
        time.sleep(0.5)

    # 4. The clearings: "Yes" pressed and let go elsewhere keeps the file, a click on it clears.
    chat_log = os.path.join(config, "chat_log.csv")
    seeded_chat = open(chat_log, encoding="utf-8").read()
    for opener, path, kept, cleared in (
            ("Clear History", track_log, seeded, lambda: os.path.getsize(track_log) == 0),
            ("Clear Chat Log", chat_log, seeded_chat, lambda: not os.path.exists(chat_log))):
        for release_on in ("No", "outside"):
            shot = os.path.join(artefacts, "data_window_confirm.png") if release_on == "No" else None
            if confirm(frame, at, opener, release_on, failures, shot) and \
                    (not os.path.exists(path) or open(path, encoding="utf-8").read() != kept):
                failures.append("%r, a press on \"Yes\" let go %s, changed %s" % (opener, release_on, path))
        if confirm(frame, at, opener, "Yes", failures) and not wait_for(cleared, 5):
            failures.append("%r and \"Yes\" left %s as %r" % (opener, path, os.path.exists(path) and
                                                                 open(path, encoding="utf-8").read()))
    cache = os.path.join(config, "cache")
    if confirm(frame, at, "Clear Cache", "Yes", failures) and not wait_for(lambda: os.listdir(cache) == [], 5):
        failures.append("\"Clear Cache\" left %r in cache/" % os.listdir(cache))
    print("cache after Clear Cache:", os.listdir(cache) if os.path.isdir(cache) else None)
    shutil.rmtree(os.path.join(home, "ods"), ignore_errors=True)


if __name__ == "__main__":
    main()
