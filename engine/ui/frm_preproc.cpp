/*
 * Lets the user name a processor, pick its library and edit its texts, and lets OK through only
 * when the library file exists. The caller runs PrepareAdd or PrepareEdit first, then shows the
 * dialog, then reads the widgets and LibFile. LibFile holds the full path, while File_Label shows
 * only a shortened form, so code that needs the path must use LibFile. Entry is kept just for the
 * name check on OK and is not written to.
 */
#include "engine/ui/frm_preproc.h"

#include "core/datadefs.h"
#include "core/progprofile.h"
#include "core/ui/dlgbuttons.h"
#include "core/ui/frm_shared.h"
#include "engine/cl_dataproc.h"
#include "engine/preproclist.h"

#include <QFileInfo>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QToolButton>
#include <QVBoxLayout>

TPreProc_Form *PreProc_Form = nullptr;

TPreProc_Form *GetPreProcForm()
{
    if (!PreProc_Form)
        PreProc_Form = new TPreProc_Form(nullptr);
    return PreProc_Form;
}

namespace {
const QString LibFilter = QStringLiteral("DataProcessor Lib (*.so);;All (*.*)");
constexpr int FileLabelWidth = 420;
} // namespace

TPreProc_Form::TPreProc_Form(QWidget *parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("PreProc_Form"));
    setWindowFlags(windowFlags() & ~Qt::WindowContextHelpButtonHint);
    resize(480, 420);
    auto *main = new QVBoxLayout(this);

    auto *nameGb = new QGroupBox(QStringLiteral("Name"), this);
    auto *nl = new QVBoxLayout(nameGb);
    Name_Edit = new QLineEdit(nameGb);
    Name_Edit->setObjectName(QStringLiteral("Name_Edit"));
    // The limit holds for typed text and for text set with setText alike; longer text is cut to
    // it.
    Name_Edit->setMaxLength(PreProcNameMax);
    nl->addWidget(Name_Edit);
    main->addWidget(nameGb);

    auto *libGb = new QGroupBox(QStringLiteral("Processor Library"), this);
    auto *ll = new QHBoxLayout(libGb);
    Dll_Panel = new QWidget(libGb);
    Dll_Panel->setObjectName(QStringLiteral("Dll_Panel"));
    Dll_Panel->setAutoFillBackground(true);
    auto *dl = new QHBoxLayout(Dll_Panel);
    dl->setContentsMargins(2, 2, 2, 2);
    File_Label = new QLabel(Dll_Panel);
    File_Label->setObjectName(QStringLiteral("File_Label"));
    dl->addWidget(File_Label, 1);
    ll->addWidget(Dll_Panel, 1);
    DllFn_TB = NewToolButton(libGb, "DllFn_TB", QStringLiteral("..."), QStringLiteral("Select DataProcessor"));
    ll->addWidget(DllFn_TB);
    main->addWidget(libGb);

    auto *infoGb = new QGroupBox(QStringLiteral("Add. Info"), this);
    auto *il = new QVBoxLayout(infoGb);
    AddInfo_Memo = new QPlainTextEdit(infoGb);
    AddInfo_Memo->setObjectName(QStringLiteral("AddInfo_Memo"));
    il->addWidget(AddInfo_Memo);
    main->addWidget(infoGb, 1);

    auto *parGb = new QGroupBox(QStringLiteral("Parameters"), this);
    auto *pl = new QVBoxLayout(parGb);
    Param_PageControl = new QTabWidget(parGb);
    Param_PageControl->setObjectName(QStringLiteral("Param_PageControl"));
    Param_Memo = new QPlainTextEdit(Param_PageControl);
    Param_Memo->setObjectName(QStringLiteral("Param_Memo"));
    InitParam_Memo = new QPlainTextEdit(Param_PageControl);
    InitParam_Memo->setObjectName(QStringLiteral("InitParam_Memo"));
    Param_PageControl->addTab(Param_Memo, QStringLiteral("Processing"));
    Param_PageControl->addTab(InitParam_Memo, QStringLiteral("Init"));
    // Tab 1 is "Init", so this depends on the order of the addTab calls above. Only the tab is
    // hidden: PrepareAdd and PrepareEdit still fill InitParam_Memo, and the caller can read it.
    Param_PageControl->setTabVisible(1, false);
    pl->addWidget(Param_PageControl);
    main->addWidget(parGb, 1);

    auto *bottom = new QHBoxLayout;
    AddOkCancelButtons(this, this, bottom, {QStringLiteral("OK"), "OK_BitBtn", false}, OK_BitBtn, Cancel_BitBtn);
    main->addLayout(bottom);

    connect(DllFn_TB, &QToolButton::clicked, this, [this] { DllFn_TBClick(); });
    connect(OK_BitBtn, &QPushButton::clicked, this, [this] { OK_BitBtnClick(); });
}

