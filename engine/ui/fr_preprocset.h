// The editor of the program's processor list (PreProcList, file PreProcListFileName): add,
// edit, delete and test entries. Embedded in the server's settings dialog and in
// TPreProcSet_Form, from which a processor bar picks a processor.
//
// Adding copies the chosen library into ProcessorDir under a name of its own (the next free
// copy name when the file name is taken) and proves that the copy loads; deleting removes the
// entry's library copy only when it lies in ProcessorDir and no other entry uses it, and tells
// the processor bars and the automatic-response entries and rules to let go of the entry first
// (engine/preproclist.h). Every change writes
// the list file; a delete also writes the processor assignments (ClSvrProcFile) unless
// WriteClSvrProcs is off.
//
// The list shown is ProcList (not owned; the caller sets it, normally &PreProcList); the tree
// is a QTreeView over the list. ProcessorDir, ClSvrProcFile and the test window's values are
// those of the settings value the frame is made on (its owner's). GUI thread only.
#pragma once

#include "core/gen_datadefs.h"
#include "engine/clserv_settings.h"

#include <QWidget>

class QPlainTextEdit;
class QSplitter;
class QToolButton;
class QTreeView;
class TPreProcListModel;

class TPreProcSet_Frame : public QWidget {
    Q_OBJECT
public:
    TPreProcSet_Frame(QWidget *parent, TClSvrSettings &Values);

    TClSvrSettings &Settings;

    QWidget *Top_Panel = nullptr;
    QToolButton *Add_TB = nullptr;
    QToolButton *Edit_TB = nullptr;
    QToolButton *Del_TB = nullptr;
    QToolButton *Test_TB = nullptr;
    QToolButton *Param_TB = nullptr;
    QSplitter *Splitter1 = nullptr;
    QTreeView *PreProc_VST = nullptr;
    QPlainTextEdit *Info_Memo = nullptr;

    QList<PPreProcessor> *ProcList = &PreProcList;
    PPreProcessor SelEntry = nullptr;
    qint32 ColumnSetNo = 0;
    // Whether a delete also writes the processor assignments (ClSvrProcFile); the rack program
    // keeps its assignments per rack and switches it off.
    bool WriteClSvrProcs = true;

    void InitFrame();
    void ShowFrame();
    // SelEntry := the focused entry; column widths saved; tree emptied; list file written.
    void SaveList();
    void FillTree(PPreProcessor Sel);
    void SelectEntry(PPreProcessor Sel);
    // The entry of the focused row, nullptr when none.
    PPreProcessor FocusedEntry() const;

    void Add_TBClick();
    void Edit_TBClick();
    void Del_TBClick();
    void Test_TBClick();
    void Param_TBClick();

private:
    void showInfo();
    void writeList();
    void loadColumnWidths();
    void saveColumnWidths();
    void focusRow(int row);

    TPreProcListModel *m_model = nullptr;
};
