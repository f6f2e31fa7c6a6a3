/*
 * Keeps a list of text filters for log lines, decides whether a line passes one of them, and lets
 * the user edit the list in a dialog. Showing the dialog reloads the XML file into Filters and
 * builds the list box from it; add, edit and delete change Filters first and then rebuild the
 * lines. Each line carries the address of its filter, so no line may be used once its filter is
 * freed. The m_filling flag marks list box changes made by the code and not by the user.
 */
#include "core/ui/frm_logfilter.h"

#include "core/datadefs_log.h"
#include "core/progprofile.h"
#include "core/ui/dlgbuttons.h"
#include "core/ui/frm_shared.h"
#include "platform/XmlList.h"

#include <QFileInfo>
#include <QHBoxLayout>
#include <QListWidget>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>
#include <algorithm>

namespace {

const QString kRoot = QStringLiteral("logfilterlist");
const QString kEntry = QStringLiteral("logfilter_entry");

// Upper case of ASCII letters only; every other character stays.
QString asciiUpper(const QString &s)
{
    QString r = s;
    for (QChar &c : r) {
        const char16_t u = c.unicode();
        // For example 'a' is 97 and becomes 65, 'A'. A letter such as 'ä' lies outside the range
        // and stays, so it does not match 'Ä' even when case is ignored.
        if (u >= u'a' && u <= u'z')
            c = QChar(char16_t(u - 32));
    }
    return r;
}

// A flag field: an integer, 0 False and anything else True; otherwise the default stays.
void readFlag(const QDomElement &rec, const QString &name, bool &value)
{
    const QDomElement f = XmlField(rec, name);
    if (f.isNull() || !f.firstChild().isText())
        return;
    bool ok = false;
    // Text such as "true" fails to convert and changes nothing, while "2" and "-1" both give true.
    const int v = f.text().trimmed().toInt(&ok);
    if (ok)
        value = v != 0;
}

// Holds the address of the line's TLogFilter as a quintptr; it is valid only as long as Filters
// owns that filter.
constexpr int kFilterRole = Qt::UserRole + 1;

} // namespace

QString LogFilterDisplayText(const TLogFilter &f)
{
    QString s = f.sFilter;
    if (f.bCase)
        s += QStringLiteral(" [case]");
    if (f.bNot)
        s += QStringLiteral(" [NOT]");
    return s;
}

// With the text "err", the line "Error 5" passes without bCase and fails with it; bNot turns both
// results round. An empty text is found in every line, so an active filter then passes everything,
// or nothing with bNot.
bool LogFilterPasses(const TLogFilter &f, const QString &line)
{
    if (!f.bActive)
        return false;
    const bool found = f.bCase ? line.contains(f.sFilter) : asciiUpper(line).contains(asciiUpper(f.sFilter));
    return found != f.bNot;
}

TLogFilter_Form::TLogFilter_Form(QWidget *parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("LogFilter_Form"));
    setWindowTitle(QStringLiteral("Log-Filter"));
    setWindowFlags(windowFlags() & ~Qt::WindowContextHelpButtonHint);
    resize(360, 320);
    auto *main = new QVBoxLayout(this);
    main->setContentsMargins(0, 0, 0, 0);
    main->setSpacing(0);

    Top_Panel = new QWidget(this);
    Top_Panel->setObjectName(QStringLiteral("Top_Panel"));
    auto *top = new QHBoxLayout(Top_Panel);
    top->setContentsMargins(4, 2, 4, 2);
    Add_TB = NewToolButton(Top_Panel, "Add_TB", QStringLiteral("+"), QStringLiteral("add Filter"));
    Edit_TB = NewToolButton(Top_Panel, "Edit_TB", QStringLiteral("E"), QStringLiteral("edit Filter"));
    Del_TB = NewToolButton(Top_Panel, "Del_TB", QStringLiteral("-"), QStringLiteral("delete Filter"));
    top->addWidget(Add_TB);
    top->addWidget(Edit_TB);
    top->addWidget(Del_TB);
    top->addStretch(1);
    main->addWidget(Top_Panel);

    Filter_LB = new QListWidget(this);
    Filter_LB->setObjectName(QStringLiteral("Filter_LB"));
    // Rows follow the sorted text, not the order in Filters, so a row number must not be used as
    // an index into Filters.
    Filter_LB->setSortingEnabled(true);
    main->addWidget(Filter_LB, 1);

    Bottom_Panel = NewOkCancelPanel(this, "Bottom_Panel", QMargins(4, 4, 4, 4), 2,
                                    {QStringLiteral("&Ok"), "Ok_BitBtn", false}, Ok_BitBtn, Cancel_BitBtn);
    main->addWidget(Bottom_Panel);

    // A child of this dialog, so Qt deletes it together with its parent.
    SetForm = new TLogFilterSet_Form(this);

    connect(Add_TB, &QToolButton::clicked, this, [this] { Add_TBClick(); });
    connect(Edit_TB, &QToolButton::clicked, this, [this] { Edit_TBClick(); });
    connect(Del_TB, &QToolButton::clicked, this, [this] { Del_TBClick(); });
    connect(Filter_LB, &QListWidget::itemDoubleClicked, this, [this] { Edit_TBClick(); });
    connect(Filter_LB, &QListWidget::itemChanged, this, [this](QListWidgetItem *item) {
        if (m_filling || !item)
            return;
        // The check state goes with the line's filter, not with the list position.
        if (auto *f = reinterpret_cast<PLogFilter>(item->data(kFilterRole).value<quintptr>()))
            f->bActive = item->checkState() == Qt::Checked;
    });
    connect(Ok_BitBtn, &QPushButton::clicked, this, [this] { Ok_BitBtnClick(); });
}

