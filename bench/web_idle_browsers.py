#!/usr/bin/python3
"""Holds `n` WebSocket sessions to the web server on 127.0.0.1:`port` open for `seconds` without
sending; prints "open <n>" once all are up. Used by web_fanout_bench to weigh idle sessions on the
server side only (the clients live in this process)."""
import asyncio
import ssl
import sys

import websockets


async def main(port, n, seconds):
    ctx = ssl.create_default_context()
    ctx.check_hostname = False
    ctx.verify_mode = ssl.CERT_NONE
    sessions = [await websockets.connect(f"wss://127.0.0.1:{port}/ws", ssl=ctx, ping_interval=None)
                for _ in range(n)]
    for ws in sessions:
        await ws.recv()  # the mode frame
    print("open", len(sessions), flush=True)
    await asyncio.sleep(seconds)
    for ws in sessions:
        await ws.close()


asyncio.run(main(int(sys.argv[1]), int(sys.argv[2]), float(sys.argv[3])))
