#!/usr/bin/python3
"""Opens TLS without ALPN, sends the HTTP/2 preface at once and makes the requests one after the
other on that connection: each argument after the port is a path, or "HEAD <path>". Prints for each
"status <code>", "content-type <value>", "content-length <value>" and "bytes <n>" (the body
received). A HEAD answer that carries a body breaks the connection (the h2 library refuses it)."""
import socket
import ssl
import sys

import h2.config
import h2.connection
import h2.events

port, requests = int(sys.argv[1]), sys.argv[2:]
ctx = ssl.create_default_context()
ctx.check_hostname = False
ctx.verify_mode = ssl.CERT_NONE
sock = ctx.wrap_socket(socket.create_connection(("127.0.0.1", port), timeout=5))
conn = h2.connection.H2Connection(config=h2.config.H2Configuration(client_side=True))
conn.initiate_connection()
for index, request in enumerate(requests):
    method, _, path = request.rpartition(" ")
    stream = 1 + 2 * index
    conn.send_headers(stream, [(":method", method or "GET"), (":path", path), (":scheme", "https"),
                               (":authority", "localhost")], end_stream=True)
    sock.sendall(conn.data_to_send())
    body = b""
    done = False
    while not done:
        data = sock.recv(65536)
        if not data:
            break
        for event in conn.receive_data(data):
            if isinstance(event, h2.events.ResponseReceived) and event.stream_id == stream:
                headers = dict(event.headers)
                print("status", headers[b":status"].decode())
                print("content-type", headers.get(b"content-type", b"").decode())
                print("content-length", headers.get(b"content-length", b"").decode())
            elif isinstance(event, h2.events.DataReceived):
                body += event.data
                conn.acknowledge_received_data(event.flow_controlled_length, event.stream_id)
            elif isinstance(event, h2.events.StreamEnded) and event.stream_id == stream:
                done = True
        sock.sendall(conn.data_to_send())
    print("bytes", len(body), flush=True)
