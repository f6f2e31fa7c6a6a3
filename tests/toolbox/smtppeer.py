#!/usr/bin/python3
"""A scripted SMTP server on 127.0.0.1 for the toolbox's mailer tests.

Every line a client sends is appended to the transcript file (one line each, as received, an
AUTH payload included so a test can look for a password on the wire); every message of a DATA
step is written to <maildir>/<n>.eml. The port is written to the port file once listening.
"""
import argparse
import base64
import hashlib
import hmac
import os
import socket
import ssl
import sys
import threading
import time

p = argparse.ArgumentParser()
p.add_argument("--port-file", required=True)
p.add_argument("--transcript", required=True)
p.add_argument("--maildir", required=True)
p.add_argument("--starttls", nargs=2, metavar=("CERT", "KEY"))
p.add_argument("--smtps", nargs=2, metavar=("CERT", "KEY"))
p.add_argument("--auth", default="", help="mechanisms offered, e.g. 'PLAIN LOGIN CRAM-MD5'")
p.add_argument("--user", default="")
p.add_argument("--pw", default="")
p.add_argument("--helo-only", action="store_true")
p.add_argument("--rcpt-fail", type=int, default=0, help="550 for every RCPT of the n-th address")
p.add_argument("--stall", action="store_true", help="accept and never answer")
p.add_argument("--refuse", action="store_true", help="greet with 554 and close")
p.add_argument("--late-data-reply", type=float, default=0,
               help="answer the end of DATA only after this many seconds")
a = p.parse_args()

lock = threading.Lock()
count = [0]


def note(line):
    with lock:
        with open(a.transcript, "ab") as f:
            f.write(line + b"\n")


def context(pair):
    ctx = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
    ctx.load_cert_chain(pair[0], pair[1])
    return ctx


def serve(conn):
    if a.stall:
        note(b"(accepted, stalling)")
        time.sleep(3600)
        return
    if a.refuse:
        note(b"(accepted, refusing)")
        try:
            conn.sendall(b"554 5.3.2 no service here\r\n")
            conn.close()
        except OSError:
            pass
        return
    try:
        if a.smtps:
            conn = context(a.smtps).wrap_socket(conn, server_side=True)
        f = conn.makefile("rb")
        tls = bool(a.smtps)
        rcpts = []

        def send(s):
            conn.sendall(s.encode() + b"\r\n")

        send("220 peer ESMTP ready")
        while True:
            raw = f.readline()
            if not raw:
                note(b"(closed)")
                return
            line = raw.rstrip(b"\r\n")
            note(line)
            cmd = line.decode("utf-8", "replace")
            up = cmd.upper()
            if up.startswith("EHLO"):
                if a.helo_only:
                    send("502 5.5.1 EHLO not implemented")
                    continue
                caps = ["250-peer"]
                if a.starttls and not tls:
                    caps.append("250-STARTTLS")
                if a.auth:
                    caps.append("250-AUTH " + a.auth)
                caps.append("250 8BITMIME")
                for c in caps:
                    send(c)
            elif up.startswith("HELO"):
                send("250 peer")
            elif up == "STARTTLS" and a.starttls and not tls:
                send("220 2.0.0 go ahead")
                conn = context(a.starttls).wrap_socket(conn, server_side=True)
                f = conn.makefile("rb")
                tls = True
            elif up.startswith("AUTH PLAIN"):
                parts = base64.b64decode(cmd.split(" ", 2)[2]).split(b"\0")
                ok = parts[1].decode() == a.user and parts[2].decode() == a.pw
                send("235 2.7.0 ok" if ok else "535 5.7.8 bad")
            elif up.startswith("AUTH LOGIN"):
                send("334 VXNlcm5hbWU6")
                u = f.readline().rstrip(b"\r\n"); note(u)
                send("334 UGFzc3dvcmQ6")
                w = f.readline().rstrip(b"\r\n"); note(w)
                ok = base64.b64decode(u).decode() == a.user and base64.b64decode(w).decode() == a.pw
                send("235 2.7.0 ok" if ok else "535 5.7.8 bad")
            elif up.startswith("AUTH CRAM-MD5"):
                ch = b"<1234.5678@peer>"
                send("334 " + base64.b64encode(ch).decode())
                r = f.readline().rstrip(b"\r\n"); note(r)
                user, digest = base64.b64decode(r).decode().split(" ")
                want = hmac.new(a.pw.encode(), ch, hashlib.md5).hexdigest()
                send("235 2.7.0 ok" if user == a.user and digest == want else "535 5.7.8 bad")
            elif up.startswith("MAIL FROM"):
                rcpts = []
                send("250 2.1.0 ok")
            elif up.startswith("RCPT TO"):
                addr = cmd[8:].strip()
                if addr not in rcpts:
                    rcpts.append(addr)
                if a.rcpt_fail and rcpts.index(addr) + 1 == a.rcpt_fail:
                    send("550 5.1.1 mailbox unavailable")
                else:
                    send("250 2.1.5 ok")
            elif up == "DATA":
                send("354 go on")
                body = b""
                while True:
                    l = f.readline()
                    if not l or l == b".\r\n":
                        break
                    body += l
                with lock:
                    count[0] += 1
                    n = count[0]
                with open(os.path.join(a.maildir, "%d.eml" % n), "wb") as m:
                    m.write(body)
                if a.late_data_reply:
                    time.sleep(a.late_data_reply)
                send("250 2.0.0 queued")
                if a.late_data_reply:
                    note(b"(late 250 sent)")
            elif up == "QUIT":
                send("221 2.0.0 bye")
                return
            else:
                send("500 5.5.2 unknown")
    except (OSError, ssl.SSLError, ValueError, IndexError):
        return
    finally:
        try:
            conn.close()
        except OSError:
            pass


s = socket.socket()
s.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
s.bind(("127.0.0.1", 0))
s.listen(16)
with open(a.port_file + ".tmp", "w") as pf:
    pf.write(str(s.getsockname()[1]))
os.rename(a.port_file + ".tmp", a.port_file)
while True:
    c, _ = s.accept()
    threading.Thread(target=serve, args=(c,), daemon=True).start()
