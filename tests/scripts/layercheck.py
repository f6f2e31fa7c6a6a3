"""The layer check: every folder includes only the folders below it, the non-visual layers include
no Qt Gui or Widgets header, their libraries (and the console sniffer) need no Qt Gui or
Widgets symbol, and no layer's library needs a symbol that only a library above it defines.

    platform <- controls;  platform <- core <- core/ui (core/ui may use controls) <- engine
    <- engine/ui <- programs;  the console sniffer uses platform and core only.

It sees the files the compiler sees: a quoted include is looked up beside the including file
first and then at the top of the tree (the only include directory of the build); an angle
include of one of our headers at the top of the tree only. The path found decides the layer,
so "ui/frm_log.h" written in core/ and "../client/x.h" written in server/ count as what they
reach. Folders are walked to any depth; a file belongs to the deepest folder of the table
(LOWER) that holds it. A folder holding C or C++ sources that is neither in the table nor
below one of its folders is a fault, except the top-level tests/, bench/ and fuzz/ (test, bench and fuzz
code may use every layer), build trees (a folder holding CMakeCache.txt, or a top-level
folder named build, build-*, build_* or cmake-build-*) and folders whose name starts with a
dot; the check looks into none of these. Every layer's archive must be in the build
directory: one that is missing is a fault, not a pass.

Run by hand: /usr/bin/python3 tests/scripts/layercheck.py [SOURCE_DIR [BUILD_DIR]]
(prints each fault, exit status 1 when there is one). tests/scripts/test_layers.py runs it."""
import glob
import os
import re
import subprocess
import sys

# What each folder may include besides itself. A folder missing here (bench, tests, build)
# is not checked.
LOWER = {
    "platform": set(),
    "controls": {"platform"},
    "core": {"platform"},
    "core/ui": {"platform", "core", "controls"},
    "engine": {"platform", "core"},
    "engine/ui": {"platform", "controls", "core", "core/ui", "engine"},
    "quillipc": set(),
}
_ALL_LIBS = {"platform", "controls", "core", "core/ui", "engine", "engine/ui"}
for _prog in ("server", "client", "rack", "toolbox", "msglib", "setup/proxy", "setup/sniff"):
    LOWER[_prog] = set(_ALL_LIBS)
LOWER["sniffer"] = {"platform", "core"}

# Folders whose code is non-visual: no Qt Gui or Widgets header.
NON_VISUAL = {"platform", "core", "engine", "quillipc", "sniffer"}
# Qt modules that bring in the GUI.
GUI_MODULES = ("QtGui", "QtWidgets", "QtOpenGL", "QtOpenGLWidgets", "QtPrintSupport")
NON_GUI_MODULES = ("QtCore", "QtNetwork", "QtXml", "QtSerialPort", "QtConcurrent", "QtDBus", "QtSql", "QtTest")
# Static libraries of the non-visual layers (below the build directory) and the console
# programs, which must not need the GUI libraries.
NON_VISUAL_LIBS = ("platform/libzelplatform.a", "core/libzelcore.a", "engine/libzelengine.a")
CONSOLE_PROGRAMS = ("bin/zelsniff",)
# The static library of each layer folder (below the build directory).
LAYER_LIBS = {
    "platform": "platform/libzelplatform.a",
    "controls": "controls/libzelcontrols.a",
    "core": "core/libzelcore.a",
    "core/ui": "core/ui/libzelcore_ui.a",
    "engine": "engine/libzelengine.a",
    "engine/ui": "engine/ui/libzelengine_ui.a",
}

# Folders of the repository that no layer may include.
OUTSIDE = ("tests", "bench", "fuzz", "docs", "scripts", "resources", "cmake", "build")

INCLUDE = re.compile(r'^\s*#\s*include\s*([<"])([^>"]+)[>"]')
SOURCE_EXT = (".h", ".hpp", ".cpp", ".cc", ".c")


# Top-level folders whose code the check does not look at (see the opening text).
EXEMPT_TOP = ("tests", "bench", "fuzz")
BUILD_DIR_NAME = re.compile(r"^(build|build[-_].*|cmake-build-.*)$")


def folder_of(rel_path):
    """The deepest layer folder that holds a repository path ("core/ui/frm_log.h" -> "core/ui",
    "engine/ui/sub/x.h" -> "engine/ui"), or None."""
    parts = rel_path.replace(os.sep, "/").split("/")
    for n in range(len(parts) - 1, 0, -1):
        if "/".join(parts[:n]) in LOWER:
            return "/".join(parts[:n])
    return None


