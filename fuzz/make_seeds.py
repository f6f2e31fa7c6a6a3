#!/usr/bin/env python3
"""Writes the seed corpus of every fuzz target (fuzz/corpus/<target>/) from inputs the tests
use: list files in the forms the programs write them and the test fixtures hold, request and
reply exchanges of the test peers, frames of the sniffer tests. Run again after a format
changes; the names are stable, so git shows what changed."""
import os
import shutil
import struct

HERE = os.path.dirname(os.path.abspath(__file__))
CORPUS = os.path.join(HERE, "corpus")
FIXTURES = os.path.join(HERE, "..", "tests", "fixtures", "records")


def put(target, name, data):
    d = os.path.join(CORPUS, target)
    os.makedirs(d, exist_ok=True)
    if isinstance(data, str):
        data = data.encode("utf-8")
    with open(os.path.join(d, name), "wb") as f:
        f.write(data)


def fixture(name):
    with open(os.path.join(FIXTURES, name), "rb") as f:
        return f.read()


DECL = '<?xml version="1.0" encoding="UTF-8"?>\n'

# ---- INI files ---------------------------------------------------------------------------
put("ini", "settings.ini", "; comment\n[General]\nNoOfFilters=2\nAdapterIp=127.0.0.1\nDumpFrame=1\n\n"
    "[Log]\nLogPath=/tmp/x/\nLogLevel=3\n[Filter_1]\nProtocol=2\nDestPort=80\n")
put("ini", "damaged.ini", b"[Sec\nkey without equals\n=value\n[Dup]\na=1\n[dup]\nA=2\n\xff\xfe=\xc3\x28\r\n")
put("ini", "empty.ini", "")

# ---- telegram texts ----------------------------------------------------------------------
put("telegram_text", "hex.txt", "0A 0B 0c ff 00 41 42")
put("telegram_text", "text.txt", "Hello\r\nWorld\\esc:\\n\\\\")
put("telegram_text", "stored.txt", "\\esc:line one\\nline two\\r\\\\end")
put("telegram_text", "oid.txt", "2B 06 01 04 01 82 37")

# ---- FTP replies and listings --------------------------------------------------------------
put("ftp_reply", "login.txt", "220 Zelmora FTP Server ready.\r\n331 Password required.\r\n230 Logged in.\r\n")
put("ftp_reply", "multi.txt", "211-Features:\r\n EPSV\r\n SIZE\r\n211 End\r\n257 \"/pub\" is current.\r\n")
put("ftp_reply", "list.txt", "total 12\r\ndrwxr-xr-x 1 ftp ftp 4096 Dec 17 01:30 sub dir\r\n"
    "-rw-r--r-- 1 ftp ftp 12345 Jan  2  2025 file.txt\r\nlrwxrwxrwx 1 ftp ftp 4 Dec 17 01:30 l -> file.txt\r\n")
put("ftp_reply", "paths.txt", "/a/b/../c\n..\\..\\x\n//x//y/./z\n")

# ---- FTP server commands -------------------------------------------------------------------
put("ftp_server", "session.txt", "USER fuzz\r\nPASS secret\r\nSYST\r\nFEAT\r\nPWD\r\nCWD /sub\r\nCDUP\r\nTYPE I\r\n"
    "SIZE ftp-file.txt\r\nMDTM ftp-file.txt\r\nREST 3\r\nRNFR a.txt\r\nRNTO b.txt\r\nMKD new\r\nDELE x\r\nQUIT\r\n")
put("ftp_server", "anon.txt", "USER anonymous\r\nPASS a@b\r\nPORT 127,0,0,1,4,1\r\nEPRT |1|127.0.0.1|1025|\r\n"
    "PORT 10,0,0,1,4,1\r\nEPSV\r\nPASV\r\nLIST -la\r\nRETR ftp-file.txt\r\nSTOR up.txt\r\nNOOP\r\n")
put("ftp_server", "nologin.txt", "LIST\r\nRETR x\r\nXYZ\r\n\r\nUSER\r\nPASS\r\n")

# ---- TFTP requests -------------------------------------------------------------------------
put("tftp_request", "rrq.bin", b"\x00\x01file.txt\x00octet\x00")
put("tftp_request", "wrq_opts.bin", b"\x00\x02up.bin\x00netascii\x00blksize\x001428\x00tsize\x000\x00timeout\x003\x00")
put("tftp_request", "bad.bin", b"\x00\x05\x00\x01oops\x00")

# ---- TFTP transfers: the request's choice, then datagrams with a length byte each -----------
def dgrams(*pkts):
    return b"".join(bytes([len(p)]) + p for p in pkts)

