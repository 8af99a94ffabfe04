#!/usr/bin/env python3
"""A file server for the download benchmarks that can reset its connections.

    python3 bench/range_server.py ROOT PORT [RESET_EVERY_BYTES]

Serves the files under ROOT on 127.0.0.1:PORT twice over:
  /reset/NAME  resets the connection (TCP RST) once it has sent RESET_EVERY_BYTES of bodies on it
  /plain/NAME  never resets
Both honour Range (one range) and If-Range with a strong ETag, like a CDN. Before a reset the
server waits (up to 2 s) until the client has acknowledged every byte sent, so each counted byte
reached the client: what the client then does with it is what the benchmark measures.
GET /stats answers with JSON counts since the start, itself left out: body and head bytes sent,
connections, requests, 206 answers and resets. Prints "ready" once it listens.
"""
import fcntl
import json
import os
import socket
import struct
import sys
import termios
import threading
import time
from email.utils import formatdate
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer

ROOT = os.path.realpath(sys.argv[1])
PORT = int(sys.argv[2])
RESET_EVERY = int(sys.argv[3]) if len(sys.argv) > 3 else 100 * 1024 * 1024
CHUNK = 1024 * 1024

stats_lock = threading.Lock()
resetting = set()  # sockets to close without the usual FIN first
stats = {"body_bytes": 0, "head_bytes": 0, "connections": 0, "requests": 0, "partial": 0,
         "resets": 0}


def add(**counts):
    with stats_lock:
        for key, value in counts.items():
            stats[key] += value


class ConnectionReset(Exception):
    pass


def unacknowledged(sock):
    # SIOCOUTQ (same number as TIOCOUTQ): bytes sent but not yet acknowledged by the peer.
    return struct.unpack("i", fcntl.ioctl(sock.fileno(), termios.TIOCOUTQ, b"\0\0\0\0"))[0]


class Handler(BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"

    def setup(self):
        super().setup()
        self.sent_on_connection = 0
        self.counted = False

    def log_message(self, *args):
        pass

    def send_head_bytes(self, status, headers, counted=True):
        head = f"HTTP/1.1 {status}\r\n" + "".join(f"{k}: {v}\r\n" for k, v in headers) + "\r\n"
        data = head.encode("latin-1")
        self.wfile.write(data)
        self.wfile.flush()
        if counted:
            add(head_bytes=len(data))

    def reset(self):
        deadline = time.monotonic() + 2
        while unacknowledged(self.connection) > 0 and time.monotonic() < deadline:
            time.sleep(0.001)
        self.connection.setsockopt(socket.SOL_SOCKET, socket.SO_LINGER, struct.pack("ii", 1, 0))
        with stats_lock:
            resetting.add(self.connection)
        add(resets=1)
        raise ConnectionReset()

    def do_HEAD(self):
        self.serve(send_body=False)

    def do_GET(self):
        self.serve(send_body=True)

    def serve(self, send_body):
        if self.path == "/stats":
            with stats_lock:
                body = json.dumps(stats).encode()
            self.send_head_bytes("200 OK", [("Content-Type", "application/json"),
                                            ("Content-Length", len(body))], counted=False)
            self.wfile.write(body)
            return
        add(requests=1, connections=0 if self.counted else 1)
        self.counted = True
        mode, _, name = self.path.lstrip("/").partition("/")
        path = os.path.realpath(os.path.join(ROOT, name))
        if mode not in ("reset", "plain") or not path.startswith(ROOT + "/") \
                or not os.path.isfile(path):
            self.send_head_bytes("404 Not Found", [("Content-Length", 0)])
            return
        info = os.stat(path)
        size = info.st_size
        etag = f'"{info.st_size:x}-{info.st_mtime_ns:x}"'
        last_modified = formatdate(info.st_mtime, usegmt=True)
        start, end = 0, size
        status = "200 OK"
        headers = [("ETag", etag), ("Last-Modified", last_modified), ("Accept-Ranges", "bytes"),
                   ("Content-Type", "application/octet-stream")]
        wanted = self.headers.get("Range")
        condition = self.headers.get("If-Range")
        if wanted and (condition is None or condition in (etag, last_modified)):
            first, last = self.parse_range(wanted, size)
            if first is None:
                self.send_head_bytes("416 Range Not Satisfiable",
                                     headers + [("Content-Range", f"bytes */{size}"),
                                                ("Content-Length", 0)])
                return
            if first is not False:
                start, end = first, last + 1
                status = "206 Partial Content"
                headers.append(("Content-Range", f"bytes {first}-{last}/{size}"))
                add(partial=1)
        headers.append(("Content-Length", end - start))
        self.send_head_bytes(status, headers)
        if send_body:
            self.send_body(path, start, end, mode == "reset")

    @staticmethod
    def parse_range(value, size):
        """(first, last) of one byte range; None when unsatisfiable, False when ignored."""
        unit, _, spec = value.partition("=")
        if unit.strip() != "bytes" or "," in spec:
            return False, False
        first, _, last = spec.strip().partition("-")
        try:
            if first == "":
                length = int(last)
                return (max(size - length, 0), size - 1) if length > 0 and size else (None, None)
            first = int(first)
            last = min(int(last), size - 1) if last else size - 1
        except ValueError:
            return False, False
        return (first, last) if first <= last and first < size else (None, None)

    def send_body(self, path, start, end, resets):
        with open(path, "rb") as file:
            offset = start
            while offset < end:
                count = min(CHUNK, end - offset)
                if resets:
                    count = min(count, RESET_EVERY - self.sent_on_connection)
                sent = os.sendfile(self.connection.fileno(), file.fileno(), offset, count)
                if sent == 0:
                    raise ConnectionReset()
                offset += sent
                self.sent_on_connection += sent
                add(body_bytes=sent)
                if resets and self.sent_on_connection >= RESET_EVERY:
                    self.reset()

    def handle(self):
        try:
            super().handle()
        except (ConnectionReset, ConnectionError, BrokenPipeError):
            self.close_connection = True


class Server(ThreadingHTTPServer):
    daemon_threads = True
    allow_reuse_address = True

    def handle_error(self, request, client_address):
        pass

    def shutdown_request(self, request):
        with stats_lock:
            reset = request in resetting
            resetting.discard(request)
        if reset:
            request.close()
        else:
            super().shutdown_request(request)


if __name__ == "__main__":
    server = Server(("127.0.0.1", PORT), Handler)
    print("ready", flush=True)
    try:
        server.serve_forever()
    except KeyboardInterrupt:
        pass
