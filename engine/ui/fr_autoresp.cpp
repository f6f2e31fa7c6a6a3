/*
 * Shows the entries of AutoRespList in a table, lets the user edit, load and save them, and starts
 * and stops the thread that answers with them. The table's rows are pointers to the entries and
 * not copies, so the model is cleared before a loaded list replaces the old one and is refilled
 * afterwards. The add, edit, delete and load handlers call SetRunning(false) first, so the thread
 * is gone before they change anything. Edits are written to Settings.AutoListFn, which a load or a
 * successful save points at another file. InitFrame reads the list; DoneFrame stops the thread,
 * stores the column widths and empties the model.
 */
#include "engine/ui/fr_autoresp.h"

#include "controls/BevelLabel.h"
#include "controls/LedLabel.h"
#include "controls/OwnMsgDlg.h"
#include "core/datadefs.h"
#include "core/gen_listfiles.h"
#include "core/mainwindow_intf.h"
#include "core/progprofile.h"
#include "core/regsettings.h"
#include "core/ui/frm_shared.h"
#include "core/ui/monitors.h"
#include "engine/gen_datadefs_clserv.h"
#include "engine/thrdAutoResp.h"
#include "engine/ui/autoresprows.h"
#include "engine/ui/frm_respmsg.h"

#include <QFileInfo>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPainter>
#include <QPixmap>
#include <QStyle>
#include <QToolButton>
#include <QTreeView>
#include <QVBoxLayout>

// The slot's processor is ignored: the entries name their own processors, which SetRunning loads.
ZEL_REGISTER_CLSVR_PAGE(pgAutoResp,
                        [](QWidget *owner, PClSvrPreProcessor, TClSvrSettings &settings) -> TClSvrPageFrame * {
                            return new TAutoResp_Frame(owner, settings);
                        });

namespace {

// Logical column numbers, in the order of the titles given to the model. InitFrame changes only
// the order on screen, so code that addresses a column uses these and not its visible position.
enum { colName = 0, colRules = 1, colResp = 2, colAckn = 3, colMark = 4 };

// The mark of an entry without rules: an exclamation mark on an amber disc.
QIcon noRulesMark()
{
    QPixmap pm(16, 16);
    // A new QPixmap has undefined content, so the corners outside the disc must be cleared first.
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    p.setBrush(QColor(0xF0, 0xA0, 0x20));
    p.setPen(QColor(0x80, 0x40, 0x00));
    p.drawEllipse(1, 1, 14, 14);
    p.setPen(QPen(Qt::white, 2));
    // With the pen 2 wide, the line from y 4 to 9 is the stroke of the exclamation mark and the
    // point at y 12 its dot.
    p.drawLine(8, 4, 8, 9);
    p.drawPoint(8, 12);
    return QIcon(pm);
}

QString listDir(const QString &ListFile)
{
    // For "/data/lists/a.xml" this gives "/data/lists", so the file dialogs open in the folder of
    // the current list.
    return QFileInfo(ListFile).absolutePath();
}

} // namespace