put("tftp_transfer", "read_acks.bin", b"\x00" + dgrams(b"\x00\x04\x00\x01", b"\x00\x04\x00\x02", b"\x00\x04\x00\x03"))
put("tftp_transfer", "read_opts.bin", b"\x1c" + dgrams(b"\x00\x04\x00\x00", b"\x00\x04\x00\x01", b"\x00\x05\x00\x00no\x00"))
put("tftp_transfer", "write_data.bin", b"\x01" + dgrams(b"\x00\x03\x00\x01" + b"a" * 100, b"\x00\x03\x00\x01dup"))
put("tftp_transfer", "write_ascii.bin", b"\x03" + dgrams(b"\x00\x03\x00\x01line\r\nnext\r\x00end\r", b"\x00\x03\x00\x02"))

# ---- ICMP replies --------------------------------------------------------------------------
req = struct.pack(">HH", 0x1234, 7) + b"TOKEN123" + bytes([127, 0, 0, 1])
ip = bytes([0x45, 0, 0, 36, 0, 0, 0, 0, 64, 1, 0, 0, 127, 0, 0, 1, 127, 0, 0, 1])
echo = bytes([0, 0, 0, 0]) + struct.pack(">HH", 0x1234, 7) + b"TOKEN123"
put("icmp_reply", "echo_v4.bin", req + ip + echo)
orig = bytes([0x45, 0, 0, 36, 0, 0, 0, 0, 1, 1, 0, 0, 127, 0, 0, 1, 127, 0, 0, 1])
put("icmp_reply", "ttl_v4.bin", req + ip + bytes([11, 0, 0, 0, 0, 0, 0, 0]) + orig + bytes([8, 0, 0, 0]) +
    struct.pack(">HH", 0x1234, 7))
put("icmp_reply", "echo_v6.bin", req + bytes([129, 0, 0, 0]) + struct.pack(">HH", 0x1234, 7) + b"TOKEN123")

# ---- IPC framing ---------------------------------------------------------------------------
def frame(kind, payload):
    return bytes([kind]) + struct.pack("<I", len(payload)) + payload

put("ipc_framing", "string.bin", b"\x00QIP1" + frame(1, b"hello"))
put("ipc_framing", "kinds.bin", b"\x00QIP1" + frame(2, struct.pack("<i", 5)) + frame(3, struct.pack("<ii", 1, 2)) +
    frame(4, struct.pack("<iiii", 1, 2, 3, 4)) + frame(5, struct.pack("<i", 9) + b"text"))
# A frame above the 64 KiB every connection may hold unfinished: it needs the large-frame turn.
put("ipc_framing", "large.bin", b"\x00QIP1" + frame(1, b"L" * 70000) + frame(1, b"after"))
put("ipc_framing", "two.bin", b"\x01QIP1" + frame(1, b"first") + b"QIP1" + frame(1, b"second"))

# ---- XML lists ---------------------------------------------------------------------------
put("xml_msglist", "pretty.xml", b"\x00" + fixture("msglist_pretty.xml"))
put("xml_msglist", "compact.xml", b"\x00" + fixture("msglist_compact.xml"))
put("xml_msglist", "sequence.xml", "\x01" + DECL + "<sequencelist>\n  <seq_entry>\n    <sName>s1</sName>\n"
    "    <sData>0A0B</sData>\n    <bText>0</bText>\n    <iPause>100</iPause>\n  </seq_entry>\n</sequencelist>\n")
put("xml_autolist", "edge.xml", b"\x00" + fixture("autolist_edge.xml"))
put("xml_autolist", "preproc.xml", "\x01" + DECL + "<PreProcList>\n  <PreProc_entry>\n    <idx>1</idx>\n"
    "    <sName>p</sName>\n    <sPath>/nonexistent/libp.so</sPath>\n  </PreProc_entry>\n</PreProcList>\n")
put("xml_msglib", "pretty.xml", fixture("msglist_pretty.xml"))
put("xml_msglib", "library.xml", DECL + "<messagelist>\n  <msg_entry>\n    <sName>SingleMsg</sName>\n"
    "    <bCat>1</bCat>\n  </msg_entry>\n  <msg_entry>\n    <sName>ping</sName>\n    <sData>70696E67</sData>\n"
    "    <bText>0</bText>\n  </msg_entry>\n</messagelist>\n")
