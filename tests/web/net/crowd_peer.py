#!/usr/bin/python3
"""Many clients at once against the web server on 127.0.0.1, each holding on to its connection.

usage: crowd_peer.py <port> <kind> <n> <seconds> [streams]
  tcp n     plain TCP connections that never start TLS
  tls n     TLS connections that never send a request
  ws n      WebSocket sessions that answer pings and send one of their own every 10 s (opened 16 at
            a time, so the order of the server's list is kept only from group to group)
  h2 n s    HTTP/2 connections that open every flow-control window as wide as it goes, ask for "/" on
            s streams each, and never read
Prints "open <n>" once all are up, holds them for `seconds`, then prints which of them the server
ended meanwhile, by their index in opening order ("closed 0-44", "closed 7", "closed none"); h2
prints "done" instead."""
import asyncio
import select
import socket
import ssl
import sys
import time

import h2.config
import h2.connection
import h2.settings

port, kind, n, seconds = int(sys.argv[1]), sys.argv[2], int(sys.argv[3]), float(sys.argv[4])


def client_context():
    ctx = ssl.SSLContext(ssl.PROTOCOL_TLS_CLIENT)
    ctx.check_hostname = False
    ctx.verify_mode = ssl.CERT_NONE
    return ctx


TLS = client_context()


def report(ended):
    """ "closed 0-44 50": the indexes of the connections the server ended, as ranges; "closed none"."""
    ranges = []
    for i in sorted(ended):
        if ranges and ranges[-1][1] == i - 1:
            ranges[-1][1] = i
        else:
            ranges.append([i, i])
    print("closed", " ".join(f"{a}-{b}" if a != b else f"{a}" for a, b in ranges) or "none", flush=True)


def hold_sockets(socks):
    """Waits out the time; a socket the server ends becomes readable with nothing to read."""
    ended = set()
    deadline = time.monotonic() + seconds
    while time.monotonic() < deadline:
        live = [s for i, s in enumerate(socks) if i not in ended]
        ready, _, _ = select.select(live, [], [], max(0.0, min(0.2, deadline - time.monotonic())))
        for s in ready:
            try:
                if s.recv(1) == b"":  # nothing is ever sent to them: only the end can come
                    ended.add(socks.index(s))
            except (BlockingIOError, ssl.SSLWantReadError):
                pass  # TLS records without data (session tickets)
            except OSError:
                ended.add(socks.index(s))
    return ended


def held_connections(wrap):
    socks = [wrap(socket.create_connection(("127.0.0.1", port))) for _ in range(n)]
    for s in socks:
        s.setblocking(False)
    print("open", len(socks), flush=True)
    report(hold_sockets(socks))


def wide_h2(streams):
    config = h2.config.H2Configuration(client_side=True)
    socks = []
    for _ in range(n):
        raw = socket.socket()
        raw.setsockopt(socket.SOL_SOCKET, socket.SO_RCVBUF, 32 * 1024)  # the kernel holds little for us
        raw.connect(("127.0.0.1", port))
        s = TLS.wrap_socket(raw)
        conn = h2.connection.H2Connection(config=config)
        conn.local_settings = h2.settings.Settings(client=True, initial_values={
            h2.settings.SettingCodes.INITIAL_WINDOW_SIZE: 2**31 - 1,
            h2.settings.SettingCodes.MAX_CONCURRENT_STREAMS: 1000,
        })
        conn.initiate_connection()
        conn.increment_flow_control_window(2**31 - 1 - 65535)
        for i in range(streams):
            conn.send_headers(1 + 2 * i, [(":method", "GET"), (":path", "/"), (":scheme", "https"),
                                          (":authority", "localhost")], end_stream=True)
        s.sendall(conn.data_to_send())
        socks.append(s)
    print("open", len(socks), flush=True)
    time.sleep(seconds)
    print("done", flush=True)


async def trickling_sessions():
    import websockets
    sessions = []
    while len(sessions) < n:  # a few at a time: their order is only kept from group to group
        group = [websockets.connect(f"wss://127.0.0.1:{port}/ws", ssl=TLS, ping_interval=10)
                 for _ in range(min(16, n - len(sessions)))]
        sessions += await asyncio.gather(*group)
    print("open", len(sessions), flush=True)
    await asyncio.sleep(seconds)
    report({i for i, ws in enumerate(sessions) if ws.closed})


if kind == "tcp":
    held_connections(lambda s: s)
elif kind == "tls":
    held_connections(TLS.wrap_socket)
elif kind == "h2":
    wide_h2(int(sys.argv[5]))
else:
    asyncio.run(trickling_sessions())
