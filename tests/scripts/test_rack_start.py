"""zelrack from outside: the single instance (a second start refused and touching no file, two
starts at the same moment of which exactly one runs), the close by SIGTERM and SIGHUP (rack list, "UniqueID",
each rack's processor file by its number), and rack clients built from a written rack list: a
TCP server that outlives a peer that leaves, a block with CR LF that forges no line, a TCP client
that reconnects to a server that starts late."""
import os
import re
import signal
import socket
import subprocess
import sys
import time
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from zelserverlib import BOUND, ZelRack, bin_dir, free_port  # noqa: E402


def snapshot(root):
    out = {}
    for d, _, files in os.walk(root):
        if os.path.basename(d) == "rt":
            continue
        for f in files:
            p = os.path.join(d, f)
            st = os.stat(p)
            out[p] = (st.st_size, st.st_mtime_ns)
    return out


class RackStart(unittest.TestCase):
    def setUp(self):
        self.rack = ZelRack()

    def tearDown(self):
        self.rack.cleanup()

    def test_second_start_is_refused_and_touches_nothing(self):
        self.rack.start()
        self.rack.wait_started()
        time.sleep(1.5)  # past the first timer tick: nothing more is written until the close
        before = snapshot(self.rack.home)
        rc, err = self.rack.run_refused()
        self.assertNotEqual(rc, 0)
        self.assertIn("Zel-Rack is already running!", err)
        self.assertEqual(snapshot(self.rack.home), before)
        self.assertEqual(self.rack.stop(), 0)

    def test_two_starts_at_the_same_moment_only_one_runs(self):
        argv = [os.path.join(bin_dir(), "zelrack")]
        procs = [subprocess.Popen(argv, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, env=self.rack.env())
                 for _ in range(2)]
        time.sleep(3)
        running = [p for p in procs if p.poll() is None]
        self.assertEqual(len(running), 1)
        ended = [p for p in procs if p.poll() is not None][0]
        self.assertNotEqual(ended.returncode, 0)
        self.assertIn(b"Zel-Rack is already running!", ended.stderr.read())
        running[0].terminate()
        self.assertEqual(running[0].wait(BOUND), 0)
        for p in procs:
            p.stderr.close()

    def test_sigterm_writes_the_list_unique_id_and_each_racks_processor_file(self):
        self.rack.write_rack_list([(4, "A", [{"ID": 5}]), (9, "B", [{"ID": 11}])])
        self.rack.start()
        self.rack.wait_started()
        self.assertEqual(self.rack.stop(), 0)
        self.check_close_files()

    def test_sighup_closes_as_sigterm_does(self):
        # The terminal the rack was started from closed: the close still runs.
        self.rack.write_rack_list([(4, "A", [{"ID": 5}]), (9, "B", [{"ID": 11}])])
        self.rack.start()
        self.rack.wait_started()
        os.remove(self.rack.rack_list_path())
        self.assertEqual(self.rack.stop(signal.SIGHUP), 0)
        self.check_close_files()

    def check_close_files(self):
        self.assertTrue(os.path.exists(os.path.join(self.rack.conf, "ClSvrProcs_4.xml")))
        self.assertTrue(os.path.exists(os.path.join(self.rack.conf, "ClSvrProcs_9.xml")))
        m = re.search(r'<value name="UniqueID" type="integer">(\d+)</value>', self.rack.reg_xml())
        self.assertIsNotNone(m)
        self.assertEqual(int(m.group(1)), 0)  # the lowest number not in use
        with open(self.rack.rack_list_path()) as f:
            text = f.read()
        self.assertIn("<sName>A</sName>", text)
        self.assertIn("<ID>11</ID>", text)

    def test_tcp_server_client_outlives_a_peer_that_leaves(self):
        port = free_port()
        self.rack.write_rack_list([(0, "R", [{"ID": 1, "clientType": 1, "conn_ipProt": 1, "conn_destPort": port,
                                               "conn_bAutoConn": 1}])])
        self.rack.start()
        self.rack.wait_log(r"TCP-Server: 127\.0\.0\.1\.%d (Listening|event)" % port)
        deadline = time.monotonic() + BOUND
        while True:
            try:
                a = socket.create_connection(("127.0.0.1", port), timeout=BOUND)
                break
            except OSError:
                if time.monotonic() > deadline:
                    raise
                time.sleep(0.1)
        a.sendall(b"ABCDE")
        self.rack.wait_log(r"\[Rack: R\] TCP-Server: 127\.0\.0\.1\.%d rcvd: \[len:5 client:127\.0\.0\.1:%d\] "
                           r"4142434445 ABCDE$" % (port, a.getsockname()[1]))
        a.close()
        b = socket.create_connection(("127.0.0.1", port), timeout=BOUND)
        b.sendall(b"x\r\n[Rack: R] forged")
        self.rack.wait_log(r"client:127\.0\.0\.1:%d\] 780D0A.* x\.\.\[Rack: R\] forged$" % b.getsockname()[1])
        b.close()
        self.assertFalse([l for l in self.rack.log_lines() if l.startswith("[Rack: R] forged")])

    def test_tcp_client_reconnects_to_a_server_that_starts_late(self):
        port = free_port()
        self.rack.write_rack_list([(0, "R", [{"ID": 1, "conn_ipProt": 1, "conn_destPort": port,
                                               "conn_bAutoConn": 1, "conn_Reconnect": 1,
                                               "conn_ReconnectTime": 500}])])
        self.rack.start()
        self.rack.wait_log(r"TCP-Client: 127\.0\.0\.1\.%d error:" % port)
        time.sleep(3)
        srv = socket.socket()
        srv.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
        srv.bind(("127.0.0.1", port))
        srv.listen(1)
        srv.settimeout(BOUND)
        conn, _ = srv.accept()
        conn.sendall(b"hi")
        self.rack.wait_log(r"TCP-Client: 127\.0\.0\.1\.%d rcvd: \[2\] 6869 hi$" % port)
        conn.close()
        srv.close()


if __name__ == "__main__":
    unittest.main()
