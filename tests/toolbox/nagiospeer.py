#!/usr/bin/python3
"""A Nagios receiver stand-in on 127.0.0.1: saves every POST (path, headers, body) as
<save>/<n>.json and answers as --mode says. The port goes to the port file."""
import argparse
import json
import os
import threading
import time
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer

p = argparse.ArgumentParser()
p.add_argument("--port-file", required=True)
p.add_argument("--save", required=True)
p.add_argument("--mode", default="ok")
p.add_argument("--redirect-port", type=int, default=0)
a = p.parse_args()
lock = threading.Lock()
count = [0]

ANSWERS = {
    "ok": (200, b'{"result":{"status":"0"}}'),
    "oknum": (200, b'{"result":{"status":0}}'),
    "refused": (200, b'{"result":{"status":"-1","message":"bad"}}'),
    "emptyobj": (200, b"{}"),
    "notjson": (200, b"<html>no</html>"),
    "empty500": (500, b""),
}


class H(BaseHTTPRequestHandler):
    def log_message(self, *args):
        pass

    def do_POST(self):
        n = int(self.headers.get("Content-Length", "0"))
        body = self.rfile.read(n)
        with lock:
            count[0] += 1
            k = count[0]
        rec = {"path": self.path, "headers": dict(self.headers.items()), "body": body.decode("utf-8", "replace")}
        with open(os.path.join(a.save, "%d.json.tmp" % k), "w") as f:
            json.dump(rec, f)
        os.rename(os.path.join(a.save, "%d.json.tmp" % k), os.path.join(a.save, "%d.json" % k))
        if a.mode == "hang":
            time.sleep(3600)
            return
        if a.mode == "hangfirst" and k == 1:
            time.sleep(3600)
            return
        if a.mode == "redirectself" and self.path != "/final":
            self.send_response(307)
            self.send_header("Location", "http://127.0.0.1:%d/final" % self.server.server_address[1])
            self.send_header("Content-Length", "0")
            self.end_headers()
            return
        if a.mode == "redirect":
            self.send_response(302)
            self.send_header("Location", "http://127.0.0.1:%d/other" % a.redirect_port)
            self.send_header("Content-Length", "0")
            self.end_headers()
            return
        status, data = ANSWERS.get(a.mode, ANSWERS["ok"])
        self.send_response(status)
        self.send_header("Content-Type", "application/json")
        self.send_header("Content-Length", str(len(data)))
        self.end_headers()
        self.wfile.write(data)


srv = ThreadingHTTPServer(("127.0.0.1", 0), H)
srv.daemon_threads = True
with open(a.port_file + ".tmp", "w") as pf:
    pf.write(str(srv.server_address[1]))
os.rename(a.port_file + ".tmp", a.port_file)
srv.serve_forever()
