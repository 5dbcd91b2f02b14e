#!/usr/bin/python3
"""What a cue costs the whole program: memory per cue recorded by OSC, and CPU with N cues on the
playing track, in view of its waveform or away from it.

Runs a built NembraViewer3 as program_cpu.py does (a home folder of its own, a private network
namespace, Xvfb 1920 x 1080, the main window at 1200 x 900 with the Monitor and the cue display
beside it, deck 1 playing from a YRP sender on loopback, live and on air). Two measurements:
  record N   N cues recorded by OSC "/deck/record_cue" on the playing deck, about 10,000 a second;
             once the project workbook holds them all, the RSS growth and KB per cue, the time the
             program took, and how long a SIGTERM then takes to end it
  load N     the program started with N cues on the track, spread over its first 20 s ("on", the
             part that plays: they pass through the waveform's view) or over its last minute ("off",
             never in view); the cores the program uses over the window, and its RSS
One line per measurement. NV_PROGRAM_SHOT=<folder> keeps a screenshot of each loaded track there.

  /usr/bin/python3 bench/recorded_cues_cost.py <NembraViewer3> [--counts 0,1000,10000] [--seconds 10]
"""
import argparse
import os
import signal
import socket
import struct
import subprocess
import sys
import tempfile
import time
import zipfile

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
import program_cpu as pc  # noqa: E402

TRACK_SECONDS = pc.TRACK_SECONDS
# Beside the main window: the Monitor, which shows the decks' waveforms with their cues too, and
# the cue display counting down to the next cue.
WINDOWS = (("monitor", (1210, 40, 700, 472)), ("cue", (1480, 600, 400, 400)))


def osc(address, value):
    def pad(b):
        b += b"\0"
        while len(b) % 4:
            b += b"\0"
        return b
    return pad(address.encode()) + pad(b",f") + struct.pack(">f", value)


def saved_cues(config):
    """Cue rows in the project workbook as last written (0 while there is none)."""
    try:
        with zipfile.ZipFile(os.path.join(config, "project.ods")) as z:
            content = z.read("content.xml").decode("utf-8", "replace")
    except (OSError, KeyError, zipfile.BadZipFile):
        return 0
    sheet = content.find('table:name="cuelist"')
    if sheet < 0:
        return 0
    end = content.find("</table:table>", sheet)
    return max(0, content.count("<table:table-row", sheet, end) - 1)


def prepare(p, times):
    pc.first_run(p, ip="127.0.0.1", port=pc.YRP_PORT, multicast=False, deck_count=4, osc_enabled=True,
                 osc_receiver_ip="127.0.0.1", osc_receiver_port=pc.OSC_PORT)
    import json
    path = os.path.join(p.config, "state.json")
    with open(path, encoding="utf-8") as f:
        saved = json.load(f)
    main = saved["open_windows"][0]
    shown = [dict(main, x=x, y=y, width=w, height=h, fullscreen=False) for x, y, w, h in [pc.MAIN_AT]]
    shown += [dict(main, window=key, x=x, y=y, width=w, height=h, fullscreen=False) for key, (x, y, w, h) in WINDOWS]
    saved.update(open_windows=shown, sources=[0x7F000001] * 4, deck_assignments=[1, 2, 3, 4])
    with open(path, "w", encoding="utf-8") as f:
        json.dump(saved, f, indent=2)
    pc.write_waveform(os.path.join(p.config, "cache"), pc.title(1), seconds=TRACK_SECONDS)
    if times:
        pc.write_cues(p.config, pc.title(1), 0, 0, times)


def started(program_path, times, play_seconds):
    home = tempfile.mkdtemp(prefix="nv_cue_cost_")
    p = pc.Program(program_path, home)
    prepare(p, times)
    p.start()
    log = os.path.join(home, "sent1.txt")
    sender = subprocess.Popen(["/usr/bin/python3", pc.__file__, "--send", "1", str(play_seconds), log])
    time.sleep(1.0)
    s = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
    s.setsockopt(socket.SOL_SOCKET, socket.SO_SNDBUF, 1 << 22)
    for address in ("/deck/select", "/live"):
        s.sendto(osc(address, 1.0), ("127.0.0.1", pc.OSC_PORT))
    return p, home, sender, s


