#!/usr/bin/python3
"""A project at the limits, checked on the built program from outside, under Xvfb in a private
network namespace:
1. the program's own writer (workbook_writer) stores 100,000 cues (100 tracks of 1,000) and a
   setlist of 100,000 titles in project.ods; the program starts on it;
2. over its MCP socket, add_cue and add_setlist_track are refused with the limit's text; a cue
   removed makes room for one more, and the next is refused again;
3. "Rec Cue" in the main window (a pointer press and release) shows the refusal in a message
   dialog, closed with "OK";
4. the exit saves 100,000 cues (counted by Python's xml module), the log says nothing of changes
   lost, and the next start holds them all (list_cues for each track);
5. a small project beside a sheet of the person's own making, content.xml 110 MiB in all, opens:
   add_cue with long titles is taken until the room left under the limit is used, then refused
   with that room's text, and the exit saves every cue taken (no save fails);
6. a workbook whose content.xml is larger than the program reads (that sheet grown to 130 MiB) is
   held: the start shows the dialog naming project.ods, and after the exit the file is byte for
   byte as it was (sha256).

  unshare -n -- sh -c 'ip link set lo up; dbus-run-session -- xvfb-run -a -s "-screen 0 1600x1200x24" \
      /usr/bin/python3 workbook_limits_check.py <NembraViewer3> <workbook_writer> <artefacts>'
"""
import os
import subprocess
import sys
import time
import zipfile

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
sys.path.insert(0, os.path.join(HERE, "..", "ui"))
from big_workbook_check import Mcp, saved_cue_rows, title  # noqa: E402
from main_window_program import Program as MainWindowProgram  # noqa: E402
from pointer_gestures import centre, drag  # noqa: E402
from program_windows_check import MAIN, accessible_frame, report, screenshot, shown_nodes, wait_for  # noqa: E402
from unreadable_workbook_check import digest, unreadable_dialog  # noqa: E402
from workbook_libreoffice_check import all_frames, close_main_and_wait, mcp_runtime, workbook_session  # noqa: E402

TRACKS, PER_TRACK = 100, 1000
CUES_FULL = "Cue not added: the cue list holds 100000 cues, the most a project can hold"
SETLIST_FULL = "Track not added to the setlist: the setlist holds 100000 tracks, the most a project can hold"
# What a start says of a sheet it read in part, and an exit of a sheet it would not write back.
CUT_LINES = ("holds more rows than can be read", "changes to it are lost")
READ_LIMIT = 128 << 20


def tool(mcp, name, arguments):
    """(text, is_error) of one tool call."""
    answer = mcp.call("tools/call", {"name": name, "arguments": arguments}).get("result", {})
    return "".join(part.get("text", "") for part in answer.get("content", [])), bool(answer.get("isError"))


def connect(runtime):
    path = os.path.join(runtime, "NembraViewerPro-mcp.sock")
    if not wait_for(lambda: os.path.exists(path), 30):
        raise SystemExit("no MCP socket at %s" % path)
    return Mcp(path)


def held_cues(mcp, tracks):
    """The number of cues list_cues gives for these tracks."""
    total = 0
    for track in tracks:
        text, _ = tool(mcp, "list_cues", {"track": track})
        head = text.split(" cue(s) on ", 1)[0]
        total += int(head) if head.isdigit() else 0
    return total


def expect(failures, what, got, wanted):
    print("%s: %r" % (what, got))
    if got != wanted:
        failures.append("%s: %r, not %r" % (what, got, wanted))


def check_mcp(mcp, failures):
    expect(failures, "add_cue on the full list", tool(mcp, "add_cue", {"track": title(0), "time": 1.5}),
           (CUES_FULL, True))
    expect(failures, "add_setlist_track on the full setlist",
           tool(mcp, "add_setlist_track", {"track": "Encore"}), (SETLIST_FULL, True))
    # A removal frees one place: taken by the next add, refused again after it.
    text, error = tool(mcp, "remove_cue", {"track": title(0), "cue_id": PER_TRACK - 1})
    if error:
        failures.append("remove_cue: %r" % text)
    text, error = tool(mcp, "add_cue", {"track": "Encore", "time": 3})
    print("add_cue after a removal: %r" % text)
    if error:
        failures.append("add_cue after a removal is refused: %r" % text)
    expect(failures, "add_cue once more", tool(mcp, "add_cue", {"track": "Encore", "time": 4}), (CUES_FULL, True))


def refusal_dialog(name):
    """(text, OK button box, window title) of a shown message with the refusal, or None."""
    for frame in all_frames(name):
        texts = [n.name for n, _ in shown_nodes(frame, "label", lambda t: CUES_FULL in (t or ""))]
        buttons = shown_nodes(frame, "push button", lambda t: t == "OK")
        if texts and buttons:
            return texts[0], buttons[0][1], frame.name
    return None


def check_window(name, artefacts, failures):
    main = wait_for(lambda: accessible_frame(name, MAIN), 20)
    if main is None:
        failures.append("no main window on the accessibility bus")
        return
    buttons = sorted((box for _, box in shown_nodes(main, "label", lambda n: n == "Rec Cue")),
                     key=lambda b: (b[1], b[0]))
    if not buttons:
        failures.append("no Rec Cue button in the main window")
        return
    drag([centre(buttons[0])])
    found = wait_for(lambda: refusal_dialog(name), 15)
    if not found:
        screenshot(None, os.path.join(artefacts, "workbook_limits_rec_cue.png"))
        failures.append("Rec Cue on the full list shows no message with %r" % CUES_FULL)
        return
    text, ok, title_shown = found
    time.sleep(1)  # drawn
    screenshot(title_shown, os.path.join(artefacts, "workbook_limits_refusal.png"))
    print("Rec Cue: %r in %r" % (text, title_shown))
    drag([centre(ok)])
    if not wait_for(lambda: not refusal_dialog(name), 10):
        failures.append("the refusal stays open after a press and release on OK")


