/*
 * Lets the user choose a processor from PreProcList, load its library and run data through it.
 * Processor is the choice and LibHandle the loaded library; UpdateView puts the buttons back to
 * the unloaded state and drops the handle, so it also ends a running processor. SetProcessorActive
 * loads and unloads, and the handlers for adding and setup call it with false before they open
 * their dialogs. A hook tells the frame when a processor is about to be deleted elsewhere, so that
 * it does not keep a dangling pointer.
 */
#include "engine/ui/fr_preproc.h"

#include "controls/LedLabel.h"
#include "controls/colorutil.h"
#include "core/datadefs.h"
#include "core/ui/frm_shared.h"
#include "core/ui/monitors.h"
#include "engine/cl_dataproc.h"
#include "engine/preproclist.h"
#include "engine/ui/frm_preprocset.h"
#include "engine/ui/frm_procparams.h"

#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QStyle>
#include <QToolButton>

TPreProcessor_Frame::TPreProcessor_Frame(QWidget *parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("PreProcessor_Frame"));
    setAutoFillBackground(true);
    auto *outer = new QHBoxLayout(this);
    outer->setContentsMargins(1, 1, 1, 1);
    Panel1 = new QWidget(this);
    Panel1->setObjectName(QStringLiteral("Panel1"));
    outer->addWidget(Panel1);
    auto *lay = new QHBoxLayout(Panel1);
    lay->setContentsMargins(1, 1, 1, 1);
    lay->setSpacing(1);
    Proc_Panel = new QLabel(QStringLiteral("none"), Panel1);
    Proc_Panel->setObjectName(QStringLiteral("Proc_Panel"));
    Proc_Panel->setMinimumWidth(120);
    Proc_Panel->setAutoFillBackground(true);
    Proc_Panel->setFrameShape(QFrame::Panel);
    Proc_Panel->setFrameShadow(QFrame::Sunken);
    lay->addWidget(Proc_Panel, 1);
    Proc_Led = new TLedLabel(Panel1);
    Proc_Led->setObjectName(QStringLiteral("Proc_Led"));
    Proc_Led->setFixedSize(16, 16);
    lay->addWidget(Proc_Led);
    Start_TB = NewToolButton(Panel1, "Start_TB", QString(), QStringLiteral("Start/Stop Processor"));
    Start_TB->setCheckable(true);
    Start_TB->setIcon(style()->standardIcon(QStyle::SP_MediaPlay));
    Add_TB = NewToolButton(Panel1, "Add_TB", QStringLiteral("+"), QStringLiteral("Add Processor"));
    Del_TB = NewToolButton(Panel1, "Del_TB", QStringLiteral("-"), QStringLiteral("Remove Processor"));
    Dialog_TB = NewToolButton(Panel1, "Dialog_TB", QStringLiteral("D"), QStringLiteral("Open Processor-Dialog"));
    Dialog_TB->setCheckable(true);
    Setup_TB = NewToolButton(Panel1, "Setup_TB", QStringLiteral("P"), QStringLiteral("Setup Processor Parameters"));
    for (QToolButton *b : {Start_TB, Add_TB, Del_TB, Dialog_TB, Setup_TB})
        lay->addWidget(b);

    connect(Start_TB, &QToolButton::clicked, this, [this] { SetProcessorActive(Start_TB->isChecked()); });
    connect(Dialog_TB, &QToolButton::clicked, this, [this] { ShowDialog(); });
    connect(Setup_TB, &QToolButton::clicked, this, [this] { Setup_TBClick(); });
    connect(Add_TB, &QToolButton::clicked, this, [this] { Add_TBClick(); });
    connect(Del_TB, &QToolButton::clicked, this, [this] { Del_TBClick(); });
    // The hook captures this frame, so the destructor has to remove it by its key; otherwise a
    // later deletion would call into a destroyed object.
    m_hookKey = AddPreProcDeletingHook([this](PPreProcessor p) { processorDeleting(p); });
    UpdateView();
}

TPreProcessor_Frame::~TPreProcessor_Frame()
{
    RemovePreProcDeletingHook(m_hookKey);
    LibHandle.reset();
}

