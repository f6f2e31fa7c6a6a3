// TSetAyt_Frame: the keep-alive list on the settings window's page "Keep-Alive Settings". Tool
// buttons AytAdd_TB "Add Message", AytEdit_TB "Edit Message", AytDel_TB "Delete Message" over
// Ayt_VST with the columns "IDX", "Name" (bold, maroon) and "Msg-Data" (Courier New).
//
// Add: the entry dialog with an empty name, "BIN", an empty message and 1000 ms; after OK the
// entry gets the next keep-alive number and is appended. Edit: the focused entry in the dialog;
// after OK its values are copied back and the slots that use it send the new text. Delete:
// "Delete selected AYT-Message! Are you sure?" (Yes/Cancel); Yes deletes it through the main
// window (TZelRack_MainForm::DeleteAytMsg: the slots that used it keep no message and the
// keep-alive thread drops it without stopping). The list file is written by the settings
// window's close. Column widths of "IDX" and "Name" under "w_0_aytvst" and "w_1_aytvst".
// SelectedEntry is the entry focused at the last close. GUI thread only.
#pragma once

#include "rack/racklists.h"

#include <QWidget>

class QToolButton;
class QTreeView;
class TSetupAyt_Form;
class TZelRack_MainForm;
template <typename T>
class TRecordListModel;

class TSetAyt_Frame : public QWidget {
public:
    TSetAyt_Frame(TZelRack_MainForm *Host, QWidget *parent = nullptr);

    QToolButton *AytAdd_TB = nullptr, *AytEdit_TB = nullptr, *AytDel_TB = nullptr;
    QTreeView *Ayt_VST = nullptr;

    void InitFrame();
    void ShowFrame();
    void DoneFrame();
    PAytMsgListEntry SelectedEntry() const { return m_selected; }
    PAytMsgListEntry FocusedEntry() const;
    void FocusEntry(const PAytMsgListEntry &Entry);
    TSetupAyt_Form *Dialog();

    void AytAdd_TBClick();
    void AytEdit_TBClick();
    void AytDel_TBClick();

private:
    void fillDialog(const QString &Name, bool Bin, const QString &Msg, qint32 Time, const PAytMsgListEntry &Entry);
    TZelRack_MainForm *m_host;
    TRecordListModel<PAytMsgListEntry> *m_model = nullptr;
    TSetupAyt_Form *m_dialog = nullptr;
    PAytMsgListEntry m_selected;
};
