#!/usr/bin/python3
"""The ArtTimeCode frame edge against the true playhead while the program draws, from outside.

The whole program runs as bench/program_cpu.py runs it (its own home folder, a private network
namespace with lo up, Xvfb 1920 x 1080, one independent YRP sender per deck on loopback at 30 Hz),
with Art-Net timecode output on (unicast to 127.0.0.1), 30 fps labels, deck 1 live and the show on air.
tshark on lo captures deck 1's YRP datagrams and the ArtTimeCode packets with one clock.

The playhead: deck 1's sender reads its clock, reports position = that instant minus its start,
and sends at once. Each captured datagram gives capture time minus position >= start; the least of
these (the datagram that waited least between the clock read and the capture) anchors the line
position(t) = t - start. Frame F's edge is start + F / 30; a packet's error is its capture time
minus the edge of the frame it carries (positive: late). The figures cover the measurement window
after the warm-up: error median (signed), p99 and max of |error|, frames skipped or repeated, the
sender's delay from clock read to capture (p99 and max: a datagram that left late moves the
program's clock, which then slews back over a few frames), and the scheduling class each of the
program's timing threads has (read from /proc).

Scenarios (from program_cpu.py): show (main window full screen with six decks and waveforms, the
Monitor, a counting cue display), showglow, main6wave, main4 (the main window only, four decks).
Beside the program (--beside, each scenario once per entry): none; httpsN, N browsers reloading the
web page as fast as the server answers (a new TLS connection per GET of /, the whole body read);
oscflood, 20,000 OSC messages a second at the OSC input, as a busy LAN may send them; yrp50k and
yrp100k, time packets for decks 2-6 from the followed source (127.0.0.1) at 50,000 or 100,000 a
second; garbage50k and garbage100k, datagrams no YRP reader accepts at the YRP port at that rate;
tcnet50k, 50,000 datagrams a second at the TCNet master's ports (TCNet on for that run); luadmx, a
script on each of deck 1's cues (one every 8 s in the show) that calls sendArtnet in a loop as
fast as it goes, 100,000 times (scripting on for that run; the scenario needs its cues). The floods
stand for other machines: they run in the real-time class below the program's timing threads
(where this machine allows it), so the busy loops cannot hold them below their rate, and each
reports the rate it reached and its largest burst. Each line also gives the share of a core the
network and yrp-processing threads used over the window, the datagrams the kernel dropped at the
YRP socket (a full receive buffer) and the YRP events the program's listener could not hand on to
processing (its ring was full): either loses a report of the followed deck now and then. Each of
the latest packets names the deck 1 report before it: how long before, and how late it left after
its clock read.

  /usr/bin/python3 bench/timecode_edge.py <NembraViewer3> [show main4 ...] [--seconds 30] [--warmup 8]
      [--beside none https1 https4 https16 oscflood yrp50k yrp100k garbage50k garbage100k tcnet50k luadmx]
      [--cpus N] [--load N] [--ordinary-network]
--cpus N keeps the program and the X server on N CPUs (a smaller machine, where the drawing competes
with the timing threads); --load N runs N busy loops beside the program for the whole measurement (a
machine doing more); --ordinary-network puts the network thread (which sends ArtTimeCode) back into
the ordinary class from outside, to compare.
NEMBRA_RENDERER=gpu takes the GPU road (over llvmpipe here).
"""
import argparse
import bisect
import json
import os
import re
import socket
import ssl
import subprocess
import sys
import tempfile
import time

import msgpack

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
import program_cpu  # noqa: E402
from program_cpu import OSC_PORT, SCENARIOS, YRP_PORT, Program, end_run, in_rig, prepare  # noqa: E402

ARTNET_PORT = 6454
WEB_PORT = 18443
OSC_FLOOD_RATE = 20000
# The floods beside the show at the program's inputs: (what, datagrams a second).
FLOODS = {"yrp50k": ("followed", 50000), "yrp100k": ("followed", 100000), "garbage50k": ("garbage", 50000),
          "garbage100k": ("garbage", 100000), "tcnet50k": ("tcnet", 50000)}
