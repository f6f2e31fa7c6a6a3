"""The layer check on this tree and its build (tests/scripts/layercheck.py), and the check itself
catching planted faults: an upward include (also one written relative to the including file, and
one in a sub-folder of a layer), a GUI header in the non-visual core, a sniffer that reaches into
the engine, one program using another's units, a source folder the table does not know, a library
needing Qt Gui or a library above it, and a layer library missing from the build."""
import os
import shutil
import subprocess
import sys
import tempfile
import unittest

sys.path.insert(0, os.path.dirname(__file__))
import layercheck  # noqa: E402

SRC = os.environ.get("ZEL_SOURCE_DIR") or os.path.normpath(os.path.join(os.path.dirname(__file__), "..", ".."))
BUILD = os.path.dirname(os.environ["ZEL_TEST_BIN_DIR"]) if os.environ.get("ZEL_TEST_BIN_DIR") \
    else os.path.join(SRC, "build")


class ThisTree(unittest.TestCase):
    def test_every_source_folder_is_known(self):
        self.assertEqual(layercheck.check_folders(SRC), [])

    def test_includes_follow_the_layers(self):
        self.assertEqual(layercheck.check_includes(SRC), [])

    def test_non_visual_libraries_need_no_gui(self):
        self.assertEqual(layercheck.check_links(BUILD), [])

    def test_no_library_needs_one_above_it(self):
        self.assertEqual(layercheck.check_layer_symbols(BUILD), [])


