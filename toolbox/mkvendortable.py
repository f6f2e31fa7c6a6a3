"""Makes the toolbox's MAC vendor table from the IEEE MA-L registry as Debian's ieee-data
ships it (oui.txt): one line "XX-XX-XX=<organisation>" per assignment, CR LF line ends,
UTF-8, sorted by prefix and stable among repeated prefixes (the registry's order kept).

Usage: mkvendortable.py OUI_TXT OUTPUT"""
import re
import sys


def main():
    src, out = sys.argv[1], sys.argv[2]
    with open(src, "rb") as f:
        data = f.read()
    rows = re.findall(rb"^([0-9A-Fa-f]{2}-[0-9A-Fa-f]{2}-[0-9A-Fa-f]{2})[ \t]+\(hex\)[ \t]*(.*?)[ \t\r]*$", data, re.M)
    lines = []
    for prefix, name in rows:
        name = name.decode("utf-8", "replace").strip()
        if not name:
            continue
        lines.append((prefix.decode("ascii").upper(), name))
    lines.sort(key=lambda r: r[0])  # sorted() is stable
    if not lines:
        sys.exit("no assignments found in " + src)
    with open(out, "wb") as f:
        for prefix, name in lines:
            f.write((prefix + "=" + name + "\r\n").encode("utf-8"))


if __name__ == "__main__":
    main()
