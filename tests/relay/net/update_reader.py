#!/usr/bin/python3
"""Independent reader (Debian's python3-msgpack) of the update datagrams a relay received.

update_reader.py IN OUT
    IN holds one datagram a line, in hex. Each must be 0x01 followed by the six-key envelope
    (Type, Hash as 32 zeros, Total 1, Order 0, TotalPackets 1, Data). OUT gets one line a
    datagram: the Type, then key=value for each payload key in wire order. Floats show their
    width (f32:/f64:), ts23 shows "23bit" when it fits in 23 bits, texts are written as they are.
    A datagram that breaks the rules gives a line starting with "bad".
"""
import sys

import msgpack

ENVELOPE_KEYS = ["Type", "Hash", "Total", "Order", "TotalPackets", "Data"]


def float_width(payload, key):
    packed_key = msgpack.packb(key)
    at = payload.index(packed_key) + len(packed_key)
    return {0xCA: "f32", 0xCB: "f64"}.get(payload[at], "f?%02x" % payload[at])


def value_text(payload, key, value):
    if value is None:
        return "nil"
    if isinstance(value, bool):
        return "true" if value else "false"
    if isinstance(value, float):
        return "%s:%r" % (float_width(payload, key), value)
    if key == "ts23" and isinstance(value, int):
        return "23bit" if 0 <= value < 1 << 23 else "out-of-range:%d" % value
    if isinstance(value, list):
        return "[" + ",".join(str(v) for v in value) + "]"
    return str(value)


def read(datagram):
    if not datagram or datagram[0] != 0x01:
        return "bad prefix"
    try:
        envelope = msgpack.unpackb(datagram[1:], raw=False, object_pairs_hook=list)
    except Exception as e:  # noqa: BLE001 - any decoding failure is the finding
        return "bad envelope: %s" % e
    keys = [k for k, _ in envelope]
    if keys != ENVELOPE_KEYS:
        return "bad envelope keys: %s" % keys
    env = dict(envelope)
    if env["Hash"] != [0] * 32 or env["Total"] != 1 or env["Order"] != 0 or env["TotalPackets"] != 1:
        return "bad envelope values"
    payload = env["Data"]
    if not isinstance(payload, bytes):
        return "bad Data type"
    try:
        fields = msgpack.unpackb(payload, raw=False, object_pairs_hook=list)
    except Exception as e:  # noqa: BLE001
        return "bad payload: %s" % e
    return " ".join([env["Type"]] + ["%s=%s" % (k, value_text(payload, k, v)) for k, v in fields])


def main():
    with open(sys.argv[1]) as f:
        lines = [read(bytes.fromhex(line.strip())) for line in f if line.strip()]
    with open(sys.argv[2], "wb") as out:
        for line in lines:
            out.write(line.encode("utf-8") + b"\n")


if __name__ == "__main__":
    main()