TCNET_PORTS = (60000, 65100)  # the master's status (discovery) and listener ports
# The floods leave from this port, which the capture leaves out: tshark would drop packets
# (ArtTimeCode ones too) under 100,000 datagrams a second.
FLOOD_PORT = 39999
# A flood that woke late sends at most this much of what it missed at once (a LAN does not store
# seconds of traffic to deliver in one burst).
FLOOD_CATCH_UP_S = 0.005
CORE_THREADS = ("network", "yrp-processing")
# The script each cue runs beside the show (luadmx): sendArtnet in a loop, as fast as it goes.
DMX_LOOP = "for i = 1, 100000 do sendArtnet(0, i % 512 + 1, i % 256) end"
FPS = 30
OP_TIMECODE = 0x9700
# Threads whose wake-ups decide when a frame leaves (the network thread sends it), and the one that
# serves the web viewers, the relay and the control inputs; any other thread in a real-time class is
# listed too.
TIMING_THREADS = ("network", "timecode", "yrp-processing", "midi-worker", "net-services")
POLICIES = {0: "SCHED_OTHER", 1: "SCHED_FIFO", 2: "SCHED_RR", 3: "SCHED_BATCH", 5: "SCHED_IDLE"}


def configure(p, beside):
    path = os.path.join(p.config, "settings.json")
    with open(path, encoding="utf-8") as f:
        s = json.load(f)
    s.update({"artnet_enabled": True, "artnet_bind_address": "127.0.0.1", "artnet_control_enabled": False,
              "fps": "FrameRate30", "global_timecode_offset": 0.0,
              "webserver_enabled": True, "webserver_port": WEB_PORT})
    if FLOODS.get(beside, ("",))[0] == "tcnet":
        s.update({"tcnet_enabled": True, "tcnet_bind_address": "127.0.0.1"})
    if beside == "luadmx":
        s.update({"scripting_enabled": True})
        add_cue_scripts(os.path.join(p.config, "project.ods"), DMX_LOOP)
    with open(path, "w", encoding="utf-8") as f:
        json.dump(s, f, indent=2)


def add_cue_scripts(workbook, script):
    """Gives every cue of the workbook's cue list `script` (a scripts sheet keyed by CueId)."""
    import zipfile
    from xml.sax.saxutils import escape
    if not os.path.exists(workbook):
        raise SystemExit("luadmx needs a scenario with cues (show, showglow)")
    with zipfile.ZipFile(workbook) as z:
        parts = {name: z.read(name) for name in z.namelist()}
    content = parts["content.xml"].decode()
    ids = re.findall(r'office:value="([0-9.]+)"><text:p>[0-9.]+</text:p></table:table-cell></table:table-row>', content)

    def row(*cells):
        return "<table:table-row>%s</table:table-row>" % "".join(cells)

    text = '<table:table-cell office:value-type="string"><text:p>%s</text:p></table:table-cell>'
    number = '<table:table-cell office:value-type="float" office:value="%s"><text:p>%s</text:p></table:table-cell>'
    rows = [row(text % "CueId", text % "Script")] + [row(number % (i, i), text % escape(script)) for i in ids]
    sheet = '<table:table table:name="scripts">%s</table:table>' % "".join(rows)
    parts["content.xml"] = content.replace("</office:spreadsheet>", sheet + "</office:spreadsheet>").encode()
    with zipfile.ZipFile(workbook, "w") as z:
        z.writestr("mimetype", parts.pop("mimetype"), zipfile.ZIP_STORED)
        for name, data in parts.items():
            z.writestr(name, data, zipfile.ZIP_DEFLATED)


def thread_stats(pid):
    """(name, the fields of /proc stat from field 3 on) of each of the program's threads, by thread id."""
    for tid in sorted(os.listdir("/proc/%d/task" % pid), key=int):
        try:
            with open("/proc/%d/task/%s/stat" % (pid, tid)) as f:
                text = f.read()
        except OSError:
            continue
        yield text[text.index("(") + 1:text.rindex(")")], text.rsplit(")", 1)[1].split()


def thread_classes(pid):
    """name -> "SCHED_x n" for each of the program's timing threads; threads they started carry their
    name too (a pool of the network thread) and are listed after it with their class."""
    out = {}
    for name, fields in thread_stats(pid):
        if name not in TIMING_THREADS and int(fields[38]) not in (1, 2):
            continue
        # Fields 40 and 41 of stat (1-based) are rt_priority and policy; this list starts at field 3.
        out.setdefault(name, []).append("%s %s" % (POLICIES.get(int(fields[38]), fields[38]), fields[37]))
    return {name: " / ".join(classes) for name, classes in out.items()}


def cpu_ticks(pid, names):
    """name -> CPU clock ticks (user + system) the program's threads of that name have used so far."""
    out = dict.fromkeys(names, 0)
    for name, fields in thread_stats(pid):
        if name in out:
            out[name] += int(fields[11]) + int(fields[12])  # utime and stime, fields 14 and 15
    return out


