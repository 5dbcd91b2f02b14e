#!/usr/bin/python3
"""Helper for bench/timecode_cadence.sh (Debian's python3-msgpack).

config DIR GOLDEN                     write settings.json and state.json for the run into DIR
measure SECONDS RATE MTC_DUMP PERIOD  drive the running program and print the cadence figures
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
JACK_RATE = 48000
OP_TIMECODE = 0x9700


def config(folder, golden):
    with open(golden) as f:
        s = json.load(f)
    s.update({
        "ip": HOST, "port": YRP_PORT, "multicast": False, "multicast_mode": 2, "fps": "FrameRate30",
        "artnet_enabled": True, "artnet_bind_address": HOST, "artnet_control_enabled": False,
        "osc_enabled": True, "osc_receiver_ip": HOST, "osc_receiver_port": OSC_PORT,
        "global_timecode_offset": 0.0, "ltc_enabled": True,
        "midi_enabled": True, "midi_timecode_enabled": True, "midi_clock_enabled": False,
    })
    s["midi_settings"]["midi_output_device"] = "nvbench:input"
    s["audio_settings"].update({"device_name": "system (Jack)", "sample_rate": JACK_RATE})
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


def time_datagram(position, ord_):
    beats = position * 2.0  # 120 BPM
    record = {"Position": position, "Position2": beats, "Pitch": 1.0, "NormalizedPosition": position / 3600.0,
              "BPM": 120.0, "Length": 3600.0, "EQLow": 0.5, "EQMid": 0.5, "EQHigh": 0.5, "Deck": 1,
              "Beat": int(beats) % 4 + 1, "Ord": ord_ & 0xFF}
    return b"\x01" + msgpack.packb(record, use_bin_type=True)


def timecode_frame(data):
    if len(data) < 19 or data[:8] != b"Art-Net\0" or (data[8] | data[9] << 8) != OP_TIMECODE:
        return None
    f, s, m, h = data[14], data[15], data[16], data[17]
    return ((h * 60 + m) * 60 + s) * FPS + f


def percentile(sorted_values, p):
    # Nearest rank.
    if not sorted_values:
        return float("nan")
    return sorted_values[max(0, math.ceil(p / 100.0 * len(sorted_values)) - 1)]


def quarter_frame_times(dump_path):
    """Instants (s, on the dump's own frame counter) of every MTC quarter frame in the dump."""
    out = []
    with open(dump_path) as f:
        for line in f:
            head, _, rest = line.partition(":")
            try:
                frame = int(head)
            except ValueError:
                continue
            tokens = rest.split()
            if len(tokens) >= 2 and tokens[0].lower() == "f1":
                out.append(frame / JACK_RATE)
    return out


def cadence(label, instants, period_ms):
    gaps = [(b - a) * 1000.0 for a, b in zip(instants, instants[1:])]
    if not gaps:
        print(f"{label}: no intervals")
        return
    jitter = sorted(abs(g - period_ms) for g in gaps)
    print(f"{label}: {len(instants)} messages, interval {period_ms:.3f} ms nominal, "
          f"gaps min {min(gaps):.3f} max {max(gaps):.3f} ms, jitter p50 {percentile(jitter, 50):.3f} "
          f"p99 {percentile(jitter, 99):.3f} worst {jitter[-1]:.3f} ms")


def measure(seconds, rate, dump_path, period):
    rx = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
    rx.bind((HOST, ARTNET_PORT))
    tx = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
    tx.bind((HOST, 0))
    step = 1.0 / rate
    t0 = time.monotonic()
    p0 = 1000.0 + 0.5 / FPS

    def truth(t):
        return p0 + (t - t0)

    received = []  # (instant, frame)

    def drain(until):
        while True:
            left = until - time.monotonic()
            if left <= 0:
                return
            ready, _, _ = select.select([rx], [], [], left)
            if not ready:
                return
            data = rx.recv(2048)
            now = time.monotonic()
            frame = timecode_frame(data)
            if frame is not None:
                received.append((now, frame))

    # Warm-up: choose deck 1, go on air, and feed time until timecode comes out and settles.
    ord_ = 0
    due = t0
    warm_deadline = t0 + 30.0
    while not received or time.monotonic() < received[0][0] + 2.0:
        if time.monotonic() > warm_deadline:
            print("no ArtTimeCode within 30 s of warm-up", file=sys.stderr)
            return 1
        if not received:
            tx.sendto(osc("/deck/select", 1.0), (HOST, OSC_PORT))
            tx.sendto(osc("/live", 1.0), (HOST, OSC_PORT))
        tx.sendto(time_datagram(truth(time.monotonic()), ord_), (HOST, YRP_PORT))
        ord_ += 1
        due += step
        drain(due)
    start = time.monotonic()
    dump_start = len(quarter_frame_times(dump_path))
    received.clear()
    end = start + seconds
    while due < end:
        tx.sendto(time_datagram(truth(time.monotonic()), ord_), (HOST, YRP_PORT))
        ord_ += 1
        due += step
        drain(due)
    drain(time.monotonic() + 0.2)
    time.sleep(0.5)  # the dump writes line by line; give its last lines a moment
    qf = quarter_frame_times(dump_path)[dump_start:]

    frame_ms = 1000.0 / FPS
    print(f"{seconds:.0f} s at {FPS} fps, updates {rate:.0f} Hz, JACK period {period} frames "
          f"({period * 1000.0 / JACK_RATE:.2f} ms: MTC instants are as jack_midi_dump sees them)")
    cadence("ArtTimeCode cadence", [t for t, _ in received], frame_ms)
    cadence("MTC quarter-frame cadence", qf, frame_ms / 4)
    steps = [b - a for (_, a), (_, b) in zip(received, received[1:])]
    missing = sum(s - 1 for s in steps if s > 1)
    repeated = sum(1 for s in steps if s < 1)
    lags = sorted((truth(t) - f / FPS) * 1000.0 for t, f in received)
    errors = sorted(abs(math.floor(truth(t) * FPS) - f) for t, f in received)
    print(f"ArtTimeCode frames: {len(received)}, missing {missing} at {sum(1 for s in steps if s > 1)} places, "
          f"repeated {repeated}")
    if lags:
        print(f"carried frame vs true playhead: lag p50 {percentile(lags, 50):.2f} ms p95 "
              f"{percentile(lags, 95):.2f} ms p99 {percentile(lags, 99):.2f} ms worst {lags[-1]:.2f} ms; "
              f"frame error p95 {percentile(errors, 95)} "
              f"max {errors[-1]}")
    return 0


if __name__ == "__main__":
    if sys.argv[1] == "config":
        config(sys.argv[2], sys.argv[3])
    elif sys.argv[1] == "measure":
        sys.exit(measure(float(sys.argv[2]), float(sys.argv[3]), sys.argv[4], int(sys.argv[5])))
