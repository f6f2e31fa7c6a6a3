/*
 * Loads the library of TestEntry, looks up its entry points and calls them by hand with the texts
 * in the memos, writing results and failures to the log. CheckExports fills the function pointers,
 * UpdateButtons decides from them and TestLib which buttons work, and FreeTestLib clears them.
 * They point into the loaded library, so none may be called once it is unloaded. The inputs come
 * from Settings in showEvent and go back there in formClose, so they survive from one showing to
 * the next. TestEntry has to be set before the form is shown.
 */
#include "engine/ui/frm_proctest.h"

#include "core/datadefs_log.h"
#include "core/ui/frm_shared.h"
#include "core/ui/monitors.h"
#include "engine/gen_datadefs_clserv.h"

#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPlainTextEdit>
#include <QRadioButton>
#include <QSplitter>
#include <QTabBar>
#include <QTabWidget>
#include <QToolButton>
#include <QVBoxLayout>

#include <cstdlib>
#include <exception>

TProcTest_Form *ProcTest_Form = nullptr;

TProcTest_Form *GetProcTestForm(TClSvrSettings &S)
{
    // Compared by address: a form made on other settings would load and save its test texts in the
    // wrong place. Deleting it clears ProcTest_Form through the destructor, so the next test makes
    // a new one.
    if (ProcTest_Form && &ProcTest_Form->Settings != &S)
        delete ProcTest_Form;
    if (!ProcTest_Form)
        ProcTest_Form = new TProcTest_Form(nullptr, S);
    return ProcTest_Form;
}

namespace {

QPlainTextEdit *memo(QWidget *parent, const char *name)
{
    auto *m = new QPlainTextEdit(parent);
    m->setObjectName(QLatin1String(name));
    return m;
}

// Shows by colour whether a memo can be used: white with a library loaded, grey without.
void setMemoColour(QPlainTextEdit *m, bool active)
{
    m->setStyleSheet(active ? QStringLiteral("QPlainTextEdit { background-color: #FFFFFF; }")
                            : QStringLiteral("QPlainTextEdit { background-color: #EAEAEA; }"));
}

} // namespace

