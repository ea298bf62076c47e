#!/usr/bin/env python3
"""How long a normal player waits for 64 KiB of a cached video while hostile local clients hold
the proxy (each case on a fresh proxy with the product's settings), as the security review
measured it from outside:
  refused_pipelined  200 clients each write up to 1 MiB of pipelined requests the proxy refuses
                     (in 64 KiB writes, as long as the sockets take them), and never read (a
                     4 KiB receive buffer);
  paused_players     70 clients ask for the whole video and stop reading (more than the workers);
  idle_connections   1200 connections that never send a byte.
Prints "delay <case> <seconds>" (the normal request's time, or the limit when it got nothing).
usage: hostile.py <bench_vistrel binary> [limit seconds] [cases, comma-separated]"""
import http.server
import os
import socket
import subprocess
import sys
import threading
import time
import urllib.parse

SIZE = 32 * 1024 * 1024
DATA = os.urandom(SIZE)


class Origin(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"

    def log_message(self, *args):
        pass

    def do_GET(self):
        first, last = 0, SIZE - 1
        field = self.headers.get("Range")
        if field and field.startswith("bytes="):
            a, _, b = field[6:].partition("-")
            first = int(a)
            last = min(int(b), SIZE - 1) if b else SIZE - 1
            self.send_response(206)
            self.send_header("Content-Range", "bytes %d-%d/%d" % (first, last, SIZE))
        else:
            self.send_response(200)
        self.send_header("Content-Type", "video/x-matroska")
        self.send_header("Accept-Ranges", "bytes")
        self.send_header("Content-Length", str(last - first + 1))
        self.end_headers()
        try:
            self.wfile.write(DATA[first:last + 1])
        except (BrokenPipeError, ConnectionResetError):
            pass  # the proxy stopped a download it no longer needed


def request(target, port, extra=""):
    return ("GET %s HTTP/1.1\r\nHost: localhost:%d\r\n%s\r\n" % (target, port, extra)).encode()


def timed_get(target, port, limit):
    start = time.monotonic()
    s = socket.create_connection(("127.0.0.1", port))
    s.settimeout(limit)
    try:
        s.sendall(request(target, port, "Range: bytes=0-65535\r\nConnection: close\r\n"))
        got = b""
        while True:
            chunk = s.recv(1 << 16)
            if not chunk:
                break
            got += chunk
        ok = got.startswith(b"HTTP/1.1 206") and got.endswith(DATA[:65536])
        return time.monotonic() - start if ok else limit
    except OSError:
        return limit
    finally:
        s.close()


def main():
    binary = sys.argv[1]
    limit = float(sys.argv[2]) if len(sys.argv) > 2 else 90.0
    origin = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Origin)
    threading.Thread(target=origin.serve_forever, daemon=True).start()
    source = "http://127.0.0.1:%d/v.mkv" % origin.server_address[1]
    cases = sys.argv[3].split(",") if len(sys.argv) > 3 else ["refused_pipelined", "paused_players",
                                                              "idle_connections"]
    for case in cases:
        proxy = subprocess.Popen([binary, "serve", source], stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                                 stderr=subprocess.DEVNULL, env=dict(os.environ, QT_LOGGING_RULES="nas.vistrel.info=false"))
        address = proxy.stdout.readline().decode().strip()
        parts = urllib.parse.urlsplit(address)
        port, target = parts.port, parts.path + "?" + parts.query
        # Cached first, so only the proxy's own handling is measured.
        warm = socket.create_connection(("127.0.0.1", port))
        warm.sendall(request(target, port, "Connection: close\r\n"))
        while warm.recv(1 << 20):
            pass
        warm.close()
        hostile = []
        if case == "refused_pipelined":
            bad = request(target + "0", port)  # a handle the proxy never gave: 404
            burst = bad * (65536 // len(bad))
            for _ in range(200):
                s = socket.socket()
                s.setsockopt(socket.SOL_SOCKET, socket.SO_RCVBUF, 4096)
                s.connect(("127.0.0.1", port))
                s.setblocking(False)
                try:
                    for _ in range(16):  # as much as the sockets take
                        s.send(burst)
                except OSError:
                    pass  # full, or closed by the proxy after its first refusal
                hostile.append(s)
        elif case == "paused_players":
            for _ in range(70):
                s = socket.socket()
                s.setsockopt(socket.SOL_SOCKET, socket.SO_RCVBUF, 4096)
                s.connect(("127.0.0.1", port))
                s.sendall(request(target, port))
                hostile.append(s)
        else:
            for _ in range(1200):
                hostile.append(socket.create_connection(("127.0.0.1", port)))
        time.sleep(1.0)  # let the hostile clients take hold
        print("delay %s %.3f" % (case, timed_get(target, port, limit)), flush=True)
        for s in hostile:
            s.close()
        proxy.stdin.close()
        proxy.wait()
    origin.shutdown()


if __name__ == "__main__":
    main()