def udp_drops(port):
    """Datagrams the kernel dropped so far at the sockets bound to `port` (a full receive buffer),
    from /proc/net/udp of this namespace."""
    total = 0
    with open("/proc/net/udp") as f:
        next(f)
        for line in f:
            fields = line.split()
            if int(fields[1].split(":")[1], 16) == port:
                total += int(fields[-1])
    return total


def ring_refused(log):
    """YRP events the program's listener could not hand on so far (its ring to processing was full),
    as the program logs them."""
    return sum(int(n) for n in re.findall(r"Dropped (\d+) YRP events", log))


def demote(pid, name):
    """Puts the program's thread `name` into the ordinary class from outside."""
    for tid in os.listdir("/proc/%d/task" % pid):
        try:
            with open("/proc/%d/task/%s/comm" % (pid, tid)) as f:
                if f.read().strip() != name:
                    continue
        except OSError:
            continue
        subprocess.run(["chrt", "-o", "-p", "0", tid], check=True, stdout=subprocess.DEVNULL)


def confine(pids, cpus):
    """Every thread of these processes on the first `cpus` CPUs: a smaller machine, where what the
    program draws competes with its timing threads (threads started later inherit it)."""
    for pid in pids:
        subprocess.run(["taskset", "-a", "-p", "-c", "0-%d" % (cpus - 1), str(pid)], check=True,
                       stdout=subprocess.DEVNULL)


def reload_page(seconds, log_path):
    """One browser reloading the page: a new TLS connection per GET of /, the whole body read, again
    at once; the number of pages and failures goes to log_path."""
    ctx = ssl.create_default_context()
    ctx.check_hostname = False
    ctx.verify_mode = ssl.CERT_NONE
    pages = failures = 0
    end = time.time() + seconds
    while time.time() < end:
        try:
            with socket.create_connection(("127.0.0.1", WEB_PORT), timeout=5) as raw:
                with ctx.wrap_socket(raw, server_hostname="127.0.0.1") as tls:
                    tls.sendall(b"GET / HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n")
                    body = b""
                    while True:
                        chunk = tls.recv(65536)
                        if not chunk:
                            break
                        body += chunk
            if body.startswith(b"HTTP/1.1 200"):
                pages += 1
            else:
                failures += 1
        except (OSError, ssl.SSLError):
            failures += 1
            time.sleep(0.05)
    with open(log_path, "w") as f:
        f.write("%d %d" % (pages, failures))


def flood_datagrams(kind, position):
    """What a flood of `kind` sends in one burst, in turn: [(payload, address)]."""
    from yrp_peer import pack
    garbage = bytes(range(7, 107))  # no kind byte a YRP reader takes, no TCNet header
    if kind == "osc":
        return [(b"/bench/flood\0\0\0\0" + b",f\0\0" + b"\0\0\0\0", ("127.0.0.1", OSC_PORT))]
    if kind == "followed":
        # One report per deck, each sent as often as the rate asks.
        return [(pack(1, {"Position": position, "Position2": position * 2.0, "Pitch": 1.0,
                          "NormalizedPosition": position / 300.0, "BPM": 120.0, "Length": 300.0,
                          "EQLow": 0.5, "EQMid": 0.5, "EQHigh": 0.5, "Deck": deck, "Beat": 1}),
                 ("127.0.0.1", YRP_PORT)) for deck in range(2, 7)]
    if kind == "garbage":
        return [(garbage, ("127.0.0.1", YRP_PORT))]
    return [(garbage, ("127.0.0.1", port)) for port in TCNET_PORTS]


def flood(kind, rate, seconds, log_path=None):
    """`rate` datagrams a second of `kind` (osc, followed, garbage, tcnet) at the program's inputs, in
    bursts every millisecond, from 127.0.0.1 (the followed source's address). A late wake sends at
    most FLOOD_CATCH_UP_S of what it missed at once and skips the rest; log_path gets the datagrams
    sent, the seconds, the largest burst and the datagrams skipped."""
    s = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
    s.bind(("127.0.0.1", FLOOD_PORT))
    start = time.time()
    sent = largest = skipped = 0
    cap = max(1, int(rate * FLOOD_CATCH_UP_S))
    while True:
        now = time.time()
        if now - start > seconds:
            break
        due = int((now - start) * rate) - skipped
        if due - sent > cap:
            skipped += due - sent - cap
            due = sent + cap
        largest = max(largest, due - sent)
        burst = flood_datagrams(kind, now - start)
        while sent < due:
            payload, address = burst[sent % len(burst)]
            s.sendto(payload, address)
            sent += 1
        time.sleep(0.001)
    if log_path:
        with open(log_path, "w") as f:
            f.write("%d %f %d %d" % (sent, time.time() - start, largest, skipped))


