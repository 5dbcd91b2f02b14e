#!/usr/bin/python3
"""Our sheets are read by their header names, checked on the built program from outside, under
Xvfb in a private network namespace, with LibreOffice headless (Python-UNO) as the person:
1. LibreOffice types project.ods as a person does: the cue list with a "Mood" column inserted at
   one place among ours (each place in turn, and ours reordered), a person's column "Double"
   holding =<Time>{row}*2 on every cue, and a scripts sheet with a script for each cue;
2. the program starts on it with MCP: list_cues shows every cue with its own Id and label and
   get_cue_script gives each cue its own script; add_cue adds a cue before the others,
   update_cue_time moves one past the others and remove_cue removes one; SIGTERM ends the
   program, which saves as a closed main window does;
3. LibreOffice reads it back and recalculates: the header as the person left it, each cue's Mood
   with its Id, and each row's Double twice that row's own Time;
4. a cue list whose header lacks "Label": the program holds the workbook and names the cause in
   its log; after an add_cue the file's sha256 is what it was;
5. a copied cue row (a second row of one Id) and a cue row without Id, each with a Notes cell:
   the program gives them fresh Ids and their Notes stay on their rows; a setlist title typed
   twice and a setlist row without title, with Notes, are named in the log and the file as it was
   is kept in backups/;
6. a setlist title renamed by typing in the Set List window (real clicks and keys), the window
   and then the main window closed as a window manager asks: the row's Notes stay with it.

  unshare -n -- sh -c 'ip link set lo up; dbus-run-session -- xvfb-run -a -s "-screen 0 1600x1200x24" \
      /usr/bin/python3 workbook_columns_uno.py <NembraViewer3> <artefacts>'
"""
import glob
import hashlib
import os
import re
import shutil
import signal
import subprocess
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
sys.path.insert(0, os.path.join(HERE, "..", "tools", "libreoffice"))
from program_windows_check import (close_by_window_manager, field_text, new_session, report, screenshot,  # noqa: E402
                                   set_up, shown_nodes, type_text, wait_for)
from setlist_window_check import rows as setlist_rows  # noqa: E402
from workbook_libreoffice_check import edit_in_windows, open_by_tab  # noqa: E402
from big_workbook_check import Mcp  # noqa: E402
from workbook_libreoffice_check import mcp_runtime  # noqa: E402
import workbook_uno  # noqa: E402

OURS = ["Track", "Time", "Beatgrid", "Label", "Beat", "Id"]
TRACK = "Show Opener"
CUES = 4


def layouts():
    out = []
    for at in range(len(OURS) + 1):
        out.append(OURS[:at] + ["Mood"] + OURS[at:])
    out.append(["Id", "Label", "Mood", "Track", "Beat", "Time", "Beatgrid"])
    return out


def letter(index):
    return chr(ord("A") + index)


def typed_sheets(header):
    """The person's workbook: every cue's Mood, and Double = 2 x its row's Time (a formula)."""
    time_column = letter(header.index("Time"))
    rows = [header + ["Double"]]
    for i in range(1, CUES + 1):
        values = {"Track": TRACK, "Time": str(i), "Beatgrid": "0", "Label": "lab%d" % i, "Beat": "FALSE",
                  "Id": str(i), "Mood": "mood %d" % i}
        rows.append([values[name] for name in header] + ["=%s%d*2" % (time_column, i + 1)])
    scripts = [["CueId", "Script"]] + [[str(i), "-- the script of lab%d" % i] for i in range(1, CUES + 1)]
    return [("cuelist", rows), ("scripts", scripts)]


class Session:
    """The program started on a workbook with MCP (every tool) and scripting on."""
    last_home = None  # the report shows the last program's output

    def __init__(self, program, artefacts, prefix):
        self.p, self.home = new_session(program, artefacts, prefix)
        Session.last_home = self.home
        set_up(self.p, restore_window_layout=False, mcp_mode=2, scripting_enabled=True)
        self.runtime = mcp_runtime(self.home)
        self.project = os.path.join(self.p.config, "project.ods")

    def start(self):
        self.p.start()
        socket_path = os.path.join(self.runtime, "NembraViewerPro-mcp.sock")
        if not wait_for(lambda: os.path.exists(socket_path), 20):
            raise SystemExit("no MCP socket at %s" % socket_path)
        return Mcp(socket_path)

    def end(self, failures, when):
        self.p.proc.send_signal(signal.SIGTERM)
        try:
            self.p.proc.wait(timeout=60)
        except subprocess.TimeoutExpired:
            failures.append("%s: the program still runs 60 s after SIGTERM" % when)
        self.p.stop()

    def log(self):
        text = ""
        for path in sorted(glob.glob(os.path.join(self.p.config, "logs", "nembra.log.*"))):
            with open(path, encoding="utf-8", errors="replace") as f:
                text += f.read()
        return text


