#!/usr/bin/env python3
"""A loopback HTTP server for the tests of the real launcher: serves ROOT, and sends the files whose
name ends with SUFFIX slowly, holding each answer after a number of bytes until a file appears.

usage: held_http.py ROOT PORT_FILE [--port N] [--suffix .upd] [--rate BYTES_PER_SECOND]
                    [--hold-at BYTES] [--until FILE]

The port (N, else one the system chooses) is written to PORT_FILE once the server listens. A held answer goes on at full speed
once FILE exists, or ends after 120 s, so that no test hangs on it. Ranges of the form "bytes=N-" are
answered (a launcher resumes with them).
"""
import argparse
import http.server
import os
import socketserver
import time

MAX_HOLD_SECONDS = 120


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("root")
    parser.add_argument("port_file")
    parser.add_argument("--port", type=int, default=0)
    parser.add_argument("--suffix", default=".upd")
    parser.add_argument("--rate", type=int, default=0)
    parser.add_argument("--hold-at", type=int, default=-1)
    parser.add_argument("--until", default="")
    args = parser.parse_args()
    root = os.path.abspath(args.root)

    class Handler(http.server.BaseHTTPRequestHandler):
        protocol_version = "HTTP/1.1"

        def log_message(self, *unused):
            pass

        def do_GET(self):
            path = os.path.normpath(os.path.join(root, self.path.split("?", 1)[0].lstrip("/")))
            if not path.startswith(root + os.sep) or not os.path.isfile(path):
                self.send_error(404)
                return
            with open(path, "rb") as f:
                body = f.read()
            start = 0
            ranged = self.headers.get("Range", "")
            if ranged.startswith("bytes=") and ranged.endswith("-"):
                start = min(int(ranged[6:-1]), len(body))
                self.send_response(206)
                self.send_header("Content-Range", f"bytes {start}-{len(body) - 1}/{len(body)}")
            else:
                self.send_response(200)
            self.send_header("Content-Length", str(len(body) - start))
            self.send_header("Content-Type", "application/octet-stream")
            self.end_headers()
            if not path.endswith(args.suffix):
                self.wfile.write(body[start:])
                return
            self.send_slowly(body, start)

        def send_slowly(self, body, at):
            chunk = max(1, args.rate // 20) if args.rate else 65536
            held = False
            while at < len(body):
                if not held and 0 <= args.hold_at <= at:
                    held = True
                    deadline = time.monotonic() + MAX_HOLD_SECONDS
                    while not os.path.exists(args.until) and time.monotonic() < deadline:
                        time.sleep(0.05)
                released = held and os.path.exists(args.until)
                end = min(len(body), at + (65536 if released or not args.rate else chunk))
                if not held and args.hold_at >= 0:
                    end = min(end, max(args.hold_at, at + 1))
                self.wfile.write(body[at:end])
                self.wfile.flush()
                at = end
                if args.rate and not released:
                    time.sleep(0.05)

    class Server(socketserver.ThreadingMixIn, http.server.HTTPServer):
        daemon_threads = True
        allow_reuse_address = True

    server = Server(("127.0.0.1", args.port), Handler)
    with open(args.port_file + ".tmp", "w") as f:
        f.write(str(server.server_address[1]))
    os.rename(args.port_file + ".tmp", args.port_file)
    server.serve_forever()


if __name__ == "__main__":
    main()
