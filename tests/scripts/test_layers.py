"""The layer check on this tree and its build (tests/scripts/layercheck.py), and the check itself
catching planted faults: an upward include, a GUI header in the non-visual core, a sniffer that
reaches into the engine, one program using another's units, and a library needing Qt Gui."""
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

    def plant(self, rel, text):
        path = os.path.join(self.tmp.name, rel)
        os.makedirs(os.path.dirname(path), exist_ok=True)
        with open(path, "w") as f:
            f.write("// planted\n#include <QString>\n" + text + "\n")
        return layercheck.check_includes(self.tmp.name)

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
                          ("core/planted.cpp", '#include "planted.h"')]:
            with self.subTest(rel=rel, line=line):
                self.assertEqual(self.plant(rel, line), [])
                os.remove(os.path.join(self.tmp.name, rel))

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
