#!/usr/bin/python3
"""Independent YRP sender (Debian's python3-msgpack) that answers a waveform request.

waveform_peer.py SRC LISTENER PORT TITLE KEY
  announces TITLE on its deck 1 to LISTENER:PORT from SRC, waits for the request (0x03 0x01) on
  SRC:7000 and SRC:PORT, prints "request <port> <hex>" for each, then sends the waveform of KEY
  as one data packet and prints "sent".
"""
import select
import socket
import sys
import time

import msgpack

WAVEFORM = bytes(range(256)) * 4


def pack(kind, record):
    return bytes([kind]) + msgpack.packb(record, use_bin_type=True)


def bound(src, port):
    s = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
    s.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
    s.bind((src, port))
    return s


def main(src, listener, port, title, key):
    receivers = {7000: bound(src, 7000), port: bound(src, port)}
    sender = bound(src, 0)
    sender.sendto(pack(2, {"Deck": 1, "Title": title, "Artist": "Peer", "Album": "", "FilePath": "/m/x.mp3"}),
                  (listener, port))
    seen = {}
    end = time.time() + 8
    while len(seen) < 2 and time.time() < end:
        ready, _, _ = select.select(list(receivers.values()), [], [], 0.2)
        for r in ready:
            data, _ = r.recvfrom(2048)
            p = r.getsockname()[1]
            if p not in seen:
                seen[p] = data
                print("request", p, data.hex(), flush=True)
    if not seen:
        print("no request", flush=True)
        return
    payload = msgpack.packb({"Hash": list(key.encode()), "Data": WAVEFORM, "Replace": False}, use_bin_type=True)
    sender.sendto(pack(5, {"Type": "waveform", "Hash": list(key.encode()), "Total": len(payload), "Order": 0,
                           "TotalPackets": 1, "Data": payload}), (listener, port))
    print("sent", flush=True)


if __name__ == "__main__":
    main(sys.argv[1], sys.argv[2], int(sys.argv[3]), sys.argv[4], sys.argv[5])
