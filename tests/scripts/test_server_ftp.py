"""zelserver as an FTP server, talked to by Python's ftplib and by curl: the greeting, the
account login (user name in any letter case, the password exact), anonymous login, no login
while no account is set, store, retrieve, listing, directories, deletion, escapes out of the
root (parent parts, encoded parent parts, links), the connection limit and the log lines; SIZE,
MDTM and rename, a download resumed by curl, active mode, uploads cut off (never a partial file
under the target name), and texts from peers made harmless in the log."""
import ftplib
import io
import os
import random
import re
import socket
import struct
import subprocess
import sys
import tempfile
import time
import unittest

sys.path.insert(0, os.path.dirname(__file__))
from zelserverlib import BOUND, ZelServer, free_port  # noqa: E402


def passive_range():
    base = random.randint(20000, 59000)
    return base, base + 40


class FtpServerBase(unittest.TestCase):
    def start(self, server=None, clsvr=None, user="Tester", pw="Secret-1", anon=1):
        self.root = tempfile.mkdtemp(prefix="ftproot-")
        self.outside = tempfile.mkdtemp(prefix="ftpoutside-")
        self.addCleanup(subprocess.run, ["rm", "-rf", self.root, self.outside])
        lo, hi = passive_range()
        general = {"FtpRoot": self.root + "/", "FtpBoundPortMin": lo, "FtpBoundPortMax": hi,
                   "FtpAnonymLogin": anon}
        general.update(server or {})
        keys = {"FtpPort": free_port(), "FtpUser": user, "FtpPw": pw}
        keys.update(clsvr or {})
        s = ZelServer(protocol=3, server={"General": general}, clsvr=keys)
        self.ftp_port = keys["FtpPort"]
        self.addCleanup(s.cleanup)
        s.start("-AUTO")
        s.wait_log(r"FTP_active$")
        self.srv = s
        self.wait_ready()
        return s

    def wait_ready(self):
        deadline = time.monotonic() + BOUND
        while True:
            try:
                socket.create_connection(("127.0.0.1", self.ftp_port), timeout=BOUND).close()
                return
            except OSError:
                if time.monotonic() > deadline:
                    raise
                time.sleep(0.1)

    def ftp(self, user="Tester", pw="Secret-1"):
        f = ftplib.FTP()
        f.connect("127.0.0.1", self.ftp_port, timeout=BOUND)
        self.addCleanup(self.quit, f)
        if user is not None:
            f.login(user, pw)
        return f

    def ftp_when_free(self):
        deadline = time.monotonic() + BOUND
        while True:
            try:
                return self.ftp()
            except ftplib.error_temp:
                if time.monotonic() > deadline:
                    raise
                time.sleep(0.2)

    @staticmethod
    def quit(f):
        if f.sock is None:
            return
        try:
            f.quit()
        except (OSError, EOFError, ftplib.Error):
            f.close()

    def write(self, rel, data):
        path = os.path.join(self.root, rel)
        os.makedirs(os.path.dirname(path), exist_ok=True)
        with open(path, "wb") as fh:
            fh.write(data)
        return path

    def retr(self, f, name):
        buf = io.BytesIO()
        f.retrbinary("RETR " + name, buf.write)
        return buf.getvalue()

    def listing(self, f, path=None):
        lines = []
        f.retrlines("LIST" + (" " + path if path else ""), lines.append)
        entries = {}
        for line in lines:
            m = re.match(r"^([d-])[rwx-]{9}\s+\d+\s+\S+\s+\S+\s+(\d+)\s+\w{3}\s+\d+\s+[\d:]+\s(.+)$", line)
            self.assertIsNotNone(m, line)
            entries[m.group(3)] = (m.group(1) == "d", int(m.group(2)))
        return entries


