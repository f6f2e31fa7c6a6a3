// The automatic-response entry dialog ("Auto-Response Message"): name, active and
// acknowledge-only flags, the answer (hex text, sent as bytes or as text), the AND/OR
// combination and the rules of one TAutoListEntry, and an optional data processor that makes
// the answer. The list frame (engine/ui/fr_autoresp.h) hands it the entry with SetEntry and
// shows it modally; OK takes the entry's own fields over and is refused while the entry has no
// rule ("No rule defined!").
//
// The entry is edited in place: rules added, edited or deleted, their check boxes and the
// processor choice change it at once and stay changed after Cancel; name, flags and answer
// change only on OK. The entry is not owned and is forgotten when the dialog closes; a processor
// deleted while the dialog is open is unlinked from the entry and its rules (an entry being
// added is not in AutoRespList yet, so the list's own unlinking misses it). Each program creates the form once
// (AutoResp_Form, GetAutoRespForm). GUI thread only.
#pragma once

#include "core/gen_datadefs.h"
#include "engine/ui/recordlistmodel.h"

#include <QDialog>

class QCheckBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QRadioButton;
class QSplitter;
class QToolButton;
class QTreeView;
class TPreProcessor_Frame;

class TAutoResp_Form : public QDialog {
    Q_OBJECT
public:
    explicit TAutoResp_Form(QWidget *parent = nullptr);
    ~TAutoResp_Form() override;

    QSplitter *Splitter5 = nullptr;
    QGroupBox *Rules_GB = nullptr;
    QWidget *Panel2 = nullptr;
    QCheckBox *Act_CB = nullptr;
    QLineEdit *Name_Edit = nullptr;
    QCheckBox *Ackn_CB = nullptr;
    QWidget *Panel3 = nullptr;
    QToolButton *Add_TB = nullptr;
    QToolButton *Edit_TB = nullptr;
    QToolButton *Del_TB = nullptr;
    QRadioButton *And_RB = nullptr;
    QRadioButton *Or_RB = nullptr;
    QTreeView *Rules_VST = nullptr;
    QGroupBox *Msg_GB = nullptr;
    QWidget *Top_Panel = nullptr;
    QToolButton *Clear_TB = nullptr;
    QToolButton *Ascii_TB = nullptr;
    QToolButton *Bin_TB = nullptr;
    QToolButton *Hex_TB = nullptr;
    QRadioButton *AutoBin_RB = nullptr;
    QRadioButton *AutoText_RB = nullptr;
    QPlainTextEdit *Msg_Memo = nullptr;
    QGroupBox *Bin_GB = nullptr;
    QPlainTextEdit *Bin_Memo = nullptr;
    QWidget *Panel4 = nullptr;
    QLabel *Len_Label = nullptr;
    QLabel *Odd_Label = nullptr;
    QWidget *Bottom_Panel = nullptr;
    QPushButton *Ok_BitBtn = nullptr;
    QPushButton *Cancel_BitBtn = nullptr;

    TPreProcessor_Frame *ProcFrame() const { return m_proc; }
    TRecordListModel<PRuleListEntry> *RulesModel() const { return m_rules; }
    PAutoListEntry Entry() const { return m_entry; }

    // Shows Entry (kept, not owned); nullptr leaves the form as it is.
    void SetEntry(PAutoListEntry Entry);

    void Ok_BitBtnClick();
    void Add_TBClick();
    void Edit_TBClick();
    void Del_TBClick();
    void Clear_TBClick();
    void Ascii_TBClick();
    void Bin_TBClick();
    void Hex_TBClick();
    void Msg_MemoChange();
    // Bin_TB up; answer memo, its group box and Bin_TB enabled exactly without "Ackn.".
    void Ackn_CBChange();
    // Answer memo enabled on white without a processor, disabled on silver with one.
    void SetMemoState();

protected:
    void showEvent(QShowEvent *e) override;
    void done(int r) override;
    bool eventFilter(QObject *obj, QEvent *ev) override;

private:
    // The construction in steps: the rules' group box, the answer's group box, the signals.
    void buildRulesBox();
    void buildAnswerBox();
    void connectActions();
    void rebuildRules();
    void updateByteCount();
    void procChosen();
    void procParamsChanged();
    void loadColumnWidths();
    void saveColumnWidths();
    QString geometryPrefix() const;

    void processorDeleting(PPreProcessor Proc);

    PAutoListEntry m_entry = nullptr;
    TPreProcessor_Frame *m_proc = nullptr;
    qint32 m_hookKey = 0;
    TRecordListModel<PRuleListEntry> *m_rules = nullptr;
    bool m_shownOnce = false;
};

extern TAutoResp_Form *AutoResp_Form;
// The program's entry dialog, made at its first use (owned by the application).
TAutoResp_Form *GetAutoRespForm();
