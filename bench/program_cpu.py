#!/usr/bin/python3
"""The whole program as a user runs it: its process's CPU (all threads), memory and frames.

Runs a built NembraViewer3 in a home folder of its own, in a private network namespace (lo up),
under Xvfb 1920 x 1080 (Mesa llvmpipe), deck 1 live and the show on air, while independent YRP
senders on loopback feed one player per deck at 30 Hz. Scenarios:
  main4      the main window at 1200 x 900, four decks playing, no waveform data
  main6wave  the main window full screen, six decks (its stacked layout) playing, each with cached
             waveform data
  show       the show as a person sets it up on one screen: the main window full screen with six
             decks playing with waveforms, the Monitor and the cue display on the screen above it
             (reopened from state.json), the cue display counting down to deck 1's next cue
  showglow   the show with Glow on
After a warm-up it samples /proc/<pid>/stat (utime + stime of every thread) over a fixed window,
and the X server's (Xvfb draws what the program sends it: a user's display server does that work
too), the RSS, the frames each window renders and the main window's gaps between them
(QSG_RENDER_TIMING=1 prints one line per frame per window on stderr; windows are named in the
order they first render, the main window first; the software adaptation's loop names no window,
so there the frames of all windows count together as "?") and the deck changes (refresh ticks that find a
new datagram; the senders log when they send). One line per scenario:
  cores (with the UI thread's, Mesa's rasteriser threads' and the other threads' shares), fps per
  window, frames per change and frame gaps (main window), RSS MB, load average.

  /usr/bin/python3 bench/program_cpu.py <NembraViewer3> [main4 main6wave show showglow] [--seconds 20]
      [--warmup 6]
NV_PROGRAM_SHOT=<folder> keeps a screenshot of each scenario there.
NV_PROGRAM_SECONDS sets the window too. NEMBRA_RENDERER, LP_NUM_THREADS, QSG_* and the other
variables of the caller's environment reach the program unchanged, e.g.
  LP_NUM_THREADS=2 /usr/bin/python3 bench/program_cpu.py /work/before/bin/NembraViewer3 main4
"""
import argparse
import json
import os
import re
import shutil
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
SOURCE = os.path.dirname(HERE)
sys.path[:0] = [os.path.join(SOURCE, "tests", "ui"), os.path.join(SOURCE, "tests", "shell"),
                os.path.join(SOURCE, "tests", "yrp", "net")]
from main_window_program import Program as MainWindowProgram, wait_for  # noqa: E402
from program_windows_check import first_run, screenshot, write_waveform  # noqa: E402
YRP_PORT = 3651
OSC_PORT = 18771
SEND_HZ = 30
TICK_S = 0.030  # the program's refresh tick
TRACK_SECONDS = 300
MAIN_AT = (0, 0, 1200, 900)
FULL_SCREEN = (0, 0, 1920, 1080)
SHOW_WINDOWS = (("monitor", (1040, 40, 840, 472)), ("cue", (1480, 600, 400, 400)))
SCENARIOS = {
    "main4": dict(decks=4, waveforms=False, main=MAIN_AT, full=False, windows=(), cues=False, glow=False),
    "main6wave": dict(decks=6, waveforms=True, main=FULL_SCREEN, full=True, windows=(), cues=False, glow=False),
    "show": dict(decks=6, waveforms=True, main=FULL_SCREEN, full=True, windows=SHOW_WINDOWS, cues=True, glow=False),
    "showglow": dict(decks=6, waveforms=True, main=FULL_SCREEN, full=True, windows=SHOW_WINDOWS, cues=True,
                     glow=True),
}
CUE_EVERY_S = 8  # deck 1's cues: the cue display always counts down to one
WINDOW = re.compile(r"window[ =]?(0x[0-9a-f]+)")
FRAME_GAP = re.compile(r"FrameDelta=(\d+)", re.IGNORECASE)


