// The server program's settings dialog, TSettings_Form: a navigation tree (Set_VST) on the
// left and one page of controls at a time on the right. It shows the server settings
// (server/srvsettings.h) and the client/server settings (engine/clserv_settings.h) of the value
// the main window hands it (its Settings()), checks the port and the multicast address on OK
// and writes the values back into that value; the main window then writes the files. Nothing is written back on Cancel: the directories
// chosen with the buttons, too, are kept in the dialog until OK.
//
// The dialog is made on its first use as a child of its owner and lives until the owner goes;
// the main window opens it through TZelServer_MainForm::SettingsDialog (ShowSettingsDialog).
// What it needs of the main window's state (TLS started, the open serial line, the close
// begun) it asks its parent, the main window. The log window's settings
// frame is lent to the dialog while it shows and handed back when it closes
// (TSettingsLogOptions, engine/ui/settingsnav.h); the log settings last accepted are written
// when the dialog goes. GUI thread only.
#pragma once

#include "engine/clserv_settings.h"
#include "engine/ui/clserv_setopts.h"

#include <QDialog>
#include <QString>
#include <memory>

class QCheckBox;
class QComboBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QScrollArea;
class QSpinBox;
class QStackedWidget;
class QToolButton;
class QTreeWidget;
class QTreeWidgetItem;
class TComSetup_Frame;
class THttpSet_Frame;
class TMod_IpAddr_Port_Frame;
class TPreProcSet_Frame;
class TRecordingSet_Frame;
class TSettingsLogOptions;
class TSettingsNav;

namespace zelserver {

class TSettings_Form : public QDialog {
    Q_OBJECT
public:
    // Shows and takes Values (the main window's settings value).
    explicit TSettings_Form(TClSvrSettings &Values, QWidget *parent = nullptr);
    ~TSettings_Form() override;

    // The settings the window shows and writes back after OK.
    TClSvrSettings &Settings;

    // Every control gets its setting's value; the node "Server" is focused.
    void FormShow();
    // Checks and writes back; closes with OK, or shows why not and stays open.
    void Ok_BitBtnClick();
    void ApplyEnablingRules();
    // The protocol value of the chosen item.
    qint32 ChosenProtocol() const;

