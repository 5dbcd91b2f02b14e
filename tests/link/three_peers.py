#!/usr/bin/python3
"""Three link_peer processes, each in its own namespace on one bridge, captured by tshark; the
capture's udp.payload is read here with struct (tshark has no dissector for this protocol).

usage: three_peers.py SLACK LINK_PEER BRIDGE WORKDIR NS1 NS2 NS3
SLACK multiplies the time limits (2 for sanitized builds). Prints "ok ..." lines; exits 1 with
the reason on the first failed check.
"""
import os
import signal
import struct
import subprocess
import sys
import threading
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from child_lines import Lines  # noqa: E402

HEADER = b"_asdp_v\x01"
ALIVE, RESPONSE, BYEBYE = 1, 2, 3


def fail(why):
    print("FAIL " + why, flush=True)
    sys.exit(1)


class Peer(Lines):
    def __init__(self, link_peer, ns, index):
        self.node = "4e56000000000%03d" % index
        self.ns = ns
        proc = subprocess.Popen(
            ["ip", "netns", "exec", ns, link_peer, "--node", self.node, "--session", "5353535353535353",
             "--tempo", str(120 + index)],
            stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True)
        super().__init__(proc, fail)


def event(kind, peer):
    return lambda l: l.get("event") == kind and l.get("peer") == peer


def read_capture(path):
    out = subprocess.run(["tshark", "-r", path, "-T", "fields", "-E", "separator=,", "-e", "frame.time_epoch",
                          "-e", "ip.src", "-e", "ip.dst", "-e", "udp.srcport", "-e", "udp.dstport",
                          "-e", "udp.payload"], capture_output=True, text=True, check=True).stdout
    messages = []
    for line in out.splitlines():
        t, src, dst, sport, dport, payload = line.split(",")
        data = bytes.fromhex(payload.replace(":", ""))
        if len(data) < 20 or data[:8] != HEADER:
            continue
        mtype, ttl, group = struct.unpack(">BBH", data[8:12])
        messages.append({"t": float(t), "src": src, "dst": dst, "sport": int(sport), "dport": int(dport),
                         "type": mtype, "ttl": ttl, "group": group, "node": data[12:20].hex(), "size": len(data)})
    return messages