def listed(mcp):
    """Id -> (time, label) of the track's cues as list_cues gives them."""
    text = mcp.tool_text("list_cues", {"track": TRACK})
    cues = {}
    for line in text.splitlines()[1:]:
        found = re.search(r"id=(\d+).*?time=([\d.]+)s?.*label=(.*)$", line)
        if found:
            cues[int(found.group(1))] = (float(found.group(2)), found.group(3))
    return cues, text


def check_layout(office, program, artefacts, header, failures):
    when = "header %s" % header
    s = Session(program, artefacts, "nv_columns_")
    office.type_in(s.project, typed_sheets(header))
    mcp = s.start()
    try:
        cues, text = listed(mcp)
        want = {i: (float(i), "lab%d" % i) for i in range(1, CUES + 1)}
        if cues != want:
            failures.append("%s: list_cues gives %r" % (when, text))
        for i in range(1, CUES + 1):
            got = mcp.tool_text("get_cue_script", {"track": TRACK, "cue_id": i})
            if "-- the script of lab%d" % i not in got:
                failures.append("%s: get_cue_script of cue %d (lab%d) gives %r" % (when, i, i, got))
        mcp.tool_text("add_cue", {"track": TRACK, "time": 0.5})
        mcp.tool_text("update_cue_time", {"track": TRACK, "cue_id": 1, "time": 9})
        mcp.tool_text("remove_cue", {"track": TRACK, "cue_id": 3})
        cues, text = listed(mcp)
        print("%s: after the edits %s" % (when, text.replace("\n", " | ")))
    finally:
        mcp.close()
        s.end(failures, when)
    read = office.recalculated(s.project, "cuelist")
    print("%s: LibreOffice reads %r" % (when, read))
    # What a person sees on opening the file, before anything is recalculated, is the same.
    shown = office.read(s.project)["cells"].get("cuelist")
    if shown != read:
        failures.append("%s: LibreOffice shows %r on opening, %r once it recalculates" % (when, shown, read))
    if not read or read[0] != header + ["Double"]:
        failures.append("%s: the header reads %r" % (when, read[:1]))
        return
    at = {name: read[0].index(name) for name in read[0]}
    rows = [row + [""] * (len(read[0]) - len(row)) for row in read[1:]]
    moods = {}
    for row in rows:
        time = float(row[at["Time"]] or 0)
        # The person's formula reads its own row, so Double is twice the Time beside it.
        if row[at["Double"]] != "" and abs(float(row[at["Double"]]) - 2 * time) > 1e-9:
            failures.append("%s: Double is %r on the row of time %r (cue %r)" % (when, row[at["Double"]], time,
                                                                                 row[at["Id"]]))
        moods[int(float(row[at["Id"]]))] = row[at["Mood"]]
    want_moods = {1: "mood 1", 2: "mood 2", 4: "mood 4"}
    for cue_id, mood in want_moods.items():
        if moods.get(cue_id) != mood:
            failures.append("%s: cue %d has Mood %r" % (when, cue_id, moods.get(cue_id)))
    if len(moods) != 4 or 3 in moods:
        failures.append("%s: the cues are %r" % (when, moods))


def check_held(office, program, artefacts, failures):
    s = Session(program, artefacts, "nv_columns_held_")
    header = ["Track", "Time", "Beatgrid", "Mood", "Beat", "Id"]
    office.type_in(s.project, typed_sheets(header)[:1])
    with open(s.project, "rb") as f:
        before = hashlib.sha256(f.read()).hexdigest()
    mcp = s.start()
    try:
        answer = mcp.tool_text("add_cue", {"track": TRACK, "time": 7})
        print("held: add_cue answers %r" % answer)
    finally:
        mcp.close()
        s.end(failures, "held")
    with open(s.project, "rb") as f:
        after = hashlib.sha256(f.read()).hexdigest()
    if after != before:
        failures.append("held: the workbook's sha256 went from %s to %s" % (before, after))
    if 'has no "Label" column' not in s.log():
        failures.append("held: the log does not name the missing column: %r" % s.log()[-2000:])


