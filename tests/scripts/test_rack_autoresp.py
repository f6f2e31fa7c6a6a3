"""zelrack's automatic responses from outside: rack TCP-server clients built from a written rack
list and "resp_msg_0.xml" answer Python peers by the entries of their own index lists (in the
list's order; an acknowledge-only entry answers nothing; a client without indices answers
nothing), and a server client with two peers answers only the peer that asked."""
import os
import socket
import sys
import time
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from zelserverlib import BOUND, ZelRack, free_port  # noqa: E402

ENTRY = ("<Auto_entry><idx>%d</idx><sName>e%d</sName><sData>%s</sData><bAct>1</bAct><bAckn>%d</bAckn>"
         "<bAndRuleList>1</bAndRuleList><bText>1</bText><proc_idx>-1</proc_idx><RuleEntries/></Auto_entry>")


def recv_some(sock, timeout):
    sock.settimeout(timeout)
    try:
        return sock.recv(100)
    except socket.timeout:
        return b""
    finally:
        sock.settimeout(BOUND)


class RackAutoResp(unittest.TestCase):
    # name: (indices, expected answer or None)
    CLIENTS = {
        "pong": ([5], b"PONG"),
        "none": ([], None),
        "five_two": ([6, 2], b"FIVE"),
        "two_five": ([2, 6], b"TWO"),
        "ackn": ([7], None),
        "missing": ([9, 2], b"TWO"),
    }

    def setUp(self):
        self.rack = ZelRack()
        self.ports = {}
        clients = []
        for i, name in enumerate(list(self.CLIENTS) + ["two_peers"]):
            self.ports[name] = free_port()
            clients.append(dict(ID=i + 1, clientType=1, conn_ipProt=1, conn_destPort=self.ports[name],
                                conn_bAutoConn=1, resp_act=1))
        self.rack.write_rack_list([(0, "ZelRack-000", clients)])
        path = self.rack.rack_list_path()
        with open(path) as f:
            parts = f.read().split("<resp_idx_list/>")
        indices = [self.CLIENTS[n][0] for n in self.CLIENTS] + [[5]]
        text = parts[0]
        for idx, rest in zip(indices, parts[1:]):
            text += "<resp_idx_list>%s</resp_idx_list>" % "".join("<resp_idx>%d</resp_idx>" % i for i in idx) + rest
        with open(path, "w") as f:
            f.write(text)
        entries = [ENTRY % (5, 5, "PONG", 0), ENTRY % (6, 6, "FIVE", 0), ENTRY % (2, 2, "TWO", 0),
                   ENTRY % (7, 7, "ACK", 1)]
        with open(os.path.join(self.rack.conf, "resp_msg_0.xml"), "w") as f:
            f.write('<?xml version="1.0" encoding="UTF-8"?>\n<AutoResponseList>%s</AutoResponseList>\n'
                    % "".join(entries))
        self.rack.start()
        self.rack.wait_started()

    def tearDown(self):
        self.rack.stop()
        self.rack.cleanup()

    def test_each_client_answers_by_its_own_index_list(self):
        socks = {}
        for name in self.CLIENTS:
            socks[name] = self.rack_connect(name)
        for name, s in socks.items():
            s.sendall(b"PING")
        for name, (_, want) in self.CLIENTS.items():
            if want:
                with self.subTest(client=name):
                    self.assertEqual(socks[name].recv(100), want)
        # Those that answer nothing: nothing came while every other answer arrived and a bit after.
        for name, (_, want) in self.CLIENTS.items():
            if not want:
                with self.subTest(client=name):
                    self.assertEqual(recv_some(socks[name], 0.5), b"")
        for s in socks.values():
            s.close()

    def test_only_the_asking_peer_gets_the_answer(self):
        a = self.rack_connect("two_peers")
        b = self.rack_connect("two_peers")
        a.sendall(b"PING")
        self.assertEqual(a.recv(100), b"PONG")
        b.sendall(b"PING")
        self.assertEqual(b.recv(100), b"PONG")
        self.assertEqual(recv_some(a, 0.5), b"")
        a.close()
        b.close()

    def rack_connect(self, name):
        # The server listens once the first timer tick started it.
        deadline = time.monotonic() + BOUND
        while True:
            try:
                s = socket.create_connection(("127.0.0.1", self.ports[name]), timeout=BOUND)
                s.settimeout(BOUND)
                return s
            except OSError:
                if time.monotonic() > deadline:
                    raise
                time.sleep(0.05)


if __name__ == "__main__":
    unittest.main()
