#!/usr/bin/python3
"""Independent YRP sender for the listener tests (Debian's python3-msgpack).
Several commands may follow one another, separated by "+".

send SRC DST PORT      every kind of datagram from SRC to DST:PORT
outside SRC DST PORT   a time packet and a chat message from SRC
forward SRC DST PORT   one datagram from SRC, then print (hex) what reaches 239.0.0.1:PORT on SRC
leader HEX             decode a leader datagram and print its fields
play SRC DST PORT TITLE SECONDS
                       player 1 loads TITLE and plays it from 0 to SECONDS, 50 ms of track every 20 ms
live SRC DST PORT TITLE SECONDS BPM [PLAYER]
                       the same in real time at BPM, a time packet every 20 ms; prints "beat WALLTIME N"
                       when the beat in bar N (1-4) starts; PLAYER (default 1) plays it
"""
import socket
import struct
import sys
import time

import msgpack


def pack(kind, record):
    return bytes([kind]) + msgpack.packb(record, use_bin_type=True)


def chat(text):
    return pack(5, {"Type": "chat", "Hash": [0] * 32, "Total": len(text), "Order": 0, "TotalPackets": 1,
                    "Data": text.encode()})


def time_packet(ord_):
    return pack(1, {"Position": 12.5, "Position2": 8.0, "Pitch": 1.02, "NormalizedPosition": 0.25, "BPM": 128.0,
                    "Length": 300.0, "EQLow": 0.25, "EQMid": 0.5, "EQHigh": 1.0, "Deck": 3, "Beat": 2, "Ord": ord_})


def sender(src):
    s = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
    s.bind((src, 0))
    return s


def send_all(src, dst, port):
    s = sender(src)
    datagrams = [
        pack(0, {"UpfaderA": 0.1, "UpfaderB": 0.2, "UpfaderC": 0.3, "UpfaderD": 0.4, "UpfaderE": 0.5,
                 "UpfaderF": 0.6, "Crossfader": 0.7, "SeratoActive": 1, "AppState": "Playing"}),
        time_packet(7),
        pack(2, {"Deck": 3, "Title": "Ünïcødé ♫", "Artist": "A", "Album": "", "FilePath": "/m/x.mp3"}),
        pack(4, {"Event": "Beat", "Deck": 2, "Values": [1, 2.5]}),
        bytes([3, 4]),
        chat("hi"),
    ]
    for d in datagrams:
        s.sendto(d, (dst, port))
        time.sleep(0.01)


def send_outside(src, dst, port):
    s = sender(src)
    s.sendto(time_packet(1), (dst, port))
    time.sleep(0.01)
    s.sendto(chat("out"), (dst, port))


def forward(src, dst, port):
    r = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
    r.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
    r.bind(("239.0.0.1", port))
    r.setsockopt(socket.IPPROTO_IP, socket.IP_ADD_MEMBERSHIP,
                 socket.inet_aton("239.0.0.1") + socket.inet_aton(src))
    r.settimeout(0.3)
    sender(src).sendto(bytes([3, 6]), (dst, port))
    end = time.time() + 1.5
    while time.time() < end:
        try:
            data, _ = r.recvfrom(65536)
            print(data.hex(), flush=True)
        except socket.timeout:
            pass


def play(src, dst, port, title, seconds):
    s = sender(src)
    s.sendto(pack(2, {"Deck": 1, "Title": title, "Artist": "", "Album": "", "FilePath": ""}), (dst, port))
    time.sleep(0.05)
    for i in range(int(round(float(seconds) / 0.05)) + 1):
        position = i * 0.05
        s.sendto(pack(1, {"Position": position, "Position2": position * 2.0, "Pitch": 1.0,
                          "NormalizedPosition": position / 300.0, "BPM": 120.0, "Length": 300.0, "EQLow": 0.5,
                          "EQMid": 0.5, "EQHigh": 0.5, "Deck": 1, "Beat": int(position * 2.0) % 4 + 1,
                          "Ord": i % 256}), (dst, port))
        time.sleep(0.02)


def live(src, dst, port, title, seconds, bpm, player=1):
    s = sender(src)
    s.sendto(pack(2, {"Deck": player, "Title": title, "Artist": "", "Album": "", "FilePath": ""}), (dst, port))
    time.sleep(0.05)
    # A track at least as long as the run, so a run longer than five minutes never plays past its end.
    length = max(300.0, seconds)
    start, last, i = time.time(), None, 0
    while True:
        position = time.time() - start
        if position > seconds:
            break
        beats = position * bpm / 60.0
        beat = int(beats) % 4 + 1
        s.sendto(pack(1, {"Position": position, "Position2": beats, "Pitch": 1.0,
                          "NormalizedPosition": position / length, "BPM": bpm, "Length": length, "EQLow": 0.5,
                          "EQMid": 0.5, "EQHigh": 0.5, "Deck": player, "Beat": beat, "Ord": i % 256}), (dst, port))
        if beat != last:
            print("beat %.6f %d" % (time.time(), beat), flush=True)
            last = beat
        i += 1
        time.sleep(0.02)


def leader(hex_text):
    data = bytes.fromhex(hex_text)
    assert data[0] == 5
    env = msgpack.unpackb(data[1:], raw=False)
    payload = msgpack.unpackb(env["Data"], raw=False)
    print(env["Type"], bytes(env["Hash"]).hex(), env["Total"] == len(env["Data"]), env["Order"], env["TotalPackets"],
          payload["LiveDeck"], payload["Position"], repr(payload["Project"]))


def run(args):
    if args[0] == "leader":
        leader(args[1])
    elif args[0] == "play":
        play(args[1], args[2], int(args[3]), args[4], args[5])
    elif args[0] == "live":
        live(args[1], args[2], int(args[3]), args[4], float(args[5]), float(args[6]),
             int(args[7]) if len(args) > 7 else 1)
    else:
        {"send": send_all, "outside": send_outside, "forward": forward}[args[0]](args[1], args[2], int(args[3]))


if __name__ == "__main__":
    command = []
    for word in sys.argv[1:] + ["+"]:
        if word == "+":
            run(command)
            command = []
        else:
            command.append(word)
