#!/usr/bin/python3
"""A big project survives LibreOffice, checked on the built program from outside, under Xvfb in a
private network namespace: the program's own writer (workbook_writer) stores 100,000 cues (100
tracks of 1,000, titles of 26 characters, labels of 42) in project.ods; LibreOffice headless
(Python-UNO) opens it and saves it again, as a person's Ctrl+S does; the program starts on it and
holds every cue (the MCP server's list_cues for each track, over its local socket); closing the
main window, after a setlist row added over MCP, has them all saved back (the cuelist sheet
counted by Python's xml module). Prints the
peak RSS and the seconds to the main window, beside those of a start on an empty project.

  unshare -n -- sh -c 'ip link set lo up; dbus-run-session -- xvfb-run -a -s "-screen 0 1600x1200x24" \
      /usr/bin/python3 big_workbook_check.py <NembraViewer3> <workbook_writer> <artefacts>'
"""
import json
import os
import re
import shutil
import socket
import subprocess
import sys
import time
import zipfile
import xml.etree.ElementTree as ET

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
sys.path.insert(0, os.path.join(HERE, "..", "ui"))
sys.path.insert(0, os.path.join(HERE, "..", "tools", "libreoffice"))
from main_window_program import Program as MainWindowProgram  # noqa: E402
from program_windows_check import report, wait_for  # noqa: E402
from workbook_libreoffice_check import close_main_and_wait, mcp_runtime, workbook_session  # noqa: E402
import workbook_uno  # noqa: E402

TRACKS, PER_TRACK = 100, 1000
# Growth of the peak RSS over an empty project's start that still counts as bounded: the cues
# themselves take some 20 MB; a reader that held the 88 MB content.xml or a tree of it would pass this.
RSS_GROWTH_LIMIT_MB = 400
TABLE = "urn:oasis:names:tc:opendocument:xmlns:table:1.0"
TEXT = "urn:oasis:names:tc:opendocument:xmlns:text:1.0"


def title(track):
    """The writer's title of a track: 26 characters."""
    return ("Track %d of the long show " % track).ljust(26, ".")[:26]


def label(track, cue):
    return ("Cue %d of track %d with a long label " % (cue, track)).ljust(42, ".")[:42]


def peak_rss_mb(pid):
    with open("/proc/%d/status" % pid) as f:
        return int(re.search(r"^VmHWM:\s+(\d+) kB", f.read(), re.M).group(1)) / 1024


def timed_start(p):
    """Starts the program; the seconds until its main window shows, or None."""
    started = time.time()
    if not MainWindowProgram.start(p):
        return None
    return time.time() - started


class Mcp:
    """The program's MCP server over its local socket: one JSON-RPC request a line."""

    def __init__(self, path):
        self.sock = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
        self.sock.settimeout(30)
        self.sock.connect(path)
        self.buffer = b""
        self.next_id = 0
        self.call("initialize", {"protocolVersion": "2025-03-26", "capabilities": {},
                                 "clientInfo": {"name": "big_workbook_check", "version": "1"}})

    def call(self, method, params):
        self.next_id += 1
        self.sock.sendall((json.dumps({"jsonrpc": "2.0", "id": self.next_id, "method": method,
                                       "params": params}) + "\n").encode())
        while b"\n" not in self.buffer:
            chunk = self.sock.recv(1 << 20)
            if not chunk:
                raise RuntimeError("the MCP server closed the connection")
            self.buffer += chunk
        line, self.buffer = self.buffer.split(b"\n", 1)
        return json.loads(line)

    def tool_text(self, name, arguments):
        answer = self.call("tools/call", {"name": name, "arguments": arguments})
        return "".join(part.get("text", "") for part in answer.get("result", {}).get("content", []))

    def close(self):
        self.sock.close()


def held_cues(mcp, failures):
    """Every track's cues as list_cues gives them: their total. The first three tracks that differ
    are failures."""
    total = 0
    wrong = []
    for track in range(TRACKS):
        text = mcp.tool_text("list_cues", {"track": title(track)})
        head = re.match(r"(\d+) cue\(s\) on ", text)
        count = int(head.group(1)) if head else 0
        total += count
        lines = text.splitlines()
        if count != PER_TRACK:
            wrong.append("list_cues for %r: %r" % (title(track), text[:200]))
        elif not lines[1].endswith(" label=" + label(track, 0)) or not lines[-1].endswith(
                " label=" + label(track, PER_TRACK - 1)):
            wrong.append("list_cues for %r shows %r ... %r" % (title(track), lines[1], lines[-1]))
    failures.extend(wrong[:3])
    return total