def cores(pid, seconds):
    hz = os.sysconf("SC_CLK_TCK")
    c0, t0 = pc.cpu_ticks(pid), time.time()
    time.sleep(seconds)
    return (pc.cpu_ticks(pid) - c0) / hz / (time.time() - t0)


def quit_seconds(p):
    t = time.time()
    p.proc.send_signal(signal.SIGTERM)
    try:
        p.proc.wait(timeout=60)
    except subprocess.TimeoutExpired:
        p.proc.kill()
        p.proc.wait()
        return float("inf")
    return time.time() - t


def record(program_path, count, seconds):
    p, home, sender, s = started(program_path, [], 300)
    try:
        time.sleep(4)
        s.sendto(osc("/deck/record_cue", 1.0), ("127.0.0.1", pc.OSC_PORT))
        if not pc.wait_for(lambda: saved_cues(p.config) >= 1, 30):
            return "record %6d  the deck took no cue" % count
        time.sleep(2)
        first = saved_cues(p.config)
        rss0 = pc.rss_mb(p.proc.pid)
        t0 = time.time()
        for i in range(count):
            s.sendto(osc("/deck/record_cue", 1.0), ("127.0.0.1", pc.OSC_PORT))
            if i % 100 == 99:
                time.sleep(0.01)
        done = pc.wait_for(lambda: saved_cues(p.config) >= first + count, 120)
        took = time.time() - t0
        time.sleep(2)
        rss1 = pc.rss_mb(p.proc.pid)
        cpu = cores(p.proc.pid, seconds)
        quit = quit_seconds(p)
        return ("record %6d  %s in %.1f s | RSS %.0f -> %.0f MB, %.2f KB a cue | then %.2f cores | SIGTERM to exit "
                "%.2f s" % (count, "saved" if done else "NOT all saved", took, rss0, rss1,
                            (rss1 - rss0) * 1024 / max(count, 1), cpu, quit))
    finally:
        sender.kill()
        pc.end_run(p, home, [])


def load(program_path, count, where, seconds):
    # "on": the first 20 s, which play during the measurement; "off": the last minute, never shown.
    first, span = (1.0, 20.0) if where == "on" else (TRACK_SECONDS - 60.0, 59.0)
    times = [first + span * i / max(count, 1) for i in range(count)]
    p, home, sender, s = started(program_path, times, 60)
    try:
        time.sleep(3)
        cpu = cores(p.proc.pid, seconds)
        shot = os.environ.get("NV_PROGRAM_SHOT")
        if shot:
            pc.screenshot(None, os.path.join(shot, "recorded_cues_%d_%s.png" % (count, where)))
        return "load   %6d %-3s cues: %.2f cores | RSS %.0f MB" % (count, where, cpu, pc.rss_mb(p.proc.pid))
    finally:
        sender.kill()
        pc.end_run(p, home, [])


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("program")
    parser.add_argument("--counts", default="0,1000,10000")
    parser.add_argument("--seconds", type=float, default=10.0)
    args = parser.parse_args()
    if os.environ.get("NV_CUE_COST_INSIDE") != "1":
        return pc.in_rig(os.path.abspath(__file__), "NV_CUE_COST_INSIDE")
    program = os.path.abspath(args.program)
    counts = [int(c) for c in args.counts.split(",")]
    for n in counts:
        if n > 0:
            print(record(program, n, args.seconds), flush=True)
    for n in counts:
        for where in ("on", "off") if n > 0 else ("on",):
            print(load(program, n, where, args.seconds), flush=True)
    return 0


if __name__ == "__main__":
    sys.exit(main())
