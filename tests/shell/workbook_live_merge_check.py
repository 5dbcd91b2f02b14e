#!/usr/bin/python3
"""A save made in LibreOffice while the program runs is merged, never undone, checked on the built
program from outside, under Xvfb in a private network namespace, while a YRP sender plays deck 1:
1. project.ods typed in LibreOffice (Python-UNO) with two cues, and opened there, as a person keeps
   it open during the show (its lock file beside it);
2. the program records cues: deck 1's "Rec Cue" (a pointer press and release), OSC
   "/deck/record_cue" (liblo's oscsend) and MCP add_cue; each reaches project.ods;
3. the person, in the document LibreOffice opened before those cues, relabels a cue, adds a Notes
   column with a note on another cue's row and stores over the file (as "save anyway" when
   LibreOffice says the file changed since it was opened);
4. the program records more cues the same three ways: the Cue List window, open since step 2,
   and MCP list_cues show the person's label; the main window is closed as a window manager asks,
   which ends the program;
5. LibreOffice reads every cue of both sides, each by its Id, the person's label and the note on
   its row.

  unshare -n -- sh -c 'ip link set lo up; dbus-run-session -- xvfb-run -a -s "-screen 0 1600x1200x24" \
      /usr/bin/python3 workbook_live_merge_check.py <NembraViewer3> <yrp_peer.py> <artefacts>'
"""
import json
import os
import shutil
import subprocess
import sys
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
sys.path.insert(0, os.path.join(HERE, "..", "tools", "libreoffice"))
from big_workbook_check import Mcp, saved_cue_rows  # noqa: E402
from power_cut_check import press  # noqa: E402
from program_windows_check import (MAIN, accessible_frame, new_session, report, screenshot, set_up,  # noqa: E402
                                   shown_nodes, wait_for)
from cue_list_window_check import rows_of as cue_rows  # noqa: E402
from setlist_window_check import resize_window  # noqa: E402
from workbook_libreoffice_check import close_main_and_wait, mcp_runtime, open_by_tab  # noqa: E402
from full_disk_check import OPEN_IN_LIBREOFFICE  # noqa: E402
import uno  # noqa: E402
import unohelper  # noqa: E402
import workbook_uno  # noqa: E402
from com.sun.star.task import XInteractionHandler  # noqa: E402

YRP_PORT = 3671
OSC_PORT = 18771
TRACK = "Live Merge"
TYPED = [["Track", "Time", "Beatgrid", "Label", "Beat", "Id"],
         [TRACK, "1", "0", "intro", "FALSE", "1"],
         [TRACK, "2", "0", "verse", "FALSE", "2"]]
RELABELLED, NEW_LABEL = "1", "crowd sings"
NOTED, NOTE = "2", "strobe on the drop"


class SaveAnyway(unohelper.Base, XInteractionHandler):
    """The person's answer to LibreOffice's question whether to save over a file changed since it
    was opened: yes."""

    def handle(self, request):
        for choice in request.Continuations:
            if "com.sun.star.task.XInteractionApprove" in [t.typeName for t in choice.Types]:
                choice.select()
                return
        raise RuntimeError("LibreOffice asked %r with no way to approve" % (request.Request,))


def record_three(main, mcp, at, failures, when):
    """One cue with the pointer on deck 1's Rec Cue, one by OSC, one by MCP at `at` seconds."""
    buttons = sorted((b for _, b in shown_nodes(main, "label", lambda n: n == "Rec Cue")), key=lambda b: (b[1], b[0]))
    if not buttons:
        failures.append("%s: no Rec Cue button in the main window" % when)
    else:
        press(buttons[0])
    time.sleep(1.2)
    subprocess.run(["oscsend", "127.0.0.1", str(OSC_PORT), "/deck/record_cue", "i", "1"], check=True)
    time.sleep(1.2)
    answer = mcp.tool_text("add_cue", {"track": TRACK, "time": at})
    print("%s: MCP add_cue answers %r" % (when, answer))


def cues_by_id(read):
    """{Id as shown: the row's cells} of the cuelist sheet, and the header."""
    rows = read["shown"].get("cuelist", [])
    return rows[:1], {row[5]: row for row in rows[1:] if len(row) > 5 and row[5]}


