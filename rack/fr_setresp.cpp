// The rack's automatic-response list frame (see the header).
#include "rack/fr_setresp.h"

#include "core/datadefs_log.h"
#include "core/gen_listfiles.h"
#include "core/regsettings.h"
#include "engine/ui/autoresprows.h"
#include "engine/ui/recordlistmodel.h"

#include <QColor>
#include <QFont>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QToolButton>
#include <QTreeView>
#include <QVBoxLayout>

namespace {
// Shows the automatic responses in a table and passes add, edit and delete to the shared helper
// functions, giving them writeList as the callback that saves the list. ShowFrame copies
// AutoRespList into the model and DoneFrame empties it, after keeping the focused entry and the
// widths. Each change runs inside a TPauseScope, so the owner's Pause and Resume callbacks enclose
// both the change of the list and the update of the table. The owner is expected to set ListFile,
// Pause and Resume from outside; an empty one is skipped. The column constants follow the order of
// the model's header texts.
enum { colCheck, colName, colAckn, colRules, colData };
}

TSetResp_Frame::TSetResp_Frame(QWidget *parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("SetResp_Frame"));
    auto *v = new QVBoxLayout(this);
    v->setContentsMargins(0, 0, 0, 0);
    auto *bar = new QHBoxLayout;
    auto tool = [this, bar](const char *name, const char *text) {
        auto *b = new QToolButton(this);
        b->setObjectName(QString::fromLatin1(name));
        b->setText(QString::fromLatin1(text));
        bar->addWidget(b);
        return b;
    };
    RespAdd_TB = tool("RespAdd_TB", "Add Message");
    RespEdit_TB = tool("RespEdit_TB", "Edit Message");
    RespDel_TB = tool("RespDel_TB", "Delete Message");
    bar->addStretch(1);
    v->addLayout(bar);
    Auto_VST = new QTreeView(this);
    Auto_VST->setObjectName(QStringLiteral("Auto_VST"));
    m_model = new TRecordListModel<PAutoListEntry>({QStringLiteral(" "), QStringLiteral("Name"), QStringLiteral("Ackn"),
                                                    QStringLiteral("Rules"), QStringLiteral("Hex-Data")},
                                                   this);
    m_model->CellData = [](const PAutoListEntry &e, int col, int role) -> QVariant {
        switch (role) {
        case Qt::DisplayRole:
            switch (col) {
            case colName: return e->sName;
            case colAckn: return AutoRespAcknText(*e);
            case colRules: return AutoRespRulesText(*e);
            case colData: return e->sData;
            default: return QString();
            }
        // Other columns return an empty QVariant, because any valid check state would make the
        // view draw a box there.
        case Qt::CheckStateRole: return col == colCheck ? QVariant(e->bAct ? Qt::Checked : Qt::Unchecked) : QVariant();
        case Qt::ForegroundRole:
            // An active entry with bAckn false and no rules is maroon; add one rule, set bAckn or
            // switch the entry off and it turns navy.
            return e->bAct && !e->bAckn && e->RuleEntries.isEmpty() ? QColor(0x80, 0, 0) : QColor(0, 0, 0x80);
        default: return {};
        }
    };
    SetupRecordListView(Auto_VST, m_model, 0xFFFFFF);
    v->addWidget(Auto_VST, 1);
    connect(RespAdd_TB, &QToolButton::clicked, this, [this] { RespAdd_TBClick(); });
    connect(RespEdit_TB, &QToolButton::clicked, this, [this] { RespEdit_TBClick(); });
    connect(RespDel_TB, &QToolButton::clicked, this, [this] { RespDel_TBClick(); });
    connect(Auto_VST, &QTreeView::doubleClicked, this, [this] { RespEdit_TBClick(); });
}

void TSetResp_Frame::InitFrame()
{
    m_model->Clear();
    Auto_VST->header()->resizeSection(colCheck, 20);
}

