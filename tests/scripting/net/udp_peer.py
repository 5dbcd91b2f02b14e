#!/usr/bin/python3
"""An independent UDP peer: binds each address:port given, then prints every datagram it receives as
"<address> <length> <hex of the first 16 bytes>" until it has seen COUNT of them or TIMEOUT passes."""
import select
import socket
import sys

count = int(sys.argv[1])
sockets = []
for spec in sys.argv[2:]:
    host, port = spec.rsplit(":", 1)
    family = socket.AF_INET6 if ":" in host else socket.AF_INET
    s = socket.socket(family, socket.SOCK_DGRAM)
    s.setsockopt(socket.SOL_SOCKET, socket.SO_RCVBUF, 1 << 20)
    s.bind((host.strip("[]"), int(port)))
    sockets.append((spec, s))
print("ready", flush=True)
seen = 0
while seen < count:
    readable, _, _ = select.select([s for _, s in sockets], [], [], 5.0)
    if not readable:
        break
    for spec, s in sockets:
        if s in readable:
            data = s.recv(70000)
            print(spec, len(data), data[:16].hex(), flush=True)
            seen += 1
