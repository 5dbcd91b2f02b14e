#!/usr/bin/python3
"""A deck whose source is picked after its player announced the track, in the built program under
Xvfb in a private network namespace, the way a show runs:
1. a YRP sender (yrp_peer.py "live": the track's metadata once, then only positions at 50 Hz)
   plays "Late Pick" while no deck follows it; deck 1's source list, opened and picked with the
   pointer, makes deck 1 follow it and the title shows within a second; a press and release on
   deck 1's badge makes it the live deck, and the cue at 14 s fires: its script's OSC message
   reaches a UDP peer listening on the OSC output while the sender passes 14 s;
2. the program quits and starts again while the sender keeps playing (it announces nothing
   again): deck 1 shows the title within a second of the window showing, and, made live again,
   fires a cue at a later position.
Under openbox or without a window manager; screenshots of deck 1 with its title in artefacts/.

  unshare -n -- sh -c 'ip link set lo up; dbus-run-session -- xvfb-run -a -s "-screen 0 1600x1200x24" \
      /usr/bin/python3 late_source_pick_check.py <NembraViewer3> <yrp_peer.py> openbox|none <artefacts>'
"""
import datetime
import os
import re
import socket
import subprocess
import sys
import threading
import time
import traceback

from program_windows_check import (LIVE_BADGE, MAIN, MainWindowProgram, accessible_frame, new_session, pick_list_row,
                                   report, screenshot, set_up, shown_nodes, wait_for, window_geometry)
from ods_fixture import write_workbook
from pointer_gestures import centre, drag
from window_places_check import start_window_manager

YRP_PORT = 3657
OSC_IN = 18772
OSC_OUT = 18773
SOURCE = "127.0.0.1"
TITLE = "Late Pick"
BPM = 124
FIRST_CUE = ("Drop", 14.0, "/cue/drop")
TILE = (0x50, 0x50, 0x50)  # a deck badge that is not live
SCRATCH = None  # the run's home folder, for pictures looked at and thrown away


def write_project(path, cues):
    """project.ods with the cue sheet and each cue's script sending its OSC address."""
    cue_rows = [("Track", "Time", "Beatgrid", "Label", "Beat", "Id")]
    script_rows = [("CueId", "Script")]
    for i, (label, at, address) in enumerate(cues, start=1):
        cue_rows.append((TITLE, at, 0.0, label, False, i))
        script_rows.append((i, 'sendOSC("%s", %d)' % (address, i)))
    write_workbook(path, [("cuelist", cue_rows), ("scripts", script_rows)])


class OscPeer:
    """Every OSC message reaching the port, as (arrival time, address)."""

    def __init__(self, port):
        self.sock = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
        self.sock.bind(("127.0.0.1", port))
        self.sock.settimeout(0.2)
        self.heard = []
        self.running = True
        self.thread = threading.Thread(target=self.run, daemon=True)
        self.thread.start()

    def run(self):
        while self.running:
            try:
                data = self.sock.recv(65536)
            except socket.timeout:
                continue
            self.heard.append((time.time(), data.split(b"\0", 1)[0].decode("utf-8", "replace")))

    def first(self, address):
        return next((t for t, a in self.heard if a == address), None)

    def close(self):
        self.running = False
        self.thread.join()
        self.sock.close()


class Sender:
    """yrp_peer.py playing TITLE on player 1 in real time; its position is the time since it began,
    which its first "beat" line tells (its first position report, at 0)."""

    def __init__(self, peer, seconds):
        self.proc = subprocess.Popen(["/usr/bin/python3", peer, "live", SOURCE, "127.0.0.1", str(YRP_PORT), TITLE,
                                      str(seconds), str(BPM), "1"], stdout=subprocess.PIPE, text=True)
        first = self.proc.stdout.readline().split()
        self.began = float(first[1]) if len(first) == 3 and first[0] == "beat" else time.time()
        # The rest of its lines go nowhere, so that it never waits on a full pipe.
        threading.Thread(target=lambda: [None for _ in self.proc.stdout], daemon=True).start()

    def position(self, at=None):
        return (at or time.time()) - self.began

    def stop(self):
        self.proc.kill()
        self.proc.wait()


def deck1_source(main):
    """Deck 1's source list: left of the player pick "1" on its row, not the mixer's row."""
    mixer = [b[1] for _, b in shown_nodes(main, "label", lambda n: n == "Mixer:")]
    combos = shown_nodes(main, "combo box")
    for x, y, _, _ in sorted((b for n, b in combos if n.name == "1"), key=lambda b: b[1]):
        if any(abs(y - m) < 15 for m in mixer):
            continue
        beside = [b for _, b in combos if abs(b[1] - y) < 5 and b[0] + b[2] <= x]
        if beside:
            return max(beside, key=lambda b: b[0])
    return None


def deck1_badge(source):
    """Deck 1's badge: the tile right above its source list, found in a screenshot; its box on
    the desktop and whether it shows live (green)."""
    ox, oy = window_geometry(MAIN)[:2]
    image = screenshot(MAIN, os.path.join(SCRATCH, "badge.png"))
    x, bottom = source[0] + 12 - ox, source[1] - 12 - oy
    colour = image.getpixel((x, bottom))
    if colour not in (TILE, LIVE_BADGE):
        return None
    top = bottom
    while top > 0 and image.getpixel((x, top - 1)) == colour:
        top -= 1
    return (source[0], top + oy, source[2], bottom - top), colour == LIVE_BADGE


def title_shown(main):
    return shown_nodes(main, "label", lambda n: n == TITLE)


