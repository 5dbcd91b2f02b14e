#!/usr/bin/python3
"""Independent MessagePack peer for the record tests (Debian's python3-msgpack).

make         print "name hex" lines: records packed by python-msgpack in several forms
check FILE   read "name hex" lines written by the program, unpack and compare each with the
             expected value, and check python's packer gives the same bytes where it can
"""
import sys

import msgpack

KEY = b"0123456789abcdef0123456789ABCDEF"


def make():
    cases = {
        "deck_event_map": {"Event": "Beat", "Deck": 2, "Values": [1, 2.5, -3, -200, -40000, -3000000000]},
        "deck_event_array": ["loop_enter", 0, [1.0, 2.0]],
        "control_map": {"UpfaderA": 0.1, "UpfaderB": 0.2, "UpfaderC": 0.3, "UpfaderD": 0.4, "UpfaderE": 0.5,
                        "UpfaderF": 0.6, "Crossfader": 0.7, "SeratoActive": 1, "AppState": "Playing"},
        "time_array": [12.5, 8.0, 1.02, 0.25, 128, 300.0, 0.25, 0.5, 1.0, 3, 2, 200],
        "metadata_map": {"Deck": 4, "Title": "Ünïcødé ♫", "Artist": "A", "Album": "", "FilePath": "/m/x.mp3"},
        "data_packet_map": {"Type": "waveform", "Hash": KEY, "Total": 2**64 - 1, "Order": 2**32 - 1,
                            "TotalPackets": 3, "Data": bytes(range(256)) * 300},
        "data_packet_int_keys": {5: b"\x01", 0: "chat", 1: [0] * 32, 2: 1, 3: 0},
        "waveform_array": [KEY.decode(), b"\x00\x01", True],
        "cues_payload_map": {"Hash": KEY, "Cues": [{"Time": 1.5, "Name": "Intro", "Hotcue": False},
                                                   {"Time": 64.5, "Name": "Drop", "Hotcue": True}]},
        "cues_packet_array": [1, "h", [[2.5, "A", True, 3], [4, "B", False]]],
        "beatgrid_map": {"Hash": list(KEY), "Total": 512,
                         "Markers": [{"Bpm": 128.0, "Position": 0.5, "Terminal": False, "BeatsToNext": 16}]},
        "file_ref_map": {"Path": "/tmp/w.rwf", "Hash": "x"},
    }
    packed = {name: msgpack.packb(value, use_bin_type=True) for name, value in cases.items()}
    # float 32 numbers where f64 fields are due
    packed["time_map_f32"] = msgpack.packb(
        {"Position": 1.5, "Position2": 2.5, "Pitch": 0.5, "NormalizedPosition": 0.25, "BPM": 120.0, "Length": 60.0,
         "EQLow": 0.25, "EQMid": 0.5, "EQHigh": 0.75, "Deck": 1, "Beat": 4, "Ord": None}, use_single_float=True)
    for name, data in packed.items():
        print(name, data.hex())


def expected():
    zeros = [0] * 32
    key = list(KEY)
    return {
        "data_packet": ({"Type": "leader", "Hash": zeros, "Total": 3, "Order": 0, "TotalPackets": 1,
                         "Data": b"\x01\x02\x03"}, {}),
        "data_packet_wide": ({"Type": "waveform", "Hash": key, "Total": 2**64 - 1, "Order": 70000,
                              "TotalPackets": 300, "Data": b"\x07" * 70000}, {}),
        "waveform": ({"Hash": KEY, "Data": b"\x09\x08\x07", "Replace": True}, {}),
        "leader": ({"LiveDeck": 3, "Position": 1234.5678, "Project": "Gala ♫"}, {}),
        "mode": ({"mode": 1}, {}),
        "decks": ({"decks": [{"deck": 2, "md5": "abc", "rev": "r1", "size": 70000, "px_per_s": 150.25},
                             {"deck": 6, "md5": "", "rev": "", "size": 0, "px_per_s": 0.0}]}, {}),
        "decks_empty": ({"decks": []}, {}),
        "cues": ({"Hash": KEY, "Cues": [{"Time": 64.5, "Name": "Drop", "Hotcue": True},
                                        {"Time": 1.100000023841858, "Name": "x" * 40, "Hotcue": False}]},
                 {"use_single_float": True}),
    }


def check(path):
    want = expected()
    seen = set()
    failures = []
    with open(path) as f:
        for line in f:
            name, hexdata = line.split()
            data = bytes.fromhex(hexdata)
            value, options = want[name]
            got = msgpack.unpackb(data, raw=False, strict_map_key=False)
            if got != value:
                failures.append(f"{name}: unpacked {got!r:.200} differs from {value!r:.200}")
            if msgpack.packb(value, use_bin_type=True, **options) != data:
                failures.append(f"{name}: python packs different bytes")
            seen.add(name)
    missing = set(want) - seen
    if missing:
        failures.append(f"not written: {sorted(missing)}")
    for failure in failures:
        print(failure)
    print("ok" if not failures else "FAILED")
    return 0 if not failures else 1


if __name__ == "__main__":
    if sys.argv[1] == "make":
        make()
    else:
        sys.exit(check(sys.argv[2]))
