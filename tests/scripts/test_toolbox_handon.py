"""What a real zeltoolbox run hands on (as root, offscreen, ended by SIGTERM): an automatic run
over loopback entries, one group failing (a TCP probe to a closed port on 127.0.0.x), posts its
Nagios report to a Python stand-in (the form fields, one check result per monitored entry, the
group's failed list, a forged description arriving as a plain name, the token never in the
log), sends the alarm mail through the scripted SMTP peer and runs the group's result processor
(the echo plug-in); two groups sharing one account get one mail each, to their own receivers;
SIGTERM while the mail thread talks to a stalled server ends the program in its usual time."""
import email
import glob
import json
import os
import socket
import subprocess
import sys
import tempfile
import time
import unittest
import urllib.parse

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
from test_toolbox_files import group, pinglist  # noqa: E402
from zelserverlib import ZelToolbox  # noqa: E402

BOUND = 60.0
PEERS = os.path.join(HERE, "..", "toolbox")
FIXTURES = os.environ.get("ZEL_FIXTURE_DIR") or os.path.join(HERE, "..", "..", "build", "tests", "fixtures")
ECHO = os.path.realpath(os.path.join(FIXTURES, "plugins", "libzelproc_echo.so"))
TOKEN = "tok&en=s3cret"
# A last-OK time long ago: the event-based alarm is due at the first failing run.
LONG_AGO = "01.02.2024 10:00:00"


def closed_port():
    s = socket.socket()
    s.bind(("127.0.0.1", 0))
    port = s.getsockname()[1]
    s.close()
    return port


def entry(addr, **fields):
    items = {"ipAddr": addr, "bActive": "1", "bActivePing": "1", "iCount": "1", "iTimeout": "2000"}
    items.update(fields)
    return list(items.items())


def failing(addr, port, **fields):
    """An entry that answers ICMP but whose TCP probe meets a closed port."""
    return entry(addr, bActiveIp="1", ipProtocol="1", ipPort=str(port), iTimeoutIp="500", bNotfyIp="1",
                 bNagiosIp="1", statLastIpPingOk=LONG_AGO, **fields)


def mail_group(name, entries, account, receivers, subject, **fields):
    f = {"bAuto": "1", "iInterval": "60", "bSeconds": "1", "ec_bActive": "1", "ec_accountIdx": str(account),
         "ec_eventThresh": "0", "ec_sSubject": subject, "ec_receiverList": "\n".join(receivers)}
    f.update(fields)
    return group(name, list(f.items()), entries)


def accounts(*items):
    body = "".join("<MailAcc_Entry><idx>%d</idx><Name>acc%d</Name><User></User><Pw></Pw>"
                   "<Sender>zel@example.com</Sender><Host>127.0.0.1</Host><Port>%d</Port><Encrypt>0</Encrypt>"
                   "</MailAcc_Entry>" % (idx, idx, port) for idx, port in items)
    return '<?xml version="1.0" encoding="UTF-8"?>\n<MailAccList>%s</MailAccList>\n' % body


class Peer:
    """One peer script from tests/toolbox on a free port (read from its port file)."""

    def __init__(self, name, *args):
        self.dir = tempfile.TemporaryDirectory(prefix="zelpeer-")
        self.path = self.dir.name
        port_file = os.path.join(self.path, "port")
        self.proc = subprocess.Popen([sys.executable, os.path.join(PEERS, name), "--port-file", port_file, *args])
        deadline = time.monotonic() + BOUND
        while not os.path.exists(port_file):
            if time.monotonic() > deadline or self.proc.poll() is not None:
                raise RuntimeError("peer %s did not start" % name)
            time.sleep(0.05)
        with open(port_file) as f:
            self.port = int(f.read())

    def close(self):
        if self.proc.poll() is None:
            self.proc.terminate()
            try:
                self.proc.wait(10)
            except subprocess.TimeoutExpired:
                self.proc.kill()
                self.proc.wait(10)
        self.dir.cleanup()


class Smtp(Peer):
    def __init__(self, *args):
        tmp = tempfile.mkdtemp(prefix="zelmail-")
        self.maildir = os.path.join(tmp, "mails")
        os.makedirs(self.maildir)
        self.transcript = os.path.join(tmp, "transcript")
        open(self.transcript, "wb").close()
        super().__init__("smtppeer.py", "--transcript", self.transcript, "--maildir", self.maildir, *args)
        self.tmp = tmp

    def mails(self):
        out = []
        for p in sorted(glob.glob(os.path.join(self.maildir, "*.eml"))):
            with open(p, "rb") as f:
                out.append(email.message_from_bytes(f.read()))
        return out

    def lines(self):
        with open(self.transcript, "rb") as f:
            return f.read().decode("utf-8", "replace").splitlines()

    def close(self):
        super().close()
        subprocess.run(["rm", "-rf", self.tmp], check=False)


