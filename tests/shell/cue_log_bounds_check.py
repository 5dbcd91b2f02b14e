#!/usr/bin/python3
"""Cue scripts and OSC senders cannot make the log long or hide a line, in the built program under
Xvfb in a private network namespace. A YRP sender plays the track deck 1 follows; deck 1 made live,
its cues fire as the sender passes them:
1. cues build a 16 MB text, then three raise it with error() and three print() it: the log grows by
   less than 1 MB and the program's RSS, once the text is let go, is back where it was;
2. twelve cues raise "A-flood", then another cue raises "B-REAL-FAULT": its line is in the log;
3. 3,000 OSC "/deck/record_cue 99", then one "/deck/select 77": its out-of-range line is in the log.

  unshare -n -- sh -c 'ip link set lo up; dbus-run-session -- xvfb-run -a -s "-screen 0 1600x1200x24" \
      /usr/bin/python3 cue_log_bounds_check.py <NembraViewer3> <yrp_peer.py> <artefacts>'
"""
import os
import socket
import subprocess
import sys
import time
import traceback

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import late_source_pick_check as late  # noqa: E402
from first_show_hints_check import osc_session  # noqa: E402
from late_source_pick_check import OscPeer, Sender, deck1_source, make_live_and_fire  # noqa: E402
from log_flood_check import log_size, osc_message  # noqa: E402
from ods_fixture import write_workbook  # noqa: E402
from program_windows_check import MAIN, accessible_frame, report, window_geometry, wait_for  # noqa: E402

OSC_IN = 18795
OSC_OUT = 18796
FIRST = ("Start", 12.0, "/show/start")
MB = 1024 * 1024
SANITIZED = False

# (time, script): the text grows by doubling, each step well inside a run's time limit on an idle
# machine. A step the time limit stops while a loaded machine keeps the cue's thread waiting leaves
# the text as it was, so each step is tried up to eight times over its second; then a cue names the
# size the text reached in an OSC address. A sanitized build copies a few times slower: there it
# starts from 256 KB and ends at 4 MB, still a thousand times what a line keeps.
TRIES = 8


def build_steps(start):
    steps = []
    for i in range(5):
        make = ("big = string.rep('x', %d)" % start) if i == 0 else "big = big .. big"
        steps += [(14.0 + i + k / TRIES, "if #(big or '') < %d then %s end" % (start << i, make))
                  for k in range(TRIES)]
    return steps + [(19.0, 'sendOSC("/big/" .. #(big or ""), 1)')]


def built_size(start):
    return start << 4


BUILD = build_steps(MB)
BIG = [(20.0 + 0.5 * i, "error(big)") for i in range(3)] + [(21.5 + 0.5 * i, "print(big)") for i in range(3)]
DROP = (23.0, "big = nil collectgarbage() collectgarbage()")
FLOOD = [(24.0 + 0.2 * i, "error('A-flood')") for i in range(12)]
REAL = (27.0, "error('B-REAL-FAULT')")
LAST = REAL[0]