def cut_lines(p):
    return [line[:300] for line in p.log_text().splitlines() if any(cut in line for cut in CUT_LINES)]


def pad_content(project, size):
    """Adds a sheet of the person's own making to content.xml, so that it holds about `size`
    bytes; the other members stay as they are."""
    padded = project + ".padded"
    row = ("<table:table-row><table:table-cell office:value-type=\"string\"><text:p>%s</text:p>"
           "</table:table-cell></table:table-row>" % ("n" * 1000)).encode()
    with zipfile.ZipFile(project) as source, zipfile.ZipFile(padded, "w", zipfile.ZIP_DEFLATED) as target:
        for info in source.infolist():
            data = source.read(info)
            if info.filename == "content.xml":
                end = data.rindex(b"</office:spreadsheet>")
                rows = max(size - len(data), 0) // len(row) + 1
                data = b"".join([data[:end], b"<table:table table:name=\"notes\">", row * rows,
                                 b"</table:table>", data[end:]])
                print("content.xml padded to %.1f MiB" % (len(data) / 1048576))
            target.writestr(info, data, compress_type=info.compress_type)
    os.replace(padded, project)


def check_room(p, writer, project, runtime, failures):
    subprocess.run([writer, project, "3", "4", "3"], check=True)
    pad_content(project, 110 << 20)
    long_title = "Long " + "x" * 65000
    if not MainWindowProgram.start(p):
        p.stop()
        failures.append("the program did not show its main window on the 110 MiB workbook")
        return
    taken = 0
    try:
        mcp = connect(runtime)
        while taken < 2000:
            text, error = tool(mcp, "add_cue", {"track": long_title, "time": taken})
            if error:
                break
            taken += 1
        print("110 MiB workbook: %d cues of 65 kB titles taken, then %r" % (taken, text))
        if not (text.startswith("Cue not added: the cue list would be written in more than ")
                and text.endswith(" MiB, the most the rest of this workbook leaves room for")) or taken < 50:
            failures.append("the room's refusal after %d cues: %r" % (taken, text))
        mcp.close()
        close_main_and_wait(p, failures, "the 110 MiB workbook", 120)
    finally:
        p.stop()
    failed = [line[:300] for line in p.log_text().splitlines() if "Failed to save" in line]
    expect(failures, "saves that failed", failed, [])
    expect(failures, "cues the exit saved into the 110 MiB workbook", saved_cue_rows(project), 12 + taken)
    with zipfile.ZipFile(project) as z:
        content = z.getinfo("content.xml").file_size
    print("content.xml after the exit: %.1f MiB" % (content / 1048576))
    if content > READ_LIMIT:
        failures.append("the exit wrote a content.xml of %d bytes, past what the program reads" % content)


def check_read_limit(name, p, project, artefacts, failures):
    pad_content(project, READ_LIMIT + (2 << 20))
    kept = digest(project)
    if not MainWindowProgram.start(p):
        failures.append("over the read limit: the program did not show its main window")
    try:
        found = wait_for(lambda: unreadable_dialog(name), 30)
        if not found:
            screenshot(None, os.path.join(artefacts, "workbook_limits_read_start.png"))
            failures.append("over the read limit: no dialog names project.ods at start")
        else:
            text, button, box, title_shown = found
            time.sleep(1)
            screenshot(title_shown, os.path.join(artefacts, "workbook_limits_held.png"))
            print("over the read limit: %r, closed on %r" % (text, button))
            if "content.xml" not in text:
                failures.append("the held file's dialog does not name content.xml: %r" % text)
            drag([centre(box)])
            wait_for(lambda: not unreadable_dialog(name), 10)
        close_main_and_wait(p, failures, "over the read limit")
    finally:
        p.stop()
    if digest(project) != kept:
        failures.append("project.ods over the read limit changed at the exit")
    else:
        print("project.ods over the read limit is unchanged (%d bytes)" % os.path.getsize(project))


def main():
    name, p, home, writer, artefacts, project = workbook_session("nv_workbook_limits_", mcp_mode=2)
    failures = []
    runtime = mcp_runtime(home)
    subprocess.run([writer, project, str(TRACKS), str(PER_TRACK), str(TRACKS * PER_TRACK)], check=True)
    tracks = [title(t) for t in range(TRACKS)] + ["Encore"]

    if not MainWindowProgram.start(p):
        p.stop()
        failures.append("the program did not show its main window on the full project")
        report(failures, home)
        return
    try:
        mcp = connect(runtime)
        check_mcp(mcp, failures)
        check_window(name, artefacts, failures)
        expect(failures, "cues held before the exit", held_cues(mcp, tracks), TRACKS * PER_TRACK)
        mcp.close()
        close_main_and_wait(p, failures, "the full project", 120)
    finally:
        p.stop()
    expect(failures, "cues the exit saved", saved_cue_rows(project), TRACKS * PER_TRACK)

    # Nothing of it is lost at the next start, and nothing is read cut short.
    if not MainWindowProgram.start(p):
        failures.append("the program did not show its main window on the saved project")
    else:
        try:
            mcp = connect(runtime)
            expect(failures, "cues held at the next start", held_cues(mcp, tracks), TRACKS * PER_TRACK)
            mcp.close()
            close_main_and_wait(p, failures, "the next start", 120)
        finally:
            p.stop()
    expect(failures, "log lines of sheets cut or changes lost", cut_lines(p), [])

    check_room(p, writer, project, runtime, failures)
    check_read_limit(name, p, project, artefacts, failures)
    report(failures, home)


if __name__ == "__main__":
    main()
