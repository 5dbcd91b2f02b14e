#!/usr/bin/python3
"""Another copy of the program on the LAN, written from the wire format: it listens on the chat
group 239.0.0.1:3650 (joined on `iface`), on port 3650 for broadcasts and on port 7000, decrypts
every chat datagram with AES-GCM under the key (AES-128/192/256 by length for port 7000, the key
zero-filled to 32 bytes for the group) and prints one line per datagram:
  <port> <destination kind> <json of the plaintext or the text>
Prints "ready" once listening; exits after `seconds`.

usage: lan_peer.py <iface address> <key> <seconds>
       lan_peer.py --seal <key> <sender> <message> <timestamp>   prints the hex payload of a chat line
       lan_peer.py --csv <file>                                    prints each row as JSON"""
import csv
import json
import os
import select
import socket
import struct
import sys
import time

import msgpack

from cryptography.hazmat.primitives.ciphers.aead import AESGCM

IP_PKTINFO = getattr(socket, "IP_PKTINFO", 8)  # Linux; Python 3.11 does not name it


def lan_key(key):
    return (key + bytes(32))[:32]


def open_chat_sockets(iface):
    group = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
    group.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
    group.bind(("0.0.0.0", 3650))
    group.setsockopt(socket.IPPROTO_IP, socket.IP_ADD_MEMBERSHIP,
                     socket.inet_aton("239.0.0.1") + socket.inet_aton(iface))
    group.setsockopt(socket.IPPROTO_IP, IP_PKTINFO, 1)
    server = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
    server.bind(("0.0.0.0", 7000))
    return group, server


def destination(ancdata):
    for level, kind, data in ancdata:
        if level == socket.IPPROTO_IP and kind == IP_PKTINFO:
            return socket.inet_ntoa(data[8:12])
    return "?"


def listen(iface, key, seconds):
    group, server = open_chat_sockets(iface)
    print("ready", flush=True)
    end = time.time() + seconds
    while time.time() < end:
        ready, _, _ = select.select([group, server], [], [], max(0.0, end - time.time()))
        for s in ready:
            if s is group:
                data, anc, _, _ = s.recvmsg(65536, 256)
                to = destination(anc)
            else:
                data, _ = s.recvfrom(65536)
                to = "unicast"
            # Port 7000 also gets the program's other datagrams (its join requests, kind 9).
            if not data or data[0] != 5:
                continue
            packet = msgpack.unpackb(data[1:], raw=False)
            payload = packet["Data"]
            nonce, sealed = payload[:12], payload[12:]
            if s is group:
                plain = msgpack.unpackb(AESGCM(lan_key(key)).decrypt(nonce, sealed, None), raw=False)
                text = json.dumps(plain, sort_keys=True)
            else:
                # The sender's key is ours cut to 16, 24 or 32 bytes: AES-128, -192 or -256.
                for n in (16, 24, 32):
                    try:
                        plain = AESGCM(key[:n]).decrypt(nonce, sealed, None)
                    except Exception:
                        continue
                    text = json.dumps({"text": plain.decode(), "bits": n * 8})
                    break
                else:
                    text = "undecryptable"
            keys = ",".join(packet.keys())
            print(s.getsockname()[1], to, keys, text, flush=True)


def seal(key, sender, message, timestamp):
    plain = msgpack.packb({"sender": sender, "message": message, "timestamp": timestamp}, use_bin_type=True)
    nonce = os.urandom(12)
    return nonce + AESGCM(lan_key(key)).encrypt(nonce, plain, None)


if __name__ == "__main__":
    if sys.argv[1] == "--seal":
        print(seal(sys.argv[2].encode(), sys.argv[3], sys.argv[4], int(sys.argv[5])).hex())
    elif sys.argv[1] == "--csv":
        with open(sys.argv[2], newline="", encoding="utf-8") as f:
            for row in csv.reader(f):
                print(json.dumps(row))
    else:
        listen(sys.argv[1], sys.argv[2].encode(), float(sys.argv[3]))