// Members are destroyed before the base class deletes the child widgets, so the list box outlives
// Filters. Emptying it first leaves no line with the address of a freed filter.
TLogFilter_Form::~TLogFilter_Form()
{
    m_filling = true;
    Filter_LB->clear();
    Filters.clear();
}

// The prefix goes before the current title, so call this once: a second call with 2 would give
// "[2] [2] Log-Filter".
void TLogFilter_Form::SetInstanceNo(qint32 n)
{
    InstanceNo = n;
    setWindowTitle(QLatin1Char('[') + QString::number(n) + QStringLiteral("] ") + windowTitle());
}

// Both failure returns come before the first push_back, so Filters is then unchanged. An entry
// without text is still added, with an empty sFilter.
bool TLogFilter_Form::ReadFilterListXml()
{
    if (FilterListFile.isEmpty() || !QFileInfo::exists(FilterListFile))
        return true;
    const TXmlListLoad load = XmlListOpen(FilterListFile);
    // The file can vanish between the check above and the opening; that counts as missing, not as
    // an error.
    if (load.Status == TXmlLoadStatus::Missing)
        return true;
    if (!load.Ok()) {
        QueueLog(QStringLiteral("read log filter list failed: ") + FilterListFile + QStringLiteral(" (") +
                     load.ErrorText + QLatin1Char(')'),
                 lvError);
        return false;
    }
    if (load.Root.tagName() != kRoot) {
        QueueLog(QStringLiteral("read log filter list failed: ") + FilterListFile + QStringLiteral(" (no ") + kRoot +
                     QStringLiteral(" element)"),
                 lvError);
        return false;
    }
    for (const QDomElement &rec : XmlRecords(load.Root, kEntry)) {
        auto f = std::make_unique<TLogFilter>();
        const QDomElement text = XmlField(rec, QStringLiteral("sFilter"));
        if (!text.isNull() && text.firstChild().isText())
            f->sFilter = text.text();
        readFlag(rec, QStringLiteral("bActive"), f->bActive);
        readFlag(rec, QStringLiteral("bCase"), f->bCase);
        readFlag(rec, QStringLiteral("bNot"), f->bNot);
        Filters.push_back(std::move(f));
    }
    return true;
}

// Entries are written in the order of Filters, not in the sorted order on screen.
bool TLogFilter_Form::WriteFilterListXml()
{
    if (FilterListFile.isEmpty())
        return true;
    QDomElement root;
    QDomDocument doc = XmlListNewDocument(kRoot, root);
    for (const auto &f : Filters) {
        QDomElement rec = XmlAddRecord(root, kEntry);
        XmlAddString(rec, QStringLiteral("sFilter"), f->sFilter);
        XmlAddBool(rec, QStringLiteral("bActive"), f->bActive);
        XmlAddBool(rec, QStringLiteral("bCase"), f->bCase);
        XmlAddBool(rec, QStringLiteral("bNot"), f->bNot);
    }
    QString error;
    if (!XmlListSave(doc, FilterListFile, &error)) {
        QueueLog(QStringLiteral("write log filter list failed: ") + error, lvError);
        return false;
    }
    return true;
}

