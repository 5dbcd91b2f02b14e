#!/usr/bin/python3
"""Independent YRP sender of one track's waveform and beatgrid (Debian's python3-msgpack).

send KEY PORT PEAKS    a stereo peak file of PEAKS peaks at 150 a second with a colour section,
                       then a beatgrid (one marker at 0.25 s, 120 bpm), both as chunked data
                       packets to 127.0.0.1:PORT
deck TITLE PORT PEAKS POSITION HOT CUE
                       loads TITLE on player 1 and puts it at POSITION seconds, then sends its
                       track (keyed by the MD5 of TITLE) as `send` does, and its cues: a hot cue at
                       HOT and a cue at CUE seconds
"""
import hashlib
import socket
import struct
import sys
import time

import msgpack

CHUNK = 600


def peak_file(n):
    head = struct.pack("<IiiiIi", 0xC0FFEE, 2, 150, 1, 7, n)
    peaks = bytearray()
    for j in range(n):
        a = 10 + j % 90
        # channel 1 (min, max), channel 2 (min, max): they mix down to (-a, a - 1)
        peaks += struct.pack("<bbbb", -a - 1, a, -a + 1, a - 2)
    colours = bytearray()
    for j in range(n):
        colours += bytes([j % 256, 255 - j % 256, 128])
    return head + bytes(peaks) + b"CLRS" + struct.pack("<I", n) + bytes(colours)


def beatgrid(key):
    return msgpack.packb({"Hash": list(key.encode()), "Total": 1,
                          "Markers": [{"Bpm": 120.0, "Position": 0.25, "Terminal": True, "BeatsToNext": 0}]},
                         use_bin_type=True, use_single_float=True)


def send(kind, key, payload, port):
    s = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
    parts = [payload[i:i + CHUNK] for i in range(0, len(payload), CHUNK)]
    for order, part in enumerate(parts):
        envelope = {"Type": kind, "Hash": key.encode(), "Total": len(payload), "Order": order,
                    "TotalPackets": len(parts), "Data": part}
        s.sendto(bytes([5]) + msgpack.packb(envelope, use_bin_type=True), ("127.0.0.1", port))
        time.sleep(0.002)


def send_track(key, port, n):
    wave = msgpack.packb({"Hash": key, "Data": peak_file(n), "Replace": True}, use_bin_type=True)
    send("waveform", key, wave, port)
    send("beatgrid", key, beatgrid(key), port)


def record(kind, body, port):
    s = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
    s.sendto(bytes([kind]) + msgpack.packb(body, use_bin_type=True), ("127.0.0.1", port))
    time.sleep(0.05)


def deck(title, port, n, position, hot, cue):
    key = hashlib.md5(title.encode()).hexdigest()
    record(2, {"Deck": 1, "Title": title, "Artist": "Peer", "Album": "", "FilePath": "/m/x.mp3"}, port)
    record(1, {"Position": position, "Position2": 0.0, "Pitch": 1.0, "NormalizedPosition": position / 20.0,
               "BPM": 120.0, "Length": 20.0, "EQLow": 0.5, "EQMid": 0.5, "EQHigh": 0.5, "Deck": 1, "Beat": 1,
               "Ord": 1}, port)
    send_track(key, port, n)
    cues = msgpack.packb({"Hash": key.encode(), "Cues": [{"Time": hot, "Name": "Hot", "Hotcue": True},
                                                         {"Time": cue, "Name": "Cue", "Hotcue": False}]},
                         use_bin_type=True)
    send("cues", key, cues, port)


def main(args):
    if args[0] == "deck":
        deck(args[1], int(args[2]), int(args[3]), float(args[4]), float(args[5]), float(args[6]))
        return
    assert args[0] == "send"
    send_track(args[1], int(args[2]), int(args[3]))


if __name__ == "__main__":
    main(sys.argv[1:])
