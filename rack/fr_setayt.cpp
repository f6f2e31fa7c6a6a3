// The keep-alive list frame (see the header).
#include "rack/fr_setayt.h"

#include "controls/OwnMsgDlg.h"
#include "core/ui/frm_shared.h"
#include "core/regsettings.h"
#include "engine/ui/recordlistmodel.h"
#include "rack/frm_setupayt.h"
#include "rack/mainform.h"

#include <QFont>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QRadioButton>
#include <QSpinBox>
#include <QToolButton>
#include <QTreeView>
#include <QVBoxLayout>

// Shows the keep-alive messages in a table and lets the user add, edit and delete them through one
// reused entry dialog. ShowFrame fills the model from AytMsgList() and restores two column widths;
// DoneFrame remembers the focused entry, stores the widths and empties the model again. In
// between, the model mirrors the global list, so an add or delete changes both, and an edit
// changes the shared entry and repaints its row. Edits and deletes are also passed to the main
// window, which is told after the entry or the table has been updated.
TSetAyt_Frame::TSetAyt_Frame(TZelRack_MainForm *Host, QWidget *parent) : QWidget(parent), m_host(Host)
{
    setObjectName(QStringLiteral("SetAyt_Frame"));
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
    AytAdd_TB = tool("AytAdd_TB", "Add Message");
    AytEdit_TB = tool("AytEdit_TB", "Edit Message");
    AytDel_TB = tool("AytDel_TB", "Delete Message");
    bar->addStretch(1);
    v->addLayout(bar);
    Ayt_VST = new QTreeView(this);
    Ayt_VST->setObjectName(QStringLiteral("Ayt_VST"));
    m_model = new TRecordListModel<PAytMsgListEntry>({QStringLiteral("IDX"), QStringLiteral("Name"),
                                                      QStringLiteral("Msg-Data")},
                                                     this);
    // The view asks once for each cell and role. An empty QVariant leaves a role to the view's
    // defaults, so only columns 1 and 2 carry a font of their own.
    m_model->CellData = [](const PAytMsgListEntry &e, int col, int role) -> QVariant {
        if (role == Qt::DisplayRole) {
            switch (col) {
            case 0: return QString::number(e->idx);
            case 1: return e->sName;
            default: return e->sMsg;
            }
        }
        if (role == Qt::ForegroundRole && col == 1)
            return QColor(0x80, 0, 0);
        if (role == Qt::FontRole && col == 1) {
            QFont f;
            f.setPointSize(8);
            f.setBold(true);
            return f;
        }
        if (role == Qt::FontRole && col == 2) {
            QFont f(QStringLiteral("Courier New"), 9);
            return f;
        }
        return {};
    };
    SetupRecordListView(Ayt_VST, m_model, 0xFFFFFF, 0x000000);
    v->addWidget(Ayt_VST, 1);
    connect(AytAdd_TB, &QToolButton::clicked, this, [this] { AytAdd_TBClick(); });
    connect(AytEdit_TB, &QToolButton::clicked, this, [this] { AytEdit_TBClick(); });
    connect(AytDel_TB, &QToolButton::clicked, this, [this] { AytDel_TBClick(); });
    connect(Ayt_VST, &QTreeView::doubleClicked, this, [this] { AytEdit_TBClick(); });
}

// The dialog is created on first use and then kept, so its fields and its Entry pointer survive
// from one call to the next. Its parent is the top-level window, which also destroys it.
TSetupAyt_Form *TSetAyt_Frame::Dialog()
{
    if (!m_dialog)
        m_dialog = new TSetupAyt_Form(window());
    return m_dialog;
}

void TSetAyt_Frame::InitFrame()
{
    m_model->Clear();
}

void TSetAyt_Frame::ShowFrame()
{
    m_model->Clear();
    for (const PAytMsgListEntry &e : AytMsgList())
        m_model->Append(e);
    const QString key = GetInstanceRegKey();
    const qint32 w0 = ReadRegInteger(key, QStringLiteral("w_0_aytvst"), -1);
    const qint32 w1 = ReadRegInteger(key, QStringLiteral("w_1_aytvst"), -1);
    // The two widths count only as a pair: with w0 = 120 and w1 = -1 (no value stored), both
    // columns fall back to 80 and 200.
    Ayt_VST->header()->resizeSection(0, w0 > 0 && w1 > 0 ? w0 : 80);
    Ayt_VST->header()->resizeSection(1, w0 > 0 && w1 > 0 ? w1 : 200);
}