class FtpSessions(FtpServerBase):
    def test_greeting_login_and_transfers(self):
        s = self.start()
        f = ftplib.FTP()
        f.connect("127.0.0.1", self.ftp_port, timeout=BOUND)
        self.addCleanup(self.quit, f)
        self.assertTrue(f.getwelcome().startswith("220 "), f.getwelcome())
        self.assertIn("Zelmora", f.getwelcome())
        self.assertNotIn("Indy", f.getwelcome())
        # The user name in another case is the same account.
        self.assertTrue(f.login("tESTER", "Secret-1").startswith("230"))
        data = os.urandom(300000) + b"\r\n\n\r"
        f.storbinary("STOR up.bin", io.BytesIO(data))
        with open(os.path.join(self.root, "up.bin"), "rb") as fh:
            self.assertEqual(fh.read(), data)
        self.assertEqual(self.retr(f, "up.bin"), data)
        f.mkd("sub")
        f.storbinary("STOR sub/inner.txt", io.BytesIO(b"inner"))
        entries = self.listing(f)
        self.assertEqual(entries["up.bin"], (False, len(data)))
        self.assertTrue(entries["sub"][0])
        # A path without a final "/" lists that directory, not its parent.
        self.assertEqual(set(self.listing(f, "sub")), {"inner.txt"})
        self.assertEqual(set(self.listing(f, "sub/")), {"inner.txt"})
        f.cwd("sub")
        self.assertEqual(f.pwd(), "/sub")
        # A directory that does not exist leaves the session where it is.
        with self.assertRaises(ftplib.error_perm):
            f.cwd("nowhere")
        self.assertEqual(f.pwd(), "/sub")
        f.cwd("/")
        # Removing a directory takes its contents with it.
        f.rmd("sub")
        self.assertFalse(os.path.exists(os.path.join(self.root, "sub")))
        f.delete("up.bin")
        self.assertFalse(os.path.exists(os.path.join(self.root, "up.bin")))
        with self.assertRaises(ftplib.error_perm):
            f.delete("up.bin")
        me = "127.0.0.1.%d" % f.sock.getsockname()[1]
        s.wait_log(r"FTP_Connect from : 127\.0\.0\.1:%d$" % f.sock.getsockname()[1])
        s.wait_log(re.escape(me) + r" Client Connect$")
        s.wait_log(r"FTP_ServerUserLogin Username: tESTER$")
        s.wait_log(re.escape(me) + r" Authentication successful$")
        s.wait_log(r"FTP_ListDirectory - CMD: LIST / path: /sub / Switches: $")
        s.wait_log(re.escape(me) + r" FTP number of files : 1$")
        s.wait_log(re.escape(me) + r" Server1ChangeDirectory failed - directory not found : /sub/nowhere$")
        s.wait_log(re.escape(me) + r" Server1RemoveDirectory successful : " + re.escape(self.root + "/sub") + "$")
        s.wait_log(re.escape(me) + r" ServerDeleteFile success$")
        s.wait_log(re.escape(me) + r" ServerDeleteFile failed - file not found$")
        self.quit(f)
        s.wait_log(re.escape(me) + r" Client Disconnect$")

    def test_wrong_password_and_case_of_the_password(self):
        self.start()
        for pw in ("secret-1", "Secret-", "Secret-12", ""):
            f = ftplib.FTP()
            f.connect("127.0.0.1", self.ftp_port, timeout=BOUND)
            self.addCleanup(self.quit, f)
            with self.assertRaises(ftplib.error_perm) as cm:
                f.login("Tester", pw)
            self.assertTrue(str(cm.exception).startswith("530"), cm.exception)
            # Nothing works without a login.
            with self.assertRaises(ftplib.error_perm):
                f.nlst()
        self.srv.wait_log(r" Authentication failed$", count=4)

    def test_backslash_names_are_stored_with_slashes_below_the_root(self):
        self.start()
        f = self.ftp()
        f.mkd("dir")
        f.storbinary("STOR \\dir\\file.txt", io.BytesIO(b"back"))
        with open(os.path.join(self.root, "dir", "file.txt"), "rb") as fh:
            self.assertEqual(fh.read(), b"back")

    def test_append_continues_the_file(self):
        self.start()
        self.write("log.txt", b"one ")
        f = self.ftp()
        f.storbinary("APPE log.txt", io.BytesIO(b"two"))
        with open(os.path.join(self.root, "log.txt"), "rb") as fh:
            self.assertEqual(fh.read(), b"one two")


