#!/usr/bin/python3
"""Another maker's Link peer, written with struct from the public wire facts alone, and the
driver that sets the whole program against it.

usage: foreign_peer.py peer ADDR
    Founds a session at 100 BPM: an ALIVE every 100 ms from ADDR, a RESPONSE to every ALIVE of
    another node, pongs to the pings on its "mep4" endpoint. Prints one JSON line per message of
    another node and per pong; "tempo BPM" on stdin commits a new timeline, "quit" ends it.
usage: foreign_peer.py drive SLACK PROGRAM HOME WORKDIR NS ADDR
    The program (Link on, a live deck at 128 BPM from yrp_peer.py) in this namespace, the peer in
    NS: the program joins the peer's session, the peer reads 128 BPM from it, and the peer's
    change to 90 BPM reaches the program. Prints "ok ..." lines; exits 1 with the reason on the
    first failed check.
"""
import json
import os
import random
import select
import signal
import socket
import struct
import subprocess
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from child_lines import Lines  # noqa: E402
from program_start import select_deck_1, start_program  # noqa: E402
from wire_peer import HEADER, MEASUREMENT, bpm, entry, known  # noqa: E402

GROUP, PORT = "224.76.78.75", 20808
ALIVE, RESPONSE, BYEBYE = 1, 2, 3
PING, PONG = 1, 2
DECK_BPM, PEER_BPM, CHANGED_BPM = 128.0, 100.0, 90.0
YRP_PEER = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "yrp", "net", "yrp_peer.py")


def micros_per_beat(tempo):
    return round(60_000_000 / tempo)


class Peer:
    def __init__(self, addr):
        self.addr = addr
        self.node = bytes(random.getrandbits(8) for _ in range(8))
        self.session = self.node  # the founder's session
        # Ghost time is this host's monotonic clock: a session as old as the machine's uptime.
        self.timeline = (micros_per_beat(PEER_BPM), 0, self.ghost())
        self.discovery = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
        self.discovery.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
        self.discovery.bind(("0.0.0.0", PORT))
        self.discovery.setsockopt(socket.IPPROTO_IP, socket.IP_ADD_MEMBERSHIP,
                                  socket.inet_aton(GROUP) + socket.inet_aton(addr))
        self.discovery.setsockopt(socket.IPPROTO_IP, socket.IP_MULTICAST_IF, socket.inet_aton(addr))
        self.discovery.setsockopt(socket.IPPROTO_IP, socket.IP_MULTICAST_TTL, 2)
        self.discovery.setsockopt(socket.IPPROTO_IP, socket.IP_MULTICAST_LOOP, 0)
        self.measurement = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
        self.measurement.bind((addr, 0))

    @staticmethod
    def ghost():
        return time.monotonic_ns() // 1000

    def state(self):
        mep = socket.inet_aton(self.addr), self.measurement.getsockname()[1]
        return (entry("Timeline", *self.timeline) + entry("SessionMembership", self.session)
                + entry("StartStopState", 0, 0, 0) + entry("MeasurementEndpointV4", *mep))

    def message(self, mtype):
        return HEADER + struct.pack(">BBH", mtype, 5, 0) + self.node + self.state()

    def on_discovery(self, data, sender):
        if len(data) < 20 or data[:8] != HEADER or data[12:20] == self.node:
            return
        mtype = data[8]
        line = {"t": time.time(), "type": mtype, "node": data[12:20].hex()}
        if mtype in (ALIVE, RESPONSE):
            values = known(data[20:])
            if "Timeline" in values:
                line["mpb"] = values["Timeline"][0]
                line["origin"] = values["Timeline"][2]
            if "SessionMembership" in values:
                line["session"] = values["SessionMembership"][0].hex()
        if mtype == ALIVE:
            self.discovery.sendto(self.message(RESPONSE), sender)
        print(json.dumps(line), flush=True)

    def on_ping(self, data, sender):
        if len(data) < 9 or data[:8] != MEASUREMENT or data[8] != PING:
            return
        pong = (MEASUREMENT + bytes([PONG]) + entry("SessionMembership", self.session)
                + entry("GhostTime", self.ghost()) + data[9:])
        if len(pong) <= 512:
            self.measurement.sendto(pong, sender)
            print(json.dumps({"t": time.time(), "pong": True, "keys": sorted(known(data[9:]))}), flush=True)

    def run(self):
        print(json.dumps({"t": time.time(), "started": True, "node": self.node.hex(), "session": self.session.hex()}), flush=True)
        next_alive = 0.0
        while True:
            now = time.monotonic()
            if now >= next_alive:
                self.discovery.sendto(self.message(ALIVE), (GROUP, PORT))
                next_alive = now + 0.1
            ready, _, _ = select.select([self.discovery, self.measurement, sys.stdin], [], [],
                                        max(0.0, next_alive - time.monotonic()))
            if self.discovery in ready:
                self.on_discovery(*self.discovery.recvfrom(2048))
            if self.measurement in ready:
                self.on_ping(*self.measurement.recvfrom(2048))
            if sys.stdin in ready:
                command = sys.stdin.readline().split()
                if not command or command[0] == "quit":
                    self.discovery.sendto(HEADER + struct.pack(">BBH", BYEBYE, 0, 0) + self.node, (GROUP, PORT))
                    return
                if command[0] == "tempo":
                    # A new timeline: the beat goes on from where it is, at the new tempo.
                    period, beat_origin, time_origin = self.timeline
                    now = self.ghost()
                    beat = beat_origin + (now - time_origin) * 1_000_000 // period
                    self.timeline = (micros_per_beat(float(command[1])), beat, now)
                    next_alive = 0.0