def _skipped_dir(rel_dir, abs_dir):
    """True for a folder the walk does not enter: a dot folder, the top-level tests/ and bench/,
    a build tree."""
    name = os.path.basename(rel_dir)
    if name.startswith("."):
        return True
    if "/" not in rel_dir and (rel_dir in EXEMPT_TOP or BUILD_DIR_NAME.match(rel_dir)):
        return True
    return os.path.isfile(os.path.join(abs_dir, "CMakeCache.txt"))


def _walk(src):
    """(folder relative to src, or "" for the top, its source file names), every folder the
    check looks at, in a stable order."""
    for root, dirs, files in os.walk(src):
        rel = os.path.relpath(root, src).replace(os.sep, "/")
        rel = "" if rel == "." else rel
        dirs[:] = sorted(d for d in dirs
                         if not _skipped_dir((rel + "/" + d) if rel else d, os.path.join(root, d)))
        yield rel, sorted(f for f in files if f.endswith(SOURCE_EXT))


def qt_include_dir():
    env = os.environ.get("ZEL_QT_INCLUDE_DIR")
    if env:
        return env
    for cand in glob.glob("/usr/include/*/qt6") + ["/usr/include/qt6"]:
        if os.path.isdir(os.path.join(cand, "QtCore")):
            return cand
    return None


def gui_header(name, qt_dir):
    """True when <name> is a Qt Gui or Widgets header."""
    if "/" in name:
        return name.split("/", 1)[0] in GUI_MODULES
    if name in GUI_MODULES:
        return True
    if not qt_dir or not name.startswith("Q"):
        return False
    if any(os.path.exists(os.path.join(qt_dir, m, name)) for m in NON_GUI_MODULES):
        return False
    return any(os.path.exists(os.path.join(qt_dir, m, name)) for m in GUI_MODULES)


def source_files(src):
    """(layer folder, path) of every source file in a layer folder or below one."""
    for rel, names in _walk(src):
        for name in names:
            rel_file = (rel + "/" + name) if rel else name
            folder = folder_of(rel_file)
            if folder is not None:
                yield folder, os.path.join(src, rel_file)


def check_folders(src):
    """The source folders the table does not know, one text each."""
    faults = []
    for rel, names in _walk(src):
        if names and folder_of((rel + "/" + names[0]) if rel else names[0]) is None:
            faults.append("%s: a source folder outside the layer table (holds %s); add it to LOWER"
                          % (rel or "(top of the tree)", ", ".join(names[:3])))
    return faults


def resolve_include(src, including, kind, name):
    """The repository path (relative to src, "/"-separated) an include reaches, or None when
    no such file exists. A quoted name is looked up beside the including file first, then at
    the top of the tree; an angle one at the top only. A path that leaves the tree gives the
    path as it is, starting with "../"."""
    bases = ([os.path.dirname(including)] if kind == '"' else []) + [src]
    for base in bases:
        cand = os.path.normpath(os.path.join(base, name))
        if os.path.isfile(cand):
            return os.path.relpath(cand, src).replace(os.sep, "/")
    return None


def check_includes(src, qt_dir=None):
    """The include faults of the tree below src, one text each."""
    if qt_dir is None:
        qt_dir = qt_include_dir()
    faults = []
    for folder, path in source_files(src):
        rel = os.path.relpath(path, src)
        with open(path, encoding="utf-8", errors="replace") as f:
            for no, line in enumerate(f, 1):
                m = INCLUDE.match(line)
                if not m:
                    continue
                kind, name = m.groups()
                where = "%s:%d" % (rel, no)
                found = resolve_include(src, path, kind, name)
                # A file of the tree written in angle brackets counts like a quoted one.
                if kind == '"' or found is not None:
                    if found is None:
                        # No such file: a generated one (moc, uic) unless the path names a
                        # folder of the tree; a bare name is taken as a file of the same folder.
                        first = name.split("/", 1)[0]
                        if "/" not in name or (folder_of(name) is None and first not in OUTSIDE):
                            continue
                        found = name
                    target = folder_of(found)
                    shown = found if found == name else '%s (written "%s")' % (found, name)
                    if target is None:
                        faults.append("%s: includes %s, which is outside the layers" % (where, shown))
                    elif target != folder and target not in LOWER[folder]:
                        faults.append("%s: %s includes %s (layer %s may not use %s)"
                                      % (where, folder, shown, folder, target))
                elif folder in NON_VISUAL and gui_header(name, qt_dir):
                    faults.append("%s: %s is non-visual but includes <%s> (Qt Gui/Widgets)" % (where, folder, name))
    return faults


def _names(cmd):
    out = subprocess.run(cmd, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, check=False).stdout
    names = set()
    for line in out.decode("utf-8", "replace").splitlines():
        parts = line.split()
        if parts and not line.endswith(":"):
            names.add(parts[-1].split("@")[0])
    return names


