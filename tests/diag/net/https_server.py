#!/usr/bin/python3
"""HTTPS test server on 127.0.0.1 for the diagnostics tests.

Usage: https_server.py <dir>. Makes a test CA (openssl) and a server certificate for 127.0.0.1
in <dir>, writes the CA to <dir>/ca.pem, prints the port on stdout and serves until killed.
Each answer is read from <dir> at request time, so a test can change it between requests:
  GET /cdn-cgi/trace   body <dir>/trace.txt, Content-Type <dir>/trace.type (default text/plain)
  POST /               status <dir>/status (a number, "redirect" to /done, or "slow": 200 after 1.5 s, "silent": no answer;
                       "a,b,...": one per request, the last one kept);
                       the form body is appended to <dir>/posts as one line
  GET /done            200
"""
import http.server
import os
import ssl
import subprocess
import sys
import time

root = sys.argv[1]


def path(name):
    return os.path.join(root, name)


def read(name, default=""):
    try:
        with open(path(name), "rb") as f:
            return f.read()
    except FileNotFoundError:
        return default.encode()


def make_certificates():
    def run(*args):
        subprocess.run(["openssl", *args], check=True, capture_output=True)

    run("req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:P-256", "-nodes", "-keyout", path("ca.key"),
        "-out", path("ca.tmp"), "-days", "2", "-subj", "/CN=Diag Test CA")
    run("req", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:P-256", "-nodes", "-keyout", path("server.key"),
        "-out", path("server.csr"), "-subj", "/CN=127.0.0.1")
    with open(path("ext"), "w") as f:
        f.write("subjectAltName=IP:127.0.0.1\n")
    run("x509", "-req", "-in", path("server.csr"), "-CA", path("ca.tmp"), "-CAkey", path("ca.key"),
        "-CAcreateserial", "-out", path("server.pem"), "-days", "2", "-extfile", path("ext"))
    os.rename(path("ca.tmp"), path("ca.pem"))


class Handler(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"

    def log_message(self, *args):
        pass

    def answer(self, status, body=b"", content_type="text/plain", extra=()):
        self.send_response(status)
        self.send_header("Content-Type", content_type)
        self.send_header("Content-Length", str(len(body)))
        for k, v in extra:
            self.send_header(k, v)
        self.end_headers()
        self.wfile.write(body)

    def do_GET(self):
        if self.path == "/cdn-cgi/trace":
            if read("trace.silent"):
                time.sleep(30)
                return
            self.answer(200, read("trace.txt"), read("trace.type", "text/plain").decode())
        elif self.path == "/done":
            self.answer(200)
        else:
            self.answer(404)

    def do_POST(self):
        length = int(self.headers.get("Content-Length", "0"))
        body = self.rfile.read(length)
        with open(path("posts"), "ab") as f:
            f.write(self.headers.get("Content-Type", "").encode() + b" " + body + b"\n")
        statuses = read("status", "200").decode().strip().split(",")
        status = statuses[0]
        if len(statuses) > 1:
            with open(path("status"), "w") as f:
                f.write(",".join(statuses[1:]))
        if status == "silent":
            time.sleep(30)
            return
        if status == "slow":
            time.sleep(1.5)
            status = "200"
        if status == "redirect":
            self.answer(302, extra=[("Location", "/done")])
        else:
            self.answer(int(status))


make_certificates()
server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Handler)
server.daemon_threads = True
context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
context.load_cert_chain(path("server.pem"), path("server.key"))
server.socket = context.wrap_socket(server.socket, server_side=True)
print(server.server_address[1], flush=True)
server.serve_forever()