TProcTest_Form::TProcTest_Form(QWidget *parent, TClSvrSettings &Values) : QDialog(parent), Settings(Values)
{
    setObjectName(QStringLiteral("ProcTest_Form"));
    setWindowTitle(QStringLiteral("Test Processor"));
    setWindowFlags(windowFlags() & ~Qt::WindowContextHelpButtonHint);
    resize(560, 600);
    auto *main = new QVBoxLayout(this);
    main->setContentsMargins(4, 4, 4, 4);

    Top_Panel = new QWidget(this);
    Top_Panel->setObjectName(QStringLiteral("Top_Panel"));
    auto *top = new QHBoxLayout(Top_Panel);
    top->setContentsMargins(0, 0, 4, 0);
    top->addStretch(1);
    Exit_TB = NewToolButton(Top_Panel, "Exit_TB", QStringLiteral("Exit"), QStringLiteral("Exit"));
    top->addWidget(Exit_TB);
    main->addWidget(Top_Panel);

    Proc_GB = new QGroupBox(QStringLiteral("Data Processor"), this);
    Proc_GB->setObjectName(QStringLiteral("Proc_GB"));
    auto *pg = new QGridLayout(Proc_GB);
    Lib_Label = new QLabel(Proc_GB);
    Lib_Label->setObjectName(QStringLiteral("Lib_Label"));
    pg->addWidget(Lib_Label, 0, 0, 1, 4);
    Load_TB = NewToolButton(Proc_GB, "Load_TB", QStringLiteral("Load"), QStringLiteral("Load"));
    // A checkable button changes its state before clicked is sent, so Load_TBClick reads the new
    // state: checked means load, unchecked means free.
    Load_TB->setCheckable(true);
    Free_TB = NewToolButton(Proc_GB, "Free_TB", QStringLiteral("Free"), QStringLiteral("Free"));
    pg->addWidget(Load_TB, 0, 4);
    pg->addWidget(Free_TB, 0, 5);
    CheckExp_TB = NewToolButton(Proc_GB, "CheckExp_TB", QStringLiteral("Check Exports"));
    OpenDialog_TB = NewToolButton(Proc_GB, "OpenDialog_TB", QStringLiteral("Open Dialog"));
    GetDescr_TB = NewToolButton(Proc_GB, "GetDescr_TB", QStringLiteral("Get Descr."));
    GetId_TB = NewToolButton(Proc_GB, "GetId_TB", QStringLiteral("Get ID"));
    DialogHandle_TB = NewToolButton(Proc_GB, "DialogHandle_TB", QStringLiteral("Dialog Handle"));
    InitDialog_TB = NewToolButton(Proc_GB, "InitDialog_TB", QStringLiteral("Init Dialog"));
    // The six buttons fill columns 0 to 5 of row 1, under the label in columns 0 to 3 and Load and
    // Free in columns 4 and 5.
    int col = 0;
    for (QToolButton *b : {CheckExp_TB, OpenDialog_TB, GetDescr_TB, GetId_TB, DialogHandle_TB, InitDialog_TB})
        pg->addWidget(b, 1, col++);
    main->addWidget(Proc_GB);

    Input_GB = new QGroupBox(QStringLiteral("Input"), this);
    Input_GB->setObjectName(QStringLiteral("Input_GB"));
    auto *ig = new QVBoxLayout(Input_GB);
    Input_Panel = new QWidget(Input_GB);
    Input_Panel->setObjectName(QStringLiteral("Input_Panel"));
    auto *ip = new QGridLayout(Input_Panel);
    ip->setContentsMargins(0, 0, 0, 0);
    Msg_RB = new QRadioButton(QStringLiteral("Message"), Input_Panel);
    Msg_RB->setObjectName(QStringLiteral("Msg_RB"));
    // Both radio buttons have Input_Panel as parent, which makes them exclusive: checking one
    // unchecks the other.
    Msg_RB->setChecked(true);
    File_RB = new QRadioButton(QStringLiteral("File"), Input_Panel);
    File_RB->setObjectName(QStringLiteral("File_RB"));
    ip->addWidget(Msg_RB, 0, 0);
    ip->addWidget(File_RB, 0, 1);
    ip->addWidget(new QLabel(QStringLiteral("Input-File"), Input_Panel), 1, 0);
    File_Label = new QLabel(Input_Panel);
    File_Label->setObjectName(QStringLiteral("File_Label"));
    ip->addWidget(File_Label, 1, 1, 1, 2);
    OpenFile_TB = NewToolButton(Input_Panel, "OpenFile_TB", QStringLiteral("..."), QStringLiteral("Input-File"));
    ip->addWidget(OpenFile_TB, 1, 3);
    ip->setColumnStretch(2, 1);
    ig->addWidget(Input_Panel);

    Splitter1 = new QSplitter(Qt::Vertical, Input_GB);
    Splitter1->setObjectName(QStringLiteral("Splitter1"));
    Msg_Panel = new QGroupBox(QStringLiteral("Message"), Splitter1);
    Msg_Panel->setObjectName(QStringLiteral("Msg_Panel"));
    auto *mp = new QVBoxLayout(Msg_Panel);
    Clear_TB1 = NewToolButton(Msg_Panel, "Clear_TB1", QStringLiteral("Clear"), QStringLiteral("clear Message"));
    mp->addWidget(Clear_TB1, 0, Qt::AlignLeft);
    Msg_Memo = memo(Msg_Panel, "Msg_Memo");
    mp->addWidget(Msg_Memo, 1);
    Param_Panel = new QGroupBox(QStringLiteral("Parameters"), Splitter1);
    Param_Panel->setObjectName(QStringLiteral("Param_Panel"));
    auto *pp = new QVBoxLayout(Param_Panel);
    Param_PageControl = new QTabWidget(Param_Panel);
    Param_PageControl->setObjectName(QStringLiteral("Param_PageControl"));
    auto *procPage = new QWidget(Param_PageControl);
    auto *ppl = new QVBoxLayout(procPage);
    Clear_TB2 = NewToolButton(procPage, "Clear_TB2", QStringLiteral("Clear"), QStringLiteral("clear Message"));
    ppl->addWidget(Clear_TB2, 0, Qt::AlignLeft);
    Param_Memo = memo(procPage, "Param_Memo");
    ppl->addWidget(Param_Memo, 1);
    Param_PageControl->addTab(procPage, QStringLiteral("Processing"));
    auto *initPage = new QWidget(Param_PageControl);
    auto *ipl = new QVBoxLayout(initPage);
    InitParam_Memo = memo(initPage, "InitParam_Memo");
    ipl->addWidget(InitParam_Memo, 1);
    Param_PageControl->addTab(initPage, QStringLiteral("Init"));
    pp->addWidget(Param_PageControl, 1);
    Splitter1->addWidget(Msg_Panel);
    Splitter1->addWidget(Param_Panel);
    ig->addWidget(Splitter1, 1);
    main->addWidget(Input_GB, 3);

    auto *logGb = new QGroupBox(QStringLiteral("Log / Output / Result"), this);
    logGb->setObjectName(QStringLiteral("Log_GB"));
    auto *lg = new QVBoxLayout(logGb);
    Clear_TB3 = NewToolButton(logGb, "Clear_TB3", QStringLiteral("Clear"), QStringLiteral("clear Log"));
    lg->addWidget(Clear_TB3, 0, Qt::AlignLeft);
    Log_Memo = memo(logGb, "Log_Memo");
    // The log is written only by the program, but its text can still be selected and copied.
    Log_Memo->setReadOnly(true);
    lg->addWidget(Log_Memo, 1);
    main->addWidget(logGb, 2);

    Bottom_Panel = new QWidget(this);
    Bottom_Panel->setObjectName(QStringLiteral("Bottom_Panel"));
    auto *bottom = new QHBoxLayout(Bottom_Panel);
    bottom->setContentsMargins(4, 0, 4, 0);
    Start_TB = NewToolButton(Bottom_Panel, "Start_TB", QStringLiteral("Start"), QStringLiteral("Start"));
    Start_TB->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    bottom->addWidget(Start_TB);
    main->addWidget(Bottom_Panel);

    connect(Load_TB, &QToolButton::clicked, this, [this] { Load_TBClick(); });
    connect(Free_TB, &QToolButton::clicked, this, [this] { Free_TBClick(); });
    connect(CheckExp_TB, &QToolButton::clicked, this, [this] { CheckExports(); });
    connect(GetId_TB, &QToolButton::clicked, this, [this] { GetId_TBClick(); });
    connect(GetDescr_TB, &QToolButton::clicked, this, [this] { GetDescr_TBClick(); });
    connect(DialogHandle_TB, &QToolButton::clicked, this, [this] { DialogHandle_TBClick(); });
    connect(InitDialog_TB, &QToolButton::clicked, this, [this] { InitDialog_TBClick(); });
    connect(OpenDialog_TB, &QToolButton::clicked, this, [this] { OpenDialog_TBClick(); });
    connect(Start_TB, &QToolButton::clicked, this, [this] { Start_TBClick(); });
    connect(OpenFile_TB, &QToolButton::clicked, this, [this] { OpenFile_TBClick(); });
    // One connection is enough for both radio buttons, as Msg_RB toggles whichever of the two is
    // chosen.
    connect(Msg_RB, &QRadioButton::toggled, this, [this] { ArrangeInput(); });
    connect(Clear_TB1, &QToolButton::clicked, Msg_Memo, &QPlainTextEdit::clear);
    connect(Clear_TB2, &QToolButton::clicked, Param_Memo, &QPlainTextEdit::clear);
    connect(Clear_TB3, &QToolButton::clicked, Log_Memo, &QPlainTextEdit::clear);
    connect(Exit_TB, &QToolButton::clicked, this, &QDialog::reject);
    // No library is loaded yet, so this greys out the input group and every button that needs one.
    UpdateButtons();
}