put("xml_pinglist", "groups.xml", DECL + "<Zelmora_PingList>\n  <GroupEntry>\n    <sName>Ip-Grouup_0</sName>\n"
    "    <bActive>1</bActive>\n    <bAuto>0</bAuto>\n    <ec_receiverList>a@example.invalid\nb@example.invalid\n"
    "</ec_receiverList>\n    <PingEntries>\n      <PingEntry>\n        <sName>lo</sName>\n        <ipAddr>127.0.0.1</ipAddr>\n"
    "        <IpAddrType>0</IpAddrType>\n        <lastPing>27.12.2026 10:00:00</lastPing>\n        <iBindIpIp>2130706433</iBindIpIp>\n"
    "        <mac>00:11:22:33:44:55</mac>\n      </PingEntry>\n      <PingEntry>\n        <ipAddr>::1</ipAddr>\n"
    "        <IpAddrType>1</IpAddrType>\n      </PingEntry>\n    </PingEntries>\n  </GroupEntry>\n"
    "  <GroupEntry>\n    <sName>no entries</sName>\n  </GroupEntry>\n</Zelmora_PingList>\n")
put("xml_rack", "racklist.xml", "\x00" + DECL + "<ZelRack>\n  <ZelRack_Entry>\n    <ID>1</ID>\n    <sName>Rack 1</sName>\n"
    "    <sendOptTime>100</sendOptTime>\n    <SingleMsgMsg>0A</SingleMsgMsg>\n    <ZelRackClients>\n"
    "      <ZelRackClient_Entry>\n        <ID>2</ID>\n        <clientType>0</clientType>\n        <sName>c</sName>\n"
    "        <conn_destAddr>2130706433</conn_destAddr>\n        <conn_destPort>5000</conn_destPort>\n"
    "        <ayt_idx>-1</ayt_idx>\n        <resp_idx_list><resp_idx>3</resp_idx></resp_idx_list>\n"
    "      </ZelRackClient_Entry>\n      <ZelRackClient_Entry>\n        <ID>x</ID>\n      </ZelRackClient_Entry>\n"
    "    </ZelRackClients>\n  </ZelRack_Entry>\n</ZelRack>\n")
put("xml_rack", "msglist.xml", "\x01" + DECL + "<ZelRackMsgList><ZelRackMsg><sName>" + "n" * 150 +
    "</sName><sMsg>one</sMsg><iRack>1</iRack></ZelRackMsg><Other/><ZelRackMsg><sMsg>two</sMsg><bHex>0</bHex>"
    "<rclType>1</rclType></ZelRackMsg></ZelRackMsgList>")
put("xml_rack", "proxy.xml", "\x02" + DECL + "<ProxyList><Proxy_Entry><idx>3</idx><sName>p</sName><sIpcId>ipc</sIpcId>"
    "<sMsgPrfx>ABCDEF</sMsgPrfx><ZelRackClients><ZelRackClient_Entry><clientIdx>6</clientIdx></ZelRackClient_Entry>"
    "<ZelRackClient_Entry><clientIdx>x</clientIdx></ZelRackClient_Entry></ZelRackClients></Proxy_Entry></ProxyList>")
put("xml_rack", "ayt.xml", "\x03" + DECL + "<AytList><Ayt_Entry><sName>a</sName><sMsg>41</sMsg><bBin>1</bBin>"
    "<proc_idx>2</proc_idx><iTime>1000</iTime><idx>5</idx></Ayt_Entry><Ayt_Entry><idx>2</idx></Ayt_Entry></AytList>")

# ---- sniffer -------------------------------------------------------------------------------
def ipv4(proto, payload, src=(127, 0, 0, 1), dst=(127, 0, 0, 1)):
    total = 20 + len(payload)
    return bytes([0x45, 0]) + struct.pack(">HHHBBH", total, 1, 0, 64, proto, 0) + bytes(src) + bytes(dst) + payload

udp = struct.pack(">HHHH", 4000, 5000, 8 + 5, 0) + b"hello"
tcp = struct.pack(">HHIIBBHHH", 4000, 80, 1, 0, 0x50, 0x18, 1024, 0, 0) + b"GET /"
filt = lambda proto, flags, ip, port: bytes([proto, flags]) + bytes(ip) + struct.pack(">H", port)
eth = b"\x00\x11\x22\x33\x44\x55" * 2 + b"\x08\x00"
vlan = b"\x00\x11\x22\x33\x44\x55" * 2 + b"\x81\x00\x00\x05\x08\x00"
put("sniff_frame", "eth_udp.bin", bytes([0, 1]) + filt(3, 8, (127, 0, 0, 1), 5000) + filt(0, 0, (0, 0, 0, 0), 0) +
    eth + ipv4(17, udp))
