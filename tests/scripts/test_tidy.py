"""clang-tidy with the checks of .clang-tidy (bugprone-* and concurrency-*, less the four noisy
ones it names) over the sources the last commit changed: every changed .cpp of our own folders,
and for a changed header the .cpp of the same name beside it (the header is checked through it).
The base is the commit's first parent, or ZEL_TIDY_BASE; ZEL_TIDY_ALL=1 checks every source.
Any warning in our own files fails the test. Uses the build's compile_commands.json."""
import json
import os
import shutil
import subprocess
import sys
import unittest
from concurrent.futures import ThreadPoolExecutor

ROOT = os.environ.get("ZEL_SOURCE_DIR") or os.path.abspath(os.path.join(os.path.dirname(__file__), "..", ".."))
BUILD = os.environ.get("ZEL_BUILD_DIR") or (os.path.dirname(os.environ["ZEL_TEST_BIN_DIR"])
                                            if os.environ.get("ZEL_TEST_BIN_DIR") else os.path.join(ROOT, "build"))
OWN = ("platform/", "controls/", "core/", "engine/", "quillipc/", "server/", "client/", "rack/", "toolbox/",
       "msglib/", "sniffer/", "setup/")


def git(*args):
    p = subprocess.run(["git", "-C", ROOT] + list(args), capture_output=True, text=True, timeout=60)
    return p.returncode, p.stdout


def changed_files():
    """Paths relative to ROOT of the sources to check; None when git cannot tell."""
    if os.environ.get("ZEL_TIDY_ALL") == "1":
        rc, out = git("ls-files")
    else:
        base = os.environ.get("ZEL_TIDY_BASE", "HEAD^1")
        rc, out = git("diff", "--name-only", "--diff-filter=AMR", base, "HEAD")
    if rc != 0:
        return None
    files = set()
    for f in out.split():
        if not f.startswith(OWN):
            continue
        if f.endswith(".h"):
            f = f[:-2] + ".cpp"
        if f.endswith(".cpp") and os.path.exists(os.path.join(ROOT, f)):
            files.add(f)
    return sorted(files)


def tidy(path):
    p = subprocess.run(["clang-tidy", "-p", BUILD, "--quiet", os.path.join(ROOT, path)], capture_output=True,
                       text=True, timeout=600)
    own = [l for l in p.stdout.splitlines()
           if ": warning: " in l or ": error: " in l]
    return [l for l in own if l.startswith(ROOT + "/") and "/build" not in l[len(ROOT):len(ROOT) + 7]]


@unittest.skipUnless(shutil.which("clang-tidy"), "clang-tidy is not installed (scripts/setup installs it)")
class Tidy(unittest.TestCase):
    def test_changed_sources_have_no_warnings(self):
        db = os.path.join(BUILD, "compile_commands.json")
        if not os.path.exists(db):
            self.skipTest("no compile_commands.json in %s" % BUILD)
        files = changed_files()
        if files is None:
            self.skipTest("not a git checkout with a parent commit")
        with open(db) as f:
            known = {os.path.relpath(e["file"], ROOT) for e in json.load(f)}
        files = [f for f in files if f in known]
        workers = max(1, (os.cpu_count() or 2) // 3)
        with ThreadPoolExecutor(workers) as pool:
            found = [w for ws in pool.map(tidy, files) for w in ws]
        self.assertEqual(sorted(set(found)), [], "clang-tidy warnings in %d checked files" % len(files))


if __name__ == "__main__":
    unittest.main()