def frame_window(line):
    """The window a render loop's frame line names ("?" for a loop that names none), or None."""
    if "renderloop" not in line or "rendered" not in line:
        return None
    m = WINDOW.search(line)
    return m.group(1) if m else "?"


def title(deck):
    return "Bench Track %d" % deck


def send(deck, seconds, log_path):
    """One independent sender: player `deck` loads its track and plays it in real time, a time
    packet every 1/30 s; the send times go to log_path."""
    from yrp_peer import pack, sender
    s = sender("127.0.0.1")
    s.sendto(pack(2, {"Deck": deck, "Title": title(deck), "Artist": "", "Album": "", "FilePath": ""}),
             ("127.0.0.1", YRP_PORT))
    bpm = 120.0 + 4 * deck
    start = time.time()
    sent = []
    i = 0
    while True:
        now = time.time()
        position = now - start
        if position > seconds:
            break
        beats = position * bpm / 60.0
        s.sendto(pack(1, {"Position": position, "Position2": beats, "Pitch": 1.0,
                          "NormalizedPosition": position / TRACK_SECONDS, "BPM": bpm, "Length": float(TRACK_SECONDS),
                          "EQLow": 0.5, "EQMid": 0.5, "EQHigh": 0.5, "Deck": deck, "Beat": int(beats) % 4 + 1,
                          "Ord": i % 256}), ("127.0.0.1", YRP_PORT))
        sent.append(now)
        i += 1
        time.sleep(max(0.0, start + i / SEND_HZ - time.time()))
    with open(log_path, "w") as f:
        f.write("\n".join("%.6f" % t for t in sent))


class Program(MainWindowProgram):
    """The program in a home folder of its own, started as a user starts it (no accessibility
    forced on), with its stderr kept for the frame lines."""

    def __init__(self, path, home):
        super().__init__(path, home)
        self.stderr_path = os.path.join(home, "stderr.txt")
        self.timing = False
        self.env = {}

    def start(self):
        env = dict(os.environ, HOME=self.home, XDG_CONFIG_HOME=os.path.join(self.home, "cfg"), QT_QPA_PLATFORM="xcb",
                   **self.env)
        if self.timing:
            env["QSG_RENDER_TIMING"] = "1"
            # The software adaptation's loop logs its frames only through the category.
            rules = [r for r in env.get("QT_LOGGING_RULES", "").split(";") if r]
            env["QT_LOGGING_RULES"] = ";".join(rules + ["qt.scenegraph.time.renderloop.debug=true"])
        before = self.log_text().count("Main window shown")
        self.proc = subprocess.Popen([self.path], env=env, cwd=self.home, stdout=subprocess.DEVNULL,
                                     stderr=open(self.stderr_path, "w"))
        if not wait_for(lambda: self.log_text().count("Main window shown") > before, 60):
            raise SystemExit("the program did not show its main window")


