// TSettings_Form, "Zel-Rack Settings": the rack program's settings window. The tree Set_VST on
// the left (shared navigation, engine/ui/settingsnav.h) picks one page of Settings_PageControl:
// "Options" (Main Options: the log window's settings frame lent to "Log-Options" while the
// window shows, "Version-Update" with AutoUpdate_CB and CheckUpdat_TB, the IPC library's
// version or "n/a"; the hidden "Rack Options" with AytTimer_SpinEdit), "Data-Processors" (the
// processor list, TPreProcSet_Frame over "ZelRackPreproc.xml"; a delete here writes no
// client/server assignment file), "Keep-Alive" (TSetAyt_Frame), "Auto-Response"
// (TSetResp_Frame), "Tools" (FileManager_Edit) and the inert "Msg-Sequences".
//
// Modes (SettingsMode, smNone after every close): smAyt makes the window a chooser of a
// keep-alive message and smResp of an automatic-response entry: the other pages (Options,
// Data-Processors, Tools and the other chooser's page) are hidden while it is open and shown
// again after it, and the window opens on the chooser's page. After OK the chosen entry is
// SelectedAyt / SelectedResp.
//
// OK: RackAytTimer, FileManager, the AutoUpdate flag and the log properties take the dialog's
// values (the main window then writes the settings file). Every close (OK and Cancel) saves the
// processor list, writes the keep-alive list file, empties the frames, shows every page again,
// sets smNone and hands the log settings frame back (TSettingsLogOptions,
// engine/ui/settingsnav.h). The log settings written at the end are the ones last accepted,
// never values edited and then cancelled. GUI thread only. The class lives in the rack's namespace
// (the other programs have settings windows of the same name).
#pragma once

#include "core/gen_datadefs.h"
#include "rack/racklists.h"

#include <QDialog>
#include <memory>

class QCheckBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QSpinBox;
class QStackedWidget;
class QToolButton;
class QTreeWidget;
class QTreeView;
class TPreProcSet_Frame;
class TSetAyt_Frame;
class TSetResp_Frame;
class TSettingsLogOptions;
class TSettingsNav;
class TZelRack_MainForm;

enum TSettingsMode { smNone, smAyt, smResp };
TSettingsMode &SettingsMode();

namespace zelrack {

class TSettings_Form : public QDialog {
public:
    enum TPage { pgOptions, pgPreProc, pgAyt, pgResp, pgTools, pgSeq, pgCount };

    TSettings_Form(TZelRack_MainForm *Host, QWidget *parent = nullptr);
    ~TSettings_Form() override;

    QTreeWidget *Set_VST = nullptr;
    QLabel *PageCaption_Label = nullptr;
    QStackedWidget *Settings_PageControl = nullptr;
    QWidget *Pages[pgCount] = {};
    QGroupBox *RackOptions_GB = nullptr, *LogOptions_GB = nullptr, *Update_GB = nullptr;
    QSpinBox *AytTimer_SpinEdit = nullptr;
    QCheckBox *AutoUpdate_CB = nullptr;
    QToolButton *CheckUpdat_TB = nullptr;
    QLabel *IpcVer_Label = nullptr;
    QLineEdit *FileManager_Edit = nullptr;
    TPreProcSet_Frame *PreProcSet_Frame1 = nullptr;
    TSetAyt_Frame *SetAyt_Frame = nullptr;
    TSetResp_Frame *SetResp_Frame = nullptr;
    QTreeView *Seq_VST = nullptr;
    QWidget *Bottom_Panel = nullptr;
    QPushButton *Ok_BitBtn = nullptr, *Cancel_BitBtn = nullptr;

    // Whether a page can be reached (its tab shown).
    bool PageVisible(TPage Page) const;
    TPage CurrentPage() const;
    void FocusPage(TPage Page);
    PAytMsgListEntry SelectedAyt() const;
    PAutoListEntry SelectedResp() const;

    void FormShow();
    // Accepted: closed with OK (the log settings taken); a cancelled close leaves them.
    void FormClose(bool Accepted);
    void Ok_BitBtnClick();
    void CheckUpdat_TBClick();

protected:
    void showEvent(QShowEvent *e) override;
    void done(int r) override;

private:
    void buildOptionsPage(QWidget *Page);
    TZelRack_MainForm *m_host;
    TSettingsNav *m_nav = nullptr;
    std::unique_ptr<TSettingsLogOptions> m_log;
    bool m_open = false;
    bool m_respWasOn = false;
};

} // namespace zelrack
