#!/usr/bin/python3
"""The whole program with Link on, fed a live deck at 128 BPM by yrp_peer.py, and two link_peer
session members in namespaces of their own, all on one bridge captured by tshark; the capture's
udp.payload is decoded here with struct (tshark has no dissector for this protocol).

usage: link_session.py SLACK PROGRAM HOME LINK_PEER BRIDGE WORKDIR NS2 NS3
HOME holds cfg/NembraViewerPro with the settings (Link on, YRP on 127.0.0.1:3650, OSC input on
127.0.0.1:8000). The program runs in this namespace, which holds the bridge.
Prints "ok ..." lines; exits 1 with the reason on the first failed check.
"""
import json
import os
import signal
import struct
import subprocess
import sys
import threading
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from child_lines import Lines  # noqa: E402
from program_start import log_path, select_deck_1, start_program  # noqa: E402
from wire_peer import HEADER, KINDS, MEASUREMENT, bpm, entries, known  # noqa: E402

ALIVE, RESPONSE, BYEBYE = 1, 2, 3
BPM = 128.0
YRP_PEER = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "yrp", "net", "yrp_peer.py")


CHILDREN = []


def fail(why):
    print("FAIL " + why, flush=True)
    for child in CHILDREN:
        if child.poll() is None:
            child.send_signal(signal.SIGCONT)
            child.kill()
    sys.exit(1)


class Peer(Lines):
    def __init__(self, link_peer, ns, node, tempo):
        self.node, self.ns = node, ns
        proc = subprocess.Popen(["ip", "netns", "exec", ns, link_peer, "--node", node, "--tempo", str(tempo),
                                 "--session-member"], stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True)
        CHILDREN.append(proc)
        super().__init__(proc, fail)


def read_capture(path):
    """The discovery messages of the capture; fails on any entry key that is not a public one."""
    out = subprocess.run(["tshark", "-r", path, "-T", "fields", "-E", "separator=,", "-e", "frame.time_epoch",
                          "-e", "ip.src", "-e", "ip.dst", "-e", "udp.payload"],
                         capture_output=True, text=True, check=True).stdout
    messages, measurements = [], 0
    for line in out.splitlines():
        t, src, dst, payload = line.split(",")
        data = bytes.fromhex(payload.replace(":", ""))
        if data[:8] == MEASUREMENT and len(data) >= 9:
            keys = {key for key, _ in entries(data[9:])}
            measurements += 1
        elif len(data) >= 20 and data[:8] == HEADER:
            keys = {key for key, _ in entries(data[20:])}
        else:
            continue
        if not keys <= set(KINDS):
            fail(f"a datagram from {src} carries keys other than the public ones: {sorted(keys - set(KINDS))}")
        if data[:8] == MEASUREMENT:
            continue
        mtype, ttl, group = struct.unpack(">BBH", data[8:12])
        m = {"t": float(t), "src": src, "dst": dst, "type": mtype, "node": data[12:20].hex(), "size": len(data)}
        values = known(data[20:])
        if "Timeline" in values:
            m["tempo"] = bpm(values["Timeline"][0])
        if "SessionMembership" in values:
            m["session"] = values["SessionMembership"][0].hex()
        messages.append(m)
    return messages, measurements


def joined_in(ns, device):
    """Whether `device` in `ns` is a member of 224.76.78.75 (/proc/net/igmp)."""
    text = subprocess.run(["ip", "netns", "exec", ns, "cat", "/proc/net/igmp"], capture_output=True,
                          text=True).stdout
    current = None
    for line in text.splitlines()[1:]:
        if line and not line[0].isspace():
            current = line.split()[1]
        elif current == device and line.split() and line.split()[0] == "4B4E4CE0":
            return True
    return False