class FtpAccounts(FtpServerBase):
    def test_no_account_login_while_no_account_is_set(self):
        self.start(user="", pw="", anon=0)
        f = ftplib.FTP()
        f.connect("127.0.0.1", self.ftp_port, timeout=BOUND)
        self.addCleanup(self.quit, f)
        with self.assertRaises(ftplib.error_perm):
            f.sendcmd("USER ")
            f.sendcmd("PASS ")
        with self.assertRaises(ftplib.error_perm):
            f.login("anonymous", "me@example.org")

    def test_anonymous_names_when_allowed(self):
        self.start(user="", pw="", anon=1)
        self.write("pub.txt", b"public")
        for name in ("anonymous", "ftp", "guest"):
            f = self.ftp(name, "me@example.org")
            self.assertEqual(self.retr(f, "pub.txt"), b"public")


class FtpEscapes(FtpServerBase):
    def test_paths_out_of_the_root_are_refused(self):
        self.start()
        with open(os.path.join(self.outside, "secret.txt"), "wb") as fh:
            fh.write(b"secret")
        os.symlink(self.outside, os.path.join(self.root, "link"))
        os.symlink(os.path.join(self.outside, "secret.txt"), os.path.join(self.root, "filelink"))
        os.makedirs(os.path.join(self.root, "sub"))
        f = self.ftp()
        rel = os.path.relpath(os.path.join(self.outside, "secret.txt"), self.root)
        for name in ("../" + os.path.basename(self.outside) + "/secret.txt", "/../" + rel, rel,
                     "sub/../../" + rel, "%2e%2e/" + os.path.basename(self.outside) + "/secret.txt",
                     "link/secret.txt", "filelink", "..\\" + os.path.basename(self.outside) + "\\secret.txt"):
            with self.assertRaises(ftplib.error_perm, msg=name):
                self.retr(f, name)
        for d in ("..", "link", "/..", "%2e%2e", "sub/../.."):
            with self.assertRaises(ftplib.error_perm, msg=d):
                f.cwd(d)
            self.assertEqual(f.pwd(), "/")
        with self.assertRaises(ftplib.error_perm):
            self.listing(f, "link")
        for name in ("link/new.txt", "../new.txt", "filelink"):
            with self.assertRaises(ftplib.error_perm, msg=name):
                f.storbinary("STOR " + name, io.BytesIO(b"x"))
        with self.assertRaises(ftplib.error_perm):
            f.mkd("link/newdir")
        # Removing or deleting a link takes the link only, never what it points to.
        with self.assertRaises(ftplib.error_perm):
            f.rmd("link")
        f.delete("filelink")
        f.delete("link")
        self.assertEqual(sorted(os.listdir(self.outside)), ["secret.txt"])
        with open(os.path.join(self.outside, "secret.txt"), "rb") as fh:
            self.assertEqual(fh.read(), b"secret")
        self.assertFalse(os.path.exists(os.path.join(self.root, "new.txt")))
        self.assertFalse(os.path.exists(os.path.join(os.path.dirname(self.root), "new.txt")))

    def test_curl_decoded_parent_parts_stay_in_the_root(self):
        self.start()
        with open(os.path.join(self.outside, "secret.txt"), "wb") as fh:
            fh.write(b"secret")
        url = "ftp://Tester:Secret-1@127.0.0.1:%d/%%2e%%2e/%s/secret.txt" % (
            self.ftp_port, os.path.basename(self.outside))
        p = subprocess.run(["curl", "-s", "-S", "--max-time", str(BOUND), "--path-as-is", url],
                           capture_output=True, timeout=BOUND * 2)
        self.assertNotEqual(p.returncode, 0)
        self.assertNotIn(b"secret", p.stdout)