def qt_gui_libraries(build):
    """The Qt Gui and Widgets shared libraries (found through a program that links them)."""
    libs = set()
    for probe in glob.glob(os.path.join(build, "bin", "*")) + glob.glob(os.path.join(build, "tests", "test_*")):
        if not os.access(probe, os.X_OK) or os.path.isdir(probe):
            continue
        out = subprocess.run(["ldd", probe], stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, check=False).stdout
        for m in re.finditer(r"(libQt6(?:Gui|Widgets)\.so[.\d]*) => (\S+)", out.decode()):
            libs.add(m.group(2))
        if len(libs) >= 2:
            break
    return sorted(libs)


def gui_symbols(gui_libs):
    syms = set()
    for lib in gui_libs:
        syms |= _names(["nm", "-D", "--defined-only", lib])
    return syms


def check_archive(archive, gui_syms):
    """The Qt Gui/Widgets symbols an archive needs."""
    needed = _names(["nm", "--undefined-only", archive])
    return sorted(needed & gui_syms)


def strong_definitions(archive):
    """The global symbols an archive defines once (code and data; inline and template code,
    which every user defines again, left out)."""
    out = subprocess.run(["nm", "--defined-only", archive], stdout=subprocess.PIPE, stderr=subprocess.DEVNULL,
                         check=False).stdout
    names = set()
    for line in out.decode("utf-8", "replace").splitlines():
        parts = line.split()
        if len(parts) >= 3 and parts[-2] in ("T", "D", "B", "R"):
            names.add(parts[-1])
    return names


def check_layer_symbols(build, libs=None):
    """The symbols a layer's library needs from a library above it (or beside it)."""
    libs = dict(LAYER_LIBS if libs is None else libs)
    paths = {f: (p if os.path.isabs(p) else os.path.join(build, p)) for f, p in libs.items()}
    # A layer whose archive is missing could not be checked: that is a fault, not a pass.
    faults = ["%s (%s): not built" % (libs[f], f) for f, p in sorted(paths.items()) if not os.path.isfile(p)]
    paths = {f: p for f, p in paths.items() if os.path.isfile(p)}
    defined = {f: strong_definitions(p) for f, p in paths.items()}
    for folder, path in sorted(paths.items()):
        needed = _names(["nm", "--undefined-only", path])
        for other, syms in sorted(defined.items()):
            if other == folder or other in LOWER.get(folder, set()):
                continue
            bad = sorted(needed & syms)
            if bad:
                shown = subprocess.run(["c++filt"] + bad[:3], stdout=subprocess.PIPE,
                                       check=False).stdout.decode().split("\n")
                faults.append("%s (%s) needs %d symbols of %s, e.g. %s"
                              % (libs[folder], folder, len(bad), other, "; ".join(s for s in shown if s)))
    return faults


def needed_libraries(program):
    out = subprocess.run(["readelf", "-d", program], stdout=subprocess.PIPE, stderr=subprocess.DEVNULL,
                         check=False).stdout.decode()
    return re.findall(r"\(NEEDED\)\s+Shared library: \[([^\]]+)\]", out)


def check_links(build, archives=NON_VISUAL_LIBS, programs=CONSOLE_PROGRAMS):
    """The link faults of a build directory, one text each."""
    faults = []
    gui_libs = qt_gui_libraries(build)
    if not gui_libs:
        return ["no program of %s links Qt Gui, so the GUI symbols are unknown" % build]
    syms = gui_symbols(gui_libs)
    for rel in archives:
        path = rel if os.path.isabs(rel) else os.path.join(build, rel)
        if not os.path.exists(path):
            faults.append("%s: not built" % rel)
            continue
        bad = check_archive(path, syms)
        if bad:
            shown = subprocess.run(["c++filt"] + bad[:5], stdout=subprocess.PIPE, check=False).stdout.decode().split()
            faults.append("%s needs %d Qt Gui/Widgets symbols, e.g. %s" % (rel, len(bad), " ".join(shown[:5]) or bad[0]))
    for rel in programs:
        path = rel if os.path.isabs(rel) else os.path.join(build, rel)
        if not os.path.exists(path):
            continue  # not built yet
        gui = [n for n in needed_libraries(path) if re.match(r"libQt6(Gui|Widgets|OpenGL)", n)]
        if gui:
            faults.append("%s links %s" % (rel, " ".join(gui)))
    return faults


def main(argv):
    here = os.path.dirname(os.path.abspath(__file__))
    src = argv[1] if len(argv) > 1 else os.path.normpath(os.path.join(here, "..", ".."))
    build = argv[2] if len(argv) > 2 else os.path.join(src, "build")
    faults = check_folders(src) + check_includes(src) + check_links(build) + check_layer_symbols(build)
    for f in faults:
        print(f)
    return 1 if faults else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