def log_times(p, pattern):
    """The UTC times of the log lines matching pattern, as seconds since the epoch."""
    out = []
    for line in p.log_text().splitlines():
        m = re.match(r"^(\S+)Z\s", line)
        if m and re.search(pattern, line):
            stamp = datetime.datetime.strptime(m.group(1)[:26], "%Y-%m-%dT%H:%M:%S.%f")
            out.append(stamp.replace(tzinfo=datetime.timezone.utc).timestamp())
    return out


def make_live_and_fire(name, wm, source, sender, osc, cue, artefacts, failures):
    """A press and release on deck 1's badge makes it live (green); the cue fires as the sender
    passes it."""
    label, at, address = cue
    badge = deck1_badge(source)
    if not badge:
        failures.append("%s: no badge above deck 1's source list" % name)
        return
    drag([centre(badge[0])], pause=0.05)
    live = wait_for(lambda: (lambda b: b and b[1])(deck1_badge(source)), 3)
    screenshot(MAIN, os.path.join(artefacts, "late_pick_%s_%s_deck1_live.png" % (wm, name)))
    if not live:
        failures.append("%s: deck 1's badge is not green after a click on it" % name)
    if sender.position() > at - 1.0:
        failures.append("%s: deck 1 made live at %.1f s, too late for the cue at %.1f s" % (name, sender.position(), at))
        return
    fired = wait_for(lambda: osc.first(address), at - sender.position() + 5.0)
    if not fired:
        failures.append("%s: cue %r at %.1f s sent nothing by %.1f s (OSC heard: %r)" % (
            name, label, at, sender.position(), sorted({a for _, a in osc.heard})))
        return
    late = sender.position(fired) - at
    print("%s: cue %r at %.1f s reached the OSC peer %.3f s after the sender passed it" % (name, label, at, late))
    if not -0.05 <= late <= 1.0:
        failures.append("%s: cue %r at %.1f s fired at %.2f s" % (name, label, at, sender.position(fired)))


def main():
    program_path, peer, wm, artefacts = sys.argv[1:5]
    name = os.path.basename(program_path)
    manager = start_window_manager() if wm == "openbox" else None
    p, home = new_session(program_path, artefacts, "nv_late_pick_")
    global SCRATCH
    SCRATCH = home
    set_up(p, main_at=(100, 40, 1200, 900), ip="127.0.0.1", port=YRP_PORT, multicast=False, osc_enabled=True,
           osc_receiver_ip="127.0.0.1", osc_receiver_port=OSC_IN, osc_sender_ip="127.0.0.1", osc_sender_port=OSC_OUT)
    project = os.path.join(p.config, "project.ods")
    write_project(project, [FIRST_CUE])
    failures = []
    osc = OscPeer(OSC_OUT)
    sender = None
    try:
        # 1. The sender plays before any deck follows it; deck 1 picks it with the pointer.
        p.start()
        main_frame = wait_for(lambda: accessible_frame(name, MAIN), 20)
        sender = Sender(peer, 120)
        time.sleep(2.0)
        source = wait_for(lambda: deck1_source(main_frame), 10) if main_frame else None
        if not source:
            failures.append("no source list of deck 1 in the main window")
            return
        if title_shown(main_frame):
            failures.append("%r shows before deck 1 follows its sender" % TITLE)
        picked = pick_list_row(main_frame, source, SOURCE)
        if picked is None:
            failures.append("deck 1's source list does not offer %s" % SOURCE)
            return
        shown = wait_for(lambda: title_shown(main_frame), 1.0)
        took = time.time() - picked
        screenshot(MAIN, os.path.join(artefacts, "late_pick_%s_deck1_title.png" % wm))
        print("picked: %r %s %.2f s after the pick" % (TITLE, "shown" if shown else "not shown", took))
        if not shown:
            failures.append("picked: deck 1 does not show %r a second after its source was picked" % TITLE)
        make_live_and_fire("picked", wm, source, sender, osc, FIRST_CUE, artefacts, failures)

        # 2. A restart while the sender plays on: the track is not announced again.
        p.stop()
        later = ("Break", round(sender.position()) + 14.0, "/cue/break")
        write_project(project, [FIRST_CUE, later])
        restarted = time.time()
        # Started as the first run was, without waiting on after the window shows.
        if not MainWindowProgram.start(p):
            failures.append("restart: the main window did not show")
            return
        window_at = log_times(p, r"Main window shown")[-1]
        main_frame = wait_for(lambda: accessible_frame(name, MAIN), 20)
        shown = wait_for(lambda: title_shown(main_frame), 5.0) if main_frame else None
        # The deck takes a track without a cached waveform by asking its sender for one.
        titled = [t for t in log_times(p, r"for deck 1 from %s" % re.escape(SOURCE)) if t >= restarted]
        screenshot(MAIN, os.path.join(artefacts, "late_pick_%s_restart_deck1_title.png" % wm))
        took = titled[0] - window_at if titled else None
        print("restart: %r %s; deck 1 took its track %s s after the window showed" % (
            TITLE, "shown" if shown else "not shown", "%.2f" % took if took is not None else "-"))
        if not shown or took is None or took > 1.0:
            failures.append("restart: deck 1 %s %r, its track taken %s s after the window showed" % (
                "shows" if shown else "does not show", TITLE, took))
        source = wait_for(lambda: deck1_source(main_frame), 10) if main_frame else None
        if not source:
            failures.append("restart: no source list of deck 1")
            return
        make_live_and_fire("restart", wm, source, sender, osc, later, artefacts, failures)
    except Exception:  # reported as a failure, with the program's last words
        failures.append("the check stopped: %s" % traceback.format_exc())
    finally:
        if sender:
            sender.stop()
        osc.close()
        p.stop()
        if manager:
            manager.terminate()
            manager.wait()
        report(failures, home)


if __name__ == "__main__":
    main()
