// The client's settings window TSettings_Form: a tree (Set_VST) selects one of five pages of
// Settings_PageControl (Client, Options, IPC, Data Processor, Recording; a sixth, Tools, is
// never shown). Show fills the controls from the client file (client/clsettings.h) and the
// client/server settings; OK takes them back (a multicast address only inside
// 224.0.0.0..239.255.255.255); a few controls take effect at once and stay after Cancel
// (Https, HttpTimeout, the chosen directories). The log window's settings frame is lent to
// "Log-Options" while the window shows and handed back at every close (TSettingsLogOptions,
// engine/ui/settingsnav.h); OK writes the accepted log settings to LogIniFile, Cancel leaves
// them. The main window opens it modally through
// TZelServer_MainForm::SettingsDialog and applies and writes the settings after OK. The
// value it shows and takes is handed to it at construction (the main window's Settings()).
// GUI thread only; the dialog belongs to the main window.
#pragma once

#include "engine/clserv_settings.h"
#include "engine/ui/clserv_setopts.h"

#include <QDialog>
#include <memory>

class QCheckBox;
class QComboBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QSpinBox;
class QTabWidget;
class QToolButton;
class QTreeWidget;
class QTreeWidgetItem;
class TMod_IpAddr_Port_Frame;
class TPreProcSet_Frame;
class TRecordingSet_Frame;
class TSettingsLogOptions;

namespace zelclient {

class TSettings_Form : public QDialog {
    Q_OBJECT
public:
    // Shows and takes Values (the main window hands its own, Settings()).
    TSettings_Form(QWidget *parent, TClSvrSettings &Values);
    ~TSettings_Form() override;

    // The settings the window shows and writes back after OK.
    TClSvrSettings &Settings;

    // Shows the dialog modally; true after OK.
    bool Execute();

    void FormShow();
    void Ok_BitBtnClick();
    void ArrangeProtocolGroups();
    void Set_VSTFocusChanged(QTreeWidgetItem *Node);

    QTreeWidget *Set_VST = nullptr;
    QTabWidget *Settings_PageControl = nullptr;
    QWidget *TabSheet_Client = nullptr;
    QWidget *TabSheet_Options = nullptr;
    QWidget *TabSheet_Ipc = nullptr;
    QWidget *TabSheet_Processor = nullptr;
    QWidget *TabSheet_Recording = nullptr;
    QWidget *TabSheet_Tools = nullptr;
    QComboBox *Protocol_ComboBox = nullptr;
    TMod_IpAddr_Port_Frame *IpAddr_Frame = nullptr;
    QCheckBox *Bind_CB = nullptr;
    TMod_IpAddr_Port_Frame *BindAddr_Frame = nullptr;
    QCheckBox *UdpDisconnect_CB = nullptr;
    QCheckBox *MultiCast_CB = nullptr;
    TMod_IpAddr_Port_Frame *McastIp_Frame = nullptr;
    QGroupBox *Ftp_GB = nullptr;
    QLineEdit *FtpUser_Edit = nullptr;
    QLineEdit *FtpPw_Edit = nullptr;
    QLineEdit *FtpRemoteDir_Edit = nullptr;
    QGroupBox *TFtp_GB = nullptr;
    QLineEdit *TFtpRemoteDir_Edit = nullptr;
    QGroupBox *Http_GB = nullptr;
    QCheckBox *Https_CB = nullptr;
    QSpinBox *HttpTimeout_SE = nullptr;
    QToolButton *DocumentDir_TB = nullptr;
    QLabel *DocumentDir_Label = nullptr;
    QCheckBox *SepDoc_CB = nullptr;
    QCheckBox *ServerAutoStart_CB = nullptr;
    QLineEdit *Name_Edit = nullptr;
    QSpinBox *Reconnect_SpinEdit = nullptr;
    QCheckBox *AutoAyt_CB = nullptr;
    QCheckBox *AutoResp_CB = nullptr;
    QCheckBox *AutoSeq_CB = nullptr;
    QCheckBox *AutoIpc_CB = nullptr;
    QCheckBox *Dr_CB = nullptr;
    QCheckBox *AddCr_CB = nullptr;
    QGroupBox *Log_GB = nullptr;
    QCheckBox *IpcAct_CB = nullptr;
    QCheckBox *IpcAutoConn_CB = nullptr;
    QCheckBox *LogAyt_CB = nullptr;
    QCheckBox *AutoUpdate_CB = nullptr;
    QPushButton *CheckUpdat_TB = nullptr;
    QLineEdit *IPC_Edit = nullptr;
    QCheckBox *IpcAutoConnect_CB = nullptr;
    QLineEdit *IpcSender_Edit = nullptr;
    QCheckBox *IpcSenderAutoConnect_CB = nullptr;
    QCheckBox *IpcSenderAct_CB = nullptr;
    QCheckBox *IpcProxy_CB = nullptr;
    QCheckBox *OrigMsg_CB = nullptr;
    QLabel *IpcVer_Label = nullptr;
    TRecordingSet_Frame *RecordingSet_Frame1 = nullptr;
    TPreProcSet_Frame *PreProcSet_Frame1 = nullptr;
    QToolButton *RecordDir_TB = nullptr;
    QLabel *RecordDir_Label = nullptr;
    QLineEdit *FileManager_Edit = nullptr;
    QToolButton *MsgLibPath_TB1 = nullptr;
    QLabel *MsgLibPath_Label = nullptr;
    QPushButton *Ok_BitBtn = nullptr;
    QPushButton *Cancel_BitBtn = nullptr;

protected:
    void showEvent(QShowEvent *e) override;
    void done(int r) override;

private:
    // The automatic-function and IPC controls, shown and taken as in the other program.
    TClSvrAutoOptionControls autoOptions() const;
    TClSvrIpcOptionControls ipcOptions() const;
    // One routine per page of the page control, the button row and the signal wiring.
    void buildClientPage(QWidget *page);
    void buildOptionsPage(QWidget *page);
    void buildIpcPage(QWidget *page);
    void buildProcessorPage(QWidget *page);
    void buildRecordingPage(QWidget *page);
    void buildToolsPage(QWidget *page);
    QWidget *buildButtons();
    void connectControls();
    void buildTree();
    qint32 selectedProtocol() const;
    void chooseDir(QLabel *Label, QString *Target, bool Slash);
    // The protocol shown when the stored one has no entry (FTP, TFTP set by hand).
    qint32 m_shownProtocol = 1;
    std::unique_ptr<TSettingsLogOptions> m_log;
};

} // namespace zelclient