// Only the Window role is changed, and it shows because the constructor switched on the label's
// automatic background fill.
void TPreProcessor_Frame::setPanelColour(quint32 bgr)
{
    QPalette pal = Proc_Panel->palette();
    pal.setColor(QPalette::Window, ColorToQColor(TColor(bgr)));
    Proc_Panel->setPalette(pal);
}

// Allows starting again, so a caller that wants it barred must call SetStartAllowed(false) after
// this, not before.
void TPreProcessor_Frame::InitFrame()
{
    QPalette pal = palette();
    pal.setColor(QPalette::Window, ColorToQColor(TColor(0x909090)));
    setPalette(pal);
    StartAllowed = true;
    adjustSize();
    UpdateView();
}

void TPreProcessor_Frame::SetStartAllowed(bool Allowed)
{
    StartAllowed = Allowed;
    UpdateView();
}

// Mode 1 hides the start and dialog buttons; other values change nothing and do not bring them
// back.
void TPreProcessor_Frame::SetButtonLayout(qint32 Mode)
{
    if (Mode != 1)
        return;
    // The layout closes the gaps: Add, Del and Setup move left into the freed places.
    Start_TB->setVisible(false);
    Dialog_TB->setVisible(false);
}

void TPreProcessor_Frame::UpdateView()
{
    Start_TB->setChecked(false);
    Start_TB->setEnabled(false);
    // An open processor dialog is closed first: ShowDialog passes on the button's new unchecked
    // state and needs LibHandle, which is reset further down.
    if (Dialog_TB->isChecked()) {
        Dialog_TB->setChecked(false);
        ShowDialog();
    }
    Dialog_TB->setEnabled(false);
    Setup_TB->setEnabled(false);
    Del_TB->setEnabled(false);
    Add_TB->setEnabled(true);
    LibHandle.reset();
    Proc_Led->SetLedOn(false);
    Proc_Panel->setText(QStringLiteral("none"));
    setPanelColour(0xDADADA);
    if (Processor) {
        Proc_Panel->setText(Processor->sName);
        Start_TB->setEnabled(true);
        Setup_TB->setEnabled(true);
        Del_TB->setEnabled(true);
    }
    // With starting barred the LED no longer means loaded: it lights as soon as a processor is
    // chosen. Setup and removal stay available.
    if (!StartAllowed) {
        Start_TB->setEnabled(false);
        if (Processor)
            Proc_Led->SetLedOn(true);
    }
}

// A failed load ends in the same state as switching off, with the button released and the handle
// empty. StartAllowed only disables the button; it is not tested here.
void TPreProcessor_Frame::SetProcessorActive(bool Active)
{
    if (Active) {
        LibHandle.reset();
        Start_TB->setIcon(style()->standardIcon(QStyle::SP_MediaStop));
        if (Processor && QFileInfo::exists(Processor->sDllFn)) {
            QString file = Processor->sDllFn;
            bool ready = true;
            // With a working directory the library is copied there and the copy is loaded: WorkDir
            // /tmp/w and /opt/p.so give /tmp/w/p.so. If the directory or the copy cannot be made,
            // nothing is loaded, and the original is not used instead.
            if (!WorkDir.isEmpty()) {
                const QString dir = WorkDir.endsWith(QLatin1Char('/')) ? WorkDir : WorkDir + QLatin1Char('/');
                file = dir + QFileInfo(Processor->sDllFn).fileName();
                ready = QDir().mkpath(dir) && CopyPreProcLib(Processor->sDllFn, file);
            }
            if (ready) {
                auto lib = std::make_shared<TDynLib>();
                // The handle is taken over only after a successful load, so a LibHandle that is
                // set always stands for a loaded library.
                if (lib->Load(file))
                    LibHandle = lib;
            }
        }
        if (LibHandle) {
            Start_TB->setChecked(true);
            Proc_Led->SetLedOn(true);
            // The choice and its parameters stay fixed while the library is loaded; only its
            // dialog becomes available.
            Add_TB->setEnabled(false);
            Del_TB->setEnabled(false);
            Setup_TB->setEnabled(false);
            Dialog_TB->setEnabled(true);
            setPanelColour(0xD6E9D6);
        } else {
            Start_TB->setChecked(false);
            Start_TB->setIcon(style()->standardIcon(QStyle::SP_MediaPlay));
            UpdateView();
        }
    } else {
        Start_TB->setIcon(style()->standardIcon(QStyle::SP_MediaPlay));
        LibHandle.reset();
        UpdateView();
    }
    // The processor record gets the same handle, or an empty one after a stop or a failed load, so
    // both agree after each call.
    if (Processor)
        Processor->LibHandle = LibHandle;
}

