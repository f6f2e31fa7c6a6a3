// TSetResp_Frame: the automatic-response list on the settings window's page "Auto-Response
// Settings". Tool buttons RespAdd_TB "Add Message", RespEdit_TB "Edit Message", RespDel_TB
// "Delete Message" over Auto_VST (full-row select) with the columns " " (check box: the entry's
// active flag, display only), "Name", "Ackn" ("X" for an acknowledge-only entry), "Rules" (the
// active rules, empty for an acknowledge-only entry) and "Hex-Data" (the answer). Drawn navy;
// maroon for an active entry that is not acknowledge-only and has no rules.
//
// Add, edit and delete go through the shared round trips (engine/ui/autoresprows.h) and every
// change rewrites the list file ("resp_msg_0.xml", WriteAutoListXml); "No" and Cancel change
// nothing. Around every change the frame calls Pause and Resume (the main window stops the
// automatic-response thread, which reads the list, and runs it again as it was), so the thread
// never stays stopped after the page was used. Column widths under "w_0_103" to "w_2_103".
// SelectedEntry is the entry focused at the last close. GUI thread only.
#pragma once

#include "core/gen_datadefs.h"

#include <QString>
#include <functional>
#include <QWidget>

class QToolButton;
class QTreeView;
template <typename T>
class TRecordListModel;

class TSetResp_Frame : public QWidget {
public:
    explicit TSetResp_Frame(QWidget *parent = nullptr);

    QToolButton *RespAdd_TB = nullptr, *RespEdit_TB = nullptr, *RespDel_TB = nullptr;
    QTreeView *Auto_VST = nullptr;
    QString ListFile;
    std::function<void()> Pause, Resume;

    void InitFrame();
    void ShowFrame();
    void DoneFrame();
    PAutoListEntry SelectedEntry() const { return m_selected; }
    PAutoListEntry FocusedEntry() const;
    void FocusEntry(PAutoListEntry Entry);
    // Cell data of the rows (tests read the texts and colours through the model too).
    TRecordListModel<PAutoListEntry> *Model() const { return m_model; }

    void RespAdd_TBClick();
    void RespEdit_TBClick();
    void RespDel_TBClick();

private:
    void writeList();
    TRecordListModel<PAutoListEntry> *m_model = nullptr;
    PAutoListEntry m_selected = nullptr;
};