def check_new_keys(office, program, artefacts, failures):
    s = Session(program, artefacts, "nv_columns_keys_")
    cues = [["Track", "Time", "Beatgrid", "Label", "Beat", "Id", "Notes"],
            [TRACK, "1", "0", "one", "FALSE", "1", "n-one"],
            [TRACK, "2", "0", "copy", "FALSE", "1", "n-copy"],
            [TRACK, "3", "0", "untitled", "FALSE", "", "n-untitled"]]
    setlist = [["Track", "Timecode", "Notes"], ["Intro", "00:00:01:00", "n-intro"],
               ["Intro", "00:00:02:00", "n-twice"], ["", "00:00:03:00", "n-none"]]
    office.type_in(s.project, [("cuelist", cues), ("setlist", setlist)])
    with open(s.project, "rb") as f:
        before = f.read()
    mcp = s.start()
    try:
        listed_cues, text = listed(mcp)
        if sorted(label for _, label in listed_cues.values()) != ["copy", "one", "untitled"] or len(listed_cues) != 3:
            failures.append("new keys: list_cues gives %r" % text)
        mcp.tool_text("add_cue", {"track": TRACK, "time": 0.5})
    finally:
        mcp.close()
        s.end(failures, "new keys")
    read = office.read(s.project)["cells"]
    print("new keys: LibreOffice reads %r" % read)
    rows = read.get("cuelist", [])[1:]
    notes = {row[3]: (row[6] if len(row) > 6 else "") for row in rows}
    for label in ("one", "copy", "untitled"):
        if notes.get(label) != "n-" + label:
            failures.append("new keys: the cue %r has Notes %r" % (label, notes.get(label)))
    if len({row[5] for row in rows}) != len(rows):
        failures.append("new keys: the Ids are not unique: %r" % rows)
    log = s.log()
    for named in ('row 3 ("Intro")', 'row 4 ("")'):
        if named not in log:
            failures.append("new keys: the log does not name the dropped setlist %s" % named)
    kept = glob.glob(os.path.join(s.p.config, "backups", "*.ods"))
    if len(kept) != 1 or open(kept[0], "rb").read() != before:
        failures.append("new keys: backups/ holds %r, not the file as it was" % kept)


def check_rename(office, program, artefacts, failures):
    s = Session(program, artefacts, "nv_columns_rename_")
    setlist = [["Track", "Timecode", "Notes"], ["Intro", "00:00:01:00", "n-intro"], ["Drop", "00:00:02:00", "n-drop"]]
    office.type_in(s.project, [("setlist", setlist)])
    name = os.path.basename(program)
    renamed = "Intro (final)"

    def edit(main):
        frame = open_by_tab(name, main, "Setlist", "Set List", failures)
        if frame is None:
            return
        print("rename: the Set List shows", wait_for(lambda: setlist_rows(frame), 10))
        fields = [f for f in shown_nodes(frame, "text") if field_text(f[0]) == "Intro"]
        if not fields:
            failures.append("rename: no title field shows Intro")
            return
        held = type_text(fields[0], renamed, finish=0xff0d)
        if held != renamed:
            failures.append("rename: the title field holds %r after typing" % held)
        wait_for(lambda: [r[0] for r in setlist_rows(frame)] == [renamed, "Drop"], 5)
        screenshot("Set List", os.path.join(artefacts, "workbook_columns_rename.png"))
        if not close_by_window_manager("Set List"):
            failures.append("rename: the Set List window did not close on WM_DELETE_WINDOW")

    edit_in_windows(s.p, name, "rename", failures, edit)
    rows = office.read(s.project)["cells"].get("setlist", [])
    print("rename: LibreOffice reads %r" % rows)
    if rows[1:] != [[renamed, "00:00:01:00", "n-intro"], ["Drop", "00:00:02:00", "n-drop"]]:
        failures.append("rename: the setlist sheet holds %r" % rows)


def main():
    program, artefacts = sys.argv[1], sys.argv[2]
    failures = []
    profile = os.path.join(artefacts, "lo_columns_profile")
    shutil.rmtree(profile, ignore_errors=True)
    office = workbook_uno.Office(profile)
    try:
        for header in layouts():
            check_layout(office, program, artefacts, header, failures)
        check_held(office, program, artefacts, failures)
        check_new_keys(office, program, artefacts, failures)
        check_rename(office, program, artefacts, failures)
    finally:
        office.close()
        shutil.rmtree(profile, ignore_errors=True)
    report(failures, Session.last_home)


if __name__ == "__main__":
    main()
