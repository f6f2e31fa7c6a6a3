// The file-mode set-up of the single-message page ("Setup File-Mode"): file mode, loop count
// and delay, packet size, automatic starts, the message sent during pauses, the header of
// binary files and the line handling of text files. Every control edits one field of the
// client/server settings value it was given (engine/clserv_settings.h); OK stores them all, Cancel none, except the packet
// size, which is stored as soon as it reads as a number. Shown modally by the page's Settings
// button. GUI thread only.
#pragma once

#include "engine/clserv_settings.h"

#include <QDialog>

class QCheckBox;
class QGroupBox;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QRadioButton;
class QSpinBox;
class QWidget;

// The packet size range of file sending.
constexpr qint32 PacketSizeMin = 1;
constexpr qint32 PacketSizeMax = 65408;

class TSetupSingleMsg_Form : public QDialog {
    Q_OBJECT
public:
    // The dialog edits Values, the settings of the page that opens it.
    TSetupSingleMsg_Form(QWidget *parent, TClSvrSettings &Values);

    TClSvrSettings &Settings;

    QGroupBox *General_GB = nullptr;
    QGroupBox *FileMode_GB = nullptr;
    QRadioButton *Binary_RB = nullptr;
    QRadioButton *Text_RB = nullptr;
    QGroupBox *Loop_GB = nullptr;
    QSpinBox *Cycles_SpinEdit = nullptr;
    QSpinBox *FileDelay_SpinEdit = nullptr;
    QLineEdit *PacketSize_Edit = nullptr;
    QCheckBox *AutFile_CB = nullptr;
    QCheckBox *AutProc_CB = nullptr;
    QGroupBox *PauseMsg_GB = nullptr;
    QCheckBox *PauseMsgAct_CB = nullptr;
    QRadioButton *PauseMsgLast_RB = nullptr;
    QRadioButton *PauseMsgAyt_RB = nullptr;
    QSpinBox *PauseMsgInterval_SpinEdit = nullptr;
    QGroupBox *Bin_GB = nullptr;
    QCheckBox *HeadAct_CB = nullptr;
    QPlainTextEdit *Header_Memo = nullptr;
    QGroupBox *Text_GB = nullptr;
    QCheckBox *LineBreak_CB = nullptr;
    QCheckBox *EmptyLine_CB = nullptr;
    QGroupBox *CommLine_GB = nullptr;
    QCheckBox *IgnoreComm_CB = nullptr;
    QLineEdit *CommLine_Edit = nullptr;
    QWidget *Bottom_Panel = nullptr;
    QPushButton *Ok_BitBtn = nullptr;
    QPushButton *Cancel_BitBtn = nullptr;

    void FormShow();
    void Ok_BitBtnClick();
    void ShowModeGroup();
    void PacketSize_EditChange();
    void PacketSize_EditDblClick();

protected:
    void showEvent(QShowEvent *e) override;
    bool eventFilter(QObject *obj, QEvent *ev) override;
};

// An integer as the packet-size edit reads it: decimal, or hexadecimal after "$" or "0x"
// (also with a sign in front); nothing for any other text.
bool ReadPacketSizeText(const QString &Text, qint64 *Value);