CHILDREN = []


def fail(why):
    print("FAIL " + why, flush=True)
    for child in CHILDREN:
        if child.poll() is None:
            child.kill()
    sys.exit(1)


def drive(slack, program, home, workdir, ns, addr):
    app = start_program(program, home, workdir, slack, fail)
    CHILDREN.append(app)
    # Deck 1 becomes the live deck, as a desk selects it, and plays at 128 BPM.
    select_deck_1()
    deck = subprocess.Popen(["/usr/bin/python3", YRP_PEER, "live", "127.0.0.1", "127.0.0.1", "3650", "Song", "30",
                             str(DECK_BPM)], stdout=subprocess.DEVNULL)
    CHILDREN.append(deck)
    time.sleep(1.0)

    proc = subprocess.Popen(["ip", "netns", "exec", ns, "/usr/bin/python3", os.path.abspath(__file__), "peer", addr],
                            stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True)
    CHILDREN.append(proc)
    peer = Lines(proc, fail)
    started = peer.wait_for(lambda l: "started" in l, 5, "start")
    session = started["session"]

    # The program joins the peer's session and its ALIVEs carry the deck's 128 BPM.
    joined = peer.wait_for(lambda l: l.get("type") == ALIVE and l.get("session") == session, 2 * slack,
                           "ALIVE of the program in the peer's session")
    program = joined["node"]
    at_128 = peer.wait_for(lambda l: l.get("type") == ALIVE and l["node"] == program and l.get("session") == session
                           and l.get("mpb") == micros_per_beat(DECK_BPM), 2 * slack, "128 BPM in the peer's session")
    after = at_128["t"] - started["t"]
    if after > 2.0 * slack:
        fail(f"the peer read 128 BPM {after:.3f} s after its start")
    pongs = peer.seen(lambda l: l.get("pong"))
    if not pongs or pongs[0]["keys"] != ["HostTime"] or not any("PrevGhostTime" in p["keys"] for p in pongs):
        fail(f"the program's pings: {pongs[:6]}")
    print(f"ok the program measured the peer ({len(pongs)} pongs), joined session {session} and the peer read "
          f"{bpm(at_128['mpb']):.1f} BPM from it {after:.3f} s after its start", flush=True)

    # The peer commits 90 BPM: the program's session state follows (its next ALIVE carries it).
    changed_at = time.time()
    peer.send(f"tempo {CHANGED_BPM}")
    at_90 = peer.wait_for(lambda l: l["t"] > changed_at and l.get("type") in (ALIVE, RESPONSE) and l["node"] == program
                          and l.get("mpb") == micros_per_beat(CHANGED_BPM), 2 * slack, "90 BPM from the program")
    print(f"ok the peer's {CHANGED_BPM:.0f} BPM reached the program's session {at_90['t'] - changed_at:.3f} s after"
          " the change", flush=True)

    peer.send("quit")
    proc.wait(5)
    deck.kill()
    app.send_signal(signal.SIGINT)
    try:
        code = app.wait(30 * slack)
    except subprocess.TimeoutExpired:
        fail("the program did not end after SIGINT")
    if code != 0:
        fail(f"the program ended with {code}")


def main():
    if sys.argv[1] == "peer":
        Peer(sys.argv[2]).run()
    else:
        try:
            drive(float(sys.argv[2]), *sys.argv[3:8])
        finally:
            for child in CHILDREN:
                if child.poll() is None:
                    child.kill()


if __name__ == "__main__":
    main()