def write_cues(config, track, every, seconds, times=None):
    """A project.ods whose cue list gives `track` a cue every `every` seconds (or one at each of
    `times`)."""
    import zipfile
    from xml.sax.saxutils import escape, quoteattr
    ns = ('xmlns:office="urn:oasis:names:tc:opendocument:xmlns:office:1.0" '
          'xmlns:table="urn:oasis:names:tc:opendocument:xmlns:table:1.0" '
          'xmlns:text="urn:oasis:names:tc:opendocument:xmlns:text:1.0"')

    def text(v):
        return '<table:table-cell office:value-type="string"><text:p>%s</text:p></table:table-cell>' % escape(v)

    def number(v):
        return '<table:table-cell office:value-type="float" office:value=%s><text:p>%s</text:p></table:table-cell>' % (
            quoteattr(repr(v)), v)
    rows = ["<table:table-row>%s</table:table-row>" % "".join(text(h) for h in
                                                              ("Track", "Time", "Beatgrid", "Label", "Beat", "Id"))]
    for i, t in enumerate(range(every, seconds, every) if times is None else times, 1):
        rows.append("<table:table-row>%s%s%s%s%s%s</table:table-row>" % (
            text(track), number(float(t)), number(0.0), text("Cue %d" % i),
            '<table:table-cell office:value-type="boolean" office:boolean-value="false"><text:p>FALSE</text:p>'
            '</table:table-cell>', number(float(i))))
    content = ('<?xml version="1.0" encoding="UTF-8"?><office:document-content %s office:version="1.2"><office:body>'
               '<office:spreadsheet><table:table table:name="cuelist">%s</table:table></office:spreadsheet>'
               '</office:body></office:document-content>' % (ns, "".join(rows)))
    manifest = ('<?xml version="1.0" encoding="UTF-8"?><manifest:manifest '
                'xmlns:manifest="urn:oasis:names:tc:opendocument:xmlns:manifest:1.0" manifest:version="1.2">'
                '<manifest:file-entry manifest:full-path="/" manifest:version="1.2" '
                'manifest:media-type="application/vnd.oasis.opendocument.spreadsheet"/>'
                '<manifest:file-entry manifest:full-path="content.xml" manifest:media-type="text/xml"/>'
                '</manifest:manifest>')
    with zipfile.ZipFile(os.path.join(config, "project.ods"), "w") as z:
        z.writestr("mimetype", "application/vnd.oasis.opendocument.spreadsheet", zipfile.ZIP_STORED)
        z.writestr("META-INF/manifest.xml", manifest, zipfile.ZIP_DEFLATED)
        z.writestr("content.xml", content, zipfile.ZIP_DEFLATED)


def x_server_pid():
    """The pid of the Xvfb serving this DISPLAY, or None."""
    display = os.environ.get("DISPLAY", "")
    for entry in os.listdir("/proc"):
        if not entry.isdigit():
            continue
        try:
            with open("/proc/%s/cmdline" % entry, "rb") as f:
                argv = f.read().split(b"\0")
        except OSError:
            continue
        if argv and os.path.basename(argv[0]) == b"Xvfb" and display.encode() in argv:
            return int(entry)
    return None


def cpu_ticks(pid):
    with open("/proc/%d/stat" % pid) as f:
        fields = f.read().rsplit(")", 1)[1].split()
    return int(fields[11]) + int(fields[12])  # utime, stime: every thread of the process


def thread_ticks(pid):
    """CPU ticks per kind of thread: the UI thread, Mesa's rasteriser threads, the rest."""
    out = {"ui": 0, "llvmpipe": 0, "other": 0}
    for tid in os.listdir("/proc/%d/task" % pid):
        try:
            with open("/proc/%d/task/%s/stat" % (pid, tid)) as f:
                text = f.read()
        except OSError:
            continue  # a thread that ended meanwhile
        name = text[text.index("(") + 1:text.rindex(")")]
        fields = text.rsplit(")", 1)[1].split()
        kind = "ui" if tid == str(pid) else "llvmpipe" if name.startswith("llvmpipe") else "other"
        out[kind] += int(fields[11]) + int(fields[12])
    return out


def rss_mb(pid):
    with open("/proc/%d/status" % pid) as f:
        for line in f:
            if line.startswith("VmRSS:"):
                return int(line.split()[1]) / 1024.0
    return 0.0


def frame_windows(path, start, end):
    """Frames per window between two offsets of the program's stderr, and each window's gaps
    between its frames (ms, sorted) where the render loop gives them."""
    with open(path, "rb") as f:
        f.seek(start)
        text = f.read(end - start).decode("utf-8", "replace")
    counts, gaps = {}, {}
    for line in text.splitlines():
        w = frame_window(line)
        if w:
            counts[w] = counts.get(w, 0) + 1
            m = FRAME_GAP.search(line)
            if m:
                gaps.setdefault(w, []).append(int(m.group(1)))
    return counts, {w: sorted(g) for w, g in gaps.items()}


