#!/usr/bin/env python3
"""A small web server for the tests, on 127.0.0.1 (or --bind ADDRESS).

Serves the files below --root with range requests (bytes=N- and N-M), and a
few paths that misbehave on purpose:

  /redirect/PATH        302 to /PATH
  /slow/PATH            waits --slow seconds before answering
  /trickle/PATH         sends the body in 1 KiB pieces, --trickle seconds apart
  /drop/PATH            sends the headers and --drop-after bytes, then hangs up
  /endless/PATH         a body with no length that does not end: 16 MiB, then
                        nothing more on an open connection
  /drip/PATH            announces PATH's length, then sends one byte every
                        --drip seconds
  /goto/?to=URL         302 to URL

--drop-after N also applies to every path below --drop-prefix (not only
/drop/); with --exit-after-drop the server ends after the first connection it
dropped, as a server that goes away halfway through.

The chosen port is written to --port-file. The server stops by itself after
--lifetime seconds, or as soon as the process that started it is gone.
"""
import argparse
import http.server
import os
import ssl
import sys
import threading
import time
import urllib.parse


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--root", required=True)
    parser.add_argument("--port", type=int, default=0)
    parser.add_argument("--port-file", required=True)
    parser.add_argument("--cert")
    parser.add_argument("--key")
    parser.add_argument("--lifetime", type=float, default=120.0)
    parser.add_argument("--slow", type=float, default=5.0)
    parser.add_argument("--trickle", type=float, default=0.01)
    parser.add_argument("--drop-after", type=int, default=1024)
    parser.add_argument("--drop-prefix")
    parser.add_argument("--exit-after-drop", action="store_true")
    parser.add_argument("--log")
    parser.add_argument("--drip", type=float, default=0.5)
    parser.add_argument("--bind", default="127.0.0.1")
    args = parser.parse_args()
    root = os.path.realpath(args.root)
    parent = os.getppid()
    log = open(args.log, "a", buffering=1) if args.log else None

    class Handler(http.server.BaseHTTPRequestHandler):
        protocol_version = "HTTP/1.1"

        def log_message(self, fmt, *a):
            if log:
                log.write("%s %s\n" % (self.headers.get("Range", "-"), fmt % a))

        def do_GET(self):
            path = urllib.parse.unquote(urllib.parse.urlsplit(self.path).path)
            mode = None
            for m in ("redirect", "slow", "trickle", "drop", "endless", "drip", "goto"):
                if path.startswith("/" + m + "/"):
                    mode, path = m, path[len(m) + 1:]
                    break
            if mode == "redirect":
                self.send_response(302)
                self.send_header("Location", path)
                self.send_header("Content-Length", "0")
                self.end_headers()
                return
            if mode == "goto":
                to = urllib.parse.parse_qs(urllib.parse.urlsplit(self.path).query).get("to", ["/"])[0]
                self.send_response(302)
                self.send_header("Location", to)
                self.send_header("Content-Length", "0")
                self.end_headers()
                return
            if mode == "endless":
                self.send_response(200)
                self.send_header("Connection", "close")
                self.end_headers()
                self.close_connection = True
                # Past 16 MiB it stalls instead: a client without a limit
                # then waits for its deadline rather than filling the disk.
                piece = b"x" * 1024
                try:
                    for _ in range(16 * 1024):
                        self.wfile.write(piece)
                    self.wfile.flush()
                    time.sleep(args.lifetime)
                except OSError:
                    pass
                return
            if mode == "slow":
                time.sleep(args.slow)
            if args.drop_prefix and mode is None and path.startswith(args.drop_prefix):
                mode = "drop"
            target = os.path.realpath(os.path.join(root, path.lstrip("/")))
            if not target.startswith(root + os.sep) or not os.path.isfile(target):
                body = b"not found\n"
                self.send_response(404)
                self.send_header("Content-Length", str(len(body)))
                self.end_headers()
                self.wfile.write(body)
                return
            with open(target, "rb") as f:
                data = f.read()
            start, end = 0, len(data) - 1
            ranged = self.headers.get("Range")
            if ranged and ranged.startswith("bytes="):
                first, _, last = ranged[6:].partition("-")
                start = int(first) if first else 0
                end = min(int(last), len(data) - 1) if last else len(data) - 1
                if start >= len(data):
                    self.send_response(416)
                    self.send_header("Content-Range", "bytes */%d" % len(data))
                    self.send_header("Content-Length", "0")
                    self.end_headers()
                    return
                self.send_response(206)
                self.send_header("Content-Range", "bytes %d-%d/%d" % (start, end, len(data)))
            else:
                self.send_response(200)
            part = data[start:end + 1]
            self.send_header("Content-Length", str(len(part)))
            self.send_header("Accept-Ranges", "bytes")
            self.send_header("X-Test", "kw")
            self.end_headers()
            if mode == "drop":
                self.wfile.write(part[:args.drop_after])
                self.wfile.flush()
                self.close_connection = True
                if args.exit_after_drop:
                    threading.Thread(target=server.shutdown, daemon=True).start()
                return
            if mode == "drip":
                try:
                    for i in range(len(part)):
                        self.wfile.write(part[i:i + 1])
                        self.wfile.flush()
                        time.sleep(args.drip)
                except OSError:
                    pass
                return
            if mode == "trickle":
                for i in range(0, len(part), 1024):
                    self.wfile.write(part[i:i + 1024])
                    self.wfile.flush()
                    time.sleep(args.trickle)
                return
            self.wfile.write(part)

    server = http.server.ThreadingHTTPServer((args.bind, args.port), Handler)
    server.daemon_threads = True
    if args.cert:
        context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
        context.load_cert_chain(args.cert, args.key)
        server.socket = context.wrap_socket(server.socket, server_side=True)
    with open(args.port_file + ".tmp", "w") as f:
        f.write(str(server.server_address[1]))
    os.replace(args.port_file + ".tmp", args.port_file)

    def watchdog():
        deadline = time.monotonic() + args.lifetime
        while time.monotonic() < deadline and os.getppid() == parent:
            time.sleep(0.2)
        server.shutdown()

    threading.Thread(target=watchdog, daemon=True).start()
    server.serve_forever(poll_interval=0.1)


if __name__ == "__main__":
    sys.exit(main())
