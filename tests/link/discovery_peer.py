#!/usr/bin/python3
"""An independent discovery peer written from the wire tables with struct. It sends one kind of
datagram per case to the Link group from `bind_addr`, then prints one JSON line per case with the
replies that came back to its own port.

usage: discovery_peer.py BIND_ADDR OTHER_NODE_HEX CASE...
"""
import json
import os
import random
import socket
import struct
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from wire_peer import HEADER, entry  # noqa: E402

GROUP = ("224.76.78.75", 20808)
ALIVE, RESPONSE, BYEBYE = 1, 2, 3


def header(mtype, node, ttl=2, group=0, version=b"\x01"):
    return HEADER[:7] + version + struct.pack(">BBH", mtype, ttl, group) + node


def timeline(bpm):
    return entry("Timeline", round(60_000_000 / bpm), 0, 0)


def state_payload(tempo=100.0, session=b"\x77" * 8):
    return timeline(tempo) + entry("SessionMembership", session) + entry("StartStopState", 0, 0, 0)


def node(n):
    return bytes([0x50, 0x59, 0, 0, 0, 0, 0, n])


def cases(other):
    return {
        "short": [header(ALIVE, node(1))[:19]],
        "version": [header(ALIVE, node(2), version=b"\x02") + state_payload()],
        "type0": [header(0, node(3)) + state_payload()],
        "self0": [header(ALIVE, other, group=0) + state_payload()],
        "self1": [header(ALIVE, other, group=1) + state_payload()],
        "empty": [header(ALIVE, node(4))],
        "duplicated": [header(ALIVE, node(5)) + entry("MeasurementEndpointV4", bytes([10, 9, 9, 1]), 1001)
                       + timeline(80.0) + entry("MeasurementEndpointV4", bytes([10, 9, 9, 2]), 1002)
                       + timeline(96.0)],
        "truncated": [header(ALIVE, node(6)) + state_payload()[:-3]],
        "response": [header(RESPONSE, node(7)) + state_payload()],
        "alive": [header(ALIVE, node(8)) + state_payload()],
        "zero-tempo": [header(ALIVE, node(11)) + entry("Timeline", 0, 0, 0) + entry("SessionMembership", b"\x77" * 8)],
        "byebye-unknown": [header(BYEBYE, node(9), ttl=0)],
        "byebye-alive": [header(BYEBYE, node(8), ttl=0)],
        "flood": [header(ALIVE, bytes(random.getrandbits(8) for _ in range(8))) + state_payload()
                  for _ in range(10000)],
    }


def oversized(s):
    """For 3 s a 600-byte datagram every 10 ms and an ALIVE of node 10 every 100 ms: how many
    ALIVEs went out and how many RESPONSEs came back."""
    s.setblocking(False)
    junk, alive = b"\x00" * 600, header(ALIVE, node(10)) + state_payload()
    sent = answered = 0
    end = time.monotonic() + 3.4
    for i in range(300):
        s.sendto(junk, GROUP)
        if i % 10 == 5:
            s.sendto(alive, GROUP)
            sent += 1
        time.sleep(0.01)
        while True:
            try:
                data, _ = s.recvfrom(2048)
            except BlockingIOError:
                break
            answered += data[8] == RESPONSE
    while time.monotonic() < end:
        try:
            data, _ = s.recvfrom(2048)
            answered += data[8] == RESPONSE
        except BlockingIOError:
            time.sleep(0.01)
    return [{"alives": sent, "responses": answered}]


def main():
    bind_addr, other = sys.argv[1], bytes.fromhex(sys.argv[2])
    s = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
    s.bind((bind_addr, 0))
    s.setsockopt(socket.IPPROTO_IP, socket.IP_MULTICAST_IF, socket.inet_aton(bind_addr))
    s.setsockopt(socket.IPPROTO_IP, socket.IP_MULTICAST_TTL, 2)
    s.settimeout(0.2)
    table = cases(other)
    for name in sys.argv[3:]:
        if name == "oversized":
            print(json.dumps({"case": name, "replies": oversized(s)}), flush=True)
            continue
        for i, datagram in enumerate(table[name]):
            s.sendto(datagram, GROUP)
            if name == "flood" and i % 50 == 49:
                time.sleep(0.005)  # keep within the receiver's socket buffer
        replies = []
        while True:
            try:
                data, sender = s.recvfrom(2048)
            except socket.timeout:
                break
            mtype, ttl, group = struct.unpack(">BBH", data[8:12])
            replies.append({"type": mtype, "ttl": ttl, "group": group, "node": data[12:20].hex(),
                            "size": len(data), "from": sender[0]})
        if name == "flood":
            replies = [{"count": len(replies)}]
        print(json.dumps({"case": name, "replies": replies}), flush=True)


if __name__ == "__main__":
    main()
