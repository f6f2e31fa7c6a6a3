// Records of the sniffer setup program: one filter (TZelSniffFltSetup) with its page and
// frame. The filter's values are one TSniffFilterSettings, the record of the sniffer's settings
// table (core/sniffsettings.h), so they travel to and from the file whole and both programs
// read and write one format. Filters are owned by the main window's list, their
// pages by the page control (GUI thread only).
#pragma once

#include "core/sniffsettings.h"

#include <QtGlobal>

class QWidget;

namespace sniffsetup {

class TSettings_Frame;

struct TZelSniffFltSetup {
    qint32 index = 0; // page index minus 1 when it was created
    TSettings_Frame *frame = nullptr;
    QWidget *tabSheet = nullptr;
    // Protocol 0 all, 1 ICMP, 2 TCP, 3 UDP; addresses with the first octet in the high byte
    // (0 = any); Ipc 1 forwards over IPC; IpFrame 1 forwards the whole IP datagram.
    TSniffFilterSettings Settings;
};
using PZelSniffFltSetup = TZelSniffFltSetup *;

// A value the user set goes to the record only when it differs from what the control was
// shown: every other value stays as the record holds it (also one the controls cannot show).
template <typename T>
void TakeChanged(T &stored, const T &now, const T &shown)
{
    if (now != shown)
        stored = now;
}

} // namespace sniffsetup
