// The settings frame of one proxy receiver or sender (TProxySettings). It shows only what the
// entry's protocol and role need and rearranges itself when either changes. Check boxes,
// radio buttons, spin edits, the protocol list, the IPC id and the parameter memo write into
// the bound record at once; the address frames and the entry's serial, HTTP server and HTTP
// client frames are copied back by GetEntry (before a write or a move of the tree focus).
//
// The frame does not own the record nor the entry's serial, HTTP server and HTTP client
// frames: those are created by the main window inside this frame's scroll box
// (PlaceEntryFrames) and belong to the entry. GUI thread only.
#pragma once

#include "setup/proxy/datadefs.h"

#include <QWidget>

class QCheckBox;
class QComboBox;
class QGroupBox;
class QLabel;
class QPlainTextEdit;
class QRadioButton;
class QScrollArea;
class QSpinBox;
class QToolButton;
class QVBoxLayout;
class QLineEdit;
class TMod_IpAddr_Port_Frame;

namespace proxysetup {

class TSettings_Frame : public QWidget {
    Q_OBJECT
public:
    explicit TSettings_Frame(QWidget *parent = nullptr);

    // Puts the entry's serial, HTTP server and HTTP client frames into the scroll box, hidden.
    void PlaceEntryFrames(TProxySettings *entry);
    void SetEntry(TProxySettings *entry);
    void GetEntry(TProxySettings *entry);
    TProxySettings *Entry() const { return m_entry; }

    void ArrangeForProtocol();
    void UpdateRole();
    void UpdateReconnect();
    void ArrangeHttp();

    // The code stored with the selected protocol item.
    TIpProtocol SelectedProtocol() const;
    // True when a parameter line holds a comma (it would come back as a line break).
    static bool ParamHasComma(const QString &param);

    static constexpr int ProcHeight = 200;
    static constexpr int FnLabelWidth = 370;
    static const QString ProcFilter;

    QScrollArea *ScrollBox1 = nullptr;
    QGroupBox *General_GB = nullptr;
    QComboBox *Protocol_ComboBox = nullptr;
    TMod_IpAddr_Port_Frame *IpAddr_Frame = nullptr;
    QRadioButton *Client_RB = nullptr;
    QRadioButton *Server_RB = nullptr;
    QCheckBox *Duplex_CB = nullptr;
    QCheckBox *LogHex_CB = nullptr;
    QCheckBox *LogDpi_CB = nullptr;
    QWidget *Http_Panel = nullptr;
    QRadioButton *Http_RB = nullptr;
    QRadioButton *Https_RB = nullptr;
    QWidget *Reconnect_Panel = nullptr;
    QSpinBox *ConnectTime_SE = nullptr;
    QGroupBox *Monitoring_GB = nullptr;
    QCheckBox *MonAct_CB = nullptr;
    QSpinBox *MonTimeout_SE = nullptr;
    QGroupBox *Bind_GB = nullptr;
    QCheckBox *Bind_CB = nullptr;
    TMod_IpAddr_Port_Frame *BindIp_Frame = nullptr;
    QGroupBox *Multicast_GB = nullptr;
    QCheckBox *Multcast_CB = nullptr;
    TMod_IpAddr_Port_Frame *MulticastIp_Frame = nullptr;
    QGroupBox *Ipc_GB = nullptr;
    QLineEdit *IpcId_Edit = nullptr;
    QGroupBox *Proc_GB = nullptr;
    QToolButton *Proc_TB = nullptr;
    QToolButton *ClearProc_TB = nullptr;
    QLabel *Fn_Label = nullptr;
    QPlainTextEdit *Param_Memo = nullptr;
    QLabel *ParamWarn_Label = nullptr;

    void Protocol_ComboBoxChange();
    void RoleClick();
    void Http_RBClick();
    void Proc_TBClick();
    void ClearProc_TBClick();
    void Param_MemoChange();

private:
    // The construction in steps: the general group, the groups below it, the data processor's
    // group and the immediate writers into the bound record.
    void buildGeneral(QWidget *inner);
    void buildGroups(QWidget *inner);
    void buildProcessor(QWidget *inner);
    void connectWriters();
    void fillProtocols();
    void showHttpPort();
    void showFn();
    QVBoxLayout *m_box = nullptr;
    TProxySettings *m_entry = nullptr;
    bool m_showing = false;
};

} // namespace proxysetup
