/*
 * Builds and runs the toolbox's search dialog, which collects a text, a direction, a column and
 * case sensitivity but does no searching itself. One shared, non-modal instance is created on
 * first request and can be freed and created again. Showing it restores position, history and
 * column and clears the previous result. Pressing Search updates history and settings, then hands
 * the dialog to the OnFind callback, whose owner reads the public values from it. Closing passes
 * through done(), which stores the position and tells the owner through OnSearchClose.
 */
#include "toolbox/frm_search.h"

#include "toolbox/main.h"
#include "core/ui/formgeometry.h"
#include "toolbox/tbsettings.h"
#include "toolbox/tbstartup.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QFile>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QTextStream>
#include <QVBoxLayout>

namespace zeltoolbox {

namespace {
// The QPointer turns null by itself when the dialog is destroyed, so the accessors below cannot
// return a stale address.
QPointer<TFindDialog_Form> g_find;

// The instance number is part of the key, so each toolbox instance keeps a dialog position of its
// own.
QString posPrefix()
{
    return QStringLiteral("zelmora_search_") + QString::number(ToolboxInstance);
}
} // namespace

// Creates the dialog when there is none. It has no parent, so no other widget deletes it;
// FreeFindDialog does. Use FindDialogExists to ask without creating one.
TFindDialog_Form *FindDialog()
{
    if (!g_find) {
        g_find = new TFindDialog_Form(nullptr);
    }
    return g_find;
}

bool FindDialogExists()
{
    return !g_find.isNull();
}

// Does nothing when no dialog exists. Deleting does not pass through done(), so a dialog still
// open neither stores its position nor calls OnSearchClose. Pointers obtained earlier from
// FindDialog become invalid.
void FreeFindDialog()
{
    delete g_find.data();
}

TFindDialog_Form::TFindDialog_Form(QWidget *parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("FindDialog_Form"));
    setWindowTitle(QStringLiteral("Search & Find"));
    setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint |
                   Qt::WindowStaysOnTopHint);
    setModal(false);
    QFont f(QStringLiteral("Verdana"));
    f.setPixelSize(11);
    setFont(f);

    auto *v = new QVBoxLayout(this);
    auto *top = new QHBoxLayout;
    Label1 = new QLabel(QStringLiteral("Text"), this);
    Label1->setObjectName(QStringLiteral("Label1"));
    Search_ComboBox = new QComboBox(this);
    Search_ComboBox->setObjectName(QStringLiteral("Search_ComboBox"));
    Search_ComboBox->setEditable(true);
    // Search_TBClick maintains the list, so the combo box must not add entries on Enter by itself.
    Search_ComboBox->setInsertPolicy(QComboBox::NoInsert);
    Search_ComboBox->setMinimumWidth(260);
    top->addWidget(Label1);
    top->addWidget(Search_ComboBox, 1);
    v->addLayout(top);

    auto *mid = new QHBoxLayout;
    Direction_GB = new QGroupBox(QStringLiteral("Direction"), this);
    Direction_GB->setObjectName(QStringLiteral("Direction_GB"));
    auto *dl = new QVBoxLayout(Direction_GB);
    For_RB = new QRadioButton(QStringLiteral("forward"), Direction_GB);
    For_RB->setObjectName(QStringLiteral("For_RB"));
    RadioButton2 = new QRadioButton(QStringLiteral("backward"), Direction_GB);
    RadioButton2->setObjectName(QStringLiteral("RadioButton2"));
    For_RB->setChecked(true);
    dl->addWidget(For_RB);
    dl->addWidget(RadioButton2);
    Column_GB = new QGroupBox(QStringLiteral("Column"), this);
    Column_GB->setObjectName(QStringLiteral("Column_GB"));
    auto *cl = new QVBoxLayout(Column_GB);
    IP_RB = new QRadioButton(QStringLiteral("IP"), Column_GB);
    IP_RB->setObjectName(QStringLiteral("IP_RB"));
    Descr_RB = new QRadioButton(QStringLiteral("Description"), Column_GB);
    Descr_RB->setObjectName(QStringLiteral("Descr_RB"));
    Info_RB = new QRadioButton(QStringLiteral("Info"), Column_GB);
    Info_RB->setObjectName(QStringLiteral("Info_RB"));
    Descr_RB->setChecked(true);
    cl->addWidget(IP_RB);
    cl->addWidget(Descr_RB);
    cl->addWidget(Info_RB);
    Options_GB = new QGroupBox(QStringLiteral("Options"), this);
    Options_GB->setObjectName(QStringLiteral("Options_GB"));
    auto *ol = new QVBoxLayout(Options_GB);
    CaseSense_CB = new QCheckBox(QStringLiteral("case-sensitive"), Options_GB);
    CaseSense_CB->setObjectName(QStringLiteral("CaseSense_CB"));
    ol->addWidget(CaseSense_CB);
    ol->addStretch(1);
    mid->addWidget(Direction_GB);
    mid->addWidget(Column_GB);
    mid->addWidget(Options_GB);
    v->addLayout(mid);

    auto *bottom = new QHBoxLayout;
    NotFound_Label = new QLabel(QStringLiteral("nothing found!"), this);
    NotFound_Label->setObjectName(QStringLiteral("NotFound_Label"));
    QPalette p = NotFound_Label->palette();
    p.setColor(QPalette::WindowText, QColor(0xC0, 0x00, 0x00));
    NotFound_Label->setPalette(p);
    QFont bf = NotFound_Label->font();
    bf.setBold(true);
    NotFound_Label->setFont(bf);
    NotFound_Label->setVisible(false);
    // The label keeps its place while hidden, so the buttons do not jump.
    QSizePolicy sp = NotFound_Label->sizePolicy();
    sp.setRetainSizeWhenHidden(true);
    NotFound_Label->setSizePolicy(sp);
    Search_TB = new QPushButton(QStringLiteral("Search"), this);
    Search_TB->setObjectName(QStringLiteral("Search_TB"));
    Search_TB->setDefault(true);
    Cancel_TB = new QPushButton(QStringLiteral("Cancel"), this);
    Cancel_TB->setObjectName(QStringLiteral("Cancel_TB"));
    bottom->addWidget(NotFound_Label);
    bottom->addStretch(1);
    bottom->addWidget(Search_TB);
    bottom->addWidget(Cancel_TB);
    v->addLayout(bottom);

    connect(Search_TB, &QPushButton::clicked, this, &TFindDialog_Form::Search_TBClick);
    connect(Cancel_TB, &QPushButton::clicked, this, &TFindDialog_Form::Cancel_TBClick);
    connect(CaseSense_CB, &QCheckBox::toggled, this, [this](bool on) { CaseSensitive = on; });
    // Switching direction makes both buttons emit toggled, one with false and one with true; only
    // the one turned on sets the value.
    connect(For_RB, &QRadioButton::toggled, this, [this](bool on) {
        if (on)
            Backward = 0;
    });
    connect(RadioButton2, &QRadioButton::toggled, this, [this](bool on) {
        if (on)
            Backward = 1;
    });
    // FormShow centres the dialog with width() and height(), so it takes its layout's size here.
    adjustSize();
}