def wait_for(cond, what, bound=BOUND):
    deadline = time.monotonic() + bound
    while True:
        v = cond()
        if v:
            return v
        if time.monotonic() > deadline:
            raise AssertionError("timed out waiting for " + what)
        time.sleep(0.05)


@unittest.skipUnless(os.geteuid() == 0, "the toolbox runs as root only (and raw ICMP needs it)")
class HandOn(unittest.TestCase):
    def peer(self, cls, *args):
        p = cls(*args) if cls is Smtp else Peer(cls, *args)
        self.addCleanup(p.close)
        return p

    def toolbox(self, general, pinglist_text, monitoring=None, acc=None, procs=None):
        settings = {"General": dict({"PingAuto": "1", "IniPingPreTime": "100", "InitStatistics": "0"}, **general)}
        if monitoring:
            settings["Monitoring"] = monitoring
        tb = ZelToolbox(settings=settings, pinglist=pinglist_text)
        self.addCleanup(tb.cleanup)
        if acc:
            with open(os.path.join(tb.conf, "mailaccount_0.xml"), "w") as f:
                f.write(acc)
        if procs:
            with open(os.path.join(tb.conf, "preproclist.xml"), "w") as f:
                f.write('<?xml version="1.0" encoding="UTF-8"?>\n<ZelPreprocList>%s</ZelPreprocList>\n' % "".join(
                    "<ZelPreproc_Entry><sName>p%d</sName><sDllFn>%s</sDllFn><idx>%d</idx></ZelPreproc_Entry>"
                    % (i, fn, i) for i, fn in procs))
        tb.start()
        return tb

    def tail(self, tb):
        return "\n".join(tb.log_lines()[-80:])

    def test_failing_run_reports_to_nagios_mails_and_runs_the_group_processor(self):
        self.assertTrue(os.path.exists(ECHO), ECHO)
        save = tempfile.mkdtemp(prefix="zelnagios-")
        self.addCleanup(subprocess.run, ["rm", "-rf", save], check=False)
        nagios = self.peer("nagiospeer.py", "--save", save, "--mode", "ok")
        smtp = self.peer(Smtp)
        port = closed_port()
        forged = 'x","state":"0'
        text = pinglist(
            mail_group("fail", [entry("127.0.6.1"), failing("127.0.6.2", port)], 1, ["ops@example.com"],
                       "alarm fail", bMonitor="1", bNagiosIp="1", ActPreProcIdx="1", ActProcAct="1",
                       ActPreProcParam="gp=1"),
            group("single", [("bAuto", "1"), ("iInterval", "60"), ("bSeconds", "1")],
                  [entry("127.0.7.1", sDescr=forged), entry("127.0.7.2", bMonitor="0")]))
        tb = self.toolbox({"NotifyAct": "1"}, text,
                          monitoring={"Nagios_Act": "1", "Nagios_Url": "http://127.0.0.1:%d/nagios" % nagios.port,
                                      "Nagios_Cont": "application/x-www-form-urlencoded", "Nagios_Token": TOKEN,
                                      "Nagios_Cmd": "submitcheck", "Nagios_Service": "zelhost",
                                      "Nagios_Timeout": "5"},
                          acc=accounts((1, smtp.port)), procs=[(1, ECHO)])
        tb.wait_log(r"\] stop ping$", bound=BOUND)
        tb.wait_log(r"\] Nagios HTTP result OK$", bound=BOUND)
        tb.wait_log(r"\] sendMail successful$", bound=BOUND)
        lines = tb.log_lines()
        self.assertTrue(any(l.endswith("] ICMP-ping : 127.0.6.2 result=1/1/0") for l in lines), self.tail(tb))
        # The Nagios post: the three fields, one result per monitored entry and one for the group.
        # The first run's post (a loaded machine may let the next run, 60 s on, post too).
        with open(os.path.join(save, "1.json")) as f:
            rec = json.load(f)
        self.assertEqual(rec["path"], "/nagios")
        self.assertEqual(rec["headers"].get("Accept"), "application/json")
        self.assertEqual(rec["headers"].get("User-Agent"),
                         "Mozilla/5.0 (Windows NT 10.0; Win64; x64; rv:98.0) Gecko/20100101 Firefox/98.0")
        self.assertEqual(rec["headers"].get("Content-Type"), "application/x-www-form-urlencoded")
        form = urllib.parse.parse_qs(rec["body"], keep_blank_values=True, strict_parsing=True)
        self.assertEqual(sorted(form), ["JSONDATA", "cmd", "token"])
        self.assertEqual(form["token"], [TOKEN])
        self.assertEqual(form["cmd"], ["submitcheck"])
        results = json.loads(form["JSONDATA"][0])["checkresults"]
        by_name = {r["servicename"]: r for r in results}
        self.assertEqual(sorted(by_name), sorted(["fail", forged]), results)
        grp = by_name["fail"]
        self.assertEqual(grp["hostname"], "zelhost")
        self.assertEqual(grp["state"], "2")
        self.assertRegex(grp["output"], r"^ERROR: ok=1/err=1; time=\d+msec; failed=\[127\.0\.6\.2\];$")
        one = by_name[forged]
        self.assertEqual(one["state"], "0")
        self.assertEqual(one["output"], "OK: IP:127.0.7.1; icmp=ok; ")
        self.assertEqual(list(one), ["checkresult", "hostname", "servicename", "state", "output"])
        # The token never reaches the log, not even encoded.
        enc = urllib.parse.quote(TOKEN, safe="")
        self.assertFalse([l for l in lines if "s3cret" in l or enc in l], self.tail(tb))
        # The alarm mail: to the group's receiver, with its subject and the failing entry's line.
        mails = wait_for(smtp.mails, "the alarm mail")
        self.assertEqual(len(mails), 1)
        m = mails[0]
        self.assertEqual(m["Subject"], "alarm fail")
        self.assertIn("ops@example.com", m["To"])
        body = m.get_payload(decode=True).decode("utf-8", "replace") if not m.is_multipart() else m.as_string()
        self.assertIn("127.0.6.2 [] : icmp = ok | ip = error", body)
        self.assertNotIn("127.0.6.1 ", body)
        self.assertEqual([l for l in smtp.lines() if l.upper().startswith("RCPT TO")], ["RCPT TO:<ops@example.com>"])
        # The group's result processor: the echo plug-in hands back its input.
        log = "\r\n".join(lines)
        self.assertIn("] Group-ResultProcessor : fail\r\n", log)
        # (the log writer indents a text's further lines)
        self.assertRegex(log, r"\] proc_input: succ=1\r\n *act=2\r\n")
        self.assertIn("] proc_params: gp=1\r\n", log)
        self.assertRegex(log, r"\] Group-ResultProcessor - result: 0 output: succ=1\r\n *act=2\r\n")
        self.assertEqual(tb.stop(), 0, tb.stderr_text())

    def test_two_groups_sharing_an_account_get_a_mail_each(self):
        smtp = self.peer(Smtp)
        port = closed_port()
        text = pinglist(
            mail_group("A", [failing("127.0.8.1", port)], 7, ["a1@example.com", "a2@example.com"], "alarm A"),
            mail_group("B", [failing("127.0.8.2", port)], 7, ["b1@example.com"], "alarm B"))
        tb = self.toolbox({"NotifyAct": "1"}, text, acc=accounts((7, smtp.port)))
        tb.wait_log(r"\] sendMail successful$", count=2, bound=BOUND)
        mails = wait_for(lambda: len(smtp.mails()) >= 2 and smtp.mails(), "two mails")
        self.assertEqual(len(mails), 2)
        got = {}
        for m in mails:
            body = m.get_payload(decode=True).decode("utf-8", "replace")
            got[m["Subject"]] = (sorted(a.strip() for a in m["To"].split(",")), body)
        self.assertEqual(sorted(got), ["alarm A", "alarm B"])
        self.assertEqual(got["alarm A"][0], ["a1@example.com", "a2@example.com"])
        self.assertEqual(got["alarm B"][0], ["b1@example.com"])
        self.assertIn("127.0.8.1 []", got["alarm A"][1])
        self.assertNotIn("127.0.8.2", got["alarm A"][1])
        self.assertIn("127.0.8.2 []", got["alarm B"][1])
        self.assertNotIn("127.0.8.1", got["alarm B"][1])
        rcpts = [l for l in smtp.lines() if l.upper().startswith("RCPT TO")]
        self.assertEqual(sorted(rcpts), sorted("RCPT TO:<%s>" % a for a in
                                               ["a1@example.com", "a2@example.com", "b1@example.com"]))
        self.assertEqual(tb.stop(), 0, tb.stderr_text())

    def test_sigterm_during_a_stalled_mail_send_ends_the_program(self):
        smtp = self.peer(Smtp, "--stall")
        text = pinglist(mail_group("S", [failing("127.0.9.1", closed_port())], 1, ["s@example.com"], "stall"))
        tb = self.toolbox({"NotifyAct": "1"}, text, acc=accounts((1, smtp.port)))
        wait_for(lambda: "(accepted, stalling)" in smtp.lines(), "the mail thread's connection")
        t0 = time.monotonic()
        tb.proc.send_signal(15)
        try:
            rc = tb.proc.wait(30)
        except subprocess.TimeoutExpired:
            self.fail("the toolbox did not end within 30 s of SIGTERM during a stalled send")
        self.assertEqual(rc, 0, tb.stderr_text())
        self.assertFalse([l for l in tb.log_lines() if "sendMail successful" in l])
        print("ended %.2f s after SIGTERM" % (time.monotonic() - t0), file=sys.stderr)


if __name__ == "__main__":
    unittest.main()
