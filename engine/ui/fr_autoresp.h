// The automatic-response page of the main window (TAutoResp_Frame): lists the entries of
// AutoRespList, adds, edits (TAutoResp_Form), deletes, loads and saves them, and switches the
// automatic responses on and off. Switching on loads the processor libraries the active entries
// and their processor rules use and starts the engine thread (engine/thrdAutoResp.h);
// switching off stops the thread, and only then are the libraries let go.
//
// Every edit (add, edit, delete, load) first switches the automatic responses off, so the list
// and its processors change only while no engine thread runs, and writes the list file
// (AutoListFn, the current list file of the client/server settings; Load and Save change it)
// whole. The one change made while the engine runs is an entry's check box, which flips its
// active flag through SetAutoListEntryActive.
//
// The main window makes the frame through its page registration (pgAutoResp), calls InitFrame
// once and DoneFrame when it closes, and frees it. GUI thread only.
#pragma once

#include "core/gen_datadefs.h"
#include "engine/clserv_settings.h"
#include "engine/ui/clserv_mainwnd.h"
#include "engine/ui/recordlistmodel.h"

#include <QIcon>
#include <QWidget>
#include <memory>

class QLabel;
class QToolButton;
class QTreeView;
class TBevelLabel;
class TLedLabel;
class TThreadControl;

class TAutoResp_Frame : public QWidget, public TClSvrPageFrame {
    Q_OBJECT
public:
    // The page works on Values, the settings of the window that makes it.
    TAutoResp_Frame(QWidget *parent, TClSvrSettings &Values);
    ~TAutoResp_Frame() override;

    // TClSvrPageFrame
    QWidget *FrameWidget() override { return this; }
    void InitFrame() override;
    void DoneFrame() override;
    void SetRunning(bool Run) override;
    bool IsRunning() const override { return m_thread != nullptr; }
    void SetAutoLabel(bool Green) override;
    bool HandleAction(WPARAM Code, LPARAM Param) override;

    QWidget *Panel5 = nullptr;
    QToolButton *AddResp_TB = nullptr;
    QToolButton *EditResp_TB = nullptr;
    QToolButton *DelResp_TB = nullptr;
    QToolButton *LoadResp_TB = nullptr;
    QToolButton *SaveResp_TB = nullptr;
    QTreeView *Auto_VST = nullptr;
    QWidget *Bottom_Panel = nullptr;
    QToolButton *Start_TB = nullptr;
    TLedLabel *Resp_LED = nullptr;
    TLedLabel *Data_LED = nullptr;
    TBevelLabel *Auto_Label = nullptr;
    QLabel *Label6 = nullptr;
    QLabel *Label7 = nullptr;
    // ImageList1: the mark of an entry without rules; ImageList2: 0 stop, 1 start.
    QIcon ImageList1[1];
    QIcon ImageList2[2];

    TRecordListModel<PAutoListEntry> *Model() const { return m_model; }
    TClSvrSettings &Settings;

    void AddResp_TBClick();
    void EditResp_TBClick();
    void DelResp_TBClick();
    void LoadResp_TBClick();
    void SaveResp_TBClick();
    void Start_TBClick();
    // Empties the tree and fills it from AutoRespList.
    void FillTree();

private:
    QVariant cellData(const PAutoListEntry &Entry, int Column, int Role) const;
    bool writeList();
    void loadColumnWidths();
    void saveColumnWidths();
    PAutoListEntry focusedEntry() const;

    TRecordListModel<PAutoListEntry> *m_model = nullptr;
    std::shared_ptr<TThreadControl> m_thread;
};
