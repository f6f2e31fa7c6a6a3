// The filter frame of the sniffer setup program: protocol, destination and source address
// and port, and the IPC forwarding of one filter (TZelSniffFltSetup). The protocol item and
// the two IPC boxes write their field at once; the address frames are copied back by
// GetEntry, which takes over only the values that differ from what SetEntry showed, so a value
// the controls cannot show (protocol 7, port 70000) stays as the record holds it. The frame does not own the record. GUI thread only.
#pragma once

#include "setup/sniff/datadefs.h"

#include <QWidget>

class QCheckBox;
class QComboBox;
class QGroupBox;
class QLabel;
class QToolButton;
class TMod_IpAddr_Port_Frame;

namespace sniffsetup {

class TSettings_Frame : public QWidget {
    Q_OBJECT
public:
    explicit TSettings_Frame(QWidget *parent = nullptr);

    // Shows the filter; number is its position in the list (from 1), which names its IPC id.
    void SetEntry(TZelSniffFltSetup *entry, int number);
    void GetEntry(TZelSniffFltSetup *entry);
    TZelSniffFltSetup *Entry() const { return m_entry; }

    QGroupBox *Protocol_GB = nullptr;
    QComboBox *Protocol_ComboBox = nullptr;
    QGroupBox *Dest_GB = nullptr;
    TMod_IpAddr_Port_Frame *Dest_Frame = nullptr;
    QToolButton *ClearDest_TB = nullptr;
    QGroupBox *Src_GB = nullptr;
    TMod_IpAddr_Port_Frame *Src_Frame = nullptr;
    QToolButton *SrcDest_TB = nullptr;
    QGroupBox *Ipc_GB = nullptr;
    QLabel *IpcId_Label = nullptr;
    QCheckBox *Ipc_CB = nullptr;
    QCheckBox *IpFrame_CB = nullptr;

    void Protocol_ComboBoxChange();
    void Ipc_CBChange();
    void IpFrame_CBChange();
    void ClearDest_TBClick();
    void SrcDest_TBClick();

private:
    // The values the controls hold now (Protocol -1: no item).
    TSniffFilterSettings shownValues() const;
    TZelSniffFltSetup *m_entry = nullptr;
    TSniffFilterSettings m_shown; // what the controls held when last shown or stored
    bool m_showing = false;
};

} // namespace sniffsetup
