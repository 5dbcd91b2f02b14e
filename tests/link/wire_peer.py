#!/usr/bin/python3
"""An independent discovery codec written from the wire tables with struct: `encode` prints a
datagram as hex; `decode HEX` prints its header and entries one per line."""
import struct
import sys

HEADER = b"_asdp_v\x01"
# key -> (name, struct format of the value, big-endian)
KINDS = {
    b"nvHT": ("HostTime", ">q"),
    b"nvGT": ("GhostTime", ">q"),
    b"nvPG": ("PrevGhostTime", ">q"),
    b"nvTL": ("Timeline", ">dqq"),
    b"nvSM": ("SessionMembership", ">8s"),
    b"nvSS": ("StartStopState", ">Bqq"),
    b"nvME": ("MeasurementEndpointV4", ">4sH"),
    b"nvAE": ("AudioEndpointV4", ">4sH"),
}
KEYS = {name: key for key, (name, _) in KINDS.items()}


def entry(name, *values):
    key = KEYS[name]
    value = struct.pack(KINDS[key][1], *values)
    return key + struct.pack(">I", len(value)) + value


def encode():
    out = HEADER + struct.pack(">BBH", 1, 5, 0x1234) + bytes(range(1, 9))
    out += entry("Timeline", 120.5, -2500000, 3000250)
    out += entry("SessionMembership", bytes.fromhex("aabbccddeeff0011"))
    out += b"zzzz" + struct.pack(">I", 3) + b"\x01\x02\x03"  # a kind we do not know
    out += entry("StartStopState", 1, 4000000, 1500000)
    out += entry("MeasurementEndpointV4", bytes([10, 1, 2, 3]), 20809)
    out += entry("AudioEndpointV4", bytes([192, 168, 0, 7]), 5000)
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
    pos = 20
    while pos < len(data):
        key = data[pos:pos + 4]
        (size,) = struct.unpack(">I", data[pos + 4:pos + 8])
        value = data[pos + 8:pos + 8 + size]
        pos += 8 + size
        name, fmt = KINDS[key]
        assert struct.calcsize(fmt) == size, name
        print(show(name, struct.unpack(fmt, value)))
    assert pos == len(data)


if __name__ == "__main__":
    if sys.argv[1] == "encode":
        encode()
    else:
        decode(bytes.fromhex(sys.argv[2]))