def write_project(path):
    global BUILD, DROP
    if SANITIZED:
        BUILD = build_steps(MB // 4)
        # The collection is there for the RSS, which says nothing in a sanitized build, and takes
        # longer than a run's limit there.
        DROP = (DROP[0], "big = nil")
    cue_rows = [("Track", "Time", "Beatgrid", "Label", "Beat", "Id")]
    script_rows = [("CueId", "Script")]
    cues = [(FIRST[1], 'sendOSC("%s", 1)' % FIRST[2])] + BUILD + BIG + [DROP] + FLOOD + [REAL]
    for i, (at, script) in enumerate(cues, start=1):
        cue_rows.append((late.TITLE, at, 0.0, "cue %d" % i, False, i))
        script_rows.append((i, script))
    write_workbook(path, [("cuelist", cue_rows), ("scripts", script_rows)])


def rss(pid):
    with open("/proc/%d/status" % pid) as f:
        for line in f:
            if line.startswith("VmRSS:"):
                return int(line.split()[1]) * 1024
    return 0


def main():
    program_path, peer, artefacts = sys.argv[1:4]
    global SANITIZED
    SANITIZED = "libasan" in subprocess.run(["ldd", program_path], capture_output=True, text=True).stdout
    name = os.path.basename(program_path)
    p, home = osc_session(program_path, artefacts, "nv_cue_log_", OSC_IN, osc_sender_ip="127.0.0.1",
                          osc_sender_port=OSC_OUT)
    write_project(os.path.join(p.config, "project.ods"))
    osc = OscPeer(OSC_OUT)
    sender = None
    failures = []
    try:
        p.start()
        main_frame = wait_for(lambda: accessible_frame(name, MAIN), 20)
        if not main_frame or not window_geometry(MAIN):
            failures.append("no main window on the accessibility bus")
            return
        sender = Sender(peer, 90)
        source = wait_for(lambda: deck1_source(main_frame), 10)
        if not source:
            failures.append("no source list of deck 1 in the main window")
            return
        if not wait_for(lambda: late.title_shown(main_frame), 5):
            failures.append("deck 1 does not show %r from its sender" % late.TITLE)
        make_live_and_fire("cues", "cue_log", source, sender, osc, FIRST, artefacts, failures)
        if failures:
            return

        # 1. The 16 MB text: built, raised, printed, let go.
        wait_for(lambda: sender.position() > BUILD[0][0] - 0.5, 10)
        log_before, rss_before = log_size(p), rss(p.proc.pid)
        wait_for(lambda: sender.position() > DROP[0] + 0.5, 15)
        time.sleep(0.5)
        log_after, rss_after = log_size(p), rss(p.proc.pid)
        text = p.log_text()
        print("16 MB texts: the log grew by %d bytes; RSS %.1f -> %.1f MB" % (
            log_after - log_before, rss_before / MB, rss_after / MB))
        if log_after - log_before >= MB:
            failures.append("three errors and three prints of a 16 MB text grew the log by %d bytes" %
                            (log_after - log_before))
        size = built_size(MB // 4 if SANITIZED else MB)
        if not osc.first("/big/%d" % size):
            failures.append("the text did not reach %d bytes: %r" % (size, [
                a for _, a in osc.heard if a.startswith("/big/")] + [
                line[:200] for line in text.splitlines() if "ran longer" in line or "not enough memory" in line]))
        # A build step stopped by the time limit was tried again; any other cue stopped is a fault.
        build_cues = {"(cue %d)" % i for i in range(2, 2 + len(BUILD))}
        retried = [line for line in text.splitlines() if "ran longer" in line or "not enough memory" in line]
        stopped = [line[:200] for line in retried if not any(c in line for c in build_cues)]
        if stopped:
            failures.append("cues with the 16 MB text were stopped: %r" % stopped)
        print("%d build steps of the text were stopped and tried again" % (len(retried) - len(stopped)))
        if text.count("bytes cut)") < 6:
            failures.append("%d lines say what was cut, not 6" % text.count("bytes cut)"))
        # A sanitized build keeps freed memory in quarantine: its RSS says nothing of the store.
        if rss_after - rss_before > 16 * MB and not SANITIZED:
            failures.append("RSS grew from %.1f to %.1f MB" % (rss_before / MB, rss_after / MB))

        # 2. Twelve flooding cues, then another cue's first error.
        wait_for(lambda: sender.position() > LAST + 1.0, 15)
        found = wait_for(lambda: "B-REAL-FAULT" in p.log_text(), 3)
        print("after twelve cues' errors the next cue's first error is %s" % ("in the log" if found else "missing"))
        if not found:
            failures.append("after twelve cues raising A-flood, B-REAL-FAULT is not in the log")
        flooded = sum(1 for line in p.log_text().splitlines() if "A-flood" in line)
        if flooded < 12:
            failures.append("only %d of the twelve cues' first errors are in the log" % flooded)

        # 3. An OSC flood at one address and another address's line.
        s = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
        for i in range(3000):
            s.sendto(osc_message("/deck/record_cue", "i", 99), ("127.0.0.1", OSC_IN))
            if i % 100 == 99:
                time.sleep(0.01)
        s.sendto(osc_message("/deck/select", "i", 77), ("127.0.0.1", OSC_IN))
        s.close()
        shown = wait_for(lambda: "OSC /deck/select: deck argument 77 out of range" in p.log_text(), 3)
        flood_lines = sum(1 for line in p.log_text().splitlines() if "OSC /deck/record_cue: deck argument 99" in line)
        print("OSC: %d lines for 3,000 /deck/record_cue 99; /deck/select 77 %s" % (
            flood_lines, "logged" if shown else "missing"))
        if not shown:
            failures.append("the /deck/select 77 line is not in the log beside the /deck/record_cue flood")
        if flood_lines > 20:
            failures.append("3,000 /deck/record_cue 99 wrote %d lines" % flood_lines)
    except Exception:  # noqa: BLE001 - reported as a failure with the program's last words
        failures.append("the check stopped: %s" % traceback.format_exc())
    finally:
        if sender:
            sender.stop()
        osc.close()
        p.stop()
        report(failures, home)


if __name__ == "__main__":
    main()
