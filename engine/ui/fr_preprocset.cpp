/*
 * Keeps a tree view over the caller's processor list and changes that list through modal dialogs,
 * writing the list file afterwards. The model holds only a pointer to the list and gets no notice
 * of changes, so the handlers reset it themselves after touching entries. A reset drops the tree's
 * current row, which is why adding, editing and deleting end by selecting a row again. Edit,
 * delete, test and parameters act on the focused row and do nothing without one. Entries are
 * compared by pointer, so a remembered entry can be looked up without reading through it.
 */
#include "engine/ui/fr_preprocset.h"

#include "core/gen_listfiles.h"
#include "core/progprofile.h"
#include "core/regsettings.h"
#include "core/ui/frm_shared.h"
#include "engine/gen_datadefs_clserv.h"
#include "engine/preproclist.h"
#include "engine/ui/frm_preproc.h"
#include "engine/ui/frm_procparams.h"
#include "engine/ui/frm_proctest.h"

#include <QAbstractItemModel>
#include <QColor>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QFont>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QSplitter>
#include <QToolButton>
#include <QTreeView>
#include <QVBoxLayout>

// The processor list as rows: column 0 the row number, 1 the name, 2 the library's file name.
class TPreProcListModel : public QAbstractItemModel {
public:
    explicit TPreProcListModel(QObject *parent) : QAbstractItemModel(parent) {}
    // Stores the pointer, not a copy, so the list must stay alive while the model shows it. It is
    // also the way back from Empty(), because it turns m_shown on again.
    void SetList(QList<PPreProcessor> *List)
    {
        beginResetModel();
        m_list = List;
        m_shown = true;
        endResetModel();
    }
    // Hides the rows while leaving m_list and its entries alone. Deleting relies on this: once the
    // view sees zero rows, it has no reason to ask data() about an entry that is about to be
    // freed.
    void Empty()
    {
        beginResetModel();
        m_shown = false;
        endResetModel();
    }
    // A bare reset for changes the model cannot see, such as a new name in an existing entry. It
    // does not undo Empty(): hidden rows stay hidden.
    void Refresh()
    {
        beginResetModel();
        endResetModel();
    }
    // The one place where a row becomes an entry. With three entries, rows 0 to 2 give a pointer,
    // while -1, 3 or a hidden list give nullptr, so callers must test the result.
    PPreProcessor EntryAt(int row) const
    {
        return m_shown && m_list && row >= 0 && row < m_list->size() ? m_list->at(row) : nullptr;
    }
    QModelIndex index(int row, int column, const QModelIndex &parent) const override
    {
        if (parent.isValid() || row < 0 || row >= rowCount(parent) || column < 0 || column >= 3)
            return {};
        return createIndex(row, column);
    }
    QModelIndex parent(const QModelIndex &) const override { return {}; }
    int rowCount(const QModelIndex &parent = QModelIndex()) const override
    {
        // A valid parent must report no children; otherwise the tree view would offer the whole
        // list again below each row.
        return parent.isValid() || !m_shown || !m_list ? 0 : int(m_list->size());
    }
    int columnCount(const QModelIndex &) const override { return 3; }
    QVariant data(const QModelIndex &index, int role) const override
    {
        const PPreProcessor p = EntryAt(index.row());
        if (!p)
            return {};
        switch (role) {
        case Qt::DisplayRole:
            // This is the position in the list, counted from 0, not a stored number, so the
            // entries after a deleted one move up by one.
            if (index.column() == 0)
                return QString::number(index.row());
            if (index.column() == 1)
                return p->sName;
            return QFileInfo(p->sDllFn).fileName();
        case Qt::FontRole: {
            QFont f;
            f.setBold(index.column() == 1);
            return f;
        }
        case Qt::ForegroundRole: return index.column() == 1 ? QColor(0x80, 0x00, 0x00) : QColor(0x00, 0x00, 0x80);
        default: return {};
        }
    }
    QVariant headerData(int section, Qt::Orientation o, int role) const override
    {
        if (o != Qt::Horizontal || role != Qt::DisplayRole)
            return {};
        static const char *captions[] = {"No", "Processor Name", "Library"};
        return section >= 0 && section < 3 ? QString::fromLatin1(captions[section]) : QString();
    }

private:
    QList<PPreProcessor> *m_list = nullptr;
    bool m_shown = false;
};