void TFindDialog_Form::SetNotFound(bool Value)
{
    NotFound = Value;
    NotFound_Label->setVisible(Value);
}

void TFindDialog_Form::showEvent(QShowEvent *e)
{
    FormShow();
    QDialog::showEvent(e);
}

// Runs at the start of showEvent, before the base class handles the event. The stored position
// wins over the centred one: on a screen 1024 wide, a dialog 400 wide would start at 512 - 200 =
// 312.
void TFindDialog_Form::FormShow()
{
    const QRect scr = screen() ? screen()->geometry() : QRect(0, 0, 1024, 768);
    qint32 left = scr.width() / 2 - width() / 2, top = scr.height() / 2 - height() / 2;
    // Separate copies, so the centred position stays in force unless LoadWindowPos reports
    // success.
    qint32 l = left, t = top;
    if (LoadWindowPos(posPrefix(), l, t)) {
        left = l;
        top = t;
    }
    move(left, top);
    Search_ComboBox->clear();
    Search_ComboBox->setEditText(QString());
    // The values follow the controls as the user left them.
    CaseSensitive = CaseSense_CB->isChecked();
    Backward = RadioButton2->isChecked() ? 1 : 0;
    // The file's lines replace the list in memory. With no file name, a missing file or a failed
    // open, the list stays as it was.
    if (!HistoryFile.isEmpty() && QFile::exists(HistoryFile)) {
        QFile f(HistoryFile);
        if (f.open(QIODevice::ReadOnly | QIODevice::Text)) {
            QStringList lines;
            QTextStream in(&f);
            while (!in.atEnd())
                lines << in.readLine();
            History = lines;
        } else {
            TZelmora_MainForm::LogMsg(QStringLiteral("read search history failed"), lvError);
        }
    }
    Search_ComboBox->addItems(History);
    // Filling an empty combo box selects its first entry, so the edit text has to be cleared again
    // after addItems.
    Search_ComboBox->setEditText(QString());
    // A stored column outside 0 to 2 leaves the current choice untouched.
    switch (TbSettings.SearchCol) {
    case 0: IP_RB->setChecked(true); break;
    case 1: Descr_RB->setChecked(true); break;
    case 2: Info_RB->setChecked(true); break;
    default: break;
    }
    SetNotFound(false);
}

void TFindDialog_Form::Search_TBClick()
{
    SetNotFound(false);
    const QString text = Search_ComboBox->currentText();
    // The comparison ignores case: with "router" listed, "Router" is searched for but not added,
    // and the old entry keeps its place. A new text goes to the front; if that makes 21 entries,
    // the last one is dropped.
    if (!History.contains(text, Qt::CaseInsensitive)) {
        History.insert(0, text);
        while (History.size() > 20)
            History.removeLast();
        Search_ComboBox->clear();
        Search_ComboBox->addItems(History);
        // Refilling the list overwrote the edit text, which is read again just below.
        Search_ComboBox->setEditText(text);
    }
    SearchText = Search_ComboBox->currentText();
    // Uses the numbering FormShow reads back: 0 IP, 1 description, 2 info.
    TbSettings.SearchCol = IP_RB->isChecked() ? 0 : (Info_RB->isChecked() ? 2 : 1);
    if (!SearchText.isEmpty() && OnFind)
        OnFind(this);
}

// Called from done() after the dialog is hidden. The position is stored before the callback runs.
void TFindDialog_Form::FormClose()
{
    SaveWindowPos(posPrefix(), x(), y());
    if (OnSearchClose)
        OnSearchClose(this);
}

// The base class turns closing a visible dialog into reject(), which leads to done(). Calling
// FormClose here as well would run it twice.
void TFindDialog_Form::closeEvent(QCloseEvent *e)
{
    QDialog::closeEvent(e);
}

void TFindDialog_Form::done(int r)
{
    // Every way of closing (Cancel, the close box, Escape) comes here once.
    const bool wasVisible = isVisible();
    // This hides the dialog, so visibility has to be read beforehand; done() on an already hidden
    // dialog then skips FormClose.
    QDialog::done(r);
    if (wasVisible)
        FormClose();
}

} // namespace zeltoolbox
