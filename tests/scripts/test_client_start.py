"""zelclient started for real: a fresh start and close writes ZelClient_<n>.ini owner-only
with its defaults, stored values round-trip (a negative bind address, BindPort 0 read as
40000 + n), refused starts say why on standard error, SIGINT closes like the close button."""
import os
import re
import signal
import stat
import sys
import unittest

sys.path.insert(0, os.path.dirname(__file__))
from zelclientlib import ZelClient  # noqa: E402
from zelserverlib import free_port  # noqa: E402


class ClientStart(unittest.TestCase):
    def client(self, **kw):
        c = ZelClient(**kw)
        self.addCleanup(c.cleanup)
        return c

    def test_fresh_start_and_close_writes_the_defaults_owner_only(self):
        c = self.client(instance=3, clsvr=False)
        c.start()
        c.wait_log(r"\[inf\] start Zel-Client$")
        self.assertEqual(c.stop(), 0)
        cp = c.settings()
        g = cp["General"]
        expected = [("BindAddr", "2130706433"), ("BindPort", "40003"), ("ClientAutoStart", "0"),
                    ("FtpRemotedir", ""), ("ReconnectTime", "0"), ("TFtpPort", "69"), ("TFtpRemotedir", ""),
                    ("UdpDisconnect", "0"), ("SendCR", "0"), ("HttpPort", "80"), ("HttpsPort", "443"),
                    ("Https", "0"), ("HttpTimeout", "5"), ("HttpDocAll", "0")]
        self.assertEqual(list(g.items()), expected)
        self.assertEqual(stat.S_IMODE(os.stat(c.ini_path()).st_mode), 0o600)
        self.assertTrue(os.path.exists(os.path.join(c.conf, "ZelClSvr_3.ini")))
        self.assertIn("Zel-Client do close", "\n".join(c.log_lines()))

    def test_stored_values_round_trip(self):
        c = self.client(client={"BindAddr": -1062731519, "BindPort": 0, "ReconnectTime": 7, "SendCR": 1,
                                "FtpRemotedir": "/pub", "HttpTimeout": 12})
        os.chmod(c.ini_path(), 0o644)
        c.start()
        c.wait_log(r"start Zel-Client$")
        self.assertEqual(c.stop(signal.SIGINT), 0)
        g = c.settings()["General"]
        self.assertEqual(g["BindAddr"], "-1062731519")  # 192.168.1.1
        self.assertEqual(g["BindPort"], str(40000 + c.instance))
        self.assertEqual(g["ReconnectTime"], "7")
        self.assertEqual(g["SendCR"], "1")
        self.assertEqual(g["FtpRemotedir"], "/pub")
        self.assertEqual(g["HttpTimeout"], "12")
        self.assertEqual(stat.S_IMODE(os.stat(c.ini_path()).st_mode), 0o600)

    def test_refused_starts_tell_why_on_stderr(self):
        c = self.client()
        for arg, text in (("0", "invalid instance!"), ("9999", "invalid instance!"), ("-1", "invalid instance!")):
            rc, err = c.run_refused("-I", arg)
            self.assertEqual(rc, 1, arg)
            self.assertIn("Zel-Client could not be started - " + text, err)
            self.assertIn("Note: instance 1..9999 allowed", err)

    def test_running_instance_is_refused(self):
        c = self.client()
        c.start()
        c.wait_log(r"start Zel-Client$")
        rc, err = c.run_refused("-i", str(c.instance))
        self.assertEqual(rc, 1)
        self.assertIn("Zel-Client could not be started - instance already running! ", err)
        self.assertEqual(c.stop(), 0)

    def test_lower_case_options_and_window_name(self):
        port = free_port()
        c = self.client(port=port, clsvr={"Name": ""})
        c.start("-m", "-auto")
        # -auto connects: with nobody listening the attempt fails and is logged.
        c.wait_log(r"Zel-Client do connect$")
        c.wait_log(r"error:\d+ - ")
        self.assertEqual(c.stop(), 0)


if __name__ == "__main__":
    unittest.main()
