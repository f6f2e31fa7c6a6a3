"""Every C and C++ source of ours is laid out as .clang-format says: clang-format leaves each
file unchanged. A file that differs is named with the first lines of its difference."""
import concurrent.futures
import difflib
import os
import shutil
import subprocess
import unittest

SRC = os.environ.get("ZEL_SOURCE_DIR") or os.path.normpath(os.path.join(os.path.dirname(__file__), "..", ".."))
EXTS = (".c", ".cpp", ".h")


def sources(top):
    try:
        out = subprocess.run(["git", "-C", top, "ls-files", "--cached", "--others", "--exclude-standard"],
                             check=True, capture_output=True, text=True).stdout.split("\n")
        return sorted(f for f in out if f.endswith(EXTS) and os.path.isfile(os.path.join(top, f)))
    except (OSError, subprocess.CalledProcessError):
        found = []
        for d, dirs, files in os.walk(top):
            dirs[:] = [x for x in dirs if not x.startswith(".") and not x.startswith("build")]
            found += [os.path.relpath(os.path.join(d, f), top) for f in files if f.endswith(EXTS)]
        return sorted(found)


class Layout(unittest.TestCase):
    def test_every_source_matches_clang_format(self):
        tool = shutil.which("clang-format")
        self.assertIsNotNone(tool, "clang-format is not installed (scripts/setup installs it)")
        def check(rel):
            path = os.path.join(SRC, rel)
            with open(path, encoding="utf-8", errors="surrogateescape") as f:
                text = f.read()
            formatted = subprocess.run([tool, "--style=file", "--assume-filename=" + path], input=text,
                                       capture_output=True, text=True, errors="surrogateescape",
                                       cwd=SRC, check=True).stdout
            if formatted == text:
                return None
            diff = list(difflib.unified_diff(text.splitlines(), formatted.splitlines(), rel, rel, lineterm=""))
            return "\n".join(diff[:12])

        with concurrent.futures.ThreadPoolExecutor(max_workers=os.cpu_count() or 4) as pool:
            differ = [d for d in pool.map(check, sources(SRC)) if d]
        self.assertEqual(differ, [], "files that differ from .clang-format (run clang-format -i on them):\n"
                         + "\n".join(differ))


if __name__ == "__main__":
    unittest.main()