def wait_for_port(port, seconds):
    deadline = time.time() + seconds
    while time.time() < deadline:
        try:
            socket.create_connection(("127.0.0.1", port), timeout=1).close()
            return True
        except OSError:
            time.sleep(0.2)
    return False


def start_beside(beside, seconds, home, rt):
    """The load beside the program: (processes, their log files). The floods stand for other
    machines: `rt` (a real-time class below the program's timing threads, where this machine allows
    it) keeps the busy loops from holding them below their rate."""
    if beside in ("none", "luadmx"):
        return [], []
    if beside == "oscflood":
        return [subprocess.Popen(rt + ["/usr/bin/python3", __file__, "--osc-flood", str(seconds)])], []
    if beside in FLOODS:
        kind, rate = FLOODS[beside]
        log = os.path.join(home, "flood.txt")
        return [subprocess.Popen(rt + ["/usr/bin/python3", __file__, "--flood", kind, str(rate), str(seconds), log])], [log]
    clients = int(re.fullmatch(r"https(\d+)", beside).group(1))
    if not wait_for_port(WEB_PORT, 20):
        raise SystemExit("the web server does not listen on %d" % WEB_PORT)
    logs = [os.path.join(home, "reload%d.txt" % i) for i in range(clients)]
    return [subprocess.Popen(["/usr/bin/python3", __file__, "--reload", str(seconds), log]) for log in logs], logs


def beside_text(beside, logs, seconds):
    if not logs:
        return beside
    if beside in FLOODS:
        sent, elapsed, largest, skipped = open(logs[0]).read().split() if os.path.exists(logs[0]) else (0, 1, 0, 0)
        return "%s (%.0f/s sent, largest burst %s, %s skipped)" % (beside, int(sent) / float(elapsed), largest, skipped)
    counts = [tuple(map(int, open(log).read().split())) if os.path.exists(log) else (0, 0) for log in logs]
    pages, failures = sum(c[0] for c in counts), sum(c[1] for c in counts)
    return "%s (%.0f pages/s, %d failed)" % (beside, pages / seconds, failures)


def read_capture(path):
    """(deck 1 YRP datagrams as (t, position), ArtTimeCode packets as (t, frame number))."""
    reports, codes = [], []
    with open(path) as f:
        for line in f:
            parts = line.strip().split(",")
            if len(parts) < 3 or not parts[2]:
                continue
            t, port, payload = float(parts[0]), int(parts[1]), bytes.fromhex(parts[2].replace(":", ""))
            if port == YRP_PORT and payload[:1] == b"\x01":
                try:
                    record = msgpack.unpackb(payload[1:], raw=False)
                except Exception:
                    continue
                if record.get("Deck") == 1:
                    reports.append((t, float(record["Position"])))
            elif port == ARTNET_PORT and payload[:8] == b"Art-Net\0" and len(payload) >= 19 and \
                    int.from_bytes(payload[8:10], "little") == OP_TIMECODE:
                frames, seconds, minutes, hours = payload[14], payload[15], payload[16], payload[17]
                codes.append((t, ((hours * 60 + minutes) * 60 + seconds) * FPS + frames))
    return reports, codes


def quantile(sorted_values, q):
    return sorted_values[min(len(sorted_values) - 1, int(q * len(sorted_values)))]