class PlantedFaults(unittest.TestCase):
    """A copy of the layer folders with one planted file per case."""

    def setUp(self):
        self.tmp = tempfile.TemporaryDirectory(prefix="layers-")
        self.addCleanup(self.tmp.cleanup)
        for folder in layercheck.LOWER:
            if os.path.isdir(os.path.join(SRC, folder)):
                os.makedirs(os.path.join(self.tmp.name, folder), exist_ok=True)
                for name in os.listdir(os.path.join(SRC, folder)):
                    path = os.path.join(SRC, folder, name)
                    if os.path.isfile(path):
                        shutil.copy(path, os.path.join(self.tmp.name, folder, name))
        self.assertEqual(layercheck.check_includes(self.tmp.name), [])
        self.assertEqual(layercheck.check_folders(self.tmp.name), [])

    def plant(self, rel, text, check=layercheck.check_includes):
        path = os.path.join(self.tmp.name, rel)
        os.makedirs(os.path.dirname(path), exist_ok=True)
        with open(path, "w") as f:
            f.write("// planted\n#include <QString>\n" + text + "\n")
        return check(self.tmp.name)

    def test_each_fault_is_caught(self):
        cases = [
            ("core/planted.cpp", '#include "core/ui/frm_log.h"', "core includes core/ui/frm_log.h"),
            ("core/planted.h", '  #  include "engine/thrdAutoResp.h"', "core includes engine/thrdAutoResp.h"),
            ("platform/planted.cpp", '#include "core/datadefs_log.h"', "platform includes core/datadefs_log.h"),
            ("core/planted.cpp", "#include <core/ui/frm_wait.h>", "core includes core/ui/frm_wait.h"),
            ("core/planted.cpp", '#include "tests/common/testutil.h"', "outside the layers"),
            ("controls/planted.cpp", '#include "core/GenRout.h"', "controls includes core/GenRout.h"),
            ("core/planted.cpp", "#include <QWidget>", "includes <QWidget>"),
            ("engine/planted.cpp", "#include <QtGui/QColor>", "includes <QtGui/QColor>"),
            ("engine/planted.cpp", '#include "core/ui/monitors.h"', "engine includes core/ui/monitors.h"),
            ("engine/ui/planted.cpp", '#include "server/mainform.h"', "engine/ui includes server/mainform.h"),
            ("sniffer/planted.cpp", '#include "engine/cl_dataproc.h"', "sniffer includes engine/cl_dataproc.h"),
            ("sniffer/planted.cpp", "#include <QApplication>", "includes <QApplication>"),
            ("server/planted.cpp", '#include "client/mainform.h"', "server includes client/mainform.h"),
            ("setup/proxy/planted.cpp", '#include "setup/sniff/x.h"', "setup/proxy includes setup/sniff/x.h"),
            ("setup/sniff/planted.cpp", '#include "sniffer/zelsniff.h"', "setup/sniff includes sniffer/zelsniff.h"),
            # A quoted name is looked up beside the including file first, as the compiler does.
            ("core/planted.cpp", '#include "ui/frm_log.h"', 'core includes core/ui/frm_log.h (written "ui/frm_log.h")'),
            ("server/planted.cpp", '#include "../client/mainform.h"', "server includes client/mainform.h"),
            ("core/ui/planted.cpp", '#include "../../engine/thrdAutoResp.h"', "core/ui includes engine/thrdAutoResp.h"),
            # Sub-folders belong to the deepest listed folder that holds them.
            ("platform/sub/planted.cpp", '#include "core/GenRout.h"', "platform includes core/GenRout.h"),
            ("engine/ui/parts/planted.h", '#include "server/mainform.h"', "engine/ui includes server/mainform.h"),
            ("sniffer/net/planted.cpp", "#include <QWidget>", "includes <QWidget>"),
            ("core/a/b/planted.cpp", '#include "../../ui/frm_log.h"', "core includes core/ui/frm_log.h"),
        ]
        for rel, line, expected in cases:
            with self.subTest(rel=rel, line=line):
                faults = self.plant(rel, line)
                os.remove(os.path.join(self.tmp.name, rel))
                self.assertEqual(len(faults), 1, faults)
                self.assertIn(expected, faults[0])
                self.assertTrue(faults[0].startswith(rel + ":3:"), faults[0])

    def test_allowed_includes_pass(self):
        for rel, line in [("core/ui/planted.cpp", '#include "controls/OwnMsgDlg.h"'),
                          ("core/ui/planted.cpp", "#include <QWidget>"),
                          ("engine/planted.cpp", '#include "core/datadefs_log.h"'),
                          ("server/planted.cpp", '#include "engine/ui/x.h"'),
                          ("sniffer/planted.cpp", '#include "core/logfile.h"'),
                          ("core/planted.cpp", "#include <QDomDocument>"),
                          ("core/planted.cpp", '#include "planted.h"'),
                          ("core/ui/planted.cpp", '#include "frm_log.h"'),
                          ("core/ui/sub/planted.cpp", '#include "../frm_log.h"'),
                          ("setup/sniff/planted.cpp", '#include "main.h"')]:
            with self.subTest(rel=rel, line=line):
                self.assertEqual(self.plant(rel, line), [])
                os.remove(os.path.join(self.tmp.name, rel))

    def test_beside_the_file_comes_before_the_top(self):
        """A header beside the including file wins over a same-named path from the top of the
        tree: "engine/planted_sub.h" written in core/ is core/engine/planted_sub.h when that
        exists (core's own), the engine's header when it does not."""
        self.assertEqual(self.plant("engine/planted_sub.h", ""), [])
        faults = self.plant("core/planted.cpp", '#include "engine/planted_sub.h"')
        self.assertEqual(len(faults), 1, faults)
        self.assertIn("core includes engine/planted_sub.h", faults[0])
        self.assertEqual(self.plant("core/engine/planted_sub.h", ""), [])

    def test_unknown_source_folder_is_caught(self):
        for rel, expected in [("widgets/planted.cpp", "widgets: a source folder outside the layer table"),
                              ("setup/planted.h", "setup: a source folder outside the layer table"),
                              ("scripts/tools/planted.c", "scripts/tools: a source folder outside"),
                              ("planted.cpp", "(top of the tree): a source folder outside")]:
            with self.subTest(rel=rel):
                faults = self.plant(rel, "", layercheck.check_folders)
                os.remove(os.path.join(self.tmp.name, rel))
                self.assertEqual(len(faults), 1, faults)
                self.assertTrue(faults[0].startswith(expected), faults[0])
                self.assertIn("planted", faults[0])
        # A source file in an unknown folder is not taken for one of a layer's.
        self.plant("widgets/planted.cpp", '#include "server/mainform.h"')
        self.assertEqual(layercheck.check_includes(self.tmp.name), [])

    def test_exempt_folders_pass(self):
        """tests/, bench/, build trees and dot folders are no layers and are not looked into;
        a sub-folder of a layer and a folder without sources need no entry."""
        os.makedirs(os.path.join(self.tmp.name, "out"))
        with open(os.path.join(self.tmp.name, "out", "CMakeCache.txt"), "w") as f:
            f.write("# a build tree\n")
        for rel in ["tests/common/planted.cpp", "bench/planted.c", ".cache/clangd/planted.h", "build/planted.cpp",
                    "build-asan/x/planted.cpp", "cmake-build-debug/planted.cpp", "out/CMakeFiles/planted.cpp",
                    "core/ui/parts/planted.h", "setup/sniff/sub/planted.h", "docs/planted.txt"]:
            with self.subTest(rel=rel):
                # Their code may include anything: tests and benches use every layer.
                text = '#include "engine/ui/x.h"\n#include <QWidget>' if not rel.startswith(("core", "setup")) else ""
                self.assertEqual(self.plant(rel, text, layercheck.check_folders), [])
                self.assertEqual(layercheck.check_includes(self.tmp.name), [])
                os.remove(os.path.join(self.tmp.name, rel))

    def test_missing_layer_library_is_caught(self):
        missing = os.path.join(self.tmp.name, "engine", "libzelengine.a")
        faults = layercheck.check_layer_symbols(BUILD, dict(layercheck.LAYER_LIBS, engine=missing))
        self.assertEqual(faults, ["%s (engine): not built" % missing])
        # An empty build directory: every layer is missing, none passes.
        empty = os.path.join(self.tmp.name, "emptybuild")
        os.makedirs(empty)
        faults = layercheck.check_layer_symbols(empty)
        self.assertEqual(len(faults), len(layercheck.LAYER_LIBS), faults)
        for folder, lib in layercheck.LAYER_LIBS.items():
            self.assertIn("%s (%s): not built" % (lib, folder), faults)

    def test_gui_symbol_in_a_library_is_caught(self):
        obj = os.path.join(self.tmp.name, "planted.o")
        src = os.path.join(self.tmp.name, "planted.cpp")
        with open(src, "w") as f:
            f.write("class QScreen;\nclass QGuiApplication { public: static QScreen *primaryScreen(); };\n"
                    "void *planted() { return QGuiApplication::primaryScreen(); }\n")
        subprocess.run(["c++", "-c", src, "-o", obj], check=True)
        lib = os.path.join(self.tmp.name, "libplanted.a")
        subprocess.run(["ar", "rcs", lib, obj], check=True)
        faults = layercheck.check_links(BUILD, archives=(lib,), programs=())
        self.assertEqual(len(faults), 1, faults)
        self.assertIn("QGuiApplication::primaryScreen()", faults[0])
        # A program that links the GUI library is caught as well.
        faults = layercheck.check_links(BUILD, archives=(), programs=(os.path.join(BUILD, "bin", "zelhost"),))
        self.assertEqual(len(faults), 1, faults)
        self.assertIn("libQt6Widgets", faults[0])

    def test_upward_symbol_is_caught(self):
        """A core object calling a routine that only the core's UI library defines."""
        ui = os.path.join(BUILD, layercheck.LAYER_LIBS["core/ui"])
        target = sorted(layercheck.strong_definitions(ui) & set(
            s for s in layercheck.strong_definitions(ui) if s.startswith("_Z")))[0]
        src = os.path.join(self.tmp.name, "planted.c")
        with open(src, "w") as f:
            f.write('extern void target(void) __asm__("%s");\nvoid planted(void) { target(); }\n' % target)
        obj = os.path.join(self.tmp.name, "planted.o")
        subprocess.run(["cc", "-c", src, "-o", obj], check=True)
        lib = os.path.join(self.tmp.name, "libplantedcore.a")
        subprocess.run(["ar", "rcs", lib, obj], check=True)
        libs = dict(layercheck.LAYER_LIBS, core=lib)
        faults = layercheck.check_layer_symbols(BUILD, libs)
        self.assertEqual(len(faults), 1, faults)
        self.assertIn("(core) needs 1 symbols of core/ui", faults[0])


if __name__ == "__main__":
    unittest.main()
