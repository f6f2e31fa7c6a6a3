"""zelserver recording raw data from several TCP clients at once: the record file holds every
byte each client sent, each client's bytes in the order it sent them, and nothing else."""
import glob
import os
import sys
import threading
import time
import unittest

sys.path.insert(0, os.path.dirname(__file__))
from zelserverlib import BOUND, ZelServer, connect  # noqa: E402

CLIENTS = 6
PER_CLIENT = 3 * 1024 * 1024
SPAN = 40  # client i sends the bytes i*SPAN ... i*SPAN+SPAN-1, over and over


def pattern(i, n):
    one = bytes(range(i * SPAN, i * SPAN + SPAN))
    return (one * (n // SPAN + 1))[:n]


class ServerRecord(unittest.TestCase):
    def test_many_clients_recorded_whole_and_in_order(self):
        s = ZelServer(protocol=1, log={"EntryHex": 0, "EntryStr": 0})
        self.addCleanup(s.cleanup)
        with open(os.path.join(s.conf, "ZelClSvr_%d.ini" % s.instance), "a") as f:
            f.write("[Recording]\nActive=1\nAuto=1\nIn=1\nOut=0\nHeader=0\nRaw=1\nLimit=0\n")
        s.start("-AUTO")
        s.wait_listening()
        s.wait_log(r"Zel-Server start record$")
        errors = []

        def one(i):
            try:
                c = connect(s.port)
                data = pattern(i, PER_CLIENT)
                # Pieces of many sizes, so the server's chunks cut the stream anywhere.
                at, k = 0, 0
                while at < len(data):
                    n = 1 + (k * 7919) % 200000
                    c.sendall(data[at:at + n])
                    at += n
                    k += 1
                c.close()
            except OSError as e:
                errors.append(e)

        threads = [threading.Thread(target=one, args=(i,)) for i in range(CLIENTS)]
        [t.start() for t in threads]
        [t.join() for t in threads]
        self.assertEqual(errors, [])
        total = CLIENTS * PER_CLIENT
        rec_dir = os.path.join(s.conf, "Record_%d" % s.instance)
        deadline = time.monotonic() + BOUND * 3
        path = None
        while time.monotonic() < deadline:
            files = glob.glob(os.path.join(rec_dir, "*.rec"))
            if files and os.path.getsize(files[0]) >= total:
                path = files[0]
                break
            time.sleep(0.05)
        self.assertIsNotNone(path, "the record file never held every byte")
        s.stop()
        with open(path, "rb") as f:
            got = f.read()
        self.assertEqual(len(got), total)
        for i in range(CLIENTS):
            low, high = i * SPAN, i * SPAN + SPAN
            mine = got.translate(None, bytes(b for b in range(256) if not low <= b < high))
            self.assertEqual(len(mine), PER_CLIENT, "client %d" % i)
            self.assertTrue(mine == pattern(i, PER_CLIENT), "client %d out of order" % i)


if __name__ == "__main__":
    unittest.main()