def main():
    program_path, peer, artefacts = sys.argv[1], sys.argv[2], sys.argv[3]
    name = os.path.basename(program_path)
    p, home = new_session(program_path, artefacts, "nv_live_merge_")
    runtime = mcp_runtime(home)
    failures = []
    os.makedirs(p.config, exist_ok=True)
    with open(os.path.join(p.config, "state.json"), "w") as f:
        json.dump({"sources": [0x7F000001, 0, 0, 0], "deck_assignments": [1, 2, 3, 4]}, f)
    set_up(p, (0, 0, 1200, 780), ip="127.0.0.1", port=YRP_PORT, multicast=False, osc_enabled=True,
           osc_receiver_ip="127.0.0.1", osc_receiver_port=OSC_PORT, mcp_mode=1, restore_window_layout=False)
    project = os.path.join(p.config, "project.ods")
    lock = os.path.join(p.config, ".~lock.project.ods#")
    office = workbook_uno.Office(os.path.join(home, "lo"))
    sender = None
    try:
        # 1. Typed in LibreOffice, then opened there for the show.
        if os.path.exists(project):
            os.remove(project)
        office.type_in(project, [("cuelist", TYPED), ("meta", [["Key", "Value"], ["project_name", "Live"]])])
        doc = office.open(project)
        print("LibreOffice has project.ods open; its lock file is %s" % ("there" if os.path.exists(lock) else
                                                                        "missing"))
        p.start()
        sender = subprocess.Popen(["/usr/bin/python3", peer, "live", "127.0.0.1", "127.0.0.1", str(YRP_PORT), TRACK,
                                   "150", "124"], stdout=subprocess.DEVNULL)
        main_frame = wait_for(lambda: accessible_frame(name, MAIN), 20)
        if main_frame is None or not wait_for(lambda: shown_nodes(main_frame, "label", lambda n: n == TRACK), 20):
            failures.append("deck 1 does not show %r in the main window" % TRACK)
            return
        socket_path = os.path.join(runtime, "NembraViewerPro-mcp.sock")
        if not wait_for(lambda: os.path.exists(socket_path), 20):
            failures.append("no MCP socket at %s" % socket_path)
            return
        mcp = Mcp(socket_path)
        # While LibreOffice's lock file is there, the main window says so.
        if not wait_for(lambda: shown_nodes(main_frame, "label", lambda n: n == OPEN_IN_LIBREOFFICE), 10):
            failures.append("the main window does not say %r while the lock file is there" % OPEN_IN_LIBREOFFICE)

        # 2. Three cues recorded; the autosave writes them under the open document.
        record_three(main_frame, mcp, 50.0, failures, "before the person's save")
        if not wait_for(lambda: saved_cue_rows(project) == 5, 10):
            failures.append("project.ods holds %d cues after three were recorded, not 5" % saved_cue_rows(project))
        cue_list = open_by_tab(name, main_frame, "Cuelist", "Cue List", failures)
        if cue_list is not None:  # beside the main window, tall enough for every row
            subprocess.run(["xdotool", "search", "--name", "^Cue List$", "windowmove", "1250", "0"], check=False)
            resize_window("Cue List", 600, 700)

        # 3. The person's edits in the document as LibreOffice opened it, stored over the file.
        sheet = doc.Sheets.getByName("cuelist")
        sheet.getCellByPosition(6, 0).String = "Notes"
        for r in (1, 2):
            cue_id = sheet.getCellByPosition(5, r).String
            if cue_id == RELABELLED:
                sheet.getCellByPosition(3, r).String = NEW_LABEL
            if cue_id == NOTED:
                sheet.getCellByPosition(6, r).String = NOTE
        # LibreOffice sees the file changed since it opened it and asks; the person saves anyway.
        doc.storeSelf(workbook_uno._props(InteractionHandler=SaveAnyway()))
        print("the person stored over project.ods: %d cues in it" % saved_cue_rows(project))

        # 4. More cues recorded; the running program has taken the person's label.
        record_three(main_frame, mcp, 60.0, failures, "after the person's save")
        listed = wait_for(lambda: (lambda t: t if NEW_LABEL in t else None)(mcp.tool_text("list_cues",
                                                                                         {"track": TRACK})), 10)
        print("MCP list_cues:", listed)
        if not listed:
            failures.append("MCP list_cues does not show the person's label %r: %r" % (
                NEW_LABEL, mcp.tool_text("list_cues", {"track": TRACK})))
        if cue_list is not None:
            shown = wait_for(lambda: [r[:2] for r in cue_rows(cue_list) if r[0] == NEW_LABEL], 10)
            print("the Cue List shows", [r[:2] for r in cue_rows(cue_list)])
            if not shown:
                failures.append("the Cue List window does not show the person's label %r" % NEW_LABEL)
            screenshot("Cue List", os.path.join(artefacts, "workbook_live_merge_cue_list.png"))
        screenshot(MAIN, os.path.join(artefacts, "workbook_live_merge.png"))
        mcp.close()
        close_main_and_wait(p, failures, "the exit")
        doc.close(True)

        # 5. Every cue of both sides, the person's label and the note on its row.
        header, cues = cues_by_id(office.shown(project))
        print("LibreOffice reads the header %r and the cues %r" % (header, cues))
        if len(cues) != 8:
            failures.append("LibreOffice reads %d cues, not the 2 typed and 6 recorded: %r" % (len(cues), cues))
        if cues.get(RELABELLED, [""] * 4)[3] != NEW_LABEL:
            failures.append("cue %s reads %r, not the person's label %r" % (RELABELLED, cues.get(RELABELLED),
                                                                            NEW_LABEL))
        if not header or header[0][6:7] != ["Notes"] or cues.get(NOTED, [""] * 7)[6:7] != [NOTE]:
            failures.append("the person's Notes column reads %r and cue %s's row %r" % (header, NOTED,
                                                                                          cues.get(NOTED)))
        logs = os.path.join(p.config, "logs")
        merged = []
        for log_name in sorted(n for n in os.listdir(logs) if n.startswith("nembra.log.")):
            with open(os.path.join(logs, log_name), encoding="utf-8", errors="replace") as f:
                merged += [line.rstrip() for line in f if "changed elsewhere" in line or "Merging" in line]
        print("the log says:\n" + "\n".join(merged))
        if not any("changed elsewhere" in line for line in merged):
            failures.append("the log says nothing of the save made elsewhere")
    finally:
        if sender:
            sender.kill()
        p.stop()
        office.close()
        shutil.rmtree(os.path.join(home, "lo"), ignore_errors=True)
    report(failures, home)


if __name__ == "__main__":
    main()
