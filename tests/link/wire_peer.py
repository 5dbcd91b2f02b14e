#!/usr/bin/python3
"""An independent Link codec written from the public wire facts with struct (discovery header
"_asdp_v" 1, measurement header "_link_v" 1, the payload entries and their keys): `encode`
prints a discovery datagram as hex; `decode HEX` prints its header and entries one per line."""
import struct
import sys

HEADER = b"_asdp_v\x01"
MEASUREMENT = b"_link_v\x01"
# key -> (name, struct format of the value, big-endian)
KINDS = {
    b"__ht": ("HostTime", ">q"),
    b"__gt": ("GhostTime", ">q"),
    b"_pgt": ("PrevGhostTime", ">q"),
    b"tmln": ("Timeline", ">qqq"),  # microseconds per beat, micro-beats, microseconds
    b"sess": ("SessionMembership", ">8s"),
    b"stst": ("StartStopState", ">Bqq"),
    b"mep4": ("MeasurementEndpointV4", ">4sH"),
}
KEYS = {name: key for key, (name, _) in KINDS.items()}


def entry(name, *values):
    key = KEYS[name]
    value = struct.pack(KINDS[key][1], *values)
    return key + struct.pack(">I", len(value)) + value


def entries(data):
    """(key, value) pairs of a payload, unknown keys included."""
    out, pos = [], 0
    while pos < len(data):
        key = data[pos:pos + 4]
        (size,) = struct.unpack(">I", data[pos + 4:pos + 8])
        out.append((key, data[pos + 8:pos + 8 + size]))
        pos += 8 + size
    assert pos == len(data), "payload framing"
    return out


def known(data):
    """name -> values of the known entries (the first of each kind)."""
    out = {}
    for key, value in entries(data):
        if key in KINDS and KINDS[key][0] not in out:
            out[KINDS[key][0]] = struct.unpack(KINDS[key][1], value)
    return out


def bpm(micros_per_beat):
    return 60_000_000 / micros_per_beat


def encode():
    out = HEADER + struct.pack(">BBH", 1, 5, 0x1234) + bytes(range(1, 9))
    out += entry("Timeline", 500000, -2500000, 3000250)
    out += entry("SessionMembership", bytes.fromhex("aabbccddeeff0011"))
    out += b"zzzz" + struct.pack(">I", 3) + b"\x01\x02\x03"  # a kind we do not know
    out += entry("StartStopState", 1, 4000000, 1500000)
    out += entry("MeasurementEndpointV4", bytes([10, 1, 2, 3]), 20809)
    out += entry("HostTime", -17)
    print(out.hex())


def show(name, values):
    parts = []
    for v in values:
        if isinstance(v, bytes):
            parts.append(".".join(str(b) for b in v) if len(v) == 4 else v.hex())
        else:
            parts.append(repr(v))
    return name + " " + " ".join(parts)


def decode(data):
    assert data[:8] == HEADER, "protocol header"
    mtype, ttl, group = struct.unpack(">BBH", data[8:12])
    print(f"type={mtype} ttl={ttl} group={group} node={data[12:20].hex()}")
    for key, value in entries(data[20:]):
        name, fmt = KINDS[key]
        assert struct.calcsize(fmt) == len(value), name
        print(show(name, struct.unpack(fmt, value)))


if __name__ == "__main__":
    if sys.argv[1] == "encode":
        encode()
    else:
        decode(bytes.fromhex(sys.argv[2]))