class FtpLimitsAndPeers(FtpServerBase):
    def test_connection_limit_is_answered_421(self):
        self.start(server={"FtpMaxConnections": 2})
        # The probe of start() may still hold its place for a moment.
        a, b = self.ftp_when_free(), self.ftp_when_free()
        c = ftplib.FTP()
        with self.assertRaises(ftplib.error_temp) as cm:
            c.connect("127.0.0.1", self.ftp_port, timeout=BOUND)
        self.assertTrue(str(cm.exception).startswith("421"), cm.exception)
        c.close()
        # A place that becomes free is taken again.
        self.quit(a)
        self.ftp_when_free()
        self.assertTrue(b.pwd())

    def test_curl_uploads_lists_and_downloads(self):
        self.start()
        data = os.urandom(1 << 20)
        src = os.path.join(tempfile.mkdtemp(prefix="ftpcurl-"), "src.bin")
        self.addCleanup(subprocess.run, ["rm", "-rf", os.path.dirname(src)])
        with open(src, "wb") as fh:
            fh.write(data)
        base = "ftp://127.0.0.1:%d/" % self.ftp_port
        auth = ["--user", "tester:Secret-1", "-s", "-S", "--max-time", str(BOUND)]
        subprocess.run(["curl"] + auth + ["-T", src, base + "curl.bin"], check=True, timeout=BOUND * 2)
        with open(os.path.join(self.root, "curl.bin"), "rb") as fh:
            self.assertEqual(fh.read(), data)
        out = subprocess.run(["curl"] + auth + [base + "curl.bin"], check=True, capture_output=True,
                             timeout=BOUND * 2).stdout
        self.assertEqual(out, data)
        lst = subprocess.run(["curl"] + auth + [base], check=True, capture_output=True, timeout=BOUND * 2).stdout
        self.assertRegex(lst.decode(), r"-rw-r--r-- .* %d .* curl\.bin\r?\n" % len(data))
        # curl with a wrong password is refused.
        p = subprocess.run(["curl", "--user", "tester:wrong", "-s", "--max-time", str(BOUND), base + "curl.bin"],
                           capture_output=True, timeout=BOUND * 2)
        self.assertNotEqual(p.returncode, 0)

    def test_listens_on_loopback_only_without_bind(self):
        self.start()
        with self.assertRaises(OSError):
            socket.create_connection(("127.0.0.2", self.ftp_port), timeout=5).close()

    def test_reset_directory_empties_the_root_at_start(self):
        root = tempfile.mkdtemp(prefix="ftpreset-")
        self.addCleanup(subprocess.run, ["rm", "-rf", root])
        outside = tempfile.mkdtemp(prefix="ftpkeep-")
        self.addCleanup(subprocess.run, ["rm", "-rf", outside])
        with open(os.path.join(outside, "keep.txt"), "wb") as fh:
            fh.write(b"keep")
        os.makedirs(os.path.join(root, "a", "b"))
        with open(os.path.join(root, "a", "b", "f.txt"), "wb") as fh:
            fh.write(b"x")
        with open(os.path.join(root, ".hidden"), "wb") as fh:
            fh.write(b"x")
        os.symlink(outside, os.path.join(root, "out"))
        self.start(server={"FtpResetDir": 1, "FtpRoot": root + "/"})
        self.assertEqual(os.listdir(root), [])
        self.assertTrue(os.path.isdir(root))
        self.assertEqual(os.listdir(outside), ["keep.txt"])


