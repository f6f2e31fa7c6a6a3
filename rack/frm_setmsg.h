// The four modal dialogs of the message sequence windows (rack/frm_msgsend.h):
//
// - TSetupMsg_Form "Setup Message" edits one sequence message (TIpMsg) or, in import mode, the
//   template of an import. The rack list shows "[<number>] <name>" per rack; with a fixed rack
//   that rack is selected and the list disabled. The client list shows "[<slot>] Client: <name>"
//   or "[<slot>] Server: <name>" per rack client of the selected rack. OK checks, in this order,
//   "No message defined!" (an empty memo outside import mode), "No Rack-Client selected!" and
//   "No Rack selected!" (caption "Error"; the dialog stays open; a failing rack check leaves the
//   new client number and kind already in the message). The message processor is written into
//   the message's proc_idx as soon as it is chosen; the import processor into ImportProcIdx.
// - TSetupMsgColl_Form "Setup Messages" chooses values to set on many messages: six groups, each
//   a box and a value panel (green $C0DCC0 while ticked, grey $C0C0C0 otherwise). "Rack" and
//   "Rack-Client" are ticked together; with a fixed rack "Rack" cannot be ticked and ticking
//   "Rack-Client" leaves it alone. The caller applies the ticked groups after OK.
// - TSelMsg_Form "Message Selection" takes the search text. Its history is a sorted list
//   without duplicates in "selmsglist_<instance>.txt" of the configuration directory, written
//   whole or not at all (a failure is logged and the old file stays); a missing file is an
//   empty history. OK stores SelMsgTxt, SelMsgInfo and SelMsgCase but adds nothing to the
//   history.
// - TSendOpt_Form "Setup Options" edits the send time, cycles and message limit of a rack, or
//   without a rack the program-wide SendTimer, SendCycles and SendMaxMsg; "endless" is shown
//   exactly while the cycle count is 0. Cancel writes nothing.
//
// The dialogs are made once by the main window (TZelRack_MainForm::SeqDialogs) and shared by
// every sequence window, which sets the inputs before showing one and reads the results after
// an OK. GUI thread only.
#pragma once

#include "rack/racklists.h"
#include "rack/rackstore.h"

#include <QDialog>
#include <QStringList>

class QCheckBox;
class QComboBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QRadioButton;
class QSpinBox;
class QToolButton;
class TPreProcessor_Frame;

// "[<number>] <name>" per rack of Store in order, each item's data the rack's number.
void FillRackComboItems(QComboBox *Combo, const TRackStore &Store);
// "[<slot>] Client: <name>" / "[<slot>] Server: <name>" per client of Rack, data slot and kind.
void FillClientComboItems(QComboBox *Combo, PZelRackListEntry Rack);

class TSetupMsg_Form : public QDialog {
public:
    explicit TSetupMsg_Form(TRackStore &Store, QWidget *parent = nullptr);
    ~TSetupMsg_Form() override;

    // Inputs: the message (owned by the caller) and the fixed rack (or none).
    TIpMsg *Msg = nullptr;
    PZelRackListEntry FixedRack = nullptr;
    PPreProcessor ImportProc = nullptr;

    void SetImportMode(bool On);
    bool ImportMode() const { return m_importMode; }
    void FillRackCombo();
    void FillClientCombo();
    // The OK checks; true when the message took the values (the dialog then closes).
    bool CheckAndTake();

    QLineEdit *Name_Edit = nullptr;
    QComboBox *Rack_ComboBox = nullptr, *Client_ComboBox = nullptr;
    QSpinBox *Time_SpinEdit = nullptr;
    QRadioButton *Hex_RB = nullptr, *Ascii_RB = nullptr;
    QPlainTextEdit *Msg_Memo = nullptr;
    QGroupBox *Params_GB = nullptr, *MsgData_GB = nullptr, *Import_GB = nullptr;
    TPreProcessor_Frame *MsgProc_Frame = nullptr, *ImportProc_Frame = nullptr;
    QPushButton *OK_Btn = nullptr, *Cancel_Btn = nullptr;

protected:
    void showEvent(QShowEvent *e) override;

private:
    TRackStore &m_store;
    bool m_importMode = false;
};