def window_order(path):
    order = []
    with open(path, encoding="utf-8", errors="replace") as f:
        for line in f:
            w = frame_window(line)
            if w and w not in order:
                order.append(w)
    return order


def changes_in(logs, t0, t1):
    """Refresh ticks between t0 and t1 that find at least one new datagram of any deck."""
    sent = []
    for path in logs:
        with open(path) as f:
            sent += [float(x) for x in f.read().split()]
    ticks = set(int((t - t0) / TICK_S) for t in sent if t0 <= t < t1)
    return len(ticks)


def prepare(p, scenario):
    spec = SCENARIOS[scenario]
    decks = spec["decks"]
    # A first start writes the defaults; then the decks follow the loopback players 1 to n.
    first_run(p, ip="127.0.0.1", port=YRP_PORT, multicast=False, deck_count=decks, osc_enabled=True,
              osc_receiver_ip="127.0.0.1", osc_receiver_port=OSC_PORT, glow=spec["glow"])

    def places(saved):
        main = saved["open_windows"][0]
        x, y, w, h = spec["main"]
        shown = [dict(main, x=x, y=y, width=w, height=h, fullscreen=spec["full"])]
        for key, (x, y, w, h) in spec["windows"]:
            shown.append(dict(main, window=key, x=x, y=y, width=w, height=h, fullscreen=False))
        saved.update(open_windows=shown, sources=[0x7F000001] * 4, deck_assignments=[1, 2, 3, 4],
                     extra_sources=[0x7F000001] * 2, extra_deck_assignments=[5, 6])
    path = os.path.join(p.config, "state.json")
    with open(path, encoding="utf-8") as f:
        saved = json.load(f)
    places(saved)
    with open(path, "w", encoding="utf-8") as f:
        json.dump(saved, f, indent=2)
    if spec["waveforms"]:
        for d in range(1, decks + 1):
            write_waveform(os.path.join(p.config, "cache"), title(d), seconds=TRACK_SECONDS)
    if spec["cues"]:
        write_cues(p.config, title(1), CUE_EVERY_S, TRACK_SECONDS)