void TSetAyt_Frame::DoneFrame()
{
    // The focus must be read before Clear, because an emptied model has no current row left to map
    // to an entry.
    m_selected = FocusedEntry();
    const QString key = GetInstanceRegKey();
    WriteRegInteger(key, QStringLiteral("w_0_aytvst"), Ayt_VST->header()->sectionSize(0));
    WriteRegInteger(key, QStringLiteral("w_1_aytvst"), Ayt_VST->header()->sectionSize(1));
    m_model->Clear();
}

PAytMsgListEntry TSetAyt_Frame::FocusedEntry() const
{
    const QModelIndex cur = Ayt_VST->currentIndex();
    // The row is checked against the model's count as well, so an empty table or one without a
    // focused row gives nullptr.
    return cur.isValid() && cur.row() < m_model->Count() ? m_model->At(cur.row()) : nullptr;
}

void TSetAyt_Frame::FocusEntry(const PAytMsgListEntry &Entry)
{
    const qsizetype row = m_model->IndexOf(Entry);
    if (row < 0)
        return;
    Ayt_VST->setCurrentIndex(m_model->index(int(row), 0));
}

// Loads every field, since the reused dialog still holds the values of its last run. The dialog
// also takes a reference to the entry, which the caller has to reset after exec().
void TSetAyt_Frame::fillDialog(const QString &Name, bool Bin, const QString &Msg, qint32 Time,
                               const PAytMsgListEntry &Entry)
{
    TSetupAyt_Form *d = Dialog();
    d->Name_Edit->setText(Name);
    d->Bin_RB->setChecked(Bin);
    d->Text_RB->setChecked(!Bin);
    d->Msg_Memo->setPlainText(Msg);
    d->Time_SpinEdit->setValue(Time);
    d->Entry = Entry;
}

void TSetAyt_Frame::AytAdd_TBClick()
{
    PAytMsgListEntry e = NewAytMsg();
    fillDialog(QString(), true, QString(), 1000, e);
    TSetupAyt_Form *d = Dialog();
    const bool ok = d->exec() == QDialog::Accepted;
    // The dialog outlives this call, so its reference must go here; otherwise a cancelled entry
    // would stay alive inside it.
    d->Entry.reset();
    if (!ok)
        return; // the entry and its processor use go with the last reference
    // The number is drawn only after OK, so a cancelled add uses none up.
    e->idx = AllocAytIdx();
    e->bBin = d->Bin_RB->isChecked();
    e->iTime = d->Time_SpinEdit->value();
    e->sMsg = d->Msg_Memo->toPlainText();
    e->sName = d->Name_Edit->text();
    AytMsgList().append(e);
    m_model->Append(e);
}

void TSetAyt_Frame::AytEdit_TBClick()
{
    PAytMsgListEntry e = FocusedEntry();
    if (!e)
        return;
    // The dialog works on copies of the values. The entry itself is written only after OK, so
    // Cancel needs no undo here.
    fillDialog(e->sName, e->bBin, e->sMsg, e->iTime, e);
    TSetupAyt_Form *d = Dialog();
    const bool ok = d->exec() == QDialog::Accepted;
    d->Entry.reset();
    if (!ok)
        return;
    e->sName = d->Name_Edit->text();
    e->bBin = d->Bin_RB->isChecked();
    e->sMsg = d->Msg_Memo->toPlainText();
    e->iTime = d->Time_SpinEdit->value();
    // Called once all four fields are set, so the main window sees the complete new message.
    m_host->AytMsgChanged(e);
    m_model->RefreshRow(m_model->IndexOf(e));
}

void TSetAyt_Frame::AytDel_TBClick()
{
    PAytMsgListEntry e = FocusedEntry();
    if (!e)
        return;
    if (ShowOwnMsgDlg(mtConfirmation, QStringLiteral("Zel-Rack"),
                      QStringLiteral("Delete selected AYT-Message! Are you sure?"), QStringLiteral("Yes"),
                      QStringLiteral("Cancel"), QString(), 0, 0, -1, 1) != 1)
        return;
    // The local e keeps the entry alive while the row and the remembered selection let go of it,
    // so the main window still receives a valid entry at the end.
    m_model->RemoveAt(m_model->IndexOf(e));
    if (m_selected == e)
        m_selected.reset();
    m_host->DeleteAytMsg(e);
}
