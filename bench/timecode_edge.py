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
oscflood, 20,000 OSC messages a second at the OSC input, as a busy LAN may send them; yrpNk, time
packets for decks 2-6 from the followed source at N thousand a second; otherNk, the same from a host
no deck follows; titleNk, track metadata for decks 2-6 from the followed source, each deck loading
another title every millisecond; othertitleNk, the same from a host no deck follows; garbageNk, datagrams no YRP reader accepts at the YRP port; tcnetNk, datagrams at
the TCNet master's ports (TCNet on for that run); luadmx, a
script on each of deck 1's cues (one every 8 s in the show) that calls sendArtnet in a loop as
fast as it goes, 100,000 times (scripting on for that run; the scenario needs its cues). The floods
stand for other machines: they run in the real-time class below the program's timing threads
(where this machine allows it), so the busy loops cannot hold them below their rate, and each
reports the rate it reached and its largest burst. Each line also gives the share of a core the
network and yrp-processing threads used over the window (and "busy threads" every thread's
above 0.02, the GUI thread named as such; a flood's own share is the difference from "none"), the datagrams the kernel dropped at the
YRP socket (a full receive buffer) and the YRP events the program's listener could not hand on to
processing (its ring was full): either loses a report of the followed deck now and then. Each of
the latest packets names the deck 1 report before it: how long before, and how late it left after
its clock read.

Where a flood comes from (--from, each entry once per scenario and load): lo, this host's loopback
(the followed source is 127.0.0.1, a host no deck follows 127.0.0.2; a loopback sender is never
re-sent to the group); veth, another host: a network namespace of its own joined to the program's
by a veth pair (10.79.0.2 beside the program's 10.79.0.1), the program listening on every address,
decks 2-6 following that host for yrpNk. --mode sets the YRP receive mode for each run in turn
(broadcast, the program's default, re-sends what other hosts send to the group; listen; off).

  /usr/bin/python3 bench/timecode_edge.py <NembraViewer3> [show main4 ...] [--seconds 30] [--warmup 8]
      [--beside none https1 https4 https16 oscflood yrp50k yrp100k other100k title100k othertitle100k garbage50k
                garbage100k tcnet50k luadmx]
      [--from lo veth] [--mode broadcast listen off] [--cpus N] [--load N] [--ordinary-network]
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
# The floods beside the show at the program's inputs, by name: what, and thousands a second.
FLOOD_NAME = re.compile(r"(yrp|other|garbage|tcnet|title|othertitle)(\d+)k")
FLOOD_KINDS = {"yrp": "followed", "other": "other", "garbage": "garbage", "tcnet": "tcnet", "title": "title",
               "othertitle": "othertitle"}
# Threads whose share of a core a line names: those above this share.
BUSY_THREAD_SHARE = 0.02
TCNET_PORTS = (60000, 65100)  # the master's status (discovery) and listener ports
# The other host of --from veth, and the program's side of the pair.
VETH = "nvflood0"
VETH_PEER = "nvflood0p"
PROGRAM_VETH_IP = "10.79.0.1"
FLOOD_HOST_IP = "10.79.0.2"
FLOOD_HOST_ID = 0x0A4F0002
# A loopback address no deck follows (they follow 127.0.0.1).
UNFOLLOWED_LO_IP = "127.0.0.2"
MODES = {"off": 0, "listen": 1, "broadcast": 2}
# The floods leave from this port, which the capture leaves out: tshark would drop packets
# (ArtTimeCode ones too) under 100,000 datagrams a second.
FLOOD_PORT = 39999
# A flood that woke late sends at most this much of what it missed at once (a LAN does not store
# seconds of traffic to deliver in one burst).
FLOOD_CATCH_UP_S = 0.005
CORE_THREADS = ("network", "yrp-processing", "yrp-outbox", "yrp-forward")
# The script each cue runs beside the show (luadmx): sendArtnet in a loop, as fast as it goes.
DMX_LOOP = "for i = 1, 100000 do sendArtnet(0, i % 512 + 1, i % 256) end"
FPS = 30
OP_TIMECODE = 0x9700
# Threads whose wake-ups decide when a frame leaves (the network thread sends it), and the one that
# serves the web viewers, the relay and the control inputs; any other thread in a real-time class is
# listed too.
TIMING_THREADS = ("network", "timecode", "yrp-processing", "midi-worker", "net-services")
POLICIES = {0: "SCHED_OTHER", 1: "SCHED_FIFO", 2: "SCHED_RR", 3: "SCHED_BATCH", 5: "SCHED_IDLE"}


def flood_of(beside):
    """(kind, datagrams a second) of a flood's name, or None for any other load."""
    m = FLOOD_NAME.fullmatch(beside)
    return (FLOOD_KINDS[m.group(1)], int(m.group(2)) * 1000) if m else None


def configure(p, beside, origin, mode):
    path = os.path.join(p.config, "settings.json")
    with open(path, encoding="utf-8") as f:
        s = json.load(f)
    s.update({"artnet_enabled": True, "artnet_bind_address": "127.0.0.1", "artnet_control_enabled": False,
              "fps": "FrameRate30", "global_timecode_offset": 0.0,
              "webserver_enabled": True, "webserver_port": WEB_PORT, "multicast_mode": MODES[mode],
              "multicast": mode == "listen"})
    if origin == "veth":
        # Every address is inside: loopback's senders and the other host's alike.
        s.update({"ip": ""})
    if (flood_of(beside) or ("",))[0] == "tcnet":
        s.update({"tcnet_enabled": True,
                  "tcnet_bind_address": PROGRAM_VETH_IP if origin == "veth" else "127.0.0.1"})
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


def all_thread_ticks(pid):
    """(name, thread id) -> CPU clock ticks so far, for every thread of the program."""
    out = {}
    for tid in os.listdir("/proc/%d/task" % pid):
        try:
            with open("/proc/%d/task/%s/stat" % (pid, tid)) as f:
                text = f.read()
        except OSError:
            continue
        fields = text.rsplit(")", 1)[1].split()
        out[(text[text.index("(") + 1:text.rindex(")")], tid)] = int(fields[11]) + int(fields[12])
    return out


def busy_threads(before, after, seconds, hz, pid):
    """"name share" of each thread name above BUSY_THREAD_SHARE over the window, busiest first (the
    threads of one name summed; the main thread, whose id is the program's, is the GUI thread)."""
    shares = {}
    for key, ticks in after.items():
        name = "GUI" if key[1] == str(pid) else key[0]
        shares[name] = shares.get(name, 0.0) + (ticks - before.get(key, 0)) / hz / seconds
    busy = sorted(((v, k) for k, v in shares.items() if v > BUSY_THREAD_SHARE), reverse=True)
    return ", ".join("%s %.2f" % (k, v) for v, k in busy) + " (all %.2f)" % sum(shares.values())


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


def flood_datagrams(kind, position, target):
    """What a flood of `kind` sends in one burst to the program at `target`, in turn: [(payload,
    address)]."""
    from yrp_peer import pack
    garbage = bytes(range(7, 107))  # no kind byte a YRP reader takes, no TCNet header
    if kind == "osc":
        return [(b"/bench/flood\0\0\0\0" + b",f\0\0" + b"\0\0\0\0", (target, OSC_PORT))]
    if kind in ("title", "othertitle"):
        # Decks 2-6 load another track every millisecond.
        return [(pack(2, {"Deck": deck, "Title": "Flood %d %d" % (deck, int(position * 1000)), "Artist": "A",
                          "Album": "B", "FilePath": ""}), (target, YRP_PORT)) for deck in range(2, 7)]
    if kind in ("followed", "other"):
        # One report per deck, each sent as often as the rate asks.
        return [(pack(1, {"Position": position, "Position2": position * 2.0, "Pitch": 1.0,
                          "NormalizedPosition": position / 300.0, "BPM": 120.0, "Length": 300.0,
                          "EQLow": 0.5, "EQMid": 0.5, "EQHigh": 0.5, "Deck": deck, "Beat": 1}),
                 (target, YRP_PORT)) for deck in range(2, 7)]
    if kind == "garbage":
        return [(garbage, (target, YRP_PORT))]
    return [(garbage, (target, port)) for port in TCNET_PORTS]


def flood_source(kind, origin):
    """(the address a flood of `kind` leaves from, the program's address it goes to)."""
    if origin == "veth":
        return FLOOD_HOST_IP, PROGRAM_VETH_IP
    return (UNFOLLOWED_LO_IP if kind in ("other", "othertitle") else "127.0.0.1"), "127.0.0.1"


def flood(kind, rate, seconds, log_path=None, origin="lo"):
    """`rate` datagrams a second of `kind` (osc, followed, other, title, othertitle, garbage, tcnet) at the program's
    inputs, in bursts every millisecond, from flood_source's address. A late wake sends at most
    FLOOD_CATCH_UP_S of what it missed at once and skips the rest; log_path gets the datagrams sent,
    the seconds, the largest burst and the datagrams skipped."""
    source, target = flood_source(kind, origin)
    s = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
    s.bind((source, FLOOD_PORT))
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
        burst = flood_datagrams(kind, now - start, target)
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


def add_veth():
    """The program's side of the pair to the other host; the other side waits for its namespace."""
    subprocess.run(["ip", "link", "del", VETH], stderr=subprocess.DEVNULL)
    for command in (["ip", "link", "add", VETH, "type", "veth", "peer", "name", VETH_PEER],
                    ["ip", "addr", "add", PROGRAM_VETH_IP + "/24", "dev", VETH], ["ip", "link", "set", VETH, "up"]):
        subprocess.run(command, check=True)


def on_other_host(command):
    """Starts `command` in a network namespace of its own, on the far end of the veth pair."""
    inner = " ".join("'%s'" % a for a in command)
    script = ("while ! ip link show %s >/dev/null 2>&1; do sleep 0.02; done; ip link set lo up && "
              "ip addr add %s/24 dev %s && ip link set %s up && sleep 0.2 && exec %s" % (
                  VETH_PEER, FLOOD_HOST_IP, VETH_PEER, VETH_PEER, inner))
    # unshare runs the shell itself (no fork), so its process is the namespace's.
    proc = subprocess.Popen(["unshare", "-n", "--", "sh", "-c", script])
    time.sleep(0.2)
    subprocess.run(["ip", "link", "set", VETH_PEER, "netns", str(proc.pid)], check=True)
    return proc


def start_beside(beside, seconds, home, rt, origin="lo"):
    """The load beside the program: (processes, their log files). The floods stand for other
    machines: `rt` (a real-time class below the program's timing threads, where this machine allows
    it) keeps the busy loops from holding them below their rate."""
    if beside in ("none", "luadmx"):
        return [], []
    if beside == "oscflood":
        return [subprocess.Popen(rt + ["/usr/bin/python3", __file__, "--osc-flood", str(seconds)])], []
    if flood_of(beside):
        kind, rate = flood_of(beside)
        log = os.path.join(home, "flood.txt")
        command = rt + ["/usr/bin/python3", __file__, "--flood", kind, str(rate), str(seconds), log, origin]
        return [on_other_host(command) if origin == "veth" else subprocess.Popen(command)], [log]
    clients = int(re.fullmatch(r"https(\d+)", beside).group(1))
    if not wait_for_port(WEB_PORT, 20):
        raise SystemExit("the web server does not listen on %d" % WEB_PORT)
    logs = [os.path.join(home, "reload%d.txt" % i) for i in range(clients)]
    return [subprocess.Popen(["/usr/bin/python3", __file__, "--reload", str(seconds), log]) for log in logs], logs


def beside_text(beside, logs, seconds):
    if not logs:
        return beside
    if flood_of(beside):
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


def follow_other_host(p):
    """Decks 2-6 follow the other host's players; deck 1 keeps the loopback sender."""
    path = os.path.join(p.config, "state.json")
    with open(path, encoding="utf-8") as f:
        saved = json.load(f)
    saved["sources"] = [0x7F000001] + [FLOOD_HOST_ID] * 3
    saved["extra_sources"] = [FLOOD_HOST_ID] * 2
    with open(path, "w", encoding="utf-8") as f:
        json.dump(saved, f, indent=2)


def run(program_path, scenario, beside, seconds, warmup, load_loops, ordinary_network, cpus, origin="lo",
        mode="broadcast"):
    home = tempfile.mkdtemp(prefix="nv_timecode_edge_")
    p = Program(program_path, home)
    senders, capture, busy, extra = [], None, [], []
    try:
        prepare(p, scenario)
        configure(p, beside, origin, mode)
        if origin == "veth":
            add_veth()
            if (flood_of(beside) or ("",))[0] in ("followed", "title"):
                follow_other_host(p)
        if SCENARIOS[scenario]["decks"] > 4:
            p.env["NEMBRA_LAYOUT"] = "stacked"
        capture_path = os.path.join(home, "capture.txt")
        capture_err = os.path.join(home, "tshark.txt")
        capture = subprocess.Popen(
            ["tshark", "-i", "lo", "-n", "-l", "-T", "fields", "-E", "separator=,", "-e", "frame.time_epoch", "-e",
             "udp.dstport", "-e", "udp.payload", "-f",
             # Nor the program's re-sends of a flood to the group.
             "udp and (dst port %d or dst port %d) and not src port %d and not dst host 239.0.0.1" % (
                 YRP_PORT, ARTNET_PORT, FLOOD_PORT)],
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
        extra, extra_logs = start_beside(beside, warmup + seconds + 2, home, ["chrt", "-f", "1"] if rt else [],
                                         origin)
        time.sleep(warmup)
        if cpus:
            confine(confined, cpus)
        t0 = time.time()
        ticks0 = cpu_ticks(p.proc.pid, CORE_THREADS)
        all0 = all_thread_ticks(p.proc.pid)
        drops0 = udp_drops(YRP_PORT)
        refused0 = ring_refused(p.log_text())
        time.sleep(seconds / 2)
        classes = thread_classes(p.proc.pid)
        time.sleep(seconds / 2)
        t1 = time.time()
        ticks1 = cpu_ticks(p.proc.pid, CORE_THREADS)
        all1 = all_thread_ticks(p.proc.pid)
        drops = udp_drops(YRP_PORT) - drops0
        hz = os.sysconf("SC_CLK_TCK")
        cores = ", ".join("%s %.2f" % (n, (ticks1[n] - ticks0[n]) / hz / (t1 - t0)) for n in CORE_THREADS)
        threads_busy = busy_threads(all0, all1, t1 - t0, hz, p.proc.pid)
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
        scenario = "%s + %s%s, %s%s" % (scenario, beside_text(beside, extra_logs, warmup + seconds + 2),
                                        " from %s" % origin if flood_of(beside) else "", mode,
                                        ", %d busy loops" % load_loops if load_loops else "")
        threads = ", ".join("%s %s" % kv for kv in sorted(classes.items()))
        if not f:
            return "%-9s %-8s no ArtTimeCode or no deck 1 reports captured (%d, %d) | %s" % (
                scenario, road, len(codes), len(reports), threads)
        return ("%-9s %-8s edge median %+.3f ms, p99 %.3f ms, max %.3f ms | %d packets, %d over 1 ms, skipped %d, "
                "repeated %d | sender: clock read to capture p99 %.3f ms, max %.3f ms, worst gap %.1f ms | %s | "
                "cores: %s | YRP socket dropped %d, events refused %d | load %.2f" % (
                    scenario, road, f["median"], f["p99"], f["max"], f["packets"], f["over1"], f["skipped"],
                    f["repeated"], f["sender_p99"], f["sender_max"], f["sender_gap"], threads, cores, drops, refused, load[0]) +
                "\n          busy threads: " + threads_busy +
                "\n          latest (window from %.3f): " % t0 + "; ".join(f["worst"]))
    finally:
        end_run(p, home, busy + extra + senders + ([capture] if capture else []))
        if origin == "veth":
            subprocess.run(["ip", "link", "del", VETH], stderr=subprocess.DEVNULL)


def main():
    if len(sys.argv) > 1 and sys.argv[1] == "--reload":
        reload_page(float(sys.argv[2]), sys.argv[3])
        return 0
    if len(sys.argv) > 1 and sys.argv[1] == "--osc-flood":
        flood("osc", OSC_FLOOD_RATE, float(sys.argv[2]))
        return 0
    if len(sys.argv) > 1 and sys.argv[1] == "--flood":
        flood(sys.argv[2], int(sys.argv[3]), float(sys.argv[4]), sys.argv[5] if len(sys.argv) > 5 else None,
              sys.argv[6] if len(sys.argv) > 6 else "lo")
        return 0
    parser = argparse.ArgumentParser()
    parser.add_argument("program")
    parser.add_argument("scenarios", nargs="*", choices=list(SCENARIOS), default=["show", "main4"])
    parser.add_argument("--beside", nargs="+", default=["none"],
                        help="load beside the program: none, httpsN (N reloading browsers), oscflood, luadmx, "
                        "yrpNk, otherNk, titleNk, othertitleNk, garbageNk, tcnetNk (N thousand datagrams a second)")
    parser.add_argument("--from", dest="origins", nargs="+", choices=("lo", "veth"), default=["lo"],
                        help="where the floods come from: loopback, or another host over a veth pair")
    parser.add_argument("--mode", dest="modes", nargs="+", choices=list(MODES), default=["broadcast"],
                        help="the YRP receive mode of each run")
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
        if beside not in ("none", "oscflood", "luadmx") and not flood_of(beside) and \
                not re.fullmatch(r"https\d+", beside):
            parser.error("unknown load beside: " + beside)
    program = os.path.abspath(args.program)
    for scenario in args.scenarios:
        for beside in args.beside:
            # Where the load does not come in as a flood, one origin says it all.
            for origin in args.origins if flood_of(beside) else args.origins[:1]:
                for mode in args.modes:
                    print(run(program, scenario, beside, args.seconds, args.warmup, args.load,
                              args.ordinary_network, args.cpus, origin, mode), flush=True)
    return 0


if __name__ == "__main__":
    sys.exit(main())