def run(program_path, scenario, seconds, warmup):
    home = tempfile.mkdtemp(prefix="nv_program_cpu_")
    p = Program(program_path, home)
    senders = []
    try:
        prepare(p, scenario)
        # The main window shows more than four decks in its stacked layout only.
        if SCENARIOS[scenario]["decks"] > 4:
            p.env["NEMBRA_LAYOUT"] = "stacked"
        p.timing = True
        p.start()
        logs = [os.path.join(home, "sent%d.txt" % d) for d in range(1, SCENARIOS[scenario]["decks"] + 1)]
        play = warmup + seconds + 5
        senders = [subprocess.Popen(["/usr/bin/python3", os.path.abspath(__file__), "--send", str(d), str(play), log])
                   for d, log in enumerate(logs, 1)]
        time.sleep(1.0)
        for address, value in (("/deck/select", "1"), ("/live", "1")):
            subprocess.run(["oscsend", "127.0.0.1", str(OSC_PORT), address, "i", value], check=True)
        time.sleep(warmup)
        pid = p.proc.pid
        xpid = x_server_pid()
        hz = os.sysconf("SC_CLK_TCK")
        shot = os.environ.get("NV_PROGRAM_SHOT")
        x0 = cpu_ticks(xpid) if xpid else 0
        c0, k0, t0, o0 = cpu_ticks(pid), thread_ticks(pid), time.time(), os.path.getsize(p.stderr_path)
        time.sleep(seconds)
        c1, k1, t1, o1 = cpu_ticks(pid), thread_ticks(pid), time.time(), os.path.getsize(p.stderr_path)
        x1 = cpu_ticks(xpid) if xpid else 0
        if shot:
            screenshot(None, os.path.join(shot, "program_cpu_%s.png" % scenario))
        rss = rss_mb(pid)
        load = os.getloadavg()
        for s in senders:
            s.wait()
        elapsed = t1 - t0
        counts, gaps = frame_windows(p.stderr_path, o0, o1)
        order = window_order(p.stderr_path)  # a window that drew nothing in the window shows 0
        changes = changes_in(logs, t0, t1)
        names = ["main"] + [key for key, _ in SCENARIOS[scenario]["windows"]]
        fps = ["%s %.1f" % (names[i] if i < len(names) else w, counts.get(w, 0) / elapsed) for i, w in enumerate(order)]
        main_frames = counts.get(order[0], 0) if order else 0
        split = ", ".join("%s %.2f" % (k, (k1[k] - k0.get(k, 0)) / hz / elapsed) for k in ("ui", "llvmpipe", "other"))
        main_gaps = gaps.get(order[0], []) if order else []
        gap = ("main frame gap p50 %d ms, p90 %d ms" % (main_gaps[len(main_gaps) // 2], main_gaps[len(main_gaps) * 9 // 10])
               if main_gaps else "no frame gaps")
        x_cores = "%.2f" % ((x1 - x0) / hz / elapsed) if xpid else "unknown"
        return ("%-9s cores %.2f (%s) + X server %s | fps %s | changes/s %.1f, frames per change %.2f | %s | "
                "RSS %.0f MB | load %.2f %.2f %.2f" % (scenario, (c1 - c0) / hz / elapsed, split, x_cores,
                                                       ", ".join(fps) or "none", changes / elapsed,
                                                       main_frames / changes if changes else 0.0, gap, rss, *load))
    finally:
        end_run(p, home, senders)


def end_run(p, home, helpers):
    """Ends the helper processes still running and the program; the home folder goes unless
    NV_PROGRAM_KEEP=1 keeps it."""
    for h in helpers:
        if h.poll() is None:
            h.kill()
    p.stop()
    if os.environ.get("NV_PROGRAM_KEEP") == "1":
        print("home kept:", home)
    else:
        shutil.rmtree(home, ignore_errors=True)


def in_rig(script, inside):
    """Runs `script` with this process's arguments again in a network namespace of its own and an X
    server of 1920 x 1080, with `inside`=1 in its environment; returns its exit status."""
    inner = " ".join("'%s'" % a for a in ["/usr/bin/python3", script] + sys.argv[1:])
    env = dict(os.environ, **{inside: "1"})
    return subprocess.call(["unshare", "-n", "--", "sh", "-c",
                            "ip link set lo up && ip link set lo multicast on && "
                            "ip route add 224.0.0.0/4 dev lo && exec xvfb-run -a -s '-screen 0 1920x1080x24' "
                            + inner], env=env)


def main():
    if len(sys.argv) > 1 and sys.argv[1] == "--send":
        send(int(sys.argv[2]), float(sys.argv[3]), sys.argv[4])
        return 0
    parser = argparse.ArgumentParser()
    parser.add_argument("program")
    parser.add_argument("scenarios", nargs="*", help="of: " + ", ".join(SCENARIOS))
    parser.add_argument("--seconds", type=float, default=float(os.environ.get("NV_PROGRAM_SECONDS", 20)))
    parser.add_argument("--warmup", type=float, default=6.0)
    args = parser.parse_args()
    unknown = [s for s in args.scenarios if s not in SCENARIOS]
    if unknown:
        parser.error("unknown scenario %s" % ", ".join(unknown))
    if os.environ.get("NV_PROGRAM_CPU_INSIDE") != "1":
        return in_rig(os.path.abspath(__file__), "NV_PROGRAM_CPU_INSIDE")
    program = os.path.abspath(args.program)
    for scenario in args.scenarios or list(SCENARIOS):
        print(run(program, scenario, args.seconds, args.warmup), flush=True)
    return 0


if __name__ == "__main__":
    sys.exit(main())