def main():
    slack = float(sys.argv[1])
    program, home, link_peer, bridge, workdir = sys.argv[2:7]
    ns2, ns3 = sys.argv[7:9]
    pcap = workdir + "/link.pcap"
    tshark = subprocess.Popen(["tshark", "-i", bridge, "-f", "udp", "-w", pcap, "-q"],
                              stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, text=True)
    CHILDREN.append(tshark)
    for line in tshark.stderr:
        if "Capture started." in line:  # "Capturing on" comes before the capture
            break
    threading.Thread(target=lambda: tshark.stderr.read(), daemon=True).start()

    app = start_program(program, home, workdir, slack, fail)
    log = log_path(home)
    CHILDREN.append(app)
    # Deck 1 becomes the live deck, as a desk selects it.
    select_deck_1()

    p2 = Peer(link_peer, ns2, "4e56000000000002", 121)
    p3 = Peer(link_peer, ns3, "4e56000000000003", 122)
    for p in (p2, p3):
        p.wait_for(lambda l: "started" in l, 5, p.node + " start")
    started = max(p.seen(lambda l: "started" in l)[0]["t"] for p in (p2, p3))
    deck = Lines(subprocess.Popen(["/usr/bin/python3", YRP_PEER, "live", "127.0.0.1", "127.0.0.1", "3650", "Song",
                                   "14", str(BPM)], stdout=subprocess.PIPE, text=True), fail,
                 parse=lambda line: (float(line.split()[1]), int(line.split()[2])))
    CHILDREN.append(deck.proc)

    # One session: both members list two peers in the same session, within 1.5 s.
    sessions = {}
    for p in (p2, p3):
        line = p.wait_for(lambda l: l.get("peers") == 2, 1.5 * slack, p.node + " seeing two peers")
        if line["t"] - started > 1.5 * slack:
            fail(f"{p.node} saw two peers {line['t'] - started:.3f} s after the last start")
        sessions[p.node] = line["session"]
    time.sleep(3.0)
    for p in (p2, p3):
        p.send("status")
    for p in (p2, p3):
        last = p.wait_for(lambda l: "status" in l and l["t"] > started + 4.0, 2, "status")
        if last["peers"] != 2 or last["session"] != p2.seen(lambda l: "status" in l)[-1]["session"]:
            fail(f"{p.node} status {last}")
        if abs(last["tempo"] - BPM) > 1e-9:
            fail(f"{p.node} tempo {last['tempo']}")
    session = p2.seen(lambda l: "status" in l)[-1]["session"]
    print("ok one session %s, two peers each within 1.5 s, tempo %.1f taken from the deck" % (session, BPM),
          flush=True)

    # At each of the deck's beats the session beat, read from each member's clock, is congruent
    # to the deck's beat in bar modulo 4. The member's status line after the program's commit
    # for that beat gives its timeline; it is read back at the time the deck's beat began.
    beats = deck.seen(lambda b: True)[2:-1]
    checked, worst = 0, 0.0
    for p in (p2, p3):
        lines = p.seen(lambda l: "status" in l and abs(l.get("tempo", 0) - BPM) < 1e-9)
        for t_deck, beat in beats:
            known = {l["origin"] for l in lines if l["t"] <= t_deck}
            after = [l for l in lines if l["t"] > t_deck and l["origin"] not in known]
            if not after or after[0]["t"] - t_deck > 60.0 / BPM:
                fail(f"{p.node}: no commit for the deck's beat at {t_deck:.3f}")
            at_beat = after[0]["beat"] - (after[0]["t"] - t_deck) * BPM / 60.0
            off = (at_beat - beat) % 4.0
            worst = max(worst, min(off, 4.0 - off))
            checked += 1
    if checked < 8 or worst > 0.05:
        fail(f"beat alignment: {checked} deck beats checked, worst {worst:.3f} beat")
    print(f"ok at {checked} deck beats the session beat was within {worst:.3f} beat of the deck's mod 4",
          flush=True)

    # BYEBYE from ns3: the member in ns2 drops it at once; then ns3 comes back.
    p3.send("disable")
    p3.wait_for(lambda l: "disabled" in l, 2, "disable")
    left = p2.wait_for(lambda l: l.get("event") == "PeerLeft" and l.get("peer") == p3.node, 1, "PeerLeft")["t"]
    p3.send("enable")
    p2.wait_for(lambda l: l.get("event") == "SawPeer" and l.get("peer") == p3.node and l["t"] > left, 2,
                "SawPeer after enable")

    # A second veth into ns2: ALIVEs from its address and the group joined within 1 s; without
    # its address they stop and the group is left, and nobody loses a peer.
    time.sleep(0.5)
    subprocess.run(["ip", "link", "add", "nvls2b", "type", "veth", "peer", "name", "nvls2bp"], check=True)
    subprocess.run(["ip", "link", "set", "nvls2bp", "netns", ns2], check=True)
    subprocess.run(["ip", "link", "set", "nvls2b", "master", bridge, "up"], check=True)
    subprocess.run(["ip", "-n", ns2, "addr", "add", "10.74.1.2/24", "dev", "nvls2bp"], check=True)
    subprocess.run(["ip", "-n", ns2, "link", "set", "nvls2bp", "up"], check=True)
    added = time.time()
    end = added + 1.0 * slack
    while time.time() < end and not joined_in(ns2, "nvls2bp"):
        time.sleep(0.02)
    if not joined_in(ns2, "nvls2bp"):
        fail("second interface: group not joined within 1 s")
    time.sleep(1.5)
    subprocess.run(["ip", "-n", ns2, "addr", "del", "10.74.1.2/24", "dev", "nvls2bp"], check=True)
    removed = time.time()
    end = removed + 2.0 * slack
    while time.time() < end and joined_in(ns2, "nvls2bp"):
        time.sleep(0.02)
    if joined_in(ns2, "nvls2bp"):
        fail("second interface: group still joined 2 s after its address went")
    time.sleep(1.0)
    lost = p3.seen(lambda l: l.get("event") in ("PeerLeft", "PeerTimedOut") and l["t"] > added)
    lost += p2.seen(lambda l: l.get("event") in ("PeerLeft", "PeerTimedOut") and l["t"] > added)
    if lost:
        fail(f"a peer was lost while the second interface came and went: {lost}")

    # SIGSTOP ns2: the member in ns3 drops it 2.0-2.5 s after its last ALIVE.
    p2.proc.send_signal(signal.SIGSTOP)
    stopped = time.time()
    timed_out = p3.wait_for(lambda l: l.get("event") == "PeerTimedOut" and l.get("peer") == p2.node
                            and l["t"] > stopped, 4 * slack, "PeerTimedOut")["t"]
    p2.proc.send_signal(signal.SIGCONT)
    time.sleep(0.5)

    # SIGINT to the program: it ends with 0 after its exit saves, and says goodbye. Each saved file
    # must be written again after the signal (the test wrote settings.json and state.json before
    # the start).
    config = home + "/cfg/NembraViewerPro"
    saved = ("settings.json", "state.json", "project.ods")
    before = {n: os.stat(f"{config}/{n}").st_mtime_ns if os.path.exists(f"{config}/{n}") else None for n in saved}
    logged = len(open(log).read())
    quit_at = time.time()
    app.send_signal(signal.SIGINT)
    try:
        code = app.wait(30 * slack)
    except subprocess.TimeoutExpired:
        app.kill()
        fail("the program did not end after SIGINT")
    if code != 0:
        fail(f"the program ended with {code}: " + open(workdir + "/program.txt").read()[-2000:])
    end = time.time() + 1.0 * slack
    while time.time() < end and "Exit saves finished" not in open(log).read()[logged:]:
        time.sleep(0.05)
    said = [line for line in open(log).read()[logged:].splitlines() if "Exit saves finished" in line]
    if not said or not said[0].endswith("Exit saves finished; shutting down"):
        fail(f"exit saves after SIGINT: {said}")
    for n in saved:
        path = f"{config}/{n}"
        if not os.path.exists(path) or os.stat(path).st_mtime_ns == before[n]:
            fail(f"{n} not written at exit (before: {before[n]})")
    with open(f"{config}/settings.json") as f:
        if json.load(f).get("ableton_link_enabled") is not True:
            fail("settings.json saved at exit without Link on")
    for p in (p2, p3):
        p.send("quit")
    for p in (p2, p3):
        p.proc.wait(10)
    deck.proc.kill()
    time.sleep(0.3)
    tshark.send_signal(signal.SIGINT)
    tshark.wait(10)

    messages, measurements = read_capture(pcap)
    print(f"ok the capture's {len(messages)} discovery and {measurements} measurement datagrams carry only public"
          " keys", flush=True)
    nodes = {m["node"]: m["src"] for m in messages if m["type"] == ALIVE and m["src"].startswith("10.74.0.")}
    program_node = [n for n, src in nodes.items() if src == "10.74.0.1"]
    if len(program_node) != 1:
        fail(f"program's node: {program_node}")
    program_node = program_node[0]
    playing = [m for m in messages if m["type"] == ALIVE and started + 2.0 < m["t"] < started + 4.0]
    for node in (program_node, p2.node, p3.node):
        mine = [m for m in playing if m["node"] == node]
        if not mine or any(abs(m["tempo"] - BPM) > 1e-9 or m["session"] != session for m in mine):
            fail(f"{node}: ALIVEs while playing {[(m.get('tempo'), m.get('session')) for m in mine][:5]}")
    print(f"ok every node's ALIVEs carry session {session} and tempo {BPM}", flush=True)

    byes = [m for m in messages if m["type"] == BYEBYE and m["node"] == p3.node and abs(m["t"] - left) < 1.0]
    if not byes or byes[0]["size"] != 20 or not 0 <= left - byes[0]["t"] < 0.1 * slack:
        fail(f"BYEBYE of ns3: {byes}, PeerLeft at {left:.3f}")
    print(f"ok ns3's 20-byte BYEBYE dropped after {1000 * (left - byes[0]['t']):.1f} ms", flush=True)

    second = [m for m in messages if m["type"] == ALIVE and m["src"] == "10.74.1.2"]
    if not second or second[0]["t"] - added > 1.0 * slack:
        fail(f"second interface: first ALIVE {second[0]['t'] - added if second else None}")
    late = [m for m in second if m["t"] > removed + 0.2]
    if late:
        fail(f"second interface: {len(late)} ALIVEs after its address went")
    print(f"ok second interface: ALIVEs after {second[0]['t'] - added:.3f} s, none once its address went",
          flush=True)

    last = max(m["t"] for m in messages if m["type"] == ALIVE and m["node"] == p2.node and m["t"] < stopped)
    if not 2.0 <= timed_out - last <= 2.0 + 0.5 * slack:
        fail(f"stopped ns2 dropped {timed_out - last:.3f} s after its last ALIVE")
    print(f"ok stopped ns2 dropped {timed_out - last:.3f} s after its last ALIVE", flush=True)

    goodbye = [m for m in messages if m["type"] == BYEBYE and m["node"] == program_node and m["t"] > quit_at - 0.1]
    if not goodbye or goodbye[0]["size"] != 20:
        fail(f"program's BYEBYE after SIGINT: {goodbye}")
    print("ok SIGINT: the program ended with 0 after writing %s, its BYEBYE in the capture" % ", ".join(saved),
          flush=True)


if __name__ == "__main__":
    main()