namespace {

QString errorCaption()
{
    return ProgramProfile().DisplayName + QStringLiteral(" Error");
}

} // namespace

// Settings stays a reference to the owner's value, which must therefore outlive the frame; a
// ProcessorDir changed there takes effect at the next add, edit or delete.
TPreProcSet_Frame::TPreProcSet_Frame(QWidget *parent, TClSvrSettings &Values) : QWidget(parent), Settings(Values)
{
    setObjectName(QStringLiteral("PreProcSet_Frame"));
    auto *main = new QVBoxLayout(this);
    main->setContentsMargins(0, 0, 0, 0);
    Top_Panel = new QWidget(this);
    Top_Panel->setObjectName(QStringLiteral("Top_Panel"));
    auto *top = new QHBoxLayout(Top_Panel);
    top->setContentsMargins(4, 2, 4, 2);
    top->setSpacing(4);
    Add_TB = NewToolButton(Top_Panel, "Add_TB", QStringLiteral("Add"), QStringLiteral("Add Processor"));
    Edit_TB = NewToolButton(Top_Panel, "Edit_TB", QStringLiteral("Edit"), QStringLiteral("Edit Processor"));
    Del_TB = NewToolButton(Top_Panel, "Del_TB", QStringLiteral("Delete"), QStringLiteral("Delete Processor"));
    Test_TB = NewToolButton(Top_Panel, "Test_TB", QStringLiteral("Test"), QStringLiteral("Test Processor"));
    Param_TB = NewToolButton(Top_Panel, "Param_TB", QStringLiteral("Param"), QStringLiteral("Edit Parameters"));
    Param_TB->setVisible(false);
    for (QToolButton *b : {Add_TB, Edit_TB, Del_TB, Test_TB, Param_TB})
        top->addWidget(b);
    top->addStretch(1);
    main->addWidget(Top_Panel);

    Splitter1 = new QSplitter(Qt::Vertical, this);
    Splitter1->setObjectName(QStringLiteral("Splitter1"));
    PreProc_VST = new QTreeView(Splitter1);
    PreProc_VST->setObjectName(QStringLiteral("PreProc_VST"));
    m_model = new TPreProcListModel(this);
    PreProc_VST->setModel(m_model);
    PreProc_VST->setRootIsDecorated(false);
    PreProc_VST->setUniformRowHeights(true);
    PreProc_VST->setSelectionBehavior(QAbstractItemView::SelectRows);
    PreProc_VST->setSelectionMode(QAbstractItemView::SingleSelection);
    PreProc_VST->setEditTriggers(QAbstractItemView::NoEditTriggers);
    PreProc_VST->header()->setStretchLastSection(true);
    PreProc_VST->setStyleSheet(QStringLiteral("QTreeView::item:selected { color: white; background: #000080; }"));
    Info_Memo = new QPlainTextEdit(Splitter1);
    Info_Memo->setObjectName(QStringLiteral("Info_Memo"));
    Info_Memo->setReadOnly(true);
    Splitter1->addWidget(PreProc_VST);
    Splitter1->addWidget(Info_Memo);
    Splitter1->setStretchFactor(0, 3);
    Splitter1->setStretchFactor(1, 1);
    main->addWidget(Splitter1, 1);

    connect(Add_TB, &QToolButton::clicked, this, [this] { Add_TBClick(); });
    connect(Edit_TB, &QToolButton::clicked, this, [this] { Edit_TBClick(); });
    connect(Del_TB, &QToolButton::clicked, this, [this] { Del_TBClick(); });
    connect(Test_TB, &QToolButton::clicked, this, [this] { Test_TBClick(); });
    connect(Param_TB, &QToolButton::clicked, this, [this] { Param_TBClick(); });
    // Clicking the row that is already current raises no currentChanged, so this connection brings
    // the memo up to date in that case.
    connect(PreProc_VST, &QTreeView::clicked, this, [this] { showInfo(); });
    connect(PreProc_VST, &QTreeView::doubleClicked, this, [this] { Edit_TBClick(); });
    // Has to come after setModel(), which gives the view a new selection model; a connection made
    // to an earlier one would not report the changes of this list.
    connect(PreProc_VST->selectionModel(), &QItemSelectionModel::currentChanged, this, [this] { showInfo(); });
}