def main():
    slack = float(sys.argv[1])
    link_peer, bridge, workdir, namespaces = sys.argv[2], sys.argv[3], sys.argv[4], sys.argv[5:8]
    pcap = workdir + "/link.pcap"
    tshark = subprocess.Popen(["tshark", "-i", bridge, "-f", "udp", "-w", pcap, "-q"],
                              stderr=subprocess.PIPE, text=True)
    for line in tshark.stderr:
        if "Capture started." in line:  # "Capturing on" comes before the capture
            break
    threading.Thread(target=lambda: tshark.stderr.read(), daemon=True).start()
    time.sleep(0.5)

    peers = [Peer(link_peer, ns, i + 1) for i, ns in enumerate(namespaces)]
    for p in peers:
        p.wait_for(lambda l: "started" in l, 5, "start")
    started = max(p.seen(lambda l: "started" in l)[0]["t"] for p in peers)
    for p in peers:
        for q in peers:
            if q is not p:
                found = p.wait_for(event("SawPeer", q.node), 2, "SawPeer of " + q.node)
                if found["t"] - started > 0.3 * slack:
                    fail(f"{p.node} listed {q.node} {found['t'] - started:.3f} s after the last start")
        first = p.wait_for(lambda l: "changes" in l, 1, "change list")
        kinds = [c["kind"] for c in first["changes"]]
        if kinds != ["SessionTimeline", "SessionStartStop", "SessionMembership", "AudioEndpoint"]:
            fail(f"{p.node} first change list {kinds}")
    print("ok all three list each other within 300 ms, first list in order", flush=True)
    time.sleep(2.0)
    steady_end = time.time()

    # "disable": one BYEBYE, the others report PeerLeft within 100 ms of it.
    peers[0].send("disable")
    peers[0].wait_for(lambda l: "disabled" in l, 2, "disable")
    left_at = {}
    for q in peers[1:]:
        left_at[q.node] = q.wait_for(event("PeerLeft", peers[0].node), 1, "PeerLeft")["t"]
    peers[0].send("enable")
    for q in peers[1:]:
        q.wait_for(lambda l: l.get("event") == "SawPeer" and l.get("peer") == peers[0].node
                   and l["t"] > max(left_at.values()), 2, "SawPeer after enable")

    # SIGSTOP one, then a second one a second later: both must be dropped.
    time.sleep(0.5)
    peers[1].proc.send_signal(signal.SIGSTOP)
    stopped_1 = time.time()
    time.sleep(1.0)
    peers[2].proc.send_signal(signal.SIGSTOP)
    stopped_2 = time.time()
    timed_out = {q.node: peers[0].wait_for(lambda l, q=q: l.get("event") == "PeerTimedOut" and l.get("peer") == q.node
                                           and l["t"] > stopped_1, 4, "PeerTimedOut of " + q.node)["t"]
                 for q in peers[1:]}
    for q in peers[1:]:
        q.proc.send_signal(signal.SIGCONT)
    for p in peers:
        p.send("quit")
    for p in peers:
        p.proc.wait(10)
    time.sleep(0.3)
    tshark.send_signal(signal.SIGINT)
    tshark.wait(10)

    messages = read_capture(pcap)
    by_ip = {}
    for m in messages:
        if m["type"] == ALIVE:
            by_ip.setdefault(m["node"], m["src"])
    steady = [m for m in messages if started + 0.5 < m["t"] < steady_end]
    means = []
    medians = []
    for p in peers:
        alive = [m["t"] for m in steady if m["type"] == ALIVE and m["node"] == p.node]
        gaps = [b - a for a, b in zip(alive, alive[1:])]
        if not gaps:
            fail(f"{p.node}: no ALIVEs captured")
        mean = sum(gaps) / len(gaps)
        means.append(round(mean * 1000))
        median = sorted(gaps)[len(gaps) // 2]
        medians.append(round(median * 1000))
        # ALIVE rounds keep to a 100 ms grid and are never closer than 50 ms; answering the others
        # does not hold them back (with RESPONSEs counted, two others' ALIVEs 50 ms apart stretched
        # the gaps to 151 ms in some runs), so the usual gap is 100 ms and single gaps are bounded
        # by the ttl above.
        if (mean < 0.09 or not 0.095 <= median <= 0.105 + 0.01 * (slack - 1) or max(gaps) > 1.0 * slack
                or min(gaps) < 0.048):
            fail(f"{p.node}: ALIVE gaps mean {mean:.3f} median {median:.3f} min {min(gaps):.3f} max {max(gaps):.3f}")
        if any(m["ttl"] != 2 or m["group"] != 0 or m["dst"] != "224.76.78.75" or m["dport"] != 20808
               for m in steady if m["type"] == ALIVE and m["node"] == p.node):
            fail(f"{p.node}: an ALIVE with another ttl, group or destination")
    print("ok ALIVEs every 100 ms while answering others (mean gaps %s ms, medians %s ms), none"
          " closer than 50 ms, ttl 2, group 0" % (means, medians), flush=True)

    # Each ALIVE gets one RESPONSE from every other node. How soon depends on the scheduler of a
    # loaded machine, and an answer may come after the next ALIVE: so they are matched in order
    # (a node answers in the order it receives), from the first ALIVE answered before the next
    # one to the last such, and the counts must agree exactly.
    limit = 0.5 * slack
    worst = 0.0
    for a_node in [p.node for p in peers]:
        alives = [m for m in steady if m["type"] == ALIVE and m["node"] == a_node]
        for p in peers:
            if p.node == a_node:
                continue
            responses = [r for r in messages if r["type"] == RESPONSE and r["node"] == p.node
                         and (r["dst"], r["dport"]) in {(a["src"], a["sport"]) for a in alives}]
            if any(r["ttl"] != 2 or r["group"] != 0 for r in responses):
                fail(f"a RESPONSE of {p.node} with another ttl or group")
            clean = [i for i in range(len(alives) - 1)
                     if sum(alives[i]["t"] <= r["t"] < alives[i + 1]["t"] for r in responses) == 1]
            if len(clean) < 2:
                fail(f"ALIVEs of {a_node}: hardly any answered by {p.node} before the next")
            first, last = clean[0], clean[-1]
            matched = alives[first:last + 1]
            answers = [r for r in responses if matched[0]["t"] <= r["t"] < alives[last + 1]["t"]]
            if len(answers) != len(matched):
                fail(f"{len(matched)} ALIVEs of {a_node} from {matched[0]['t']:.3f} got {len(answers)} RESPONSEs"
                     f" from {p.node}")
            for a, r in zip(matched, answers):
                if not 0 <= r["t"] - a["t"] < limit:
                    fail(f"ALIVE of {a_node} at {a['t']:.3f}: RESPONSE of {p.node} {r['t'] - a['t']:.3f} s later")
                worst = max(worst, r["t"] - a["t"])
    print("ok each ALIVE answered by one unicast RESPONSE of every other node to its source port"
          f" (slowest {1000 * worst:.1f} ms)", flush=True)

    byes = [m for m in messages if m["type"] == BYEBYE and m["node"] == peers[0].node
            and abs(m["t"] - min(left_at.values())) < 1.0]
    if len(byes) != 1 or byes[0]["size"] != 20 or byes[0]["ttl"] != 0:
        fail(f"disable: {len(byes)} BYEBYEs {byes}")
    for node, t in left_at.items():
        if not 0 <= t - byes[0]["t"] < 0.1 * slack:
            fail(f"{node} reported PeerLeft {t - byes[0]['t']:.3f} s after the BYEBYE")
    print("ok disable: one 20-byte BYEBYE, PeerLeft within 100 ms", flush=True)

    for q, stopped in ((peers[1], stopped_1), (peers[2], stopped_2)):
        last = max(m["t"] for m in messages if m["type"] == ALIVE and m["node"] == q.node and m["t"] < stopped)
        after = timed_out[q.node] - last
        if not 2.0 <= after <= 2.0 + 0.5 * slack:
            fail(f"{q.node} dropped {after:.3f} s after its last ALIVE")
    print("ok stopped peers dropped 2.0-2.5 s after their last ALIVE, both of two silenced 1 s apart", flush=True)


if __name__ == "__main__":
    main()
