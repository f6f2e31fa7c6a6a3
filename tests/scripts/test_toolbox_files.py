"""The files of the real zeltoolbox (as root, offscreen, ended by SIGTERM): the settings file
read back with configparser (sections in order, every key with its default, IPv4 settings as
signed numbers, owner-only also when it was made by hand), the ping list read and written
again for the format's edge cases (checked with ElementTree), a list that does not parse kept
byte for byte as ping_0.xml.bad, the window geometry and AutoUpdate in the store and the daily
log's lines."""
import configparser
import os
import re
import stat
import sys
import unittest
import xml.etree.ElementTree as ET

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from zelserverlib import ZelToolbox  # noqa: E402

# Every key with its default, by section, in the order of the file.
DEFAULTS = {
    "General": {
        "IniPingTimeout": "2000", "IniLastIp": "2130706433", "IniPingFn": None, "IniPingCount": "1",
        "IniPingThreads": "50", "IniMaxPingTime": "120", "IniPingTtl": "128", "IniPingFormat": "1",
        "IniPingPreTime": "500", "IniPingResolveIp": "0", "IniPingSendArp": "0", "IniShowDescr": "1",
        # The scan window proposes the segment (last octet 0) at its first show and stores
        # it at the close: 127.0.0.0.
        "IniScanIpAddr": "2130706432", "IniArpTimeOut": "5", "IniArpReqCnt": "1", "IniArpResolveIp": "1",
        "IniArpResolveMac": "1", "PingAuto": "1", "PingMonitor": "1", "PingMonitorPing": "1", "PingMonitorIp": "0",
        "PingMonitorDp1": "0", "PingMonitorDp2": "0", "PingActive": "1", "NotifyIcmp": "0", "NotifyIp": "0",
        "NotifyAct": "0", "NotifyDebug": "0", "DisableMonitor": "0", "TrayIcon": "1", "SearchCol": "1",
        "ActProcIdx": "-1", "ActProcParam": "", "ActProcAct": "0", "ExtIpUrl": None, "IniHttpPost": "0",
        "IniDoubleIp": "0", "IniRcvdBytes": "0", "FltAct": "1", "FltInAct": "1", "FltOk": "1", "FltWarn": "1",
        "FltErr": "1", "FltUnk": "1", "FltDescAct": "0", "FltIpAct": "0", "FltDesc": "", "FltIp": "",
        "FltIpOk": "1", "FltIpWarn": "1", "FltIpErr": "1", "FltIpUnk": "1", "InitStatistics": "1", "IniUri": "0",
    },
    "IpAddr": {"Adapter": "Adapter_Name", "Ip": "2130706433", "IpRange": "10", "ActRange": "0", "Permanent": "0",
               "MaskIp": "-256", "Wait": "100", "ListAll": "0"},
    "Monitoring": {"Nagios_Act": "0", "Nagios_Url": "", "Nagios_Post": "0", "Nagios_Cont": "", "Nagios_Token": "",
                   "Nagios_Cmd": "", "Nagios_Service": "", "Nagios_DebugHttp": "0", "Nagios_Grafana": "0",
                   "Nagios_Proxy": "0", "Nagios_Timeout": "5"},
    "ProcTest": {"MsgTxt": "", "ParamTxt": "", "Msg": "1", "Fn": "", "InitParamTxt": ""},
    "TetMail": {"Receiver": "", "Subject": "test_subject", "Msg": "test_msg"},
}


def settings(path):
    cp = configparser.RawConfigParser(strict=True, interpolation=None)
    cp.optionxform = str
    cp.read(path)
    return cp


def group(name, fields, entries):
    """A GroupEntry; entries None leaves out PingEntries; fields/entries are (tag, text) lists or
    raw XML strings."""
    def body(items):
        return "".join(i if isinstance(i, str) else "<%s>%s</%s>" % (i[0], i[1], i[0]) for i in items)
    xml = "<GroupEntry><sName>%s</sName>%s" % (name, body(fields))
    if entries is not None:
        xml += "<PingEntries>%s</PingEntries>" % "".join("<PingEntry>%s</PingEntry>" % body(e)
                                                         if isinstance(e, list) else e for e in entries)
    return xml + "</GroupEntry>"


def pinglist(*groups):
    return '<?xml version="1.0" encoding="UTF-8"?>\n<Zelmora_PingList>%s</Zelmora_PingList>\n' % "".join(groups)