// Lets go of the library without writing to the log. The global pointer is cleared only if it
// names this form, so that GetProcTestForm does not return a deleted one.
TProcTest_Form::~TProcTest_Form()
{
    TestLib.reset();
    if (ProcTest_Form == this)
        ProcTest_Form = nullptr;
}

void TProcTest_Form::Log(const QString &Line)
{
    Log_Memo->appendPlainText(Line);
}

void TProcTest_Form::showEvent(QShowEvent *e)
{
    // Without an entry the label is empty, and Load_TBClick will report a failed load.
    ShowShortPath(Lib_Label, TestEntry ? TestEntry->sDllFn : QString(), 450);
    Msg_Memo->setPlainText(Settings.ProcTestMsgTxt);
    Param_Memo->setPlainText(Settings.ProcTestParamTxt);
    InitParam_Memo->setPlainText(Settings.ProcTestInitParamTxt);
    // Both buttons are set explicitly. If this changes the mode, the toggled signal runs
    // ArrangeInput even with no library loaded, when UpdateButtons would skip it.
    Msg_RB->setChecked(Settings.ProcTestMsg);
    File_RB->setChecked(!Settings.ProcTestMsg);
    ShowShortPath(File_Label, Settings.ProcTestFn, 390);
    Log_Memo->clear();
    Param_PageControl->setCurrentIndex(0);
    UpdateButtons();
    QDialog::showEvent(e);
}

