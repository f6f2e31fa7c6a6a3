// The message edit dialog ("Edit Message", or the caller's caption): name, data as hex digits
// ("BIN") or as text ("ASCII"), additional information and pause of one TMsgListEntry. The
// caller fills it with SetMessage, sets its caption, shows it modally and uses the record
// after OK; OK writes the fields back into the record only when the name, the data and (for
// "BIN") an even number of characters are there. The record is not owned.
//
// Each program creates the form once (EditMsg_Form, GetEditMsgForm); the message library
// dialog, the sending pages and the library editor all use that one. GUI thread only.
#pragma once

#include "core/gen_datadefs.h"

#include <QDialog>

class QGroupBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QRadioButton;
class QSpinBox;
class QSplitter;
class QToolButton;
class QWidget;

class TEditMsg_Form : public QDialog {
    Q_OBJECT
public:
    explicit TEditMsg_Form(QWidget *parent = nullptr);

    // Shows Entry (not owned) and keeps it as the record that OK fills.
    void SetMessage(PMsgListEntry Entry);
    PMsgListEntry Message() const { return m_entry; }
    // Sets the caption, with the instance prefix of the form.
    void SetCaption(const QString &caption);

    QWidget *Top_Panel = nullptr;
    QToolButton *Ascii_TB = nullptr;
    QToolButton *Clear_TB = nullptr;
    QToolButton *Bin_TB = nullptr;
    QToolButton *Get_TB = nullptr;
    QToolButton *Hex_TB = nullptr;
    QWidget *Msg_Panel = nullptr;
    QLineEdit *Name_Edit = nullptr;
    QRadioButton *Bin_RB = nullptr;
    QRadioButton *Text_RB = nullptr;
    QSpinBox *Pause_SE = nullptr;
    QLabel *PauseInfo_Label = nullptr;
    QWidget *MsgMain_Panel = nullptr;
    QGroupBox *Msg_GB = nullptr;
    QPlainTextEdit *Msg_Memo = nullptr;
    QGroupBox *GroupBox1 = nullptr;
    QPlainTextEdit *Info_Memo = nullptr;
    QWidget *Panel2 = nullptr;
    QLabel *Len_Label = nullptr;
    QLabel *Odd_Label = nullptr;
    QGroupBox *Bin_GB = nullptr;
    QPlainTextEdit *Bin_Memo = nullptr;
    QWidget *Bottom_Panel = nullptr;
    QPushButton *Ok_BitBtn = nullptr;
    QPushButton *Cancel_BitBtn = nullptr;

    void Ok_BitBtnClick();
    void Ascii_TBClick();
    void Bin_TBClick();
    void Clear_TBClick();
    void Get_TBClick();
    void Hex_TBClick();
    void Msg_MemoChange();
    void UpdateByteCount();
    void UpdatePauseHint();

protected:
    void showEvent(QShowEvent *e) override;
    void done(int r) override;
    bool eventFilter(QObject *obj, QEvent *ev) override;

private:
    void showData(const QString &text);
    void saveGeometryToStore();
    QString geometryPrefix() const;

    PMsgListEntry m_entry = nullptr;
    QString m_prefix;
};

extern TEditMsg_Form *EditMsg_Form;
// The program's edit dialog, made at its first use (owned by the application).
TEditMsg_Form *GetEditMsgForm();