bool TLogFilter_Form::HasActiveFilter() const
{
    return std::any_of(Filters.begin(), Filters.end(), [](const auto &f) { return f->bActive; });
}

// Compares addresses, so a filter with equal contents stays and an unknown pointer removes
// nothing. The list box still holds the freed address until it is refilled, which Del_TBClick does
// right after.
void TLogFilter_Form::FreeFilter(PLogFilter filter)
{
    if (!filter)
        return;
    std::erase_if(Filters, [filter](const auto &f) { return f.get() == filter; });
}

void TLogFilter_Form::ClearFilters()
{
    m_filling = true;
    Filter_LB->clear();
    m_filling = false;
    Filters.clear();
}

// An index outside the list falls back to the first line: with 3 lines, 2 selects the last one,
// while 3 or -1 selects row 0. An empty list gets no selection.
void TLogFilter_Form::FillListBox(int select)
{
    m_filling = true;
    Filter_LB->clear();
    for (const auto &f : Filters) {
        auto *item = new QListWidgetItem(LogFilterDisplayText(*f));
        item->setFlags(item->flags() | Qt::ItemIsUserCheckable);
        item->setCheckState(f->bActive ? Qt::Checked : Qt::Unchecked);
        item->setData(kFilterRole, QVariant::fromValue(reinterpret_cast<quintptr>(f.get())));
        Filter_LB->addItem(item);
    }
    m_filling = false;
    if (Filter_LB->count() > 0) {
        const int row = select >= 0 && select < Filter_LB->count() ? select : 0;
        Filter_LB->setCurrentRow(row);
    }
}

// A line can be current without being selected, so both are checked; null makes editing and
// deleting do nothing.
PLogFilter TLogFilter_Form::selectedFilter() const
{
    QListWidgetItem *item = Filter_LB->currentItem();
    if (!item || !item->isSelected())
        return nullptr;
    return reinterpret_cast<PLogFilter>(item->data(kFilterRole).value<quintptr>());
}

void TLogFilter_Form::showEvent(QShowEvent *e)
{
    // SetInstanceNo adds to the title at each call, so the setup dialog gets its number at the
    // first showing only. InstanceNo must therefore be set before that.
    if (!m_setCaptioned) {
        SetForm->SetInstanceNo(InstanceNo);
        m_setCaptioned = true;
    }
    ClearFilters();
    ReadFilterListXml();
    FillListBox(-1);
    QDialog::showEvent(e);
}

void TLogFilter_Form::Add_TBClick()
{
    // The new filter belongs to this function until OK, and Cancel frees it on return. SetForm's
    // pointer is cleared first so that it does not outlast the filter.
    auto f = std::make_unique<TLogFilter>();
    SetForm->Filter = f.get();
    const bool accepted = SetForm->exec() == QDialog::Accepted;
    SetForm->Filter = nullptr;
    if (accepted) {
        Filters.push_back(std::move(f));
        // The count is taken before the refill: with 3 lines it passes 3, which is the last row
        // once the list has 4.
        FillListBox(Filter_LB->count());
        Filter_LB->setCurrentRow(Filter_LB->count() - 1);
    }
}

void TLogFilter_Form::Edit_TBClick()
{
    PLogFilter f = selectedFilter();
    if (!f)
        return;
    const int row = Filter_LB->currentRow();
    // The setup dialog works on a copy, and the result is assigned into the existing object, so
    // the filter keeps the address that Filters and the line hold.
    TLogFilter copy = *f;
    SetForm->Filter = &copy;
    if (SetForm->exec() == QDialog::Accepted) {
        *f = copy;
        FillListBox(row);
    }
    SetForm->Filter = nullptr;
}

void TLogFilter_Form::Del_TBClick()
{
    PLogFilter f = selectedFilter();
    if (!f)
        return;
    const QString caption = MsgCaption.isEmpty() ? ProgramProfile().DisplayName : MsgCaption;
    if (ShowOwnMsgDlg(mtConfirmation, caption, QStringLiteral("The selected Filter will be deleted! Are you sure?"),
                      QStringLiteral("Yes"), QStringLiteral("No"), QString(), 0, 0, -1, 1) != 1)
        return;
    FreeFilter(f);
    FillListBox(-1);
}

void TLogFilter_Form::Ok_BitBtnClick()
{
    WriteFilterListXml();
    accept();
}