void TProcTest_Form::done(int r)
{
    // Exit, which calls reject, also ends up here. The clean-up comes before QDialog::done because
    // that hides the form; a further call on the hidden form then skips it and does not save
    // again.
    if (isVisible())
        formClose();
    QDialog::done(r);
}

// Unloads the library and keeps the inputs for the next showing. The input file name is missing
// here because OpenFile_TBClick stores it as soon as it is chosen.
void TProcTest_Form::formClose()
{
    FreeTestLib();
    Settings.ProcTestMsgTxt = Msg_Memo->toPlainText();
    Settings.ProcTestParamTxt = Param_Memo->toPlainText();
    Settings.ProcTestInitParamTxt = InitParam_Memo->toPlainText();
    Settings.ProcTestMsg = Msg_RB->isChecked();
}

void TProcTest_Form::Load_TBClick()
{
    if (Load_TB->isChecked()) {
        FreeTestLib();
        auto lib = std::make_shared<TDynLib>();
        // The new library goes into TestLib only after a successful load, so a non-null TestLib
        // can be read as "loaded" everywhere else. CheckExports must follow before UpdateButtons,
        // which enables the call buttons by the pointers found.
        if (TestEntry && lib->Load(TestEntry->sDllFn)) {
            TestLib = lib;
            Log(QStringLiteral("load library ok"));
            CheckExports();
        } else {
            // Takes back the check mark the click has set, so that the next click tries to load
            // again instead of freeing.
            Load_TB->setChecked(false);
            Log(QStringLiteral("load library failed"));
        }
    } else {
        FreeTestLib();
    }
    UpdateButtons();
}

void TProcTest_Form::Free_TBClick()
{
    // setChecked sends toggled but not clicked, so Load_TBClick does not run a second time.
    Load_TB->setChecked(false);
    FreeTestLib();
    UpdateButtons();
}

// Clears the function pointers before unloading, because their addresses mean nothing once the
// library is gone. It may be called with nothing loaded: the pointers are cleared and no line is
// logged. Callers that stay open run UpdateButtons afterwards.
void TProcTest_Form::FreeTestLib()
{
    m_startMsg = nullptr;
    m_startFile = nullptr;
    m_getId = nullptr;
    m_getDescr = nullptr;
    m_setupDialog = nullptr;
    m_dialogHandle = nullptr;
    m_initDialog = nullptr;
    if (!TestLib)
        return;
    Log(TestLib->Unload() ? QStringLiteral("free library ok") : QStringLiteral("free library failed"));
    TestLib.reset();
}