@unittest.skipUnless(os.geteuid() == 0, "the toolbox runs as root only")
class SettingsFile(unittest.TestCase):
    def test_first_close_writes_every_key_with_its_default_owner_only(self):
        tb = ZelToolbox()
        self.addCleanup(tb.cleanup)
        tb.start()
        self.assertEqual(tb.stop(), 0, tb.stderr_text())
        cp = settings(tb.ini_path())
        self.assertEqual(cp.sections(), list(DEFAULTS))
        for section, keys in DEFAULTS.items():
            self.assertEqual(sorted(cp.options(section)), sorted(keys), section)
            for k, v in keys.items():
                if v is not None:
                    self.assertEqual(cp.get(section, k), v, (section, k))
        self.assertEqual(cp.get("General", "IniPingFn"), tb.ping_path())
        self.assertTrue(cp.get("General", "ExtIpUrl"))
        # The Nagios time-out is written after Nagios_Proxy.
        self.assertEqual(cp.options("Monitoring")[-2:], ["Nagios_Proxy", "Nagios_Timeout"])
        self.assertEqual(stat.S_IMODE(os.stat(tb.ini_path()).st_mode), 0o600)

    def test_values_are_kept_and_a_hand_made_file_becomes_owner_only(self):
        tb = ZelToolbox(settings={"General": {"IniPingThreads": 0, "IniShowDescr": 0},
                                  "IpAddr": {"Wait": 777, "Adapter": "eth9"},
                                  "Monitoring": {"Nagios_Token": "s3cret-token", "Nagios_Act": 0},
                                  "ProcTest": {"Msg": 0}, "TetMail": {"Msg": "hello"}})
        self.addCleanup(tb.cleanup)
        os.chmod(tb.ini_path(), 0o644)
        tb.start()
        self.assertEqual(tb.stop(), 0, tb.stderr_text())
        cp = settings(tb.ini_path())
        self.assertEqual(cp.get("General", "IniPingThreads"), "0")
        self.assertEqual(cp.get("General", "IniShowDescr"), "0")
        self.assertEqual(cp.get("IpAddr", "Wait"), "777")
        self.assertEqual(cp.get("IpAddr", "Adapter"), "eth9")
        self.assertEqual(cp.get("IpAddr", "MaskIp"), "-256")
        self.assertEqual(cp.get("ProcTest", "Msg"), "0")
        self.assertEqual(cp.get("TetMail", "Msg"), "hello")
        self.assertEqual(stat.S_IMODE(os.stat(tb.ini_path()).st_mode), 0o600)
        # No setting value reaches the log.
        self.assertFalse([l for l in tb.log_lines() if "s3cret-token" in l])


