"""Load: 1000 TCP clients connected at once to zelhost --echo, 100 blocks each, every block
sent after the echo of the one before. Every block must reach the host exactly once, as one
chunk, under the id and port of its own client, and the host's memory must stay small."""
import errno
import os
import re
import selectors
import socket
import sys
import time
import unittest

sys.path.insert(0, os.path.dirname(__file__))
from zelhostlib import ZelHost, raise_file_limit  # noqa: E402

CLIENTS = 1000
BLOCKS = 100
BLOCK_LEN = 32
MEMORY_LIMIT_KIB = 200 * 1024
BOUND = 240.0  # a generous bound for a loaded machine, not a timing goal


def block(client, n):
    return ("c%04db%03d" % (client, n)).encode().ljust(BLOCK_LEN, b"-")


class Load(unittest.TestCase):
    def test_thousand_clients_hundred_blocks_each(self):
        raise_file_limit()
        host = ZelHost("--tcp", 0, "--echo")
        self.addCleanup(host.stop)
        host.wait_listening()
        port = host.port()

        sel = selectors.DefaultSelector()
        state = {}
        for i in range(CLIENTS):
            s = socket.socket()
            s.setblocking(False)
            rc = s.connect_ex(("127.0.0.1", port))
            self.assertIn(rc, (0, errno.EINPROGRESS))
            state[s] = {"i": i, "n": 0, "buf": b"", "connected": False}
            sel.register(s, selectors.EVENT_WRITE)
        self.addCleanup(lambda: [s.close() for s in state])

        done = 0
        deadline = time.monotonic() + BOUND
        while done < CLIENTS:
            self.assertLess(time.monotonic(), deadline, "clients still waiting: %d" % (CLIENTS - done))
            for key, ev in sel.select(timeout=1.0):
                s, st = key.fileobj, state[key.fileobj]
                if not st["connected"]:
                    self.assertEqual(s.getsockopt(socket.SOL_SOCKET, socket.SO_ERROR), 0)
                    st["connected"] = True
                    st["port"] = s.getsockname()[1]
                    s.send(block(st["i"], 0))
                    sel.modify(s, selectors.EVENT_READ)
                    continue
                data = s.recv(4096)
                self.assertTrue(data, "client %d lost its connection" % st["i"])
                st["buf"] += data
                if len(st["buf"]) < BLOCK_LEN:
                    continue
                self.assertEqual(st["buf"], block(st["i"], st["n"]))
                st["buf"] = b""
                st["n"] += 1
                if st["n"] == BLOCKS:
                    sel.unregister(s)
                    done += 1
                else:
                    s.send(block(st["i"], st["n"]))

        rcvd = host.wait(r" rcvd: ", count=CLIENTS * BLOCKS, bound=BOUND)
        self.assertEqual(len(rcvd), CLIENTS * BLOCKS)
        ids = {}
        for line in host.snapshot():
            m = re.match(r"^\[(\d+)\]-127\.0\.0\.1\.(\d+) Client joined$", line)
            if m:
                ids[int(m.group(2))] = int(m.group(1))
        self.assertEqual(len(ids), CLIENTS)
        self.assertEqual(len(set(ids.values())), CLIENTS)
        port_of = {st["i"]: st["port"] for st in state.values()}
        seen = set()
        rx = re.compile(r"^\[(\d+)\]-127\.0\.0\.1\.(\d+) rcvd: \[(\d+)\] ([0-9A-F]+)$")
        for line in rcvd:
            m = rx.match(line)
            self.assertTrue(m, line)
            cid, cport, size = int(m.group(1)), int(m.group(2)), int(m.group(3))
            data = bytes.fromhex(m.group(4))
            self.assertEqual(size, BLOCK_LEN, line)
            client, n = int(data[1:5]), int(data[6:9])
            self.assertEqual(data, block(client, n), line)
            self.assertEqual(cport, port_of[client], line)
            self.assertEqual(cid, ids[cport], line)
            self.assertNotIn((client, n), seen, line)
            seen.add((client, n))
        self.assertEqual(len(seen), CLIENTS * BLOCKS)

        peak = host.peak_rss_kib()
        self.assertLess(peak, MEMORY_LIMIT_KIB, "peak memory %d KiB" % peak)
        print("peak memory of zelhost: %.1f MiB" % (peak / 1024.0))


if __name__ == "__main__":
    unittest.main(verbosity=2)