TAutoResp_Frame::TAutoResp_Frame(QWidget *parent, TClSvrSettings &Values) : QWidget(parent), Settings(Values)
{
    setObjectName(QStringLiteral("AutoResp_Frame"));
    auto *v = new QVBoxLayout(this);
    v->setContentsMargins(0, 0, 0, 0);
    v->setSpacing(0);

    Panel5 = new QWidget(this);
    Panel5->setObjectName(QStringLiteral("Panel5"));
    auto *tb = new QHBoxLayout(Panel5);
    tb->setContentsMargins(4, 2, 4, 2);
    tb->setSpacing(4);
    auto button = [this](const char *name, const QString &text, const QString &hint) {
        QToolButton *b = NewToolButton(Panel5, name, text, hint);
        b->setAutoRaise(true);
        b->setFixedSize(23, 22);
        return b;
    };
    AddResp_TB = button("AddResp_TB", QStringLiteral("+"), QStringLiteral("add"));
    EditResp_TB = button("EditResp_TB", QStringLiteral("E"), QStringLiteral("edit"));
    DelResp_TB = button("DelResp_TB", QStringLiteral("-"), QStringLiteral("delete"));
    LoadResp_TB = button("LoadResp_TB", QString(), QStringLiteral("load"));
    LoadResp_TB->setIcon(style()->standardIcon(QStyle::SP_DialogOpenButton));
    SaveResp_TB = button("SaveResp_TB", QString(), QStringLiteral("save"));
    SaveResp_TB->setIcon(style()->standardIcon(QStyle::SP_DialogSaveButton));
    tb->addWidget(AddResp_TB);
    tb->addWidget(EditResp_TB);
    tb->addWidget(DelResp_TB);
    tb->addSpacing(8); // 12 px after DelResp_TB with the spacing
    tb->addWidget(LoadResp_TB);
    tb->addWidget(SaveResp_TB);
    tb->addStretch(1);
    v->addWidget(Panel5);

    ImageList1[0] = noRulesMark();
    // Index 0 is the stop icon and 1 the play icon: the button shows what a click will do, so
    // SetRunning picks 0 while the thread runs.
    ImageList2[0] = style()->standardIcon(QStyle::SP_MediaStop);
    ImageList2[1] = style()->standardIcon(QStyle::SP_MediaPlay);

    Auto_VST = new QTreeView(this);
    Auto_VST->setObjectName(QStringLiteral("Auto_VST"));
    m_model = new TRecordListModel<PAutoListEntry>({QStringLiteral("Name"), QStringLiteral("Rules"),
                                                    QStringLiteral("Resp.Msg Hex-Data"), QStringLiteral("Ackn"),
                                                    QStringLiteral(" ")},
                                                   this);
    m_model->CellData = [this](const PAutoListEntry &e, int col, int role) { return cellData(e, col, role); };
    m_model->RowChecked = [this](const PAutoListEntry &e, bool on) {
        // bAct also decides the text colour of the row's other cells, so repainting the check box
        // alone would not be enough.
        SetAutoListEntryActive(e, on);
        m_model->RefreshAll();
    };
    SetupRecordListView(Auto_VST, m_model, 0xF0FCFF);
    SetRecordListRowHeight(Auto_VST, 22);
    QPalette hp = Auto_VST->header()->palette();
    hp.setColor(QPalette::ButtonText, QColor(0x00, 0x00, 0x80));
    Auto_VST->header()->setPalette(hp);
    QFont hf = Auto_VST->header()->font();
    hf.setBold(true);
    Auto_VST->header()->setFont(hf);
    Auto_VST->setIconSize(QSize(16, 16));
    Auto_VST->setStyleSheet(QString()); // palette only
    Auto_VST->setColumnWidth(colName, 200);
    Auto_VST->setColumnWidth(colRules, 60);
    Auto_VST->setColumnWidth(colResp, 201);
    Auto_VST->setColumnWidth(colMark, 20);
    // The data column takes the width the others leave over; QHeaderView sizes a stretched section
    // itself.
    Auto_VST->header()->setSectionResizeMode(colResp, QHeaderView::Stretch);
    v->addWidget(Auto_VST, 1);

    Bottom_Panel = new QWidget(this);
    Bottom_Panel->setObjectName(QStringLiteral("Bottom_Panel"));
    Bottom_Panel->setAutoFillBackground(true);
    QPalette bp = Bottom_Panel->palette();
    bp.setColor(QPalette::Window, Qt::black);
    bp.setColor(QPalette::WindowText, Qt::white);
    Bottom_Panel->setPalette(bp);
    auto *bl = new QHBoxLayout(Bottom_Panel);
    bl->setContentsMargins(6, 3, 4, 3);
    bl->setSpacing(4);
    Auto_Label = new TBevelLabel(Bottom_Panel);
    Auto_Label->setObjectName(QStringLiteral("Auto_Label"));
    Auto_Label->SetCaption(QStringLiteral("Auto"));
    Auto_Label->setMinimumSize(50, 18);
    auto led = [this](const char *name, TColorLed colour, qint32 autoOff) {
        auto *l = new TLedLabel(Bottom_Panel);
        l->setObjectName(QString::fromLatin1(name));
        l->LedColor->SetllColor(colour);
        l->SetLedAutoOff(autoOff);
        l->setFixedSize(14, 14);
        return l;
    };
    Resp_LED = led("Resp_LED", lcdGreen, 0);
    // HandleAction only switches this LED on and nothing in the page switches it off, hence the
    // auto-off value. Resp_LED has 0 because SetRunning switches it both ways.
    Data_LED = led("Data_LED", lcdYellow, 300);
    Label6 = new QLabel(QStringLiteral("On"), Bottom_Panel);
    Label6->setObjectName(QStringLiteral("Label6"));
    Label7 = new QLabel(QStringLiteral("Data"), Bottom_Panel);
    Label7->setObjectName(QStringLiteral("Label7"));
    // The captions are light on the black bar whatever palette the page gets later.
    for (QLabel *l : {Label6, Label7}) {
        QPalette lp = l->palette();
        for (QPalette::ColorGroup g : {QPalette::Active, QPalette::Inactive, QPalette::Disabled})
            lp.setColor(g, QPalette::WindowText, Qt::white);
        l->setPalette(lp);
    }
    Start_TB = new QToolButton(Bottom_Panel);
    Start_TB->setObjectName(QStringLiteral("Start_TB"));
    Start_TB->setText(QStringLiteral("Start"));
    Start_TB->setToolTip(QStringLiteral("Start"));
    Start_TB->setCheckable(true);
    Start_TB->setFixedSize(100, 31);
    Start_TB->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    Start_TB->setIcon(ImageList2[1]);
    bl->addWidget(Auto_Label);
    bl->addSpacing(8);
    bl->addWidget(Resp_LED);
    bl->addWidget(Label6);
    bl->addSpacing(8);
    bl->addWidget(Data_LED);
    bl->addWidget(Label7);
    bl->addStretch(1);
    bl->addWidget(Start_TB);
    v->addWidget(Bottom_Panel);

    connect(AddResp_TB, &QToolButton::clicked, this, [this] { AddResp_TBClick(); });
    connect(EditResp_TB, &QToolButton::clicked, this, [this] { EditResp_TBClick(); });
    connect(DelResp_TB, &QToolButton::clicked, this, [this] { DelResp_TBClick(); });
    connect(LoadResp_TB, &QToolButton::clicked, this, [this] { LoadResp_TBClick(); });
    connect(SaveResp_TB, &QToolButton::clicked, this, [this] { SaveResp_TBClick(); });
    connect(Start_TB, &QToolButton::clicked, this, [this] { Start_TBClick(); });
    // The first press of a double click makes its row current, so the edit handler finds the
    // clicked entry through focusedEntry.
    connect(Auto_VST, &QTreeView::doubleClicked, this, [this] { EditResp_TBClick(); });
}