void TProcTest_Form::CheckExports()
{
    if (!TestLib)
        return;
    // Looks up one export and stores it in slot, cast to the function type slot was declared with;
    // the compiler cannot check that this matches the library's real signature. A missing export
    // leaves the slot null and is logged as failed. If EpGetDataProcessorID is not found, for
    // example, m_getId is null and UpdateButtons keeps "Get ID" disabled.
    auto look = [this](const char *name, auto &slot) {
        void *p = TestLib->Symbol(name);
        slot = reinterpret_cast<std::remove_reference_t<decltype(slot)>>(p);
        Log(QLatin1String(name) + (p ? QStringLiteral(" ok") : QStringLiteral(" failed")));
    };
    look(EpStartDataProcessorMsg, m_startMsg);
    look(EpStartDataProcessorFile, m_startFile);
    look(EpGetDataProcessorID, m_getId);
    look(EpGetDataProcessorDescription, m_getDescr);
    look(EpSetupDataProcessorDialog, m_setupDialog);
    look(EpGetDataProcessorDialogHandle, m_dialogHandle);
    look(EpInitDataProcessorDialog, m_initDialog);
}

// Has to be called after each change of TestLib or the pointers. A button for an optional entry
// point needs both the library and its pointer, while Start and the input group follow the library
// alone; Start_TBClick checks its own pointer.
void TProcTest_Form::UpdateButtons()
{
    const bool loaded = bool(TestLib);
    CheckExp_TB->setEnabled(loaded);
    Start_TB->setEnabled(loaded);
    Input_GB->setEnabled(loaded);
    for (QPlainTextEdit *m : {Msg_Memo, Param_Memo, InitParam_Memo})
        setMemoColour(m, loaded);
    GetId_TB->setEnabled(loaded && m_getId);
    GetDescr_TB->setEnabled(loaded && m_getDescr);
    OpenDialog_TB->setEnabled(loaded && m_setupDialog);
    DialogHandle_TB->setEnabled(loaded && m_dialogHandle);
    InitDialog_TB->setEnabled(loaded && m_initDialog);
    if (loaded)
        ArrangeInput();
}

void TProcTest_Form::ArrangeInput()
{
    const bool fileMode = File_RB->isChecked();
    OpenFile_TB->setEnabled(fileMode);
    // File mode: the parameters fill the input group; message mode: the message above them.
    Msg_Panel->setVisible(!fileMode);
    if (!fileMode) {
        const int h = Splitter1->height();
        // The sizes go in splitter order, message first, then parameters. Taking the second as h -
        // h / 2 keeps the sum exact: a height of 301 gives 150 and 151.
        Splitter1->setSizes({h / 2, h - h / 2});
    }
}

void TProcTest_Form::GetId_TBClick()
{
    if (!m_getId)
        return;
    // Exceptions from the library are caught here because Qt does not support letting them pass
    // through its event loop. The second handler is for thrown values not derived from
    // std::exception, which carry no text to log. The other entry point calls follow the same
    // pattern.
    try {
        Log(QStringLiteral("ID: ") + QString::number(m_getId()));
    } catch (const std::exception &e) {
        Log(QStringLiteral("GetDataProcessorID general error: ") + QString::fromUtf8(e.what()));
    } catch (...) {
        Log(QStringLiteral("GetDataProcessorID general error"));
    }
}

void TProcTest_Form::GetDescr_TBClick()
{
    if (!m_getDescr)
        return;
    try {
        const char *d = m_getDescr();
        // A null pointer and an empty string both end up as "result empty". The returned text is
        // copied and not freed here, unlike the output buffer in Start_TBClick.
        const QString text = d ? QString::fromUtf8(d) : QString();
        Log(text.isEmpty() ? QStringLiteral("result empty") : text);
    } catch (const std::exception &e) {
        Log(QStringLiteral("GetDataProcessorDescription general error: ") + QString::fromUtf8(e.what()));
    } catch (...) {
        Log(QStringLiteral("GetDataProcessorDescription general error"));
    }
}

