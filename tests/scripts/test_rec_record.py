#!/usr/bin/python3
"""Recording end to end: zelhost --record with real TCP peers on loopback.

Raw mode keeps exactly the bytes a peer sent, in order; header mode writes one time-stamped
line per received block with the data as hex text; a size limit stops the run by itself.
"""
import glob
import os
import re
import socket
import subprocess
import sys
import tempfile
import threading
import time


BIN = os.path.join(os.environ.get("ZEL_BIN_DIR", "build/bin"), "zelhost")


class Host:
    def __init__(self, home, args, wrap=()):
        # Port 0: zelhost reports the port it got, so no parallel test can take it in between.
        env = dict(os.environ, HOME=home, XDG_CONFIG_HOME=os.path.join(home, ".config"),
                   QT_QPA_PLATFORM="offscreen")
        self.proc = subprocess.Popen(list(wrap) + [BIN, "--tcp", "0"] + args, env=env,
                                     stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
        self.lines = []
        self.errors = []
        self.reader = threading.Thread(target=self._read, daemon=True)
        self.reader.start()
        # zelhost tells its port on standard error; the pipe is read all along so it never fills.
        self.err_reader = threading.Thread(target=self._read_errors, daemon=True)
        self.err_reader.start()
        rx = re.compile(r"^zelhost: listening on [0-9.]+:(\d+)$")
        deadline = time.time() + 60
        while time.time() < deadline:
            for l in list(self.errors):
                m = rx.match(l)
                if m:
                    self.port = int(m.group(1))
                    return
            if self.proc.poll() is not None:
                self.err_reader.join(5)
                raise RuntimeError("zelhost ended: " + "\n".join(self.errors))
            time.sleep(0.05)
        raise RuntimeError("zelhost does not listen")

    def _read_errors(self):
        for line in self.proc.stderr:
            self.errors.append(line.rstrip("\r\n"))

    def _read(self):
        for line in self.proc.stdout:
            self.lines.append(line.rstrip("\r\n"))

    def has_line(self, text):
        return any(text in l for l in self.lines)

    def stop(self):
        if self.proc.poll() is None:
            self.proc.terminate()
            try:
                self.proc.wait(30)
            except subprocess.TimeoutExpired:
                self.proc.kill()
                self.proc.wait(10)


def wait_for(pred, bound=30.0):
    deadline = time.time() + bound
    while time.time() < deadline:
        if pred():
            return True
        time.sleep(0.05)
    return pred()


def record_file(d):
    files = glob.glob(os.path.join(d, "*_ip_*.rec"))
    return files[0] if len(files) == 1 else None


def size_of(path):
    return os.path.getsize(path) if path and os.path.exists(path) else -1


def check(cond, text):
    if not cond:
        print("FAIL:", text)
        sys.exit(1)


def test_raw(home):
    d = os.path.join(home, "rec_raw")
    host = Host(home, ["--record", d])
    try:
        check(wait_for(lambda: host.has_line("Zel-Server start record")), "start line")
        payload = os.urandom(3 * 1024 * 1024) + bytes(range(256)) * 64
        c = socket.create_connection(("127.0.0.1", host.port))
        for i in range(0, len(payload), 65536):
            c.sendall(payload[i:i + 65536])
        c.close()
        f = record_file(d)
        check(f is not None and re.search(r"/\d+_ip_\d{8}_\d{6}\.rec$", f), "record file name: %r" % f)
        check(wait_for(lambda: size_of(f) == len(payload)), "size %d of %d" % (size_of(f), len(payload)))
        with open(f, "rb") as fh:
            check(fh.read() == payload, "the record file equals the bytes sent")
        # Several peers at once: every byte of each is kept, in each peer's own order.
        blocks = {k: [bytes([65 + k]) * 1000 + b"%06d" % n for n in range(200)] for k in range(5)}

        def send(k):
            s = socket.create_connection(("127.0.0.1", host.port))
            for b in blocks[k]:
                s.sendall(b)
            s.close()
        ts = [threading.Thread(target=send, args=(k,)) for k in blocks]
        [t.start() for t in ts]
        [t.join() for t in ts]
        total = len(payload) + sum(len(b) for v in blocks.values() for b in v)
        check(wait_for(lambda: size_of(f) == total), "size %d of %d" % (size_of(f), total))
        with open(f, "rb") as fh:
            rest = fh.read()[len(payload):]
        for k, v in blocks.items():
            mine = bytes(ch for ch in rest if ch == 65 + k)
            check(mine == bytes([65 + k]) * (1000 * len(v)), "all bytes of peer %d" % k)
            nums = re.findall(rb"%c+(\d{6})" % (65 + k), rest)
            check(nums == [b"%06d" % n for n in range(200)], "order of peer %d" % k)
    finally:
        host.stop()
    # The run's file is whole after the program ended.
    with open(record_file(d), "rb") as fh:
        check(len(fh.read()) == total, "file kept after the end")


def test_header(home):
    d = os.path.join(home, "rec_header")
    host = Host(home, ["--record", d, "--record-mode", "header"])
    try:
        c = socket.create_connection(("127.0.0.1", host.port))
        sent = [b"\x01\x02\xfe", b"hello", b"\x00" * 5]
        for i, b in enumerate(sent):
            c.sendall(b)
            # One block per read: wait until the block is in the file before the next.
            check(wait_for(lambda: size_of(record_file(d)) >= 27 * (i + 1)), "block %d written" % i)
        c.close()
        f = record_file(d)
        want_len = sum(2 * len(b) for b in sent)

        def complete():
            with open(f, "rb") as fh:
                data = fh.read()
            return data.count(b">> ") == 3 and data.endswith(b"0000000000")
        check(wait_for(complete), "three headers")
        with open(f, "rb") as fh:
            data = fh.read()
        check(not data.startswith(b"\r\n"), "no line break before the first block")
        lines = data.split(b"\r\n")
        check(len(lines) == 3, "three lines: %r" % data)
        # "/" and ":" are the separators of the system's locale (the shared set-up takes them)
        stamp = rb"^\d{4}(\D)\d{2}\1\d{2} \d{2}(\D)\d{2}\2\d{2},\d{3} >> "
        for line, b in zip(lines, sent):
            check(re.match(stamp + b.hex().upper().encode() + rb"$", line), "line %r" % line)
        check(sum(len(l.split(b">> ")[1]) for l in lines) == want_len, "hex text of every byte")
    finally:
        host.stop()


def test_size_limit(home):
    d = os.path.join(home, "rec_limit")
    host = Host(home, ["--record", d, "--record-limit", "size:1"])
    try:
        c = socket.create_connection(("127.0.0.1", host.port))
        block = b"x" * 65536
        for _ in range(40):  # 2.5 MiB
            c.sendall(block)
            time.sleep(0.005)
        c.close()
        check(wait_for(lambda: host.has_line("Zel-Server stop record")), "the limit stops the run")
        f = record_file(d)
        size = size_of(f)
        check(1024 * 1024 <= size < 2 * 1024 * 1024, "size %d stays near the limit" % size)
        # Data after the stop is not recorded.
        c = socket.create_connection(("127.0.0.1", host.port))
        c.sendall(b"late" * 1000)
        c.close()
        time.sleep(0.5)
        check(size_of(f) == size, "nothing written after the stop")
    finally:
        host.stop()


def test_low_disk(home):
    """With less free space than the host's 500 MiB guard, the disk-space watch stops the run
    by itself. The record directory is a 16 MiB tmpfs in a mount namespace of the host's own."""
    if os.geteuid() != 0 or subprocess.run(["unshare", "-m", "true"], capture_output=True).returncode != 0:
        print("skip low disk: needs root and mount namespaces")
        return
    d = os.path.join(home, "rec_small")
    os.makedirs(d)
    wrap = ["unshare", "-m", "--propagation", "private", "sh", "-c",
            'mount -t tmpfs -o size=16m zelrec "$0" && exec "$@"', d]
    host = Host(home, ["--record", d], wrap)
    try:
        check(wait_for(lambda: host.has_line("Zel-Server start record")), "start line")
        check(wait_for(lambda: host.has_line("Zel-Server stop record"), 60), "low disk stops the run")
    finally:
        host.stop()
    check(host.proc.returncode == 0, "host ended in order after the stop (rc %r)" % host.proc.returncode)


def main():
    if not os.path.exists(BIN):
        print("zelhost not built:", BIN)
        sys.exit(1)
    with tempfile.TemporaryDirectory() as home:
        test_raw(home)
        test_header(home)
        test_size_limit(home)
        test_low_disk(home)
    print("ok")


if __name__ == "__main__":
    main()