class TSetupMsgColl_Form : public QDialog {
public:
    explicit TSetupMsgColl_Form(TRackStore &Store, QWidget *parent = nullptr);

    // Input: the rack of the calling window (fixed), or none.
    PZelRackListEntry Rack = nullptr;
    // The chosen processor (OK of the processor list), or none.
    PPreProcessor ChosenProc = nullptr;

    void SetValuePanel();
    void FillClientCombo();
    void Preproc_TBClick();
    void DelPreProc_TBClick();
    // The selected rack's number (-1 none), the selected client's slot and kind (-1, rctUnk).
    qint32 SelectedRack() const;
    qint32 SelectedClient(TZelRackClientType *Kind) const;

    QCheckBox *NameAct_CB = nullptr, *FormatAct_CB = nullptr, *DelayAct_CB = nullptr, *PreprocAct_CB = nullptr,
              *ClientAct_CB = nullptr, *RackAct_CB = nullptr;
    QWidget *Name_Panel = nullptr, *Format_Panel = nullptr, *Delay_Panel = nullptr, *Preproc_Panel = nullptr,
            *Client_Panel = nullptr, *Rack_Panel = nullptr;
    QLineEdit *Name_Edit = nullptr, *PreProcName_Edit = nullptr;
    QRadioButton *Hex_RB = nullptr, *Ascii_RB = nullptr;
    QSpinBox *Time_SpinEdit = nullptr;
    QToolButton *Preproc_TB = nullptr, *DelPreProc_TB = nullptr;
    QComboBox *Client_ComboBox = nullptr, *Rack_ComboBox = nullptr;
    QPushButton *OK_Btn = nullptr, *Cancel_Btn = nullptr;

protected:
    void showEvent(QShowEvent *e) override;

private:
    TRackStore &m_store;
    bool m_coupling = false;
};

class TSelMsg_Form : public QDialog {
public:
    // FileName: the history file ("selmsglist_<instance>.txt").
    explicit TSelMsg_Form(const QString &FileName, QWidget *parent = nullptr);

    // The history as it stands (sorted, no duplicates).
    const QStringList &History() const { return m_history; }
    void AddMsg_TBClick();
    void DelMesg_TBClick();
    void Clear_TBClick();
    void OK_BtnClick();
    void Refresh();

    QToolButton *AddMsg_TB = nullptr, *Clear_TB = nullptr, *DelMesg_TB = nullptr;
    QComboBox *SelMsg_ComboBox = nullptr;
    QRadioButton *Name_RB = nullptr, *Info_RB = nullptr;
    QCheckBox *CaseSens_CB = nullptr;
    QPushButton *OK_Btn = nullptr, *Cancel_Btn = nullptr;

protected:
    void showEvent(QShowEvent *e) override;

private:
    void load();
    bool save();
    QString m_fileName;
    QStringList m_history;
};

class TSendOpt_Form : public QDialog {
public:
    explicit TSendOpt_Form(QWidget *parent = nullptr);

    // Input: the rack whose options are edited, or none for the program-wide settings.
    TZelRack *Rack = nullptr;
    void OK_BtnClick();
    void UpdateEndless();

    QSpinBox *SendTimer_SpinEdit = nullptr, *Cycles_SpinEdit = nullptr, *MaxMessages_SpinEdit = nullptr;
    QLabel *Endless_Label = nullptr;
    QPushButton *OK_Btn = nullptr, *Cancel_Btn = nullptr;

protected:
    void showEvent(QShowEvent *e) override;
};

// The four dialogs, made once and shared.
struct TSeqDialogs {
    TSetupMsg_Form *SetupMsg = nullptr;
    TSetupMsgColl_Form *SetupMsgColl = nullptr;
    TSelMsg_Form *SelMsg = nullptr;
    TSendOpt_Form *SendOpt = nullptr;
};