void TProcTest_Form::DialogHandle_TBClick()
{
    if (!m_dialogHandle)
        return;
    try {
        Log(QStringLiteral("Handle: ") + QString::number(m_dialogHandle()));
    } catch (const std::exception &e) {
        Log(QStringLiteral("GetDataProcessorDialogHandle general error: ") + QString::fromUtf8(e.what()));
    } catch (...) {
        Log(QStringLiteral("GetDataProcessorDialogHandle general error"));
    }
}

void TProcTest_Form::InitDialog_TBClick()
{
    if (!m_initDialog)
        return;
    // The bytes are kept in a local so that the pointer stays valid during the call. The size
    // counts UTF-8 bytes, not characters.
    const QByteArray params = InitParam_Memo->toPlainText().toUtf8();
    try {
        Log(QStringLiteral("result: ") + QString::number(m_initDialog(params.constData(), int32_t(params.size()))));
    } catch (const std::exception &e) {
        Log(QStringLiteral("InitDataProcessorDialog general error: ") + QString::fromUtf8(e.what()));
    } catch (...) {
        Log(QStringLiteral("InitDataProcessorDialog general error"));
    }
}

void TProcTest_Form::OpenDialog_TBClick()
{
    if (!m_setupDialog)
        return;
    try {
        // The dialog is asked for on the monitor where this form stands. Only a zero result is
        // logged, so a successful call leaves no line.
        if (!m_setupDialog(1, 0, GetMonitorIdxAt(x(), y())))
            Log(QStringLiteral("failed"));
    } catch (const std::exception &e) {
        Log(QStringLiteral("SetupDataProcessorDialog general error: ") + QString::fromUtf8(e.what()));
    } catch (...) {
        Log(QStringLiteral("SetupDataProcessorDialog general error"));
    }
}

void TProcTest_Form::Start_TBClick()
{
    // Runs in message mode only. The pointer is tested too, because the button is enabled even if
    // the library lacks this export.
    if (!TestLib || !Msg_RB->isChecked() || !m_startMsg)
        return;
    // Both arrays must outlive the call, as the library gets pointers into them. The lengths
    // passed are bytes: "Größe" has 5 characters but a length of 7.
    const QByteArray msg = Msg_Memo->toPlainText().toUtf8();
    const QByteArray params = Param_Memo->toPlainText().toUtf8();
    // These starting values are what gets reported if the call throws before setting anything:
    // "result: -1" and then "processor output NULL".
    char *out = nullptr;
    int32_t outLen = 0;
    int32_t result = -1;
    try {
        result =
            m_startMsg(msg.constData(), params.constData(), int32_t(msg.size()), int32_t(params.size()), &out, &outLen);
    } catch (const std::exception &e) {
        Log(QStringLiteral("StartDataProcessorMsg general error: ") + QString::fromUtf8(e.what()));
    } catch (...) {
        Log(QStringLiteral("StartDataProcessorMsg general error"));
    }
    Log(QStringLiteral("result: ") + QString::number(result));
    if (out) {
        // The length is passed on, so the output needs no terminating zero. A negative length is
        // turned into 0, because fromUtf8 takes -1 to mean "read up to the zero byte".
        Log(QString::fromUtf8(out, outLen > 0 ? outLen : 0));
        // The library hands the buffer over to the caller, so it must have been allocated with
        // malloc or a relative of it. It is freed only after the log line above has copied the
        // text.
        std::free(out);
    } else {
        Log(QStringLiteral("processor output NULL"));
    }
}

void TProcTest_Form::OpenFile_TBClick()
{
    QString chosen;
    if (!SelectFileDlg(this, QStringLiteral("Input-File"), QString(), &chosen))
        return;
    // Stored at once rather than on closing; cancelling the file dialog returns earlier and keeps
    // the previous file.
    Settings.ProcTestFn = chosen;
    ShowShortPath(File_Label, chosen, 390);
}
