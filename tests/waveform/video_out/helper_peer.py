#!/usr/bin/python3
"""A helper-side peer written from the protocol alone (json, struct): reads the program's framed
messages from stdin until it closes, checks their bytes, then answers with one of each status
message on stdout. Exits 1 and names the fault on stderr when a byte is off."""
import json
import struct
import sys

MAX = 3840 * 2160 * 4 + 1024


def read_exact(stream, n):
    data = b""
    while len(data) < n:
        chunk = stream.read(n - len(data))
        if not chunk:
            return None
        data += chunk
    return data


def fail(text):
    sys.stderr.write("peer: " + text + "\n")
    sys.exit(1)


def main():
    stdin = sys.stdin.buffer
    got = []
    while True:
        head = read_exact(stdin, 5)
        if head is None:
            break
        tag, length = struct.unpack("<BI", head)
        if length > MAX:
            fail("length over the limit")
        payload = read_exact(stdin, length)
        if payload is None:
            fail("payload cut short")
        if tag == 1:
            obj = json.loads(payload.decode("utf-8"))
            compact = json.dumps(obj, separators=(",", ":"), ensure_ascii=False).encode("utf-8")
            if compact != payload:
                fail("not compact or keys reordered: %r" % payload)
            if list(obj)[0] != "type":
                fail("type is not the first key")
            got.append(obj)
        elif tag == 2:
            width, height, fmt, reserved, time = struct.unpack("<IIIId", payload[:24])
            bpp = 2 if fmt == 1 else 4
            if reserved != 0 or len(payload) != 24 + width * height * bpp:
                fail("bad frame header")
            got.append({"frame": [width, height, fmt, time, payload[24:28].hex()]})
        else:
            fail("unknown tag %d" % tag)

    want = [
        {"type": "list_devices"},
        {"type": "start", "backend": "decklink", "device": "dev \u00e9", "mode": "1080p60", "timecode": True,
         "key": False, "captions": True},
        {"type": "caption", "lines": ["Title \u266b", "Artist"]},
        {"frame": [4, 2, 2, 2.25, "01020304"]},
        {"type": "stop"},
    ]
    if got != want:
        fail("received %r" % got)

    mode = {"id": "720p50", "name": "720p 50", "width": 1280, "height": 720, "fps_num": 50, "fps_den": 1,
            "bgra": False, "yuv": True}
    out = [
        {"type": "hello", "version": 3, "backends": [{"name": "decklink", "driver": "14.2"}, {"name": "aja"},
                                                      {"name": "bluefish", "driver": None}]},
        {"devices": [{"backend": "decklink", "id": "dev \u00e9", "name": "DeckLink Duo", "modes": [mode],
                      "keying": True},
                     {"name": "Io", "modes": [], "id": "io-1", "backend": "aja"}], "type": "devices"},
        {"type": "started", "mode": mode, "bgra": False},
        {"type": "tick", "late": True, "dropped": False},
        {"type": "stopped"},
        {"type": "error", "message": "no reference \u2013 check the cable"},
    ]
    stdout = sys.stdout.buffer
    for i, obj in enumerate(out):
        body = json.dumps(obj).encode("utf-8") + (b"  \n" if i == 0 else b"")
        stdout.write(struct.pack("<BI", 1, len(body)) + body)
    pixels = bytes(range(4))
    frame = struct.pack("<IIIId", 2, 1, 1, 0, 0.0) + pixels  # 2 x 1 UYVY, checked and discarded
    stdout.write(struct.pack("<BI", 2, len(frame)) + frame)
    stdout.flush()


main()