    // ---- components (names as objectName) ------------------------------------------------
    QTreeWidget *Set_VST = nullptr;
    QStackedWidget *Settings_PageControl = nullptr;
    QLabel *PageCaption_Label = nullptr;
    QPushButton *Ok_BitBtn = nullptr;
    QPushButton *Cancel_BitBtn = nullptr;
    QScrollArea *Server_ScrollBox = nullptr;
    // Server page
    QGroupBox *General_GB = nullptr;
    QComboBox *Protocol_ComboBox = nullptr;
    QLineEdit *Port_Edit = nullptr;
    QCheckBox *Bind_CB = nullptr;
    TMod_IpAddr_Port_Frame *IpAddr_Frame = nullptr;
    QCheckBox *MultiCast_CB = nullptr;
    TMod_IpAddr_Port_Frame *McastIp_Frame = nullptr;
    QSpinBox *MaxClients_SpinEdit = nullptr;
    QLabel *Infinite_Label = nullptr;
    QGroupBox *Ftp_GB = nullptr;
    QLineEdit *FtpUser_Edit = nullptr;
    QLineEdit *FtpPw_Edit = nullptr;
    QLabel *FtpRoot_Label = nullptr;
    QToolButton *RootDir_TB = nullptr;
    QCheckBox *FtpResetDir_CB = nullptr;
    QCheckBox *FtpAnonymLogin_CB = nullptr;
    QGroupBox *Tftp_GB = nullptr;
    QLabel *TFtpRoot_Label = nullptr;
    QToolButton *TftpRootDir_TB = nullptr;
    QGroupBox *Http_GB = nullptr;
    THttpSet_Frame *HttpSet_Frame = nullptr;
    QGroupBox *ForceSend_GB = nullptr;
    QCheckBox *ForceSend_CB = nullptr;
    QCheckBox *ForceSendAYT_CB = nullptr;
    QCheckBox *ForceSendSeq_CB = nullptr;
    TComSetup_Frame *ComSetup_Frame = nullptr;
    // Options page
    QCheckBox *Clients_CB = nullptr;
    QCheckBox *ServerAutoStart_CB = nullptr;
    QLineEdit *Name_Edit = nullptr;
    QSpinBox *MaxInactClients_SpinEdit = nullptr;
    QSpinBox *ActClientsTimeOut_SpinEdit = nullptr;
    QCheckBox *AutoAyt_CB = nullptr;
    QCheckBox *AutoResp_CB = nullptr;
    QCheckBox *AutoSeq_CB = nullptr;
    QCheckBox *AutoIpc_CB = nullptr;
    QCheckBox *Dr_CB = nullptr;
    QCheckBox *TcpReconnect_CB = nullptr;
    QCheckBox *AddCr_CB = nullptr;
    QCheckBox *AutoUpdate_CB = nullptr;
    QToolButton *CheckUpdat_TB = nullptr;
    QGroupBox *LogOptions_GB = nullptr;
    // IPC page
    QLineEdit *IPC_Edit = nullptr;
    QCheckBox *IpcAutoConnect_CB = nullptr;
    QLineEdit *IpcSender_Edit = nullptr;
    QCheckBox *IpcSenderAutoConnect_CB = nullptr;
    QCheckBox *IpcSenderAct_CB = nullptr;
    QCheckBox *IpcProxy_CB = nullptr;
    QCheckBox *OrigMsg_CB = nullptr;
    QCheckBox *IpcAct_CB = nullptr;
    QCheckBox *IpcAutoConn_CB = nullptr;
    QCheckBox *LogAyt_CB = nullptr;
    QLabel *IpcVer_Label = nullptr;
    // Recording page
    QLabel *RecordDir_Label = nullptr;
    QToolButton *RecordDir_TB = nullptr;
    TRecordingSet_Frame *RecordingSet_Frame1 = nullptr;
    TPreProcSet_Frame *PreProcSet_Frame1 = nullptr;
    // Test page
    QCheckBox *TestConn_CB = nullptr;
    QSpinBox *TestConn_SpinEdit = nullptr;
    QLabel *MsgDllPath_Label = nullptr;
    QToolButton *MsgDll_TB = nullptr;
    // Tools page (never shown)
    QLineEdit *FileManager_Edit = nullptr;
    QLineEdit *MsgLibPath_Edit = nullptr;

    // The directories as chosen with the buttons (written back at OK).
    QString FtpRootDir, TFtpRootDir, RecordDirChosen, MsgDllDirChosen;

protected:
    void showEvent(QShowEvent *e) override;
    void done(int r) override;

private:
    // The automatic-function and IPC controls, shown and taken as in the other program.
    TClSvrAutoOptionControls autoOptions() const;
    TClSvrIpcOptionControls ipcOptions() const;
    void buildServerPage(QWidget *page);
    void buildOptionsPage(QWidget *page);
    void buildIpcPage(QWidget *page);
    void buildRecordingPage(QWidget *page);
    void buildTestPage(QWidget *page);
    void buildToolsPage(QWidget *page);
    void buildTree();
    void focusChanged(QTreeWidgetItem *item);
    TSettingsNav *m_nav = nullptr;
    std::unique_ptr<TSettingsLogOptions> m_log;
    void chooseDir(QString *dir, QLabel *label, int width, bool slash);
    void showPortOfProtocol();
    void CheckUpdat_TBClick();
    bool m_showing = false;
};

} // namespace zelserver

// Shows the settings dialog on Settings modally; true when it was confirmed. The dialog is made
// on the first use and kept as a child of Owner (one made on another value is replaced); one
// without an owner goes when the call ends.
bool ShowSettingsDialog(QWidget *Owner, TClSvrSettings &Settings);