def saved_cue_rows(path):
    """The data rows of the workbook's "cuelist" sheet, by Python's xml module over content.xml."""
    rows = 0
    in_cuelist = False
    with zipfile.ZipFile(path) as z, z.open("content.xml") as content:
        for event, element in ET.iterparse(content, events=("start", "end")):
            if element.tag == "{%s}table" % TABLE:
                in_cuelist = event == "start" and element.get("{%s}name" % TABLE) == "cuelist"
            elif event == "end" and element.tag == "{%s}table-row" % TABLE:
                if in_cuelist:
                    first = element.find("{%s}table-cell" % TABLE)
                    text = "".join(first.itertext()) if first is not None else ""
                    if text and text != "Track":
                        rows += int(element.get("{%s}number-rows-repeated" % TABLE, "1"))
                element.clear()
    return rows


def main():
    _, p, home, writer, _, project = workbook_session("nv_big_workbook_", mcp_mode=1)
    failures = []
    runtime = mcp_runtime(home)

    # An empty project's start, for comparison.
    baseline_seconds = timed_start(p)
    if baseline_seconds is None:
        raise SystemExit("the program did not show its main window on an empty project")
    baseline_rss = peak_rss_mb(p.proc.pid)
    p.stop()

    # 100,000 cues by the program's writer, saved again by LibreOffice.
    subprocess.run([writer, project, str(TRACKS), str(PER_TRACK), "100"], check=True)
    written = os.path.getsize(project)
    resaved = project + ".lo.ods"
    started = time.time()
    with workbook_uno.Office(os.path.join(home, "lo")) as office:
        office.resave(project, resaved)
    shutil.rmtree(os.path.join(home, "lo"), ignore_errors=True)
    os.replace(resaved, project)
    libreoffice_save = os.stat(project).st_mtime_ns
    with zipfile.ZipFile(project) as z:
        content = z.getinfo("content.xml").file_size
    print("written %.1f MB; LibreOffice's save %.1f MB (content.xml %.1f MB) in %.1f s" % (
        written / 1e6, os.path.getsize(project) / 1e6, content / 1e6, time.time() - started))

    seconds = timed_start(p)
    if seconds is None:
        failures.append("the program did not show its main window on the big project")
        p.stop()
        report(failures, home)
        return
    try:
        socket_path = os.path.join(runtime, "NembraViewerPro-mcp.sock")
        if not wait_for(lambda: os.path.exists(socket_path), 20):
            raise SystemExit("no MCP socket at %s" % socket_path)
        mcp = Mcp(socket_path)
        total = held_cues(mcp, failures)
        # A change, so the program has something to write: only the save thread or the exit writes,
        # and neither rewrites a file that already holds everything.
        mcp.tool_text("add_setlist_track", {"track": "Encore", "offset": 7200})
        mcp.close()
        rss = peak_rss_mb(p.proc.pid)
        print("empty project: main window after %.2f s, peak RSS %.0f MB" % (baseline_seconds, baseline_rss))
        print("100,000 cues: main window after %.2f s, peak RSS %.0f MB; the program holds %d cues" % (
            seconds, rss, total))
        print("the read: %.2f s more, %.0f MB more at the peak" % (seconds - baseline_seconds, rss - baseline_rss))
        if total != TRACKS * PER_TRACK:
            failures.append("the program holds %d cues, not %d" % (total, TRACKS * PER_TRACK))
        with open("/proc/%d/maps" % p.proc.pid) as maps:
            # A sanitized build keeps freed memory in quarantine: its peak says nothing of the reader.
            sanitized = "libasan" in maps.read()
        if rss - baseline_rss > RSS_GROWTH_LIMIT_MB and not sanitized:
            failures.append("the peak RSS grew by %.0f MB, over %d MB" % (rss - baseline_rss, RSS_GROWTH_LIMIT_MB))
        # Closed as a person closes it, the program has saved every cue back, with the change.
        close_main_and_wait(p, failures, "100,000 cues", 120)
    finally:
        p.stop()
    for line in p.log_text().splitlines():
        if "project.ods" in line or "Exit saves" in line:
            print("log:", line[:300])
    if os.stat(project).st_mtime_ns == libreoffice_save:
        failures.append("the program left project.ods as LibreOffice saved it")
    saved = saved_cue_rows(project)
    print("the exit saved %d cues (%.1f MB)" % (saved, os.path.getsize(project) / 1e6))
    if saved != TRACKS * PER_TRACK:
        failures.append("the exit saved %d cues, not %d" % (saved, TRACKS * PER_TRACK))
    report(failures, home)


if __name__ == "__main__":
    main()