// Covers a page that is deleted without DoneFrame having run.
TAutoResp_Frame::~TAutoResp_Frame()
{
    // The engine never outlives the page that runs it.
    StopAutoResponsThread(m_thread);
}

// Answers the view's request for one cell and role. An invalid QVariant leaves the cell to the
// view's defaults.
QVariant TAutoResp_Frame::cellData(const PAutoListEntry &e, int col, int role) const
{
    switch (role) {
    case Qt::DisplayRole:
        switch (col) {
        case colName: return e->sName;
        case colRules: return AutoRespRulesText(*e);
        case colResp:
            // A processor takes precedence over the data: an entry with sData "01 02" and a
            // processor named Echo shows "[Processor: Echo]". Both pointers are tested, as either
            // may be null.
            if (e->Proc && e->Proc->Proc)
                return QStringLiteral("[Processor: ") + e->Proc->Proc->sName + QLatin1Char(']');
            return e->sData;
        case colAckn: return AutoRespAcknText(*e);
        default: return QString();
        }
    case Qt::DecorationRole:
        if (col == colMark && e->RuleEntries.isEmpty())
            return ImageList1[0];
        return {};
    case Qt::CheckStateRole:
        // A valid value for another column would make the view draw a check box there too.
        if (col == colName)
            return e->bAct ? Qt::Checked : Qt::Unchecked;
        return {};
    // The column is not looked at, so the whole row changes colour. An entry with bAckn set stays
    // navy even without rules.
    case Qt::ForegroundRole:
        // An active entry without rules answers everything: maroon.
        if (e->bAct && !e->bAckn && e->RuleEntries.isEmpty())
            return QColor(0x80, 0x00, 0x00);
        return QColor(0x00, 0x00, 0x80);
    default: return {};
    }
}

