#!/usr/bin/python3
"""zelgallery --snapshot writes one PNG showing the controls; bad arguments are refused."""
import os
import struct
import subprocess
import sys
import tempfile

BIN = os.environ.get("ZEL_BIN_DIR", "")


def main():
    exe = os.path.join(BIN, "zelgallery")
    if not os.path.exists(exe):
        print("zelgallery not built: " + exe)
        return 1
    env = dict(os.environ, QT_QPA_PLATFORM="offscreen")
    with tempfile.TemporaryDirectory() as tmp:
        env["HOME"] = tmp
        out = os.path.join(tmp, "gallery.png")
        r = subprocess.run([exe, "--snapshot", out], env=env, capture_output=True, timeout=300)
        if r.returncode != 0:
            print("exit", r.returncode, r.stderr.decode(errors="replace"))
            return 1
        with open(out, "rb") as f:
            head = f.read(24)
        if head[:8] != b"\x89PNG\r\n\x1a\n":
            print("not a PNG")
            return 1
        width, height = struct.unpack(">II", head[16:24])
        if width < 600 or height < 400:
            print("too small: %dx%d" % (width, height))
            return 1
        bad = subprocess.run([exe, "--bogus"], env=env, capture_output=True, timeout=300)
        if bad.returncode == 0 or b"usage" not in bad.stderr:
            print("bad argument accepted")
            return 1
        unwritable = subprocess.run([exe, "--snapshot", os.path.join(tmp, "no", "such", "dir.png")],
                                    env=env, capture_output=True, timeout=300)
        if unwritable.returncode == 0 or b"failed" not in unwritable.stderr:
            print("write failure not reported")
            return 1
    print("ok")
    return 0


if __name__ == "__main__":
    sys.exit(main())
