#!/usr/bin/python3
"""A browser stand-in for the web server's WebSocket: prints what it gets, one line each, and
exits on its own after a time limit.

usage: ws_peer.py <port> <scenario> [n]
  frames n   print the first frame, then n more frames (hex), then "done"
  chat       send the viewer page's five-key chat packet, then a "timecode" packet and junk
  oversize   send one 70 KiB binary message
  flood n    send n chat packets at once
  idle       stay connected without sending
  stall      upgrade by hand, then never read: prints "eof <seconds>" when the server lets go
Every scenario prints "first <hex>" for the first frame and "closed <code>" when the server closes."""
import asyncio
import ssl
import sys

import msgpack
import websockets


def chat_packet(data):
    # What the viewer page sends: Hash as bin, no TotalPackets.
    return msgpack.packb({"Type": "chat", "Hash": bytes(32), "Total": 1, "Order": 0, "Data": data},
                         use_bin_type=True)


async def main(port, scenario, n):
    ctx = ssl.create_default_context()
    ctx.check_hostname = False
    ctx.verify_mode = ssl.CERT_NONE
    async with websockets.connect(f"wss://127.0.0.1:{port}/ws", ssl=ctx, max_size=None,
                                  ping_interval=None) as ws:
        first = await ws.recv()
        print("first", first.hex(), flush=True)
        if scenario == "frames":
            for _ in range(n):
                frame = await ws.recv()
                print("frame", frame.hex(), flush=True)
            print("done", flush=True)
            return
        if scenario == "chat":
            await ws.send(chat_packet(bytes(range(40))))
            await ws.send(msgpack.packb({"Type": "time\x1bcode", "Hash": bytes(32), "Total": 1, "Order": 0,
                                         "Data": b""}, use_bin_type=True))
            await ws.send(b"\xc1 not msgpack")
            await ws.send("a text frame")
        elif scenario == "oversize":
            await ws.send(bytes(70 * 1024))
        elif scenario == "flood":
            for i in range(n):
                await ws.send(chat_packet(bytes([i]) * 30))
            print("sent", flush=True)
            await asyncio.sleep(1)
            return
        print("sent", flush=True)
        try:
            while True:
                await ws.recv()
        except websockets.ConnectionClosed as e:
            code = e.rcvd.code if e.rcvd else None
            print("closed", code, flush=True)


def stall(port):
    import base64
    import os
    import socket
    import time
    ctx = ssl.create_default_context()
    ctx.check_hostname = False
    ctx.verify_mode = ssl.CERT_NONE
    raw = socket.create_connection(("127.0.0.1", port))
    sock = ctx.wrap_socket(raw)
    key = base64.b64encode(os.urandom(16)).decode()
    sock.sendall(("GET /ws HTTP/1.1\r\nHost: x\r\nConnection: Upgrade\r\nUpgrade: websocket\r\n"
                  f"Sec-WebSocket-Version: 13\r\nSec-WebSocket-Key: {key}\r\n\r\n").encode())
    head = b""
    while b"\r\n\r\n" not in head:
        head += sock.recv(1)
    print("first", head.split(b"\r\n")[0].decode(), flush=True)
    time.sleep(5)  # not reading while the server writes
    start = time.time()
    sock.settimeout(10)
    try:
        while sock.recv(65536):
            pass
    except (ConnectionError, ssl.SSLError):
        pass
    print("eof", flush=True)


if __name__ == "__main__":
    if sys.argv[2] == "stall":
        stall(int(sys.argv[1]))
        sys.exit(0)
    port, scenario = int(sys.argv[1]), sys.argv[2]
    n = int(sys.argv[3]) if len(sys.argv) > 3 else 0
    try:
        asyncio.run(asyncio.wait_for(main(port, scenario, n), 10))
    except Exception as e:  # a test reads the line and fails with it
        print("error", type(e).__name__, e, flush=True)
