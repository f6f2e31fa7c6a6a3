/*
 * Loads, saves and edits the mail accounts kept in one XML file per toolbox instance. The frame
 * works on a list of heap records that it shares by reference with its creator; the tree model
 * holds the same pointers, so rows have to go before the records do. InitFrame fills the list from
 * the file, ShowFrame turns it into rows, and adding or editing runs the dialog, changes the list
 * and writes the whole file again. CloseFrame drops the rows but keeps the accounts; DoneFrame
 * frees both.
 */
#include "toolbox/fr_mailaccount.h"

#include "platform/IniFile.h"

#include "core/datadefs.h"
#include "core/regsettings.h"
#include "platform/XmlList.h"
#include "toolbox/frm_editaccount.h"
#include "toolbox/main.h"
#include "toolbox/tbstartup.h"

#include <QHBoxLayout>
#include <QHeaderView>
#include <QToolButton>
#include <QTreeView>
#include <QVBoxLayout>

namespace zeltoolbox {

// The parts are joined without a separator, so ConfigDir has to end with one. Instance 2 gets
// "mailaccount_2.xml", which keeps the accounts of several instances apart.
QString MailAccountFile()
{
    return ConfigDir + QStringLiteral("mailaccount_") + QString::number(ToolboxInstance) + QStringLiteral(".xml");
}

PMailAccount FindMailAccount(const QList<PMailAccount> &Accounts, qint32 idx)
{
    // Linear search that steps over null entries; if two accounts share an idx, the one nearer the
    // front is returned.
    for (PMailAccount a : Accounts)
        if (a && a->idx == idx)
            return a;
    return nullptr;
}

void InitAccount(PMailAccount Account, qsizetype AccountCount)
{
    if (!Account)
        return;
    *Account = TMailAccount();
    // The whole record was reset just before, so values of an earlier use do not survive. Each
    // call also draws an idx from the counter, even if the caller replaces it or drops the account
    // afterwards.
    Account->Port = 25;
    Account->Name = QStringLiteral("MailAccount_") + QString::number(AccountCount);
    Account->idx = NextMailAccountIdx();
    Account->Encrypt = meNone;
}

void FreeAccount(PMailAccount Account)
{
    delete Account;
}

void FreeAccountList(QList<PMailAccount> &Accounts)
{
    // The pointer leaves the list before its record is deleted, so the list holds no freed pointer
    // at any moment and ends empty. Null entries do no harm, as delete ignores them.
    while (!Accounts.isEmpty())
        FreeAccount(Accounts.takeFirst());
}

bool ReadAccountFile(const QString &FileName, QList<PMailAccount> &Accounts)
{
    // A missing file counts as success with nothing appended, as on a first start. The failure
    // returns below come before the first append, so the caller's list is then unchanged.
    TXmlListLoad l = XmlListOpen(FileName);
    if (l.Status == TXmlLoadStatus::Missing)
        return true;
    if (!l.Ok()) {
        TZelmora_MainForm::LogMsg(QStringLiteral("read mail accounts failed : ") + FileName + QStringLiteral(" (") +
                                      l.ErrorText + QLatin1Char(')'),
                                  lvError);
        return false;
    }
    if (l.Root.tagName() != QLatin1String("MailAccList")) {
        TZelmora_MainForm::LogMsg(QStringLiteral("read mail accounts failed : ") + FileName +
                                      QStringLiteral(" (no MailAccList)"),
                                  lvError);
        return false;
    }
    // The file holds the passwords: it is closed to others as soon as it is read.
    QString why;
    if (!TightenToOwnerOnly(FileName, &why))
        TZelmora_MainForm::LogMsg(QStringLiteral("mail accounts: making the file owner-only failed : ") + FileName +
                                      QStringLiteral(" (") + why + QLatin1Char(')'),
                                  lvError);
    // Starting at 0 means that a file without entries still raises the counter to 1.
    qint32 highest = 0;
    for (const QDomElement &rec : XmlRecords(l.Root, QStringLiteral("MailAcc_Entry"))) {
        auto *a = new TMailAccount;
        // Defaults go in first, because a field whose element cannot be read keeps what is already
        // there. The size is taken before the append: with an empty list at the start, the third
        // record falls back to the name "MailAccount_2".
        InitAccount(a, Accounts.size());
        XmlReadString(rec, QStringLiteral("Name"), a->Name);
        XmlReadString(rec, QStringLiteral("Sender"), a->Sender);
        XmlReadString(rec, QStringLiteral("User"), a->User);
        XmlReadString(rec, QStringLiteral("Pw"), a->Pw);
        XmlReadString(rec, QStringLiteral("Host"), a->Host);
        XmlReadInt(rec, QStringLiteral("Port"), a->Port);
        // Read through an integer, since the field is an enum; it starts with the default so that
        // a missing element changes nothing.
        qint32 enc = a->Encrypt;
        if (XmlReadInt(rec, QStringLiteral("Encrypt"), enc))
            a->Encrypt = TMailEncryption(enc); // kept as read; a send with it fails with its reason
        XmlReadInt(rec, QStringLiteral("idx"), a->idx);
        // Taken after the idx element was read, so it also covers an idx drawn from the counter
        // when the element is missing. The values 3, 7 and 5 give 7 and raise the counter to 8; at
        // INT_MAX it is not raised, as adding 1 would overflow.
        highest = qMax(highest, a->idx);
        Accounts.append(a);
    }
    // The highest idx read plus 1: an account added later never takes an idx in use.
    if (highest < INT_MAX)
        RaiseMailAccountIdx(highest + 1);
    return true;
}

bool WriteAccountFile(const QString &FileName, const QList<PMailAccount> &Accounts, QString *Error)
{
    // The document is built anew from the complete list on each call; there is no partial update,
    // so an account absent from Accounts is gone from the file too.
    QDomElement root;
    QDomDocument doc = XmlListNewDocument(QStringLiteral("MailAccList"), root);
    for (PMailAccount a : Accounts) {
        if (!a)
            continue;
        QDomElement rec = XmlAddRecord(root, QStringLiteral("MailAcc_Entry"));
        XmlAddInt(rec, QStringLiteral("idx"), a->idx);
        XmlAddString(rec, QStringLiteral("Name"), a->Name);
        XmlAddString(rec, QStringLiteral("User"), a->User);
        XmlAddString(rec, QStringLiteral("Pw"), a->Pw);
        XmlAddString(rec, QStringLiteral("Sender"), a->Sender);
        XmlAddString(rec, QStringLiteral("Host"), a->Host);
        XmlAddInt(rec, QStringLiteral("Port"), a->Port);
        // Written as the plain number, so a value outside the known encryptions that was read from
        // the file goes back unchanged.
        XmlAddInt(rec, QStringLiteral("Encrypt"), qint32(a->Encrypt));
    }
    QString err;
    if (!XmlListSave(doc, FileName, &err, true)) {
        TZelmora_MainForm::LogMsg(QStringLiteral("write mail accounts failed : ") + FileName + QStringLiteral(" (") +
                                      err + QLatin1Char(')'),
                                  lvError);
        if (Error)
            *Error = err;
        return false;
    }
    return true;
}

// ---- frame ---------------------------------------------------------------------------------

TMailAccount_Frame::TMailAccount_Frame(QList<PMailAccount> &Accounts, QWidget *parent)
    : QFrame(parent), Accounts(Accounts)
{
    setObjectName(QStringLiteral("MailAccount_Frame"));
    auto *v = new QVBoxLayout(this);
    v->setContentsMargins(0, 0, 0, 0);
    v->setSpacing(0);
    Top_Panel = new QWidget(this);
    Top_Panel->setObjectName(QStringLiteral("Top_Panel"));
    auto *h = new QHBoxLayout(Top_Panel);
    h->setContentsMargins(2, 2, 2, 2);
    auto button = [this](const char *name, const QString &caption, const QString &hint) {
        auto *b = new QToolButton(Top_Panel);
        b->setObjectName(QString::fromLatin1(name));
        b->setText(caption);
        b->setToolTip(hint);
        b->setAutoRaise(true);
        return b;
    };
    Add_TB = button("Add_TB", QStringLiteral("Add"), QStringLiteral("add account"));
    Edit_TB = button("Edit_TB", QStringLiteral("Edit"), QStringLiteral("edit account"));
    Del_TB = button("Del_TB", QStringLiteral("Delete"), QStringLiteral("delete account"));
    // Accounts are not deleted: groups and queued mails refer to them.
    Del_TB->setEnabled(false);
    h->addWidget(Add_TB);
    h->addWidget(Edit_TB);
    h->addWidget(Del_TB);
    h->addStretch();
    v->addWidget(Top_Panel);
    Mail_VST = new QTreeView(this);
    Mail_VST->setObjectName(QStringLiteral("Mail_VST"));
    Model =
        new TRecordListModel<PMailAccount>({QStringLiteral("Name"), QStringLiteral("Sender"), QStringLiteral("Info")},
                                           this);
    // Called by the model for a cell and role; it reads the record at that moment, so an edited
    // account shows its new values at the next repaint without touching the model. The third
    // column has no text.
    Model->CellData = [this](const PMailAccount &a, int column, int role) -> QVariant {
        if (!a || column < 0)
            return {};
        if (role == Qt::DisplayRole) {
            switch (column) {
            case 0: return a->Name;
            case 1: return a->Sender;
            default: return QString();
            }
        }
        if (role == Qt::ForegroundRole)
            return QColor(column == 0 ? QColor(0x80, 0, 0) : QColor(0, 0, 0x80));
        if (role == Qt::FontRole && column == 0) {
            // Starts from the view's font, so the bold name keeps its family and size.
            QFont f = Mail_VST->font();
            f.setBold(true);
            return f;
        }
        return {};
    };
    SetupRecordListView(Mail_VST, Model, 0xFFFFFF);
    Mail_VST->header()->setSectionsMovable(true);
    // Starting widths; LoadColumnWidths replaces the first two in InitFrame, while the third is
    // not stored and starts at 415 again.
    Mail_VST->setColumnWidth(0, 200);
    Mail_VST->setColumnWidth(1, 250);
    Mail_VST->setColumnWidth(2, 415);
    v->addWidget(Mail_VST, 1);
    connect(Add_TB, &QToolButton::clicked, this, [this] { Add_TBClick(); });
    connect(Edit_TB, &QToolButton::clicked, this, [this] { Edit_TBClick(); });
    connect(Mail_VST, &QTreeView::doubleClicked, this, [this] { Mail_VSTDblClick(); });
    // Works on the record it is given and changes it only after OK. MailQueue is read when the
    // dialog opens, so it may be set after construction.
    RunAccountDialog = [this](PMailAccount a) {
        TEditAccount_Form dlg(window());
        dlg.MailQueue = MailQueue;
        dlg.SetAccount(a);
        if (dlg.exec() != QDialog::Accepted)
            return false;
        dlg.GetAccount(a);
        return true;
    };
}

TMailAccount_Frame::~TMailAccount_Frame() = default;

void TMailAccount_Frame::InitFrame()
{
    // Dropping the old accounts first keeps a repeated call from doubling the list. The tree has
    // to be empty by then, because its rows would point at freed records.
    FreeAccountList(Accounts);
    ReadAccountFile(MailAccountFile(), Accounts);
    LoadColumnWidths();
}

void TMailAccount_Frame::ShowFrame()
{
    // Cleared first, so showing the frame twice does not list the accounts twice.
    DeleteNodes();
    for (PMailAccount a : Accounts)
        AddNode(a);
}

void TMailAccount_Frame::CloseFrame()
{
    SaveColumnWidths();
    DeleteNodes();
}

void TMailAccount_Frame::DoneFrame()
{
    // Rows before records: the model holds the same pointers that the next line deletes.
    DeleteNodes();
    FreeAccountList(Accounts);
}

void TMailAccount_Frame::AddNode(PMailAccount Account)
{
    if (Account)
        Model->Append(Account);
}

void TMailAccount_Frame::DeleteNodes()
{
    Model->Clear();
}

PMailAccount TMailAccount_Frame::FocusedAccount() const
{
    const QModelIndex i = Mail_VST->currentIndex();
    if (!i.isValid() || i.row() >= Model->Count())
        return nullptr;
    return Model->At(i.row());
}

void TMailAccount_Frame::Add_TBClick()
{
    // The unique_ptr frees the new account when the dialog is cancelled. It is released to the
    // list only after OK, and from then on the list owns it.
    auto a = std::make_unique<TMailAccount>();
    InitAccount(a.get(), Accounts.size());
    if (!RunAccountDialog || !RunAccountDialog(a.get()))
        return; // the idx it took stays used
    PMailAccount p = a.release();
    Accounts.append(p);
    AddNode(p);
    WriteAccountFile(MailAccountFile(), Accounts);
}

void TMailAccount_Frame::EditAccount()
{
    PMailAccount a = FocusedAccount();
    if (!a || !RunAccountDialog)
        return;
    // The dialog edits a copy, so cancelling leaves the account as it was.
    TMailAccount edited = *a;
    if (!RunAccountDialog(&edited))
        return;
    // The idx is put back whatever the dialog did, since other records refer to the account by it.
    // The copy is then assigned into the existing record, which keeps the pointers in the list and
    // the model valid.
    edited.idx = a->idx;
    *a = edited;
    // The model is not told of the change, so the repaint is what makes the cells read the record
    // again.
    Mail_VST->viewport()->update();
    WriteAccountFile(MailAccountFile(), Accounts);
}

void TMailAccount_Frame::LoadColumnWidths()
{
    // The defaults 200 and 250 match the constructor's widths, so a first start looks the same
    // with or without stored values.
    Mail_VST->setColumnWidth(0, ReadInstRegInteger(QStringLiteral("w_0_104"), 200));
    Mail_VST->setColumnWidth(1, ReadInstRegInteger(QStringLiteral("w_1_104"), 250));
}

void TMailAccount_Frame::SaveColumnWidths()
{
    WriteInstRegInteger(QStringLiteral("w_0_104"), Mail_VST->columnWidth(0));
    WriteInstRegInteger(QStringLiteral("w_1_104"), Mail_VST->columnWidth(1));
}

} // namespace zeltoolbox
