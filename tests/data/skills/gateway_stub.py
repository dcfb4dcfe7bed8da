#!/usr/bin/env python3
"""A stand-in for the image gateway, for tests of the generated generate.py.

usage: gateway_stub.py MODE REPORT_FILE
Prints "PORT PID" on its first line once it listens on 127.0.0.1, then serves until killed
(or for at most 60 seconds). Every request is appended to REPORT_FILE as a JSON list.

MODE:
  data_url  POST answers a chat completion whose content holds a PNG as a data URL
  link      POST answers {"data": [{"url": <this stub>/files/cat.png}]}; GET serves the bytes
  error     POST answers HTTP 401 with an error body
"""
import json
import os
import sys
import threading
from http.server import BaseHTTPRequestHandler, HTTPServer

MODE = sys.argv[1]
REPORT = sys.argv[2]
PNG = bytes.fromhex("89504e470d0a1a0a") + b"stub-image-bytes"
RECORDED = []


class Handler(BaseHTTPRequestHandler):
    def log_message(self, *args):
        pass

    def record(self, body):
        RECORDED.append({
            "method": self.command,
            "path": self.path,
            "headers": {k.lower(): v for k, v in self.headers.items()},
            "body": body.decode("utf-8", errors="replace"),
        })
        with open(REPORT, "w", encoding="utf-8") as f:
            json.dump(RECORDED, f, ensure_ascii=False)

    def reply(self, status, body, content_type="application/json"):
        self.send_response(status)
        self.send_header("Content-Type", content_type)
        self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        self.wfile.write(body)

    def do_GET(self):
        self.record(b"")
        if self.path == "/files/cat.png":
            self.reply(200, PNG, "image/png")
        else:
            self.reply(404, b"not found", "text/plain")

    def do_POST(self):
        length = int(self.headers.get("Content-Length", "0"))
        body = self.rfile.read(length)
        self.record(body)
        if MODE == "error":
            self.reply(401, json.dumps({"error": {"message": "无效的 API Key"}}, ensure_ascii=False).encode("utf-8"))
            return
        if MODE == "link":
            url = "http://127.0.0.1:%d/files/cat.png" % self.server.server_port
            self.reply(200, json.dumps({"data": [{"url": url}]}).encode("utf-8"))
            return
        import base64
        content = "![Generated Image](data:image/png;base64,%s)" % base64.b64encode(PNG).decode("ascii")
        answer = {"choices": [{"message": {"role": "assistant", "content": content}}]}
        self.reply(200, json.dumps(answer).encode("utf-8"))


def main():
    server = HTTPServer(("127.0.0.1", 0), Handler)
    with open(REPORT, "w", encoding="utf-8") as f:
        f.write("[]")
    print(server.server_port, os.getpid(), flush=True)
    threading.Timer(60, server.shutdown).start()
    server.serve_forever()
    os._exit(0)


if __name__ == "__main__":
    main()
