"""Pieces shared by the hand-run comparison scripts of this folder. Free ports come from the
black-box test library (tests/scripts/zelhostlib.py), which drives the same zelhost."""
import os
import subprocess
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tests", "scripts"))
from zelhostlib import free_port  # noqa: E402,F401  (used by the scripts through this module)


def stop_process(proc, bound=10):
    """Asks proc to end and kills it when it has not ended within bound seconds."""
    proc.terminate()
    try:
        proc.wait(bound)
    except subprocess.TimeoutExpired:
        proc.kill()
        proc.wait()
