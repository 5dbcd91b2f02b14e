#!/usr/bin/python3
"""Helper for bench/main_road_latency.sh (Debian's python3-msgpack).

config DIR GOLDEN       write settings.json and state.json for the run into DIR
measure SECONDS RATE    drive the running program and print the latency figures
"""
import json
import math
import os
import select
import socket
import struct
import sys
import time

import msgpack

HOST = "127.0.0.1"
YRP_PORT = 3650
OSC_PORT = 8000
ARTNET_PORT = 6454
FPS = 30
OP_TIMECODE = 0x9700


def config(folder, golden):
    with open(golden) as f:
        s = json.load(f)
    s.update({
        "ip": HOST, "port": YRP_PORT, "multicast": False, "multicast_mode": 2, "fps": "FrameRate30",
        "artnet_enabled": True, "artnet_bind_address": HOST, "artnet_control_enabled": False,
        "osc_enabled": True, "osc_receiver_ip": HOST, "osc_receiver_port": OSC_PORT,
        "global_timecode_offset": 0.0,
    })
    os.makedirs(folder, exist_ok=True)
    with open(os.path.join(folder, "settings.json"), "w") as f:
        json.dump(s, f, indent=2)
    # Deck 1 takes player 1 from our sender's address (127.0.0.1 as a number).
    source = struct.unpack("!I", socket.inet_aton(HOST))[0]
    with open(os.path.join(folder, "state.json"), "w") as f:
        json.dump({"sources": [source, 0, 0, 0], "deck_assignments": [1, 2, 3, 4]}, f)


def osc(address, value):
    def padded(b):
        return b + b"\0" * (4 - len(b) % 4)
    return padded(address.encode()) + padded(b",f") + struct.pack("!f", value)


def time_datagram(frame):
    # Mid-frame, so rounding never lands on a neighbour.
    position = (frame + 0.5) / FPS
    beats = position * 2.0  # 120 BPM
    record = {"Position": position, "Position2": beats, "Pitch": 1.0, "NormalizedPosition": position / 3600.0,
              "BPM": 120.0, "Length": 3600.0, "EQLow": 0.5, "EQMid": 0.5, "EQHigh": 0.5, "Deck": 1,
              "Beat": int(beats) % 4 + 1, "Ord": frame & 0xFF}
    return b"\x01" + msgpack.packb(record, use_bin_type=True)


def timecode_frame(data):
    if len(data) < 19 or data[:8] != b"Art-Net\0" or (data[8] | data[9] << 8) != OP_TIMECODE:
        return None
    f, s, m, h = data[14], data[15], data[16], data[17]
    return ((h * 60 + m) * 60 + s) * FPS + f


def drain(rx, until_ns, on_frame):
    while True:
        left = until_ns - time.perf_counter_ns()
        if left <= 0:
            return
        ready, _, _ = select.select([rx], [], [], left / 1e9)
        if not ready:
            return
        data = rx.recv(2048)
        now = time.perf_counter_ns()
        frame = timecode_frame(data)
        if frame is not None:
            on_frame(frame, now)


def percentile(sorted_values, p):
    # Nearest rank.
    return sorted_values[max(0, math.ceil(p / 100.0 * len(sorted_values)) - 1)]


def measure(seconds, rate):
    rx = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
    rx.bind((HOST, ARTNET_PORT))
    tx = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
    tx.bind((HOST, 0))
    period = int(1e9 / rate)
    frame = 100

    # Warm-up: choose deck 1, go on air, and feed time until timecode comes out.
    seen = []
    deadline = time.perf_counter_ns() + 30 * 10**9
    while not seen:
        if time.perf_counter_ns() > deadline:
            print("no ArtTimeCode within 30 s of warm-up", file=sys.stderr)
            return 1
        tx.sendto(osc("/deck/select", 1.0), (HOST, OSC_PORT))
        tx.sendto(osc("/live", 1.0), (HOST, OSC_PORT))
        for _ in range(20):
            tx.sendto(time_datagram(frame), (HOST, YRP_PORT))
            frame += 1
            drain(rx, time.perf_counter_ns() + period, lambda f, t: seen.append(f))
    drain(rx, time.perf_counter_ns() + 200 * 10**6, lambda f, t: None)

    sent = {}
    received = {}
    extra = [0]

    def on_frame(f, t):
        if f in sent and f not in received:
            received[f] = t
        else:
            extra[0] += 1

    count = int(seconds * rate)
    start = time.perf_counter_ns() + period
    for i in range(count):
        due = start + i * period
        drain(rx, due, on_frame)
        sent[frame] = time.perf_counter_ns()
        tx.sendto(time_datagram(frame), (HOST, YRP_PORT))
        frame += 1
    drain(rx, time.perf_counter_ns() + 10**9, on_frame)

    latencies = sorted((received[f] - sent[f]) / 1e6 for f in received)
    print(f"sent {len(sent)} matched {len(received)} missing {len(sent) - len(received)} unexpected {extra[0]}")
    if latencies:
        print(f"latency ms: p50 {percentile(latencies, 50):.3f} p99 {percentile(latencies, 99):.3f} "
              f"worst {latencies[-1]:.3f}")
    return 0


if __name__ == "__main__":
    if sys.argv[1] == "config":
        config(sys.argv[2], sys.argv[3])
    elif sys.argv[1] == "measure":
        sys.exit(measure(float(sys.argv[2]), float(sys.argv[3])))