bool TPreProcessor_Frame::IsProcessorLoaded() const
{
    return DataProcessorLoaded(LibHandle);
}

// The input passes through unchanged when no library is loaded or the call returns anything but 0.
// The result goes into a buffer of its own, so whatever a failed call left there never reaches
// Output.
void TPreProcessor_Frame::ProcessData(QByteArray &Output, const QByteArray &Data)
{
    Output = Data;
    if (!LibHandle)
        return;
    QByteArray out;
    if (CallStartDataProcessorMsg(LibHandle, Data, ProcessParams, out) == 0)
        Output = out;
}

// Opens or closes the library's dialog according to the button, which a click has already toggled.
// The dialog goes to the monitor of the visible owner form, otherwise to the one at the screen
// origin.
void TPreProcessor_Frame::ShowDialog()
{
    if (!LibHandle)
        return;
    qint32 monitor = GetMonitorIdxAt(0, 0);
    if (OwnerForm && OwnerForm->isVisible())
        monitor = GetMonitorIdxAt(OwnerForm->x(), OwnerForm->y());
    CallSetupDataProcessorDialog(LibHandle, Dialog_TB->isChecked(), GetInstanceNo(), monitor);
}

void TPreProcessor_Frame::Setup_TBClick()
{
    if (!Processor)
        return;
    // The processor is unloaded even if the dialog is then cancelled, and it is not started again
    // afterwards.
    SetProcessorActive(false);
    TProcParams_Form *f = GetProcParamsForm();
    f->SetInitParams(InitParams);
    f->SetProcessParams(ProcessParams);
    if (f->exec() == QDialog::Accepted) {
        InitParams = f->GetInitParams();
        ProcessParams = f->GetProcessParams();
        if (OnParamsChanged)
            OnParamsChanged();
    }
}

void TPreProcessor_Frame::Add_TBClick()
{
    SetProcessorActive(false);
    TPreProcSet_Form *f = GetPreProcSetForm();
    f->ProcList = &PreProcList;
    f->SelEntry = Processor;
    if (f->exec() != QDialog::Accepted)
        return;
    PPreProcessor chosen = f->SelEntry;
    // The dialog works on the live list, so the choice is accepted only if it is still in there.
    // The test compares pointers and does not read the entry.
    if (chosen && !PreProcList.contains(chosen))
        chosen = nullptr;
    // A newly chosen processor takes over the parameters this frame already holds. Empty ones are
    // not passed on, so the entry keeps its own values there.
    if (chosen && chosen != Processor) {
        if (!InitParams.isEmpty())
            chosen->InitParams = InitParams;
        if (!ProcessParams.isEmpty())
            chosen->ProcessParams = ProcessParams;
    }
    Processor = chosen;
    UpdateView();
    if (OnProcessorChanged)
        OnProcessorChanged();
}

// Drops only this frame's choice; the entry stays in PreProcList.
void TPreProcessor_Frame::Del_TBClick()
{
    Processor = nullptr;
    UpdateView();
    if (OnProcessorChanged)
        OnProcessorChanged();
}

// Runs for any processor being deleted and ignores those this frame does not use. Switching off
// comes while Processor is still set, so that its handle is cleared too; the second UpdateView
// then shows the empty choice.
void TPreProcessor_Frame::processorDeleting(PPreProcessor Proc)
{
    if (!Proc || Proc != Processor)
        return;
    SetProcessorActive(false);
    Processor = nullptr;
    UpdateView();
    if (OnProcessorChanged)
        OnProcessorChanged();
}