void TSetResp_Frame::ShowFrame()
{
    m_model->Clear();
    for (PAutoListEntry e : AutoRespList)
        m_model->Append(e);
    const QString key = GetInstanceRegKey();
    const qint32 defaults[3] = {200, 60, 100};
    for (int i = 0; i < 3; ++i) {
        const qint32 w = ReadRegInteger(key, QStringLiteral("w_%1_103").arg(i), -1);
        // The stored number is one less than the column: i = 0 reads "w_0_103" for the name
        // column, with 200 as its default. A missing or zero width takes the default. The last
        // column is neither read nor stored.
        Auto_VST->header()->resizeSection(i + 1, w > 0 ? w : defaults[i]);
    }
    Auto_VST->header()->resizeSection(colCheck, 20);
}

void TSetResp_Frame::DoneFrame()
{
    // Taken before Clear, which leaves no row to look the entry up by.
    m_selected = FocusedEntry();
    const QString key = GetInstanceRegKey();
    for (int i = 0; i < 3; ++i)
        WriteRegInteger(key, QStringLiteral("w_%1_103").arg(i), Auto_VST->header()->sectionSize(i + 1));
    m_model->Clear();
}

PAutoListEntry TSetResp_Frame::FocusedEntry() const
{
    const QModelIndex cur = Auto_VST->currentIndex();
    return cur.isValid() && cur.row() < m_model->Count() ? m_model->At(cur.row()) : nullptr;
}

void TSetResp_Frame::FocusEntry(PAutoListEntry Entry)
{
    const qsizetype row = m_model->IndexOf(Entry);
    if (row >= 0)
        Auto_VST->setCurrentIndex(m_model->index(int(row), 0));
}

// Without a file name nothing is written. A failed write is only logged, so the change stays in
// memory and the user's action goes on.
void TSetResp_Frame::writeList()
{
    QString error;
    if (!ListFile.isEmpty() && !WriteAutoListXml(ListFile, &error))
        QueueLog(QStringLiteral("write automatic-response list failed: ") + error, lvError);
}

namespace {
// Pause before a change of the list, Resume after it (also when nothing changed).
class TPauseScope {
public:
    // The callback is kept by reference, so the std::function passed as Resume must outlive the
    // scope. The frame's own members do.
    TPauseScope(const std::function<void()> &Pause, const std::function<void()> &Resume) : m_resume(Resume)
    {
        if (Pause)
            Pause();
    }
    // As a destructor this runs on every way out of the handler, including an early return.
    ~TPauseScope()
    {
        if (m_resume)
            m_resume();
    }

private:
    const std::function<void()> &m_resume;
};
} // namespace

void TSetResp_Frame::RespAdd_TBClick()
{
    TPauseScope pause(Pause, Resume);
    // A null result means that no entry was added, so the table gets no row.
    if (PAutoListEntry e = AddAutoRespEntry([this] { writeList(); }))
        m_model->Append(e);
}

void TSetResp_Frame::RespEdit_TBClick()
{
    // The focus is checked before the scope is opened, so a click without a focused row doesn't
    // interrupt the owner at all.
    PAutoListEntry e = FocusedEntry();
    if (!e)
        return;
    TPauseScope pause(Pause, Resume);
    EditAutoRespEntry(e, [this] { writeList(); });
    // The row is found by its entry and repainted even when the dialog was cancelled, which
    // changes nothing visible.
    m_model->RefreshRow(m_model->IndexOf(e));
}

void TSetResp_Frame::RespDel_TBClick()
{
    PAutoListEntry e = FocusedEntry();
    if (!e)
        return;
    TPauseScope pause(Pause, Resume);
    DeleteAutoRespEntry(
        e, [this] { writeList(); },
        [&] {
            // Row and remembered selection are dropped together, so SelectedEntry can't return an
            // entry that has left the list.
            m_model->RemoveAt(m_model->IndexOf(e));
            if (m_selected == e)
                m_selected = nullptr;
        });
}
