#!/usr/bin/python3
"""Outside input cannot fill the disk through the log, in the built program under Xvfb in a private
network namespace. Each kind of well-formed but unwanted input, sent at will, grows the daily log by
less than 200 KB, and its lines say how many like them were held back:
1. 20,000 YRP deck events for a deck that no viewer deck follows;
2. 20,000 OSC "/deck/record_cue 99" and "/deck/add_to_setlist NaN" to the OSC input;
3. 256 WebSocket sessions (TLS, never signed in) sending frames that do not decode for 20 s.
A last datagram of each kind after the floods brings the "(N similar lines suppressed)" lines.

  unshare -rn -- sh -c 'ip link set lo up; dbus-run-session -- xvfb-run -a -s "-screen 0 1600x1200x24" \
      /usr/bin/python3 log_flood_check.py <NembraViewer3> <artefacts>'
"""
import asyncio
import base64
import datetime
import os
import re
import socket
import ssl
import struct
import sys
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
from program_windows_check import new_session, report, set_up  # noqa: E402
from main_window_program import wait_for  # noqa: E402

YRP_PORT = 3650
OSC_PORT = 18769
WEB_PORT = 18443
DATAGRAMS = 20_000
SESSIONS = 256
WS_SECONDS = 20
MAX_GROWTH = 200 * 1024

# Kind byte 4 (deck event), then the MessagePack map {"Event": "loop_enter", "Deck": 3}.
DECK_EVENT = bytes([4, 0x82, 0xA5]) + b"Event" + bytes([0xAA]) + b"loop_enter" + bytes([0xA4]) + b"Deck" + bytes([3])


def osc_padded(text):
    data = text.encode() + b"\0"
    return data + b"\0" * (-len(data) % 4)


def osc_message(address, tag, value):
    return osc_padded(address) + osc_padded("," + tag) + struct.pack(">" + tag, value)


RECORD_CUE_99 = osc_message("/deck/record_cue", "i", 99)
ADD_TO_SETLIST_NAN = osc_message("/deck/add_to_setlist", "f", float("nan"))

# Where each kind's lines are told apart in the log, and the line that must say what it held back.
KINDS = {
    "yrp": [r"YRP deck event from 127\.0\.0\.1: loop_enter deck=3 ",
            r"Deck event loop_enter for source deck 3 ignored: "],
    "osc": [r"OSC /deck/record_cue: deck argument 99 out of range", r"OSC /deck/add_to_setlist: deck argument nan "],
    "websocket": [r"Failed to decode inbound ws frame: "],
}


def log_path(p):
    day = datetime.datetime.now(datetime.timezone.utc).strftime("%Y-%m-%d")
    return os.path.join(p.config, "logs", "nembra.log." + day)


def log_size(p):
    try:
        return os.path.getsize(log_path(p))
    except OSError:
        return 0


def flood(port, datagrams):
    """Sends the datagrams in turn, 20,000 in all, paced so the receive buffer takes most of them."""
    s = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
    for i in range(DATAGRAMS):
        s.sendto(datagrams[i % len(datagrams)], ("127.0.0.1", port))
        if i % 100 == 99:
            time.sleep(0.01)
    s.close()


def port_open(port):
    try:
        socket.create_connection(("127.0.0.1", port), timeout=1).close()
        return True
    except OSError:
        return False


def ws_frame(payload):
    """A masked binary frame, as a browser sends it."""
    mask = os.urandom(4)
    head = bytes([0x82, 0x80 | len(payload)]) + mask
    return head + bytes(b ^ mask[i % 4] for i, b in enumerate(payload))


async def bad_session(tls, deadline, opened):
    """One WebSocket session that sends undecodable frames 20 times a second until the deadline;
    whatever the server sends is read and thrown away."""
    try:
        reader, writer = await asyncio.open_connection("127.0.0.1", WEB_PORT, ssl=tls)
        key = base64.b64encode(os.urandom(16)).decode()
        writer.write(("GET /ws HTTP/1.1\r\nHost: 127.0.0.1\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
                      "Sec-WebSocket-Key: %s\r\nSec-WebSocket-Version: 13\r\n\r\n" % key).encode())
        head = await asyncio.wait_for(reader.readuntil(b"\r\n\r\n"), 10)
    except (OSError, asyncio.TimeoutError, asyncio.IncompleteReadError, ssl.SSLError):
        return
    if not head.startswith(b"HTTP/1.1 101"):
        writer.close()
        return
    opened.append(1)

    async def drain():
        try:
            while await reader.read(65536):
                pass
        except (OSError, ssl.SSLError):
            pass

    draining = asyncio.ensure_future(drain())
    frame = ws_frame(b"\xc1\xc1\xc1")
    try:
        while time.monotonic() < deadline and not draining.done():
            writer.write(frame)
            await writer.drain()
            await asyncio.sleep(0.05)
    except (OSError, ssl.SSLError):
        pass
    draining.cancel()
    writer.close()


