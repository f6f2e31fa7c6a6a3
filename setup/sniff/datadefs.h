// Records of the sniffer setup program: one filter (TZelSniffFltSetup) with its page and
// frame, and the program-wide values of the General page. The values themselves travel to and
// from the file through the sniffer's own settings table (sniffer/sniffsettings.h), so both
// programs read and write one format. Filters are owned by the main window's list, their
// pages by the page control (GUI thread only).
#pragma once

#include "sniffer/sniffsettings.h"

#include <QtGlobal>

class QWidget;

namespace sniffsetup {

class TSettings_Frame;

struct TZelSniffFltSetup {
    qint32 index = 0; // page index minus 1 when it was created
    TSettings_Frame *frame = nullptr;
    QWidget *tabSheet = nullptr;
    qint32 Protocol = 0; // 0 all, 1 ICMP, 2 TCP, 3 UDP
    quint32 DestIp = 0;  // first octet in the high byte; 0 = any
    quint32 SrcIp = 0;
    qint32 DestPort = 0;
    qint32 SrcPort = 0;
    qint32 IPC = 0;     // 1: forward over IPC
    qint32 IpFrame = 0; // 1: forward the whole IP datagram
};
using PZelSniffFltSetup = TZelSniffFltSetup *;

} // namespace sniffsetup