void TAutoResp_Frame::InitFrame()
{
    // The model holds no rows at this point, either because it is new or because DoneFrame emptied
    // it, so no row points at an entry that goes here.
    ClearAutoList();
    // A file that cannot be read is logged by the reader (and kept as ".bad" before the next
    // write); the page then starts with an empty list.
    ReadAutoListXml(Settings.AutoListFn);
    FillTree();
    // On screen: mark, Name, Ackn, Rules, Resp.Msg Hex-Data.
    QHeaderView *h = Auto_VST->header();
    // Each column's present position is asked for just before its move, because earlier moves
    // shift the rest. From Name, Rules, Resp, Ackn, Mark, moving Mark from 4 to 0 pushes Ackn to
    // 4, from where it goes to 2; Rules and Resp then already stand at 3 and 4. Running this again
    // changes nothing.
    int pos = 0;
    for (int col : {int(colMark), int(colName), int(colAckn), int(colRules), int(colResp)})
        h->moveSection(h->visualIndex(col), pos++);
    loadColumnWidths();
    SetAutoLabel(Settings.AutoResp);
    Start_TB->setIcon(ImageList2[1]);
}

// The thread ends before the rows go. Only the model's pointers are dropped here; AutoRespList
// keeps its entries.
void TAutoResp_Frame::DoneFrame()
{
    SetRunning(false);
    saveColumnWidths();
    m_model->Clear();
}

void TAutoResp_Frame::FillTree()
{
    m_model->Clear();
    for (PAutoListEntry e : AutoRespList)
        m_model->Append(e);
}

void TAutoResp_Frame::SetAutoLabel(bool Green)
{
    SetBevelLabelGreen(Auto_Label, Green);
}

bool TAutoResp_Frame::HandleAction(WPARAM Code, LPARAM Param)
{
    Q_UNUSED(Param);
    if (Code == AutoRespActionData)
        Data_LED->SetLedOn(true);
    // The window lights its own indicator for the same code.
    return false;
}

// Every call begins with a full stop, so a start while running is a restart. The button, LED and
// icon follow m_thread and not Run: a start without an active entry, or one that fails, leaves the
// button unchecked.
void TAutoResp_Frame::SetRunning(bool Run)
{
    // The thread ends before any library it may call is let go.
    StopAutoResponsThread(m_thread);
    // Called on a start as well, since its result tells whether there is an active entry to run
    // for.
    const bool anyActive = UnloadAutoRespProcessors();
    if (Run && anyActive) {
        // Monitor 0 is used when there is no main window to take the position from.
        qint32 monitor = 0;
        if (ClSvrMainForm && ClSvrMainForm->Form)
            monitor = GetMonitorIdxAt(ClSvrMainForm->Form->x(), ClSvrMainForm->Form->y());
        // The processors are loaded before the thread starts, because it may call them from then
        // on.
        LoadAutoRespProcessors(GetInstanceNo(), monitor);
        m_thread = StartAutoResponsThread(MainWindow ? MainWindow->Handle() : HWND(0));
        if (!m_thread) {
            QueueLog(QStringLiteral("start automatic response failed"), lvError);
            // Undoes the load above, so a failed start leaves no processor loaded.
            UnloadAutoRespProcessors();
        }
    }
    const bool on = m_thread != nullptr;
    Start_TB->setChecked(on);
    Resp_LED->SetLedOn(on);
    Start_TB->setText(on ? QStringLiteral("Stop") : QStringLiteral("Start"));
    Start_TB->setIcon(ImageList2[on ? 0 : 1]);
}

void TAutoResp_Frame::Start_TBClick()
{
    // The click has already toggled the button, so isChecked is the state the user wants.
    SetRunning(Start_TB->isChecked());
}

bool TAutoResp_Frame::writeList()
{
    return WriteAutoListXml(Settings.AutoListFn);
}

// Returns the entry of the current row, whichever column is current, or nullptr when there is
// none.
PAutoListEntry TAutoResp_Frame::focusedEntry() const
{
    const QModelIndex cur = Auto_VST->currentIndex();
    if (!cur.isValid() || cur.row() >= m_model->Count())
        return nullptr;
    return m_model->At(cur.row());
}

void TAutoResp_Frame::AddResp_TBClick()
{
    // The responses stay stopped after the handler, also when the user cancels; they have to be
    // started again by hand. The same holds for edit, delete and load.
    SetRunning(false);
    // A null result means no entry was made, and the table gets no new row.
    if (PAutoListEntry e = AddAutoRespEntry([this] { writeList(); }))
        m_model->Append(e);
}

void TAutoResp_Frame::EditResp_TBClick()
{
    SetRunning(false);
    PAutoListEntry e = focusedEntry();
    if (!e)
        return;
    EditAutoRespEntry(e, [this] { writeList(); });
    // Rules and processor change the entry whatever the result.
    m_model->RefreshAll();
}