async def websocket_flood():
    tls = ssl.SSLContext(ssl.PROTOCOL_TLS_CLIENT)
    tls.check_hostname = False
    tls.verify_mode = ssl.CERT_NONE
    opened = []
    deadline = time.monotonic() + WS_SECONDS
    await asyncio.gather(*(bad_session(tls, deadline, opened) for _ in range(SESSIONS)))
    return len(opened)


def cpu_seconds(pid):
    with open("/proc/%d/stat" % pid) as f:
        fields = f.read().rsplit(")", 1)[1].split()
    return (int(fields[11]) + int(fields[12])) / os.sysconf("SC_CLK_TCK")


def kind_bytes(text, kind):
    return sum(len(line) + 1 for line in text.splitlines() if any(re.search(k, line) for k in KINDS[kind]))


def run(p, failures):
    if not wait_for(lambda: port_open(WEB_PORT), 30):
        failures.append("the web server never opened port %d" % WEB_PORT)
        return
    growth = {}

    before = log_size(p)
    started = time.monotonic()
    flood(YRP_PORT, [DECK_EVENT])
    time.sleep(1.5)
    growth["yrp"] = log_size(p) - before
    print("YRP: %d deck events in %.1f s" % (DATAGRAMS, time.monotonic() - started))

    before = log_size(p)
    started = time.monotonic()
    flood(OSC_PORT, [RECORD_CUE_99, ADD_TO_SETLIST_NAN])
    time.sleep(1.5)
    growth["osc"] = log_size(p) - before
    print("OSC: %d messages in %.1f s" % (DATAGRAMS, time.monotonic() - started))

    before = log_size(p)
    cpu = cpu_seconds(p.proc.pid)
    started = time.monotonic()
    sessions = asyncio.run(websocket_flood())
    took = time.monotonic() - started
    time.sleep(1.0)
    growth["websocket"] = log_size(p) - before
    print("WebSocket: %d sessions for %.1f s, the program at %.0f %% of a core" %
          (sessions, took, 100 * (cpu_seconds(p.proc.pid) - cpu) / took))
    if sessions < SESSIONS:
        failures.append("only %d of %d WebSocket sessions opened" % (sessions, SESSIONS))

    # More than 10 s after the datagram floods: the next line of each kind tells what was held back.
    s = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
    s.sendto(DECK_EVENT, ("127.0.0.1", YRP_PORT))
    s.sendto(RECORD_CUE_99, ("127.0.0.1", OSC_PORT))
    s.sendto(ADD_TO_SETLIST_NAN, ("127.0.0.1", OSC_PORT))
    s.close()

    def suppressed_lines():
        text = open(log_path(p), encoding="utf-8", errors="replace").read()
        return {kind: [line for line in text.splitlines() if any(re.search(k, line) for k in KINDS[kind]) and
                       re.search(r"\(\d+ similar lines suppressed\)$", line)] for kind in KINDS}

    wait_for(lambda: all(suppressed_lines().values()), 5)
    text = open(log_path(p), encoding="utf-8", errors="replace").read()
    for kind, lines in suppressed_lines().items():
        print("%s: the log grew by %d bytes (%d bytes of its own lines); %s" %
              (kind, growth[kind], kind_bytes(text, kind), lines[-1] if lines else "no suppressed line"))
        if growth[kind] >= MAX_GROWTH:
            failures.append("%s: the log grew by %d bytes" % (kind, growth[kind]))
        if not lines:
            failures.append("%s: no line says how many were suppressed" % kind)


def main():
    program_path, artefacts = sys.argv[1], sys.argv[2]
    p, home = new_session(program_path, artefacts, "nv-log-flood-")
    set_up(p, ip="127.0.0.1", port=YRP_PORT, multicast=False, osc_enabled=True, osc_receiver_ip="127.0.0.1",
           osc_receiver_port=OSC_PORT, webserver_enabled=True, webserver_port=WEB_PORT)
    failures = []
    p.start()
    try:
        run(p, failures)
    finally:
        p.stop()
    report(failures, home)


if __name__ == "__main__":
    main()
