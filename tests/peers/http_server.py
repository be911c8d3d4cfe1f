#!/usr/bin/python3
"""A loopback HTTP server for the tests: serves a folder and a few scripted routes.

usage: http_server.py PORT ROOT LOGFILE
  /redirect/N/PATH  N redirects in a row (302), then PATH
  /status/CODE      that status with a short body
  /silent           reads the request and never answers
  /location/URL     one redirect (302) to URL (percent-encoded)
  /setcookie/N/V    200 with the cookie N=V set
  /flaky/N/PATH     the first N requests of this address answer 520, later ones serve PATH
Misbehaving modes, for the fetch's limits:
  /drip/MS          200, then one byte every MS milliseconds (for at most 10 minutes)
  /endless          200 without a length, then body bytes as fast as the client reads, never ending
  /declared/N       200 declaring a Content-Length of N bytes, then the body as fast as the client reads
  /binary/N         200 with N bytes of binary (all byte values, NUL included)
Served files have "{{BASE}}" replaced by the server's own address (http://127.0.0.1:PORT).
Every request (request line and headers) is appended to LOGFILE, each followed by a NUL byte.
"""
import http.server
import os
import sys
import threading
import time
import urllib.parse


class Handler(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.0"

    def log_message(self, fmt, *args):
        pass

    def _log(self):
        with open(self.server.logfile, "ab") as f:
            f.write((self.requestline + "\n" + str(self.headers)).encode("latin-1") + b"\0")

    def _head(self, code, headers):
        self.send_response(code)
        for k, v in headers:
            self.send_header(k, v)
        self.end_headers()
        self.wfile.flush()

    def _send(self, code, body=b"", headers=()):
        self.send_response(code)
        for k, v in headers:
            self.send_header(k, v)
        self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        self.wfile.write(body)

    def do_GET(self):
        try:
            self._get()
        except (BrokenPipeError, ConnectionResetError):
            pass  # the client gave up, as it should on a misbehaving mode

    def _get(self):
        self._log()
        path = self.path.split("?", 1)[0]
        parts = path.split("/")
        if len(parts) >= 3 and parts[1] == "redirect":
            n = int(parts[2])
            rest = "/" + "/".join(parts[3:])
            target = rest if n <= 1 else "/redirect/%d%s" % (n - 1, rest)
            body = ("redirect %d" % n).encode()
            self._send(302, body, [("Location", target)])
            return
        if len(parts) >= 3 and parts[1] == "status":
            code = int(parts[2])
            self._send(code, ("status %d" % code).encode())
            return
        if len(parts) >= 3 and parts[1] == "location":
            target = urllib.parse.unquote(self.path[len("/location/"):])
            self._send(302, b"moved", [("Location", target)])
            return
        if len(parts) >= 4 and parts[1] == "setcookie":
            self._send(200, b"cookie set", [("Set-Cookie", "%s=%s; Path=/" % (parts[2], parts[3]))])
            return
        if len(parts) >= 4 and parts[1] == "flaky":
            with self.server.lock:
                seen = self.server.flaky.get(path, 0)
                self.server.flaky[path] = seen + 1
            if seen < int(parts[2]):
                self._send(520, b"origin error")
                return
            path = "/" + "/".join(parts[3:])
        if len(parts) >= 3 and parts[1] == "drip":
            self._head(200, [("Content-Type", "text/html")])
            for _ in range(600000 // max(1, int(parts[2]))):
                self.wfile.write(b"x")
                self.wfile.flush()
                time.sleep(int(parts[2]) / 1000.0)
            return
        if path == "/endless":
            self._head(200, [("Content-Type", "text/html")])
            block = b"<tr><td>0123456789</td></tr>\r\n" * 2048
            while True:
                self.wfile.write(block)
        if len(parts) >= 3 and parts[1] == "declared":
            n = int(parts[2])
            self._head(200, [("Content-Type", "text/html"), ("Content-Length", str(n))])
            block = b"y" * 65536
            while n > 0:
                self.wfile.write(block[:n])
                n -= len(block)
            return
        if len(parts) >= 3 and parts[1] == "binary":
            n = int(parts[2])
            self._send(200, bytes(i * 7 % 256 for i in range(n)), [("Content-Type", "application/octet-stream")])
            return
        if path == "/silent":
            time.sleep(3600)
            return
        full = os.path.realpath(os.path.join(self.server.root, path.lstrip("/")))
        if not full.startswith(self.server.root + os.sep) or not os.path.isfile(full):
            self._send(404, b"not found")
            return
        with open(full, "rb") as f:
            body = f.read().replace(b"{{BASE}}", ("http://127.0.0.1:%d" % self.server.server_port).encode())
            self._send(200, body, [("Content-Type", "text/html")])


class Server(http.server.ThreadingHTTPServer):
    daemon_threads = True


def main():
    port, root, logfile = int(sys.argv[1]), os.path.realpath(sys.argv[2]), sys.argv[3]
    server = Server(("127.0.0.1", port), Handler)
    server.root, server.logfile = root, logfile
    server.flaky, server.lock = {}, threading.Lock()
    server.serve_forever()


if __name__ == "__main__":
    main()