// Forgets the remembered entry, so the next ShowFrame() starts on the first row.
void TPreProcSet_Frame::InitFrame()
{
    SelEntry = nullptr;
    Info_Memo->clear();
}

// SelEntry is what SaveList() noted last, so saving and showing again returns to the same entry if
// it is still in the list.
void TPreProcSet_Frame::ShowFrame()
{
    ColumnSetNo = 0;
    Info_Memo->clear();
    FillTree(SelEntry);
    loadColumnWidths();
}

// Goes by the current index, not the selection. After a model reset there is no current index, so
// handlers have to fetch the entry before they reset the model.
PPreProcessor TPreProcSet_Frame::FocusedEntry() const
{
    const QModelIndex cur = PreProc_VST->currentIndex();
    return cur.isValid() ? m_model->EntryAt(cur.row()) : nullptr;
}

// Moves focus and selection together, so the highlighted row is the one the buttons act on. A row
// outside the list is ignored and the focus stays where it was.
void TPreProcSet_Frame::focusRow(int row)
{
    const QModelIndex idx = m_model->index(row, 0, QModelIndex());
    if (!idx.isValid())
        return;
    PreProc_VST->selectionModel()->setCurrentIndex(idx,
                                                   QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    PreProc_VST->scrollTo(idx);
}

void TPreProcSet_Frame::showInfo()
{
    const PPreProcessor p = FocusedEntry();
    if (p)
        Info_Memo->setPlainText(p->sAddInfo);
    else
        Info_Memo->clear();
}

void TPreProcSet_Frame::FillTree(PPreProcessor Sel)
{
    m_model->SetList(ProcList);
    SelectEntry(Sel);
}

// nullptr asks for the first row, while an entry no longer in the list clears the focus. An empty
// list returns at once and leaves the memo as it is, so a caller that may have emptied the list
// clears the memo itself.
void TPreProcSet_Frame::SelectEntry(PPreProcessor Sel)
{
    if (m_model->rowCount() == 0)
        return;
    if (!Sel)
        focusRow(0);
    else if (ProcList && ProcList->contains(Sel))
        focusRow(int(ProcList->indexOf(Sel)));
    else
        PreProc_VST->setCurrentIndex(QModelIndex());
    // Called directly because currentChanged does not fire when the index stays the same, for
    // instance when it was already invalid after a reset.
    showInfo();
}

void TPreProcSet_Frame::writeList()
{
    WritePreprocListXml(PreProcListFileName, ProcList);
}

void TPreProcSet_Frame::SaveList()
{
    // Must be read before Empty(), whose reset would make the focused entry nullptr.
    SelEntry = FocusedEntry();
    saveColumnWidths();
    m_model->Empty();
    writeList();
}

// Column 0 has a fixed width. The other two take a stored width only if it can be read and is
// positive; without one, column 1 gets 200 and column 2 keeps its present width. ColumnSetNo ends
// the key, so set 0 uses w_1_104_0 and w_2_104_0, the same keys saveColumnWidths() writes.
void TPreProcSet_Frame::loadColumnWidths()
{
    PreProc_VST->setColumnWidth(0, 50);
    const QString n = QString::number(ColumnSetNo);
    qint32 w1 = 0, w2 = 0;
    if (ReadInstRegIntegers({{QStringLiteral("w_1_104_") + n, &w1}}) && w1 > 0)
        PreProc_VST->setColumnWidth(1, w1);
    else
        PreProc_VST->setColumnWidth(1, 200);
    if (ReadInstRegIntegers({{QStringLiteral("w_2_104_") + n, &w2}}) && w2 > 0)
        PreProc_VST->setColumnWidth(2, w2);
}

void TPreProcSet_Frame::saveColumnWidths()
{
    const QString n = QString::number(ColumnSetNo);
    WriteInstRegIntegers({{QStringLiteral("w_1_104_") + n, PreProc_VST->columnWidth(1)},
                          {QStringLiteral("w_2_104_") + n, PreProc_VST->columnWidth(2)}});
}

// The library is copied first, then the copy is loaded as a trial, and only then does the entry
// join the list. Cancelling or a failed copy returns before the list or the selection is touched.
void TPreProcSet_Frame::Add_TBClick()
{
    TPreProc_Form *f = GetPreProcForm();
    f->PrepareAdd();
    if (f->exec() != QDialog::Accepted)
        return;
    // A library of a name already taken in the processor directory gets a copy of its own.
    QString target;
    if (!CopyProcessorLibToDir(Settings.ProcessorDir, f->LibFile, &target)) {
        ShowAppMessageBox(QStringLiteral("Error: copy Data-Processor"), errorCaption(), mtError);
        return;
    }
    if (QFileInfo::exists(target)) {
        // Until it is appended, the entry belongs to this function, so the failing branch has to
        // free it; after the append it is reached through ProcList.
        auto *p = new TPreProcessor;
        InitPreProcessor(p);
        p->sName = CutPreProcName(f->Name_Edit->text());
        p->sDllFn = target;
        p->sAddInfo = f->AddInfo_Memo->toPlainText();
        p->InitParams = f->InitParam_Memo->toPlainText();
        p->ProcessParams = f->Param_Memo->toPlainText();
        TDynLib proof;
        // Only a trial: the library is unloaded at once, and the entry's own LibHandle is not
        // involved.
        if (proof.Load(target)) {
            proof.Unload();
            ProcList->append(p);
            m_model->SetList(ProcList);
            focusRow(int(ProcList->size()) - 1);
            writeList();
            Info_Memo->setPlainText(p->sAddInfo);
        } else {
            FreePreProcessor(p);
            // The copy just made is nobody's: it goes again.
            QFile::remove(target);
            ShowAppMessageBox(QStringLiteral("Loading Data-Processor failed!"), errorCaption(), mtError);
        }
    } else {
        ShowAppMessageBox(QStringLiteral("Data-Processor not found!"), errorCaption(), mtError);
    }
    // The reset drops the focus set above, so the last entry is selected again. After a failed
    // load nothing was appended, and the focus moves to the last of the existing entries.
    m_model->Refresh();
    if (PPreProcessor last = ProcList->isEmpty() ? nullptr : ProcList->last())
        SelectEntry(last);
}

void TPreProcSet_Frame::Edit_TBClick()
{
    // A double click in the tree calls this directly, so a disabled button alone would not stop
    // editing.
    if (!Edit_TB->isEnabled())
        return;
    const PPreProcessor p = FocusedEntry();
    if (!p)
        return;
    TPreProc_Form *f = GetPreProcForm();
    f->PrepareEdit(p);
    if (f->exec() == QDialog::Accepted) {
        // Refusing the overwrite only keeps the old library; the name, info and parameter texts
        // from the dialog are still stored below.
        if (f->LibChanged &&
            ShowOwnMsgDlg(mtConfirmation, ProgramProfile().DisplayName,
                          QStringLiteral("Overwrite Data-Processor - Are you sure?"), QStringLiteral("Yes"),
                          QStringLiteral("Cancel"), QString(), 0, 0, -1, 1) == 1) {
            // The entry's own copy is replaced in place; a namesake of another entry is never
            // overwritten: the new library then gets a copy name of its own.
            const QString dir = Settings.ProcessorDir.endsWith(QLatin1Char('/'))
                                    ? Settings.ProcessorDir
                                    : Settings.ProcessorDir + QLatin1Char('/');
            // With ProcessorDir "procs" and a chosen file "/tmp/a.so" this is "procs/a.so". The
            // next line compares absolute paths, so an entry that stores the same file under its
            // full path still counts as its own.
            const QString sameName = dir + QFileInfo(f->LibFile).fileName();
            const bool own = QFileInfo(sameName).absoluteFilePath() == QFileInfo(p->sDllFn).absoluteFilePath();
            QString target;
            bool ok = false;
            if (own || !ProcessorLibInUse(sameName, ProcList, p)) {
                target = sameName;
                // mkpath() also succeeds when the directory exists already; if it cannot be
                // created, the copy is not attempted.
                ok = QDir().mkpath(dir) && CopyPreProcLib(f->LibFile, target);
            } else {
                ok = CopyProcessorLibToDir(Settings.ProcessorDir, f->LibFile, &target);
            }
            // sDllFn changes only after a successful copy, so a failure leaves the entry on its
            // previous library.
            if (ok)
                p->sDllFn = target;
            else
                ShowAppMessageBox(QStringLiteral("Error: copy Data-Processor"), errorCaption(), mtError);
        }
        p->sName = CutPreProcName(f->Name_Edit->text());
        p->sAddInfo = f->AddInfo_Memo->toPlainText();
        p->InitParams = f->InitParam_Memo->toPlainText();
        p->ProcessParams = f->Param_Memo->toPlainText();
        writeList();
    }
    m_model->Refresh();
    SelectEntry(p);
}

void TPreProcSet_Frame::Del_TBClick()
{
    const PPreProcessor p = FocusedEntry();
    if (!p)
        return;
    // The list may change while the question is open, so p is looked up again by pointer before
    // anything reads through it.
    if (ShowOwnMsgDlg(mtConfirmation, ProgramProfile().DisplayName,
                      QStringLiteral("Delete selected Data-Processor - Are you sure?"), QStringLiteral("Yes"),
                      QStringLiteral("Cancel"), QString(), 0, 0, -1, 1) == 1 &&
        ProcList->contains(p)) {
        // The order matters. Users of the entry let go of it while it is still whole, and the
        // library handle is released before its file is deleted, since a loaded library can be
        // locked on disk. The model is emptied before the entry leaves the list, and freeing comes
        // last because the earlier steps still need p.
        NotifyPreProcDeleting(p);
        UnlinkPreProcUses(p);
        p->LibHandle.reset();
        DeleteProcessorLibCopy(p, ProcList, Settings.ProcessorDir);
        m_model->Empty();
        ProcList->removeOne(p);
        FreePreProcessor(p);
    }
    // A refused confirmation arrives here too: the list is then written as it stands and the focus
    // goes to the first row.
    writeList();
    if (WriteClSvrProcs)
        SaveClSvrProcsXml(Settings.ClSvrProcFile, &ClSvrProcList);
    m_model->SetList(ProcList);
    SelectEntry(nullptr);
    if (m_model->rowCount() == 0)
        Info_Memo->clear();
}

void TPreProcSet_Frame::Test_TBClick()
{
    const PPreProcessor p = FocusedEntry();
    if (!p)
        return;
    TProcTest_Form *f = GetProcTestForm(Settings);
    // Set only while the dialog runs and cleared afterwards, so the form does not hold on to an
    // entry that may be deleted later.
    f->TestEntry = p;
    f->Msg_Memo->clear();
    f->exec();
    f->TestEntry = nullptr;
}

void TPreProcSet_Frame::Param_TBClick()
{
    const PPreProcessor p = FocusedEntry();
    if (!p)
        return;
    TProcParams_Form *f = GetProcParamsForm();
    f->SetInitParams(p->InitParams);
    f->SetProcessParams(p->ProcessParams);
    f->exec();
    writeList();
}
