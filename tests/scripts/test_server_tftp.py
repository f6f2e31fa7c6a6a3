"""zelserver as a TFTP server, talked to by curl and by tftp-hpa's tftp: get and put byte-equal
(sizes on and off the 512-byte block), a name with directories cut to its last part, links out
of the root refused, an existing file replaced only by a completed upload, the log lines, the
refusal of a flood of requests from ports that never answer (logged, other hosts served), and
file names made harmless in the log."""
import os
import re
import shutil
import socket
import struct
import subprocess
import sys
import tempfile
import time
import unittest

sys.path.insert(0, os.path.dirname(__file__))
from zelserverlib import BOUND, ZelServer, free_port  # noqa: E402


class TftpServer(unittest.TestCase):
    def setUp(self):
        self.root = tempfile.mkdtemp(prefix="tftproot-")
        self.work = tempfile.mkdtemp(prefix="tftpwork-")
        self.addCleanup(shutil.rmtree, self.root, True)
        self.addCleanup(shutil.rmtree, self.work, True)
        self.port = free_port(udp=True)
        s = ZelServer(protocol=5, server={"General": {"TFtpRoot": self.root + "/", "TFtpPort": self.port}})
        self.addCleanup(s.cleanup)
        s.start("-AUTO")
        s.wait_log(r"TFTP active$")
        self.srv = s
        # The first request may come before the socket is bound: ask until the server answers.
        self.write("probe", b"p")
        deadline = time.monotonic() + BOUND
        while self.curl_get("probe") != b"p":
            self.assertLess(time.monotonic(), deadline, "no answer from the TFTP server")
            time.sleep(0.2)

    def write(self, name, data):
        with open(os.path.join(self.root, name), "wb") as fh:
            fh.write(data)

    def read(self, name):
        with open(os.path.join(self.root, name), "rb") as fh:
            return fh.read()

    def url(self, name):
        return "tftp://127.0.0.1:%d/%s" % (self.port, name)

    def curl_get(self, name, *extra):
        p = subprocess.run(["curl", "-s", "--max-time", str(BOUND)] + list(extra) + [self.url(name)],
                           capture_output=True, timeout=BOUND * 2)
        return p.stdout if p.returncode == 0 else None

    def curl_put(self, path, name):
        return subprocess.run(["curl", "-s", "-S", "--max-time", str(BOUND), "-T", path, self.url(name)],
                              capture_output=True, timeout=BOUND * 2).returncode

    def hpa(self, *command):
        return subprocess.run(["tftp", "-m", "binary", "127.0.0.1", str(self.port), "-c"] + list(command),
                              capture_output=True, timeout=BOUND * 2, cwd=self.work)

    def test_curl_get_and_put_byte_equal(self):
        for size in (0, 1, 511, 512, 1024, 300001):
            data = os.urandom(size)
            self.write("f%d.bin" % size, data)
            self.assertEqual(self.curl_get("f%d.bin" % size), data, size)
            self.assertEqual(self.curl_get("f%d.bin" % size, "--tftp-no-options"), data, size)
            src = os.path.join(self.work, "up%d.bin" % size)
            with open(src, "wb") as fh:
                fh.write(data[::-1])
            self.assertEqual(self.curl_put(src, "up%d.bin" % size), 0)
            self.assertEqual(self.read("up%d.bin" % size), data[::-1], size)
        self.srv.wait_log(r"TFTP read file : " + re.escape(self.root + "/f512.bin") + "$")
        self.srv.wait_log(r"TFTP write file : " + re.escape(self.root + "/up512.bin") + "$")
        self.srv.wait_log(r"TFTP transfer complete$")

    def test_tftp_hpa_get_and_put(self):
        data = os.urandom(70000)
        self.write("hpa.bin", data)
        p = self.hpa("get", "hpa.bin", "got.bin")
        self.assertEqual(p.returncode, 0, p.stderr)
        with open(os.path.join(self.work, "got.bin"), "rb") as fh:
            self.assertEqual(fh.read(), data)
        with open(os.path.join(self.work, "put.bin"), "wb") as fh:
            fh.write(data[::-1])
        p = self.hpa("put", "put.bin", "stored.bin")
        self.assertEqual(p.returncode, 0, p.stderr)
        self.assertEqual(self.read("stored.bin"), data[::-1])

    def test_put_replaces_an_existing_file(self):
        self.write("same.txt", b"old contents that are longer than the new ones")
        src = os.path.join(self.work, "new.txt")
        with open(src, "wb") as fh:
            fh.write(b"new")
        self.assertEqual(self.curl_put(src, "same.txt"), 0)
        self.assertEqual(self.read("same.txt"), b"new")

    def test_names_are_cut_to_their_last_part(self):
        self.write("leaf.txt", b"leaf")
        os.makedirs(os.path.join(self.root, "sub"))
        with open(os.path.join(self.root, "sub", "leaf.txt"), "wb") as fh:
            fh.write(b"not this one")
        for name in ("sub/leaf.txt", "../../leaf.txt", "a\\b\\leaf.txt", "/etc/../leaf.txt"):
            self.assertEqual(self.raw_get(name), b"leaf", name)
        self.assertEqual(self.raw_put("../../outside-%d.txt" % self.port, b"cut"), True)
        self.assertEqual(self.read("outside-%d.txt" % self.port), b"cut")
        self.assertFalse(os.path.exists(os.path.join(os.path.dirname(self.root), "outside-%d.txt" % self.port)))
        self.srv.wait_log(r"TFTP read file : " + re.escape(self.root + "/leaf.txt") + "$", count=4)

    def test_links_out_of_the_root_and_missing_files_are_refused(self):
        outside = tempfile.mkdtemp(prefix="tftpout-")
        self.addCleanup(shutil.rmtree, outside, True)
        with open(os.path.join(outside, "secret.txt"), "wb") as fh:
            fh.write(b"secret")
        os.symlink(os.path.join(outside, "secret.txt"), os.path.join(self.root, "link.txt"))
        os.symlink(os.path.join(outside, "new.txt"), os.path.join(self.root, "dangling.txt"))
        self.assertIsNone(self.curl_get("link.txt"))
        self.assertIsNone(self.curl_get("missing.txt"))
        self.assertEqual(self.raw_put("link.txt", b"overwrite"), False)
        self.assertEqual(self.raw_put("dangling.txt", b"create"), False)
        with open(os.path.join(outside, "secret.txt"), "rb") as fh:
            self.assertEqual(fh.read(), b"secret")
        self.assertEqual(os.listdir(outside), ["secret.txt"])
        self.srv.wait_log(r"TFTP read file : error file not found \[" + re.escape(self.root + "/missing.txt") + r"\]$")

    def test_broken_upload_keeps_the_old_file(self):
        self.write("keep.bin", b"precious")
        s = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
        self.addCleanup(s.close)
        s.settimeout(BOUND)
        s.sendto(struct.pack("!H", 2) + b"keep.bin\0octet\0", ("127.0.0.1", self.port))
        ack, peer = s.recvfrom(100)
        self.assertEqual(ack[:4], struct.pack("!HH", 4, 0))
        s.sendto(struct.pack("!HH", 3, 1) + b"x" * 512, peer)
        self.assertEqual(s.recvfrom(100)[0][:4], struct.pack("!HH", 4, 1))
        # The client goes away: the server gives up after its retries.
        self.srv.wait_log(r"TFTP transfer complete$")
        deadline = time.monotonic() + BOUND
        while sorted(os.listdir(self.root)) != ["keep.bin", "probe"]:
            self.assertLess(time.monotonic(), deadline, os.listdir(self.root))
            time.sleep(0.1)
        self.assertEqual(self.read("keep.bin"), b"precious")

    def test_a_flood_is_refused_and_logged_and_names_are_defused(self):
        # Names with control characters enter the log defused.
        self.assertIsNone(self.raw_get("\x1b[2J\rFORGED.txt"))
        self.srv.wait_log(r"TFTP read file : error file not found \[" + re.escape(self.root) + r"/\.\[2J\.FORGED\.txt\]$")
        # Requests from ports that never answer, more than one address may hold.
        silent = []
        for _ in range(12):
            q = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
            self.addCleanup(q.close)
            q.bind(("127.0.0.1", 0))
            q.sendto(struct.pack("!H", 1) + b"probe\0octet\0timeout\0" + b"255\0", ("127.0.0.1", self.port))
            silent.append(q)
        self.srv.wait_log(r"TFTP request refused: Too many transfers from this address - 127\.0\.0\.1:%d probe$"
                          % silent[8].getsockname()[1])
        # Another host is served meanwhile.
        p = subprocess.run(["curl", "-s", "--max-time", str(BOUND), "--interface", "127.0.0.3", self.url("probe")],
                           capture_output=True, timeout=BOUND * 2)
        self.assertEqual(p.stdout, b"p")
        raw = b"".join(open(f, "rb").read() for f in self.srv.log_files())
        self.assertNotIn(b"\x1b", raw)
        self.assertEqual(raw.count(b"\r"), raw.count(b"\r\n"))

    # A small client of our own for names curl would rewrite.
    def raw_get(self, name):
        s = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
        s.settimeout(BOUND)
        try:
            s.sendto(struct.pack("!H", 1) + name.encode() + b"\0octet\0", ("127.0.0.1", self.port))
            out = b""
            while True:
                pkt, peer = s.recvfrom(1024)
                op, blk = struct.unpack("!HH", pkt[:4])
                if op == 5:
                    return None
                out += pkt[4:]
                s.sendto(struct.pack("!HH", 4, blk), peer)
                if len(pkt) - 4 < 512:
                    return out
        finally:
            s.close()

    def raw_put(self, name, data):
        s = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
        s.settimeout(BOUND)
        try:
            s.sendto(struct.pack("!H", 2) + name.encode() + b"\0octet\0", ("127.0.0.1", self.port))
            pkt, peer = s.recvfrom(1024)
            if struct.unpack("!H", pkt[:2])[0] != 4:
                return False
            s.sendto(struct.pack("!HH", 3, 1) + data, peer)
            pkt, _ = s.recvfrom(1024)
            return pkt[:4] == struct.pack("!HH", 4, 1)
        finally:
            s.close()


class TftpStartFailure(unittest.TestCase):
    def test_port_in_use_logs_the_general_error(self):
        busy = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
        self.addCleanup(busy.close)
        busy.bind(("127.0.0.1", 0))
        s = ZelServer(protocol=5, server={"General": {"TFtpPort": busy.getsockname()[1]}})
        self.addCleanup(s.cleanup)
        s.start("-AUTO")
        s.wait_log(r"TFTP active$")
        s.wait_log(r"General Error : activate TFTP - try to start as Admin$")
        # The failed start is logged; the program goes on and closes normally.
        self.assertEqual(s.stop(), 0)


if __name__ == "__main__":
    unittest.main()
