// The rack program's settings window (see the header).
#include "rack/frm_settings.h"

#include "core/cl_appdownloader.h"
#include "core/gen_datadefs.h"
#include "core/ipcbinding.h"
#include "core/ui/monitors.h"
#include "engine/ui/fr_preprocset.h"
#include "engine/ui/recordlistmodel.h"
#include "engine/ui/settingsnav.h"
#include "rack/fr_setayt.h"
#include "rack/fr_setresp.h"
#include "rack/mainform.h"
#include "rack/rackdefs.h"

#include <QCheckBox>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QStackedWidget>
#include <QStandardItemModel>
#include <QToolButton>
#include <QTreeView>
#include <QTreeWidget>
#include <QVBoxLayout>

// Builds a paged settings dialog and moves values between its widgets and the program's global
// settings. The mode is one shared static handed out by reference: whoever wants a chooser assigns
// it before the window shows, FormShow reads it to decide which pages can be reached, and
// FormClose puts it back to smNone. The constructor creates the widgets, and the first show event
// of an opening runs FormShow, which loads the values. OK copies the fields back and accepts; OK
// and Cancel both end in done, which runs FormClose once per opening.
TSettingsMode &SettingsMode()
{
    static TSettingsMode m = smNone;
    return m;
}

namespace zelrack {

TSettings_Form::TSettings_Form(TZelRack_MainForm *Host, QWidget *parent) : QDialog(parent), m_host(Host)
{
    setObjectName(QStringLiteral("Settings_Form"));
    setWindowTitle(QStringLiteral("Zel-Rack Settings"));
    setWindowFlag(Qt::Tool);
    setFont(QFont(QStringLiteral("Verdana"), font().pointSize()));
    resize(686, 531);
    auto *main = new QVBoxLayout(this);
    auto *body = new QHBoxLayout;
    main->addLayout(body, 1);
    Set_VST = new QTreeWidget(this);
    Set_VST->setObjectName(QStringLiteral("Set_VST"));
    Set_VST->setFixedWidth(168);
    body->addWidget(Set_VST);
    auto *right = new QVBoxLayout;
    PageCaption_Label = new QLabel(this);
    PageCaption_Label->setObjectName(QStringLiteral("PageCaption_Label"));
    QFont bold = PageCaption_Label->font();
    bold.setBold(true);
    PageCaption_Label->setFont(bold);
    right->addWidget(PageCaption_Label);
    Settings_PageControl = new QStackedWidget(this);
    Settings_PageControl->setObjectName(QStringLiteral("Settings_PageControl"));
    right->addWidget(Settings_PageControl, 1);
    body->addLayout(right, 1);

    static const char *names[pgCount] = {"TabSheet_Options", "TabSheet_PreProc", "TabSheet_Ayt",
                                         "TabSheet_Resp",    "TabSheet_Tools",   "TabSheet_Seq"};
    // Pages are added in the order of TPage, so a page's index in the stack equals its enum value,
    // and CurrentPage casts the index straight back. The names array follows the same order.
    for (int i = 0; i < pgCount; ++i) {
        Pages[i] = new QWidget(Settings_PageControl);
        Pages[i]->setObjectName(QString::fromLatin1(names[i]));
        Settings_PageControl->addWidget(Pages[i]);
        // Giving each page a QVBoxLayout is what makes the later static_casts of its layout()
        // valid.
        auto *l = new QVBoxLayout(Pages[i]);
        l->setContentsMargins(4, 4, 4, 4);
    }
    buildOptionsPage(Pages[pgOptions]);
    PreProcSet_Frame1 = new TPreProcSet_Frame(Pages[pgPreProc], Host->ProcSettings());
    PreProcSet_Frame1->setObjectName(QStringLiteral("PreProcSet_Frame1"));
    PreProcSet_Frame1->WriteClSvrProcs = false; // the rack keeps its assignments per rack
    PreProcSet_Frame1->InitFrame();
    Pages[pgPreProc]->layout()->addWidget(PreProcSet_Frame1);
    SetAyt_Frame = new TSetAyt_Frame(Host, Pages[pgAyt]);
    SetAyt_Frame->InitFrame();
    Pages[pgAyt]->layout()->addWidget(SetAyt_Frame);
    SetResp_Frame = new TSetResp_Frame(Pages[pgResp]);
    SetResp_Frame->InitFrame();
    Pages[pgResp]->layout()->addWidget(SetResp_Frame);
    {
        auto *l = static_cast<QVBoxLayout *>(Pages[pgTools]->layout());
        l->addWidget(new QLabel(QStringLiteral("File-Manager"), Pages[pgTools]));
        FileManager_Edit = new QLineEdit(Pages[pgTools]);
        FileManager_Edit->setObjectName(QStringLiteral("FileManager_Edit"));
        l->addWidget(FileManager_Edit);
        l->addStretch(1);
    }
    {
        // The message-sequence page: a list and tool buttons without actions.
        auto *l = static_cast<QVBoxLayout *>(Pages[pgSeq]->layout());
        auto *bar = new QHBoxLayout;
        for (const char *t : {"Add Message", "Edit Message", "Delete Message"}) {
            auto *b = new QToolButton(Pages[pgSeq]);
            b->setText(QString::fromLatin1(t));
            bar->addWidget(b);
        }
        bar->addStretch(1);
        l->addLayout(bar);
        Seq_VST = new QTreeView(Pages[pgSeq]);
        Seq_VST->setObjectName(QStringLiteral("Seq_VST"));
        // setModel does not take ownership, so the view is made the model's parent and deletes it.
        auto *m = new QStandardItemModel(0, 3, Seq_VST);
        m->setHorizontalHeaderLabels({QStringLiteral("IDX"), QStringLiteral("Name"), QStringLiteral("Msg-Data")});
        Seq_VST->setModel(m);
        Seq_VST->setRootIsDecorated(false);
        l->addWidget(Seq_VST, 1);
    }

    Bottom_Panel = new QWidget(this);
    Bottom_Panel->setObjectName(QStringLiteral("Bottom_Panel"));
    auto *buttons = new QHBoxLayout(Bottom_Panel);
    buttons->setContentsMargins(0, 0, 4, 0);
    buttons->setSpacing(2);
    buttons->addStretch(1);
    Ok_BitBtn = new QPushButton(QStringLiteral("&Ok"), Bottom_Panel);
    Ok_BitBtn->setObjectName(QStringLiteral("Ok_BitBtn"));
    Cancel_BitBtn = new QPushButton(QStringLiteral("Cancel"), Bottom_Panel);
    Cancel_BitBtn->setObjectName(QStringLiteral("Cancel_BitBtn"));
    buttons->addWidget(Ok_BitBtn);
    buttons->addWidget(Cancel_BitBtn);
    main->addWidget(Bottom_Panel);
    connect(Ok_BitBtn, &QPushButton::clicked, this, [this] { Ok_BitBtnClick(); });
    connect(Cancel_BitBtn, &QPushButton::clicked, this, [this] { reject(); });

    // Comes last because it is handed the finished tree, stack and caption label. Each row pairs a
    // tree text with a page caption and its TPage value.
    m_nav = new TSettingsNav(Set_VST, Settings_PageControl, PageCaption_Label, this);
    m_nav->Build({{QStringLiteral("Options"), QStringLiteral("Main Options"), pgOptions},
                  {QStringLiteral("Data-Processors"), QStringLiteral("Data-Processors"), pgPreProc},
                  {QStringLiteral("Keep-Alive"), QStringLiteral("Keep-Alive Settings"), pgAyt},
                  {QStringLiteral("Auto-Response"), QStringLiteral("Auto-Response Settings"), pgResp},
                  {QStringLiteral("Tools"), QStringLiteral("Tools"), pgTools},
                  {QStringLiteral("Msg-Sequences"), QStringLiteral("Msg-Sequences"), pgSeq}});
}

// This body runs before ~QWidget deletes the child widgets, so LogOptions_GB still exists while
// the lent log frame is handed back. It also covers a window destroyed while still open, when done
// has not run.
TSettings_Form::~TSettings_Form()
{
    m_log->GiveBack();
    m_log->Save();
}

void TSettings_Form::buildOptionsPage(QWidget *Page)
{
    auto *l = static_cast<QVBoxLayout *>(Page->layout());
    RackOptions_GB = new QGroupBox(QStringLiteral("Rack Options"), Page);
    RackOptions_GB->setObjectName(QStringLiteral("RackOptions_GB"));
    auto *rl = new QHBoxLayout(RackOptions_GB);
    rl->addWidget(new QLabel(QStringLiteral("AYT Timer"), RackOptions_GB));
    AytTimer_SpinEdit = new QSpinBox(RackOptions_GB);
    AytTimer_SpinEdit->setObjectName(QStringLiteral("AytTimer_SpinEdit"));
    // The spin box clamps what FormShow loads: a stored 0 shows as 1 and 900 as 600, and OK then
    // writes the clamped value back.
    AytTimer_SpinEdit->setRange(1, 600);
    rl->addWidget(AytTimer_SpinEdit);
    rl->addWidget(new QLabel(QStringLiteral("sec"), RackOptions_GB));
    rl->addStretch(1);
    // Hidden, yet still part of the round trip: FormShow fills the spin box and OK stores its
    // value.
    RackOptions_GB->hide();
    l->addWidget(RackOptions_GB);
    LogOptions_GB = new QGroupBox(QStringLiteral("Log-Options"), Page);
    LogOptions_GB->setObjectName(QStringLiteral("LogOptions_GB"));
    new QVBoxLayout(LogOptions_GB);
    l->addWidget(LogOptions_GB, 1);
    // Nothing is lent at this point; Lend waits for FormShow, when the window is really opening.
    m_log = std::make_unique<TSettingsLogOptions>(LogOptions_GB);
    Update_GB = new QGroupBox(QStringLiteral("Version-Update"), Page);
    Update_GB->setObjectName(QStringLiteral("Update_GB"));
    auto *ul = new QHBoxLayout(Update_GB);
    AutoUpdate_CB = new QCheckBox(QStringLiteral("auto-check for update"), Update_GB);
    AutoUpdate_CB->setObjectName(QStringLiteral("AutoUpdate_CB"));
    ul->addWidget(AutoUpdate_CB);
    ul->addStretch(1);
    CheckUpdat_TB = new QToolButton(Update_GB);
    CheckUpdat_TB->setObjectName(QStringLiteral("CheckUpdat_TB"));
    CheckUpdat_TB->setText(QStringLiteral("Check for Update"));
    ul->addWidget(CheckUpdat_TB);
    l->addWidget(Update_GB);
    auto *ipc = new QHBoxLayout;
    ipc->addWidget(new QLabel(QStringLiteral("IPC-Lib version:"), Page));
    IpcVer_Label = new QLabel(Page);
    IpcVer_Label->setObjectName(QStringLiteral("IpcVer_Label"));
    const QString ver = IpcLibVersion();
    IpcVer_Label->setText(ver.isEmpty() ? QStringLiteral("n/a") : ver);
    ipc->addWidget(IpcVer_Label);
    ipc->addStretch(1);
    l->addLayout(ipc);
    connect(CheckUpdat_TB, &QToolButton::clicked, this, [this] { CheckUpdat_TBClick(); });
}

bool TSettings_Form::PageVisible(TPage Page) const
{
    return m_nav->PageVisible(Page);
}

TSettings_Form::TPage TSettings_Form::CurrentPage() const
{
    return TPage(Settings_PageControl->currentIndex());
}

void TSettings_Form::FocusPage(TPage Page)
{
    m_nav->FocusPage(Page);
}

PAytMsgListEntry TSettings_Form::SelectedAyt() const
{
    return SetAyt_Frame->SelectedEntry();
}

PAutoListEntry TSettings_Form::SelectedResp() const
{
    return SetResp_Frame->SelectedEntry();
}

// m_open limits loading to the first show event of an opening. A later one, such as a restore
// after minimizing, would otherwise reload the stored values over the user's unsaved edits.
void TSettings_Form::showEvent(QShowEvent *e)
{
    QDialog::showEvent(e);
    if (!m_open) {
        m_open = true;
        FormShow();
    }
}

void TSettings_Form::FormShow()
{
    SetResp_Frame->ListFile = m_host->AutoRespFile;
    // Pause records whether the automatic-response thread was running before it stops it, and
    // Resume restores that state, so a thread that was off stays off. Resume therefore has to
    // follow a Pause, otherwise it applies an old value of m_respWasOn.
    SetResp_Frame->Pause = [this] {
        m_respWasOn = m_host->AutoRespThreadOn();
        m_host->SetAutoRespThread(false);
    };
    SetResp_Frame->Resume = [this] { m_host->SetAutoRespThread(m_respWasOn); };
    FileManager_Edit->setText(RackSettings().FileManager);
    AytTimer_SpinEdit->setValue(RackSettings().RackAytTimer);
    // The list and the cleared selection are set before ShowFrame so that the frame starts from
    // them and not from the previous opening.
    PreProcSet_Frame1->ProcList = &PreProcList;
    PreProcSet_Frame1->SelEntry = nullptr;
    PreProcSet_Frame1->ShowFrame();
    SetAyt_Frame->ShowFrame();
    SetResp_Frame->ShowFrame();
    const TSettingsMode mode = SettingsMode();
    for (TPage p : {pgOptions, pgPreProc, pgTools})
        m_nav->SetPageVisible(p, mode == smNone);
    // Each chooser page is hidden only by the opposite mode. With smAyt, pgAyt stays because smAyt
    // differs from smResp, while pgResp goes; with smNone both tests hold and both pages show.
    m_nav->SetPageVisible(pgAyt, mode != smResp);
    m_nav->SetPageVisible(pgResp, mode != smAyt);
    // A chooser opens on its own page (the others cannot be reached).
    FocusPage(mode == smAyt ? pgAyt : mode == smResp ? pgResp : pgOptions);
    Set_VST->setFocus();
    AutoUpdate_CB->setChecked(AutoUpdate);
    // Without an updater both controls are disabled, but a disabled check box keeps its mark, so
    // OK still writes back the AutoUpdate value loaded above.
    const bool updater = AppDownloader && AppDownloader->UpdaterExists();
    AutoUpdate_CB->setEnabled(updater);
    CheckUpdat_TB->setEnabled(updater);
    m_log->Lend();
}

// Take must come before accept: accept runs done and FormClose, which closes the log options, so
// values not taken by then would miss the accepted close.
void TSettings_Form::Ok_BitBtnClick()
{
    RackSettings().RackAytTimer = AytTimer_SpinEdit->value();
    RackSettings().FileManager = FileManager_Edit->text();
    AutoUpdate = AutoUpdate_CB->isChecked();
    m_log->Take();
    accept();
}

// OK, Cancel, Esc and the title bar's close button all arrive here, which makes it the one place
// for closing work. FormClose runs before the base call, so a caller returning from exec finds the
// lists saved and the mode reset. The m_open test skips a dialog that was not opened.
void TSettings_Form::done(int r)
{
    if (m_open)
        FormClose(r == QDialog::Accepted);
    QDialog::done(r);
}

// Clearing m_open first lets the next show load afresh. The processor list and keep-alive file are
// written before the DoneFrame calls, because those empty the frames. Accepted matters only to the
// log options; the other steps are the same for a cancelled close.
void TSettings_Form::FormClose(bool Accepted)
{
    m_open = false;
    PreProcSet_Frame1->SaveList();
    m_host->WriteAytListFile();
    SetAyt_Frame->DoneFrame();
    SetResp_Frame->DoneFrame();
    for (int p = 0; p < pgCount; ++p)
        m_nav->SetPageVisible(p, true);
    SettingsMode() = smNone;
    m_log->Close(Accepted);
}

// The position is taken while the window is still up, and its top left corner picks the monitor
// passed to the downloader. The closing reject counts as a cancel, so edits on the Options and
// Tools pages are dropped.
void TSettings_Form::CheckUpdat_TBClick()
{
    if (!AppDownloader)
        return;
    AppDownloader->SetAppVerHint(true);
    const QPoint p = mapToGlobal(QPoint(0, 0));
    AppDownloader->Start(GetMonitorIdxAt(p.x(), p.y()));
    reject();
}

} // namespace zelrack