put("sniff_frame", "vlan_tcp.bin", bytes([0, 5]) + filt(2, 1, (127, 0, 0, 1), 80) + filt(2, 8, (0, 0, 0, 0), 80) +
    vlan + ipv4(6, tcp))
put("sniff_frame", "raw_icmp.bin", bytes([2, 1]) + filt(1, 0, (0, 0, 0, 0), 0) + filt(0, 0, (0, 0, 0, 0), 0) +
    ipv4(1, bytes([8, 0, 0, 0, 0, 1, 0, 1]) + b"abcd"))
put("sniff_frame", "other.bin", bytes([7, 3 | (4 << 3)]) + filt(0, 0, (0, 0, 0, 0), 0) + filt(0, 0, (0, 0, 0, 0), 0) +
    b"\x00\x01\x02\x03" + ipv4(17, udp))
put("sniff_options", "args.bin", b"\x01" + b"\x00".join([b"-p", b"3", b"-ps", b"4000", b"-pd", b"5000", b"-is",
    b"127.0.0.1", b"--id=127.0.0.2", b"-dump", b"-fr"]))
put("sniff_options", "settings.ini", b"\x00[General]\nNoOfFilters=2\nAdapterIp=127.0.0.1\nDumpFrame=1\nLogging=0\n"
    b"[Log]\nLogLevel=2\n[Filter_1]\nProtocol=3\nDestIp=127.0.0.1\nSrcIp=10.1.2.3\nDestPort=5000\nSrcPort=0\nIpc=0\n"
    b"IpFrame=1\n[Filter_2]\nProtocol=x\n")

# ---- toolbox -------------------------------------------------------------------------------
put("smtp_reply", "plain.txt", b"\x00220 mail.example.invalid ESMTP\r\n250-mail.example.invalid\r\n250-SIZE 1000\r\n"
    b"250 8BITMIME\r\n250 ok\r\n250 ok\r\n250 ok\r\n250 ok\r\n354 go on\r\n250 queued\r\n221 bye\r\n")
put("smtp_reply", "auth.txt", b"\x02220 ready\r\n250-hello\r\n250 AUTH CRAM-MD5 PLAIN\r\n"
    b"334 PDE4OTYuNjk3MTcwOTUyQHBvc3RvZmZpY2UuZXhhbXBsZS5uZXQ+\r\n235 ok\r\n250 ok\r\n550 5.1.1 no such user\r\n")
put("smtp_reply", "helo.txt", b"\x04220 ready\r\n502 no EHLO\r\n250 hello\r\n451 4.3.0 try later\r\n451 again\r\n")
put("smtp_reply", "starttls.txt", b"\x01220 ready\r\n250-hello\r\n250 STARTTLS\r\n220 go ahead\r\n")
put("nagios_result", "ok.json", '{"result":{"query_time":1,"cgi":"cmd.cgi","status":0,"message":""}}')
put("nagios_result", "failed.json", '{"result":{"status":"1","message":"bad token"}}')
put("nagios_result", "other.json", '{"version":"2", "data":[1,2,{"a":null}]}')

# ---- web server requests -------------------------------------------------------------------
put("http_request", "get.txt", b"\x00GET /index.html HTTP/1.1\r\nHost: 127.0.0.1\r\nUser-Agent: curl\r\n\r\n")
put("http_request", "get_sub.txt", b"\x00GET /sub/data.txt?x=1 HTTP/1.0\r\n\r\n")
put("http_request", "dotdot.txt", b"\x00GET /../outside.txt HTTP/1.0\r\n\r\n")
put("http_request", "auth.txt", b"\x01GET / HTTP/1.1\r\nAuthorization: Basic ZnV6ejpzZWNyZXQ=\r\n\r\n")
put("http_request", "post.txt", b"\x00POST /upload HTTP/1.1\r\nContent-Type: multipart/form-data; boundary=XX\r\n"
    b"Content-Length: 95\r\n\r\n--XX\r\nContent-Disposition: form-data; name=\"f\"; filename=\"a.txt\"\r\n\r\nhello\r\n--XX--\r\n")
put("http_request", "chunked.txt", b"\x02POST /u HTTP/1.1\r\nTransfer-Encoding: chunked\r\n\r\n5\r\nhello\r\n3;x=y\r\nabc\r\n"
    b"0\r\nTrailer: 1\r\n\r\n")
put("http_request", "head.txt", b"\x08HEAD /x.proc HTTP/1.1\r\n\r\nPUT / HTTP/1.1\r\nContent-Length: 3\r\n\r\nabc")