void TAutoResp_Frame::DelResp_TBClick()
{
    SetRunning(false);
    PAutoListEntry e = focusedEntry();
    if (!e)
        return;
    // The second callback takes e by reference, so it may be called only while this call lasts. It
    // looks the row up at that moment instead of relying on an index taken earlier.
    DeleteAutoRespEntry(
        e, [this] { writeList(); }, [&] { m_model->RemoveAt(m_model->IndexOf(e)); });
}

void TAutoResp_Frame::LoadResp_TBClick()
{
    SetRunning(false);
    // Result 1 is the Yes button. No to the first question ends the load; No to the second goes on
    // without saving. An empty list is replaced without asking.
    if (m_model->Count() > 0) {
        const QString caption = ProgramProfile().DisplayName;
        if (ShowOwnMsgDlg(mtConfirmation, caption,
                          QStringLiteral("The current Message-List will be replaced! Are you sure?"),
                          QStringLiteral("Yes"), QStringLiteral("No"), QString(), 0, 0, -1, 1) != 1)
            return;
        if (ShowOwnMsgDlg(mtConfirmation, caption, QStringLiteral("Do you want save the current Message-List?"),
                          QStringLiteral("Yes"), QStringLiteral("No"), QString(), 0, 0, -1, 1) == 1)
            SaveResp_TBClick();
    }
    // The list goes only once another file was chosen: a cancelled choice keeps it (the close
    // would otherwise write the empty list over its file).
    QString file;
    // The start folder is read after the optional save above, so it is the folder just saved to.
    if (!SelectFileFilterDlg(this, QStringLiteral("Open"), listDir(Settings.AutoListFn),
                             QStringLiteral("[*.xml] (*.xml);;All (*.*)"), false, QString(), &file))
        return;
    // The rows point at the entries, so they go before ClearAutoList removes those.
    m_model->Clear();
    ClearAutoList();
    // Set before the read, so the page belongs to the chosen file even if reading fails, and later
    // edits are written there.
    Settings.AutoListFn = file;
    if (!ReadAutoListXml(Settings.AutoListFn))
        ShowAppMessageBox(QStringLiteral("The list file could not be read: ") + file, QStringLiteral("Error"), mtError);
    // Runs after a failed read too, so the table matches whatever the list then holds.
    FillTree();
}

void TAutoResp_Frame::SaveResp_TBClick()
{
    QString file;
    if (!SelectFileFilterDlg(this, QStringLiteral("Save"), listDir(Settings.AutoListFn),
                             QStringLiteral("[*.xml] (*.xml);;All (*.*)"), true, QStringLiteral("xml"), &file))
        return;
    // Only a name without a suffix is extended: "list" becomes "list.xml", while "list.txt" and
    // "my.list" stay as typed.
    if (QFileInfo(file).suffix().isEmpty())
        file += QStringLiteral(".xml");
    QString error;
    if (!WriteAutoListXml(file, &error)) {
        // The list stays tied to the file it came from.
        ShowAppMessageBox(QStringLiteral("The list could not be saved: ") + error, QStringLiteral("Error"), mtError);
        return;
    }
    // From now on writeList stores later edits in this file.
    Settings.AutoListFn = file;
}

void TAutoResp_Frame::loadColumnWidths()
{
    qint32 w0 = 200, w1 = 60, w2 = 100;
    if (!ReadInstRegIntegers(
            {{QStringLiteral("w_0_103"), &w0}, {QStringLiteral("w_1_103"), &w1}, {QStringLiteral("w_2_103"), &w2}})) {
        // A failed read may already have filled some of the values, so all three go back to their
        // defaults.
        w0 = 200;
        w1 = 60;
        w2 = 100;
    }
    Auto_VST->setColumnWidth(colName, w0);
    Auto_VST->setColumnWidth(colRules, w1);
    Auto_VST->setColumnWidth(colResp, w2);
}

void TAutoResp_Frame::saveColumnWidths()
{
    // The names must match those in loadColumnWidths. Widths are taken by logical column, so the
    // order on screen does not matter; the Ackn and mark columns are not stored.
    WriteInstRegIntegers({{QStringLiteral("w_0_103"), Auto_VST->columnWidth(colName)},
                          {QStringLiteral("w_1_103"), Auto_VST->columnWidth(colRules)},
                          {QStringLiteral("w_2_103"), Auto_VST->columnWidth(colResp)}});
}