// Empties every field so that nothing from an earlier showing is carried into the new entry. Entry
// becomes null, so the name check on OK has no entry of its own to leave out.
void TPreProc_Form::PrepareAdd()
{
    QString prefix;
    if (GetInstanceNo() >= 0)
        prefix = QLatin1Char('[') + QString::number(GetInstanceNo()) + QStringLiteral("] ");
    setWindowTitle(prefix + QStringLiteral("Add Data-Processor"));
    Name_Edit->clear();
    File_Label->clear();
    AddInfo_Memo->clear();
    LibFile.clear();
    AddMode = true;
    DllFn_TB->setEnabled(true);
    Param_Memo->clear();
    InitParam_Memo->clear();
    Entry = nullptr;
}

// Copies the entry's values into the widgets, leaving the entry as it is if the user cancels. A
// null E gives empty fields. E must stay alive until the dialog closes, because OK passes it on to
// UniqueProcessorName.
void TPreProc_Form::PrepareEdit(PPreProcessor E)
{
    QString prefix;
    if (GetInstanceNo() >= 0)
        prefix = QLatin1Char('[') + QString::number(GetInstanceNo()) + QStringLiteral("] ");
    setWindowTitle(prefix + QStringLiteral("Edit Data-Processor"));
    Entry = E;
    Name_Edit->setText(E ? E->sName : QString());
    LibFile = E ? E->sDllFn : QString();
    ShowShortPath(File_Label, LibFile, FileLabelWidth);
    AddInfo_Memo->setPlainText(E ? E->sAddInfo : QString());
    AddMode = false;
    InitParam_Memo->setPlainText(E ? E->InitParams : QString());
    Param_Memo->setPlainText(E ? E->ProcessParams : QString());
}

void TPreProc_Form::showEvent(QShowEvent *e)
{
    // Reset at each showing, so after OK the flag tells whether a library was chosen this time,
    // not in an earlier use of the shared form.
    LibChanged = false;
    Param_PageControl->setCurrentIndex(0);
    QPalette pal = Dll_Panel->palette();
    // The trailing hex value is the same colour with its bytes in the opposite order, blue first.
    pal.setColor(QPalette::Window, QColor(0xFE, 0xFB, 0xF0)); // $F0FBFE
    Dll_Panel->setPalette(pal);
    QDialog::showEvent(e);
}

void TPreProc_Form::DllFn_TBClick()
{
    QString chosen;
    // The file dialog is given the folder of the current library. Cancelling returns before
    // LibChanged, LibFile or the description is touched.
    if (!SelectFileFilterDlg(this, QStringLiteral("Select DataProcessor"), QFileInfo(LibFile).absolutePath(), LibFilter,
                             false, QString(), &chosen))
        return;
    LibChanged = true;
    LibFile = chosen;
    ShowShortPath(File_Label, LibFile, FileLabelWidth);
    // The library is loaded just to ask for its description. If loading fails, the path chosen
    // above still stands and the old information text stays.
    auto lib = std::make_shared<TDynLib>();
    if (lib->Load(LibFile))
        AddInfo_Memo->setPlainText(CallGetDataProcessorDescription(lib));
    lib.reset();
}

void TPreProc_Form::OK_BitBtnClick()
{
    // isFile is false for a folder as well as for a missing path, so both end in the error message
    // below.
    if (!LibFile.isEmpty() && QFileInfo(LibFile).isFile()) {
        // The final name is put into Name_Edit before accept, because the caller reads it from
        // there. Entry is passed so that an edited processor does not collide with its own name.
        Name_Edit->setText(UniqueProcessorName(Name_Edit->text(), &PreProcList, Entry));
        accept();
        return;
    }
    ShowOwnMsgDlg(mtError, ProgramProfile().DisplayName, QStringLiteral("Processor-DLL not found!"),
                  QStringLiteral("OK"), QString(), QString(), 0, -1, -1, 1);
    // Sets only the result code and does not close the dialog, so the user can choose another
    // library.
    setResult(0);
}