class FtpFilesAndModes(FtpServerBase):
    def test_size_time_rename_and_a_resumed_download(self):
        s = self.start()
        data = os.urandom(1 << 20)
        path = self.write("data.bin", data)
        os.utime(path, (1700000000, 1700000000))
        os.makedirs(os.path.join(self.root, "sub"))
        f = self.ftp()
        self.assertEqual(f.size("data.bin"), len(data))
        self.assertEqual(f.sendcmd("MDTM data.bin"), "213 " + time.strftime("%Y%m%d%H%M%S", time.gmtime(1700000000)))
        for bad in ("missing.bin", "sub", "../data.bin"):
            with self.assertRaises(ftplib.error_perm, msg=bad):
                f.size(bad)
        # curl -C - resumes behind the part it has and ends without error.
        part = os.path.join(tempfile.mkdtemp(prefix="ftppart-"), "part.bin")
        self.addCleanup(subprocess.run, ["rm", "-rf", os.path.dirname(part)])
        with open(part, "wb") as fh:
            fh.write(data[:300000])
        url = "ftp://Tester:Secret-1@127.0.0.1:%d/data.bin" % self.ftp_port
        p = subprocess.run(["curl", "-s", "-S", "--max-time", str(BOUND), "-C", "-", "-o", part, url],
                           capture_output=True, timeout=BOUND * 2)
        self.assertEqual(p.returncode, 0, p.stderr)
        with open(part, "rb") as fh:
            self.assertEqual(fh.read(), data)
        # Rename inside the root, into a directory and over nothing outside it.
        f.rename("data.bin", "sub/moved.bin")
        with open(os.path.join(self.root, "sub", "moved.bin"), "rb") as fh:
            self.assertEqual(fh.read(), data)
        self.assertFalse(os.path.exists(path))
        for src, dst in (("sub/moved.bin", "../escaped.bin"), ("missing.bin", "x.bin"),
                         ("sub/moved.bin", "nodir/x.bin")):
            with self.assertRaises(ftplib.error_perm, msg=dst):
                f.rename(src, dst)
        self.assertFalse(os.path.exists(os.path.join(os.path.dirname(self.root), "escaped.bin")))
        self.assertTrue(os.path.exists(os.path.join(self.root, "sub", "moved.bin")))
        s.wait_log(r"FTP_ServerRenameFile from: /data\.bin / to: /sub/moved\.bin$")
        s.wait_log(r" ServerRenameFile success$")
        s.wait_log(r" ServerRenameFile failed$", count=2)

    def test_a_client_in_active_mode(self):
        self.start()
        f = self.ftp()
        f.set_pasv(False)
        f.storbinary("STOR act.bin", io.BytesIO(b"active" * 5000))
        self.assertEqual(self.retr(f, "act.bin"), b"active" * 5000)
        self.assertEqual(f.nlst(), ["act.bin"])
        # curl's active mode (PORT to its own address) works the same.
        out = subprocess.run(["curl", "-s", "-S", "--max-time", str(BOUND), "-P", "127.0.0.1",
                              "ftp://Tester:Secret-1@127.0.0.1:%d/act.bin" % self.ftp_port],
                             check=True, capture_output=True, timeout=BOUND * 2).stdout
        self.assertEqual(out, b"active" * 5000)

    def cut_off_upload(self, f, name):
        conn = f.transfercmd("STOR " + name)
        conn.sendall(b"x" * 200000)
        # A reset, not an orderly end: the upload is broken off.
        conn.setsockopt(socket.SOL_SOCKET, socket.SO_LINGER, struct.pack("ii", 1, 0))
        conn.close()
        with self.assertRaises(ftplib.Error):
            f.voidresp()

    def test_an_upload_cut_off_never_stands_under_its_name(self):
        s = self.start()
        self.write("keep.bin", b"precious")
        f = self.ftp()
        self.cut_off_upload(f, "keep.bin")
        self.cut_off_upload(f, "new.bin")
        # The reply comes after the temporary file is gone.
        self.assertEqual(sorted(os.listdir(self.root)), ["keep.bin"])
        with open(os.path.join(self.root, "keep.bin"), "rb") as fh:
            self.assertEqual(fh.read(), b"precious")
        s.wait_log(r"FTP store file failed: transfer broken off, .*keep\.bin kept as it was$")
        # A whole upload replaces the file.
        f.storbinary("STOR keep.bin", io.BytesIO(b"renewed"))
        with open(os.path.join(self.root, "keep.bin"), "rb") as fh:
            self.assertEqual(fh.read(), b"renewed")
        # An upload under way when the server stops leaves nothing under the name either.
        conn = f.transfercmd("STOR stopped.bin")
        conn.sendall(b"y" * 100000)
        self.addCleanup(conn.close)
        self.assertEqual(s.stop(), 0)
        self.assertEqual(sorted(os.listdir(self.root)), ["keep.bin"])

    def test_an_upload_under_way_is_neither_listed_nor_retrieved(self):
        self.start()
        self.write("old.bin", b"old")
        up = self.ftp()
        conn = up.transfercmd("STOR up.bin")
        self.addCleanup(conn.close)
        conn.sendall(b"z" * 100000)
        deadline = time.monotonic() + BOUND
        while not [n for n in os.listdir(self.root) if n.startswith(".up.bin.")]:
            self.assertLess(time.monotonic(), deadline, "no temporary file")
            time.sleep(0.05)
        temp = [n for n in os.listdir(self.root) if n.startswith(".up.bin.")][0]
        other = self.ftp()
        self.assertEqual(self.listing(other), {"old.bin": (False, 3)})
        self.assertEqual(other.nlst(), ["old.bin"])
        for cmd in ("RETR " + temp, "SIZE " + temp, "MDTM " + temp, "LIST " + temp):
            with self.assertRaises(ftplib.error_perm, msg=cmd) as e:
                if cmd.startswith(("RETR", "LIST")):
                    other.retrbinary(cmd, lambda b: None)
                else:
                    other.sendcmd(cmd)
            self.assertTrue(str(e.exception).startswith("550"), (cmd, str(e.exception)))
        # Once every byte came the file stands under its name, for every client.
        conn.sendall(b"z" * 100)
        conn.close()
        up.voidresp()
        self.assertEqual(self.listing(other), {"old.bin": (False, 3), "up.bin": (False, 100100)})
        self.assertEqual(len(self.retr(other, "up.bin")), 100100)

    def test_texts_from_peers_cannot_forge_log_lines(self):
        s = self.start()
        c = socket.create_connection(("127.0.0.1", self.ftp_port), timeout=BOUND)
        self.addCleanup(c.close)
        rf = c.makefile("rb")
        self.assertTrue(rf.readline().startswith(b"220"))

        def cmd(line):
            c.sendall(line + b"\r\n")
            return rf.readline()

        self.assertTrue(cmd(b"USER \x1b[2J\rFORGED user").startswith(b"331"))
        self.assertTrue(cmd(b"PASS x").startswith(b"530"))
        self.assertTrue(cmd(b"USER Tester").startswith(b"331"))
        self.assertTrue(cmd(b"PASS Secret-1").startswith(b"230"))
        self.assertTrue(cmd(b"CWD \x1b]0;title\x07\rFORGED dir").startswith(b"550"))
        self.assertTrue(cmd(b"DELE \x1b[31m\rFORGED file").startswith(b"550"))
        self.assertTrue(cmd(b"MKD a\rFORGED mkd").startswith(b"257"))
        s.wait_log(r"FTP_ServerUserLogin Username: \.\[2J\.FORGED user$")
        s.wait_log(r"FTP_Server1ChangeDirectory dir: /\.\]0;title\.\.FORGED dir$")
        s.wait_log(r"FTP_ServerDeleteFile path: /\.\[31m\.FORGED file$")
        s.wait_log(r"Server1MakeDirectory successful : .*/a\.FORGED mkd$")
        raw = b"".join(open(p, "rb").read() for p in s.log_files())
        self.assertNotIn(b"\x1b", raw)
        self.assertNotIn(b"\x07", raw)
        self.assertEqual(raw.count(b"\r"), raw.count(b"\r\n"))
        self.assertFalse(any(l.startswith("FORGED") for l in s.log_lines()))


class FtpStartFailure(unittest.TestCase):
    def test_port_in_use_logs_the_general_error(self):
        busy = socket.socket()
        self.addCleanup(busy.close)
        busy.bind(("127.0.0.1", 0))
        busy.listen(1)
        s = ZelServer(protocol=3, clsvr={"FtpPort": busy.getsockname()[1]})
        self.addCleanup(s.cleanup)
        s.start("-AUTO")
        s.wait_log(r"FTP_active$")
        s.wait_log(r"General Error : activate FTP - try to start as Admin$")
        # The failed start is logged; the program goes on and closes normally.
        self.assertEqual(s.stop(), 0)


if __name__ == "__main__":
    unittest.main()