@unittest.skipUnless(os.geteuid() == 0, "the toolbox runs as root only")
class PingListFile(unittest.TestCase):
    def run_list(self, text):
        # Auto-Ping off: the automatic cycle would ping the automatic group and stamp lastPing.
        tb = ZelToolbox(settings={"General": {"PingAuto": "0"}}, pinglist=text)
        self.addCleanup(tb.cleanup)
        tb.start()
        self.assertEqual(tb.stop(), 0, tb.stderr_text())
        return tb, ET.parse(tb.ping_path()).getroot()

    def test_edge_cases_round_trip(self):
        entries = [
            [("ipAddr", "10.0.0.1"), ("bActive", "2"), ("sDescr", "first"), ("lastPing", "01.02.2024")],
            "<!-- a comment after the first entry -->",
            "<Foreign><ipAddr>9.9.9.9</ipAddr></Foreign>",
            [("ipAddr", "10.0.0.2"), ("bActive", "256"), ("ActPreProcIdx", "abc"), ("iCount", "x7"),
             ("IpAddrType", "1"), ("sIp6", ""), ("bBindIp", "1"), ("iBindIpIp", "-1062731519"),
             ("iMacTime", "01.02.2024 12:30:15")],
            [("ipAddr", "10.0.0.3"), ("iBindIpIp", "2130706433"), ("IpAddrType", "7")],
        ]
        text = pinglist(
            group("g1", [("iInterval", "abc"), ("bAuto", "1"), ("ActPreProcIdx", "abc"), ("ActProcAct", "1"),
                         ("ec_receiverList", "a@example.com\r\nb@example.com")], entries),
            group("nolist", [("bActive", "1")], None),
            group("g2", [("iInterval", "5"), ("bActive", "0")], []))
        tb, root = self.run_list(text)
        groups = root.findall("GroupEntry")
        self.assertEqual([g.findtext("sName") for g in groups], ["g1", "g2"])
        g1, g2 = groups
        # A field that does not convert keeps its initial value and the reading goes on.
        self.assertEqual(g1.findtext("iInterval"), "60")
        self.assertEqual(g1.findtext("bAuto"), "1")
        self.assertEqual(g1.findtext("ActPreProcIdx"), "-1")
        self.assertEqual(g1.findtext("ActProcAct"), "0")
        self.assertEqual(g1.findtext("ec_receiverList"), "a@example.com\nb@example.com\n")
        self.assertEqual(g2.findtext("iInterval"), "5")
        self.assertEqual(g2.find("PingEntries").findall("PingEntry"), [])
        es = g1.find("PingEntries").findall("PingEntry")
        # Only PingEntry elements are entries; the unknown address type is dropped.
        self.assertEqual([e.findtext("ipAddr") for e in es], ["10.0.0.1", "10.0.0.2"])
        first, second = es
        self.assertEqual(first.findtext("bActive"), "1")
        self.assertEqual(first.findtext("lastPing"), "01.02.2024")
        self.assertEqual(first.findtext("iMacTime"), "30.12.1899")
        self.assertEqual(second.findtext("bActive"), "0")
        self.assertEqual(second.findtext("ActPreProcIdx"), "-1")
        self.assertEqual(second.findtext("iCount"), "1")
        self.assertEqual(second.findtext("sIp6"), "0:0:0:0:0:0:0:0")
        self.assertEqual(second.findtext("iBindIpIp"), "-1062731519")  # 192.168.1.1
        self.assertEqual(second.findtext("iMacTime"), "01.02.2024 12:30:15")
        self.assertEqual(first.findtext("iBindIpIp"), "2130706433")
        # Every element of an entry is written, in the format's order.
        self.assertEqual(len(list(first)), 70)
        self.assertEqual([c.tag for c in first][:4], ["bActive", "sDescr", "sInfo", "ipAddr"])
        self.assertEqual(len([c for c in g1 if c.tag != "PingEntries"]), 34)
        log = tb.log_lines()
        self.assertTrue([l for l in log if l.endswith("read config : " + tb.ping_path())], log)
        self.assertTrue([l for l in log if l.endswith("write config : " + tb.ping_path())], log)
        self.assertTrue([l for l in log if l.endswith("start application")], log)

    def test_a_list_that_does_not_parse_is_kept_as_bad(self):
        body = pinglist(group("g1", [], [[("ipAddr", "10.0.0.1")]]))
        cases = {
            "trailing text": (body + "<trailing>").encode("utf-8"),
            # Well-formed, but not a ping list: another program's file, a renamed root.
            "another root": b"<?xml version=\"1.0\"?>\n<Inventory><Item>pc1</Item></Inventory>\n",
            "renamed root": body.replace("Zelmora_PingList", "Zelmora_PingListOld").encode("utf-8"),
        }
        for what, damaged in cases.items():
            with self.subTest(what):
                tb = ZelToolbox(pinglist=damaged)
                self.addCleanup(tb.cleanup)
                tb.start()
                self.assertEqual(tb.stop(), 0, tb.stderr_text())
                with open(tb.ping_path() + ".bad", "rb") as f:
                    self.assertEqual(f.read(), damaged)
                ET.parse(tb.ping_path())
                self.assertTrue([l for l in tb.log_lines() if "read config failed" in l])


@unittest.skipUnless(os.geteuid() == 0, "the toolbox runs as root only")
class StoreAndLog(unittest.TestCase):
    def test_geometry_and_autoupdate_are_stored(self):
        tb = ZelToolbox()
        self.addCleanup(tb.cleanup)
        tb.start()
        self.assertEqual(tb.stop(), 0, tb.stderr_text())
        reg = tb.reg_xml()
        for name in ("PosTop_zelmora_main_0", "PosLeft_zelmora_main_0", "DimWidth_zelmora_main_0",
                     "DimHeight_zelmora_main_0", "AutoUpdate"):
            self.assertTrue(re.search(re.escape(name), reg), (name, reg))


if __name__ == "__main__":
    unittest.main()