def figures(reports, codes, t0, t1):
    if not reports or not codes:
        return None
    start = min(t - position for t, position in reports)
    window = [(t, f) for t, f in codes if t0 <= t < t1]
    if not window:
        return None
    errors = [t - (start + f / FPS) for t, f in window]
    magnitudes = sorted(abs(e) for e in errors)
    steps = [b[1] - a[1] for a, b in zip(window, window[1:])]
    spread = sorted(t - position - start for t, position in reports if t0 <= t < t1)
    sends = [t for t, _ in reports if t0 <= t < t1]
    gap = max((b - a for a, b in zip(sends, sends[1:])), default=0.0)
    return dict(packets=len(window), median=sorted(errors)[len(errors) // 2] * 1e3,
                p99=quantile(magnitudes, 0.99) * 1e3, max=magnitudes[-1] * 1e3,
                skipped=sum(1 for s in steps if s > 1), repeated=sum(1 for s in steps if s < 1),
                over1=sum(1 for m in magnitudes if m > 1e-3),
                sender_p99=quantile(spread, 0.99) * 1e3 if spread else 0.0,
                sender_max=spread[-1] * 1e3 if spread else 0.0,
                sender_gap=gap * 1e3, worst=worst_places(window, errors, t0, reports, start))


def worst_places(window, errors, t0, reports, start, count=5):
    """The latest packets: when (s into the window), how late (ms) and how late the ones beside were,
    so a wake-up (one packet) tells itself apart from a line that was off (a run of them); and the
    deck 1 report before each, how long before it was captured and how long it left after its
    clock read (one that left late moves the program's clock: the sender's miss, not the program's)."""
    order = sorted(range(len(errors)), key=lambda i: -abs(errors[i]))[:count]
    times = [t for t, _ in reports]

    def report_before(t):
        k = max(0, bisect.bisect_right(times, t) - 1)
        return "report %.1f ms before, left %+.2f ms late" % ((t - times[k]) * 1e3,
                                                                 (times[k] - reports[k][1] - start) * 1e3)
    return ["%.2f s %+.2f ms (beside %s; %s)" % (window[i][0] - t0, errors[i] * 1e3, " ".join(
        "%+.2f" % (errors[j] * 1e3) for j in (i - 1, i + 1) if 0 <= j < len(errors)), report_before(window[i][0]))
        for i in sorted(order)]


def run(program_path, scenario, beside, seconds, warmup, load_loops, ordinary_network, cpus):
    home = tempfile.mkdtemp(prefix="nv_timecode_edge_")
    p = Program(program_path, home)
    senders, capture, busy, extra = [], None, [], []
    try:
        prepare(p, scenario)
        configure(p, beside)
        if SCENARIOS[scenario]["decks"] > 4:
            p.env["NEMBRA_LAYOUT"] = "stacked"
        capture_path = os.path.join(home, "capture.txt")
        capture_err = os.path.join(home, "tshark.txt")
        capture = subprocess.Popen(
            ["tshark", "-i", "lo", "-n", "-l", "-T", "fields", "-E", "separator=,", "-e", "frame.time_epoch", "-e",
             "udp.dstport", "-e", "udp.payload", "-f",
             "udp and (dst port %d or dst port %d) and not src port %d" % (YRP_PORT, ARTNET_PORT, FLOOD_PORT)],
            stdout=open(capture_path, "w"), stderr=open(capture_err, "w"))
        deadline = time.time() + 20
        while "Capturing on" not in open(capture_err).read():
            if time.time() > deadline or capture.poll() is not None:
                raise SystemExit("tshark does not capture on lo: " + open(capture_err).read().strip())
            time.sleep(0.1)
        p.start()
        if ordinary_network:
            demote(p.proc.pid, "network")
        confined = [p.proc.pid] + ([program_cpu.x_server_pid()] if program_cpu.x_server_pid() else [])
        if cpus:
            confine(confined, cpus)
        decks = SCENARIOS[scenario]["decks"]
        play = warmup + seconds + 5
        logs = [os.path.join(home, "sent%d.txt" % d) for d in range(1, decks + 1)]
        # The senders stand for another machine: where this one allows, the real-time class keeps
        # what the program draws (and the busy loops) from delaying the reference.
        rt = ["chrt", "-f", "10"]
        if subprocess.call(rt + ["true"], stderr=subprocess.DEVNULL) != 0:
            rt = []
        senders = [subprocess.Popen(rt + ["/usr/bin/python3", program_cpu.__file__, "--send", str(d), str(play), log])
                   for d, log in enumerate(logs, 1)]
        time.sleep(1.0)
        for address, value in (("/deck/select", "1"), ("/live", "1")):
            subprocess.run(["oscsend", "127.0.0.1", str(OSC_PORT), address, "i", value], check=True)
        busy = [subprocess.Popen(["/usr/bin/python3", "-c", "while True: pass"]) for _ in range(load_loops)]
        # The load beside starts before the warm-up and runs past the window.
        extra, extra_logs = start_beside(beside, warmup + seconds + 2, home, ["chrt", "-f", "1"] if rt else [])
        time.sleep(warmup)
        if cpus:
            confine(confined, cpus)
        t0 = time.time()
        ticks0 = cpu_ticks(p.proc.pid, CORE_THREADS)
        drops0 = udp_drops(YRP_PORT)
        refused0 = ring_refused(p.log_text())
        time.sleep(seconds / 2)
        classes = thread_classes(p.proc.pid)
        time.sleep(seconds / 2)
        t1 = time.time()
        ticks1 = cpu_ticks(p.proc.pid, CORE_THREADS)
        drops = udp_drops(YRP_PORT) - drops0
        hz = os.sysconf("SC_CLK_TCK")
        cores = ", ".join("%s %.2f" % (n, (ticks1[n] - ticks0[n]) / hz / (t1 - t0)) for n in CORE_THREADS)
        load = os.getloadavg()
        for b in busy:
            b.kill()
        for e in extra:
            e.wait()
        for s in senders:
            s.wait()
        time.sleep(0.5)
        capture.terminate()
        capture.wait()
        refused = ring_refused(p.log_text()) - refused0
        reports, codes = read_capture(capture_path)
        f = figures(reports, codes, t0, t1)
        road = (os.environ.get("NEMBRA_RENDERER") or "software") + (" %d CPUs" % cpus if cpus else "")
        scenario = "%s + %s" % (scenario, beside_text(beside, extra_logs, warmup + seconds + 2))
        threads = ", ".join("%s %s" % kv for kv in sorted(classes.items()))
        if not f:
            return "%-9s %-8s no ArtTimeCode or no deck 1 reports captured (%d, %d) | %s" % (
                scenario, road, len(codes), len(reports), threads)
        return ("%-9s %-8s edge median %+.3f ms, p99 %.3f ms, max %.3f ms | %d packets, %d over 1 ms, skipped %d, "
                "repeated %d | sender: clock read to capture p99 %.3f ms, max %.3f ms, worst gap %.1f ms | %s | "
                "cores: %s | YRP socket dropped %d, events refused %d | load %.2f" % (
                    scenario, road, f["median"], f["p99"], f["max"], f["packets"], f["over1"], f["skipped"],
                    f["repeated"], f["sender_p99"], f["sender_max"], f["sender_gap"], threads, cores, drops, refused, load[0]) +
                "\n          latest (window from %.3f): " % t0 + "; ".join(f["worst"]))
    finally:
        end_run(p, home, busy + extra + senders + ([capture] if capture else []))


def main():
    if len(sys.argv) > 1 and sys.argv[1] == "--reload":
        reload_page(float(sys.argv[2]), sys.argv[3])
        return 0
    if len(sys.argv) > 1 and sys.argv[1] == "--osc-flood":
        flood("osc", OSC_FLOOD_RATE, float(sys.argv[2]))
        return 0
    if len(sys.argv) > 1 and sys.argv[1] == "--flood":
        flood(sys.argv[2], int(sys.argv[3]), float(sys.argv[4]), sys.argv[5] if len(sys.argv) > 5 else None)
        return 0
    parser = argparse.ArgumentParser()
    parser.add_argument("program")
    parser.add_argument("scenarios", nargs="*", choices=list(SCENARIOS), default=["show", "main4"])
    parser.add_argument("--beside", nargs="+", default=["none"],
                        help="load beside the program: none, httpsN (N reloading browsers), oscflood, luadmx, " +
                        ", ".join(FLOODS))
    parser.add_argument("--seconds", type=float, default=30.0)
    parser.add_argument("--warmup", type=float, default=8.0)
    parser.add_argument("--ordinary-network", action="store_true",
                        help="the network thread in the ordinary class, as a program asking no real-time class")
    parser.add_argument("--cpus", type=int, default=0, help="the program and the X server on this many CPUs")
    parser.add_argument("--load", type=int, default=0, help="busy loops beside the program (a machine doing more)")
    args = parser.parse_args()
    if os.environ.get("NV_TIMECODE_EDGE_INSIDE") != "1":
        return in_rig(os.path.abspath(__file__), "NV_TIMECODE_EDGE_INSIDE")
    for beside in args.beside:
        if beside not in ("none", "oscflood", "luadmx") and beside not in FLOODS and \
                not re.fullmatch(r"https\d+", beside):
            parser.error("unknown load beside: " + beside)
    program = os.path.abspath(args.program)
    for scenario in args.scenarios:
        for beside in args.beside:
            print(run(program, scenario, beside, args.seconds, args.warmup, args.load, args.ordinary_network,
                      args.cpus), flush=True)
    return 0


if __name__ == "__main__":
    sys.exit(main())
