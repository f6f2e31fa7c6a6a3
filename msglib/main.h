// zelmsglib's main window, TMsg_Form: the message library (MsgList, file MsgListFileName) as a
// tree of categories with their messages, a toolbar of commands and the Copy Message button.
// Every change is written to the library file at once. The tree is the shared library model
// (engine/ui/msglibtree.h) with the editor's two differences ("A" for a text message, column
// "Message-Data"); categories and messages are named and edited in the engine's dialogs
// (TCategory_Form, TEditMsg_Form with its Get_TB hidden, so the editor never starts another
// editor). The toolbar, the tree and the commands on categories and messages are the ones of
// the library dialog (engine/ui/frm_msgcommands.h). Load copies the chosen file into the
// configuration directory and edits that copy; the library is replaced only once a file was
// chosen, copied and read whole.
//
// Also here: the program's start and end (single instance 0, refusal messages, the forms in
// their order), used by the executable's main and by the tests; the start makes the main window
// and the end frees it. The window owns the records of MsgList while it runs and frees them
// when it closes, and owns its settings dialog. GUI thread only.
#pragma once

#include "core/gen_datadefs.h"
#include "engine/ui/frm_msgcommands.h"
#include "engine/ui/msglibtree.h"

#include <QMainWindow>
#include <QString>

class QTimer;
class QToolButton;
class QWidget;

namespace msglib {

class TSettings_Form;

// The data of one tree node: 0 category / 1 message, the record, the running node number.
struct TNodeData {
    qint32 Kind = -1;
    PMsgListEntry Entry = nullptr;
    qint32 Id = -1;
};

// The library tree as the editor shows it.
class TEditorTreeModel : public TMsgLibTreeModel {
    Q_OBJECT
public:
    using TMsgLibTreeModel::TMsgLibTreeModel;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;
    // A message row may be picked up for dragging (nothing accepts the drop).
    Qt::ItemFlags flags(const QModelIndex &index) const override;
};

class TMsg_Form : public QMainWindow, public TMsgLibCommands {
    Q_OBJECT
public:
    explicit TMsg_Form(QWidget *parent = nullptr);
    ~TMsg_Form() override;

    // The library toolbar, Copy_TB (on Bottom_Panel) and Msg_VST: TMsgLibCommands.
    QWidget *Top_Panel = nullptr;
    QToolButton *Exit_TB = nullptr;
    QToolButton *About_TB = nullptr;
    QToolButton *Help_TB = nullptr;
    QToolButton *Config_TB = nullptr;
    QToolButton *Log_TB = nullptr;
    QWidget *Bottom_Panel = nullptr;
    QTimer *Show_Timer = nullptr;
    // The settings dialog: made by the start (or at the first Settings click), freed with the
    // window.
    TSettings_Form *Settings_Form = nullptr;
    // The instance check of the start: 0 no other editor runs (the update check runs only then);
    // -2 one runs; -1 the check failed.
    qint32 InstanceState = 0;

    TEditorTreeModel *Model() const { return m_model; }
    TNodeData NodeData(const QModelIndex &Node) const;

    void FillTree();
    // Appends the entries of the library file to MsgList / writes MsgList to it.
    bool ReadLibrary();
    bool WriteLibrary();
    void AddCategory();
    void NewMessage();
    void EditCategory();
    void EditMessage();
    void SaveLibraryAs();
    bool Msg_VSTDragAllowed(const QModelIndex &Node) const;

    void Load_TBClick() override;
    void Save_TBClick() override { SaveLibraryAs(); }
    void AddCat_TBClick() override { AddCategory(); }
    void EditCat_TBClick() override { EditCategory(); }
    void DelCat_TBClick() override;
    void AddMsg_TBClick() override { NewMessage(); }
    void EditMsg_TBClick() override { EditMessage(); }
    void DelMsg_TBClick() override;
    void Config_TBClick();
    void About_TBClick();
    void Exit_TBClick();
    void Msg_VSTDblClick(const QModelIndex &index);
    void Show_TimerTimer();

protected:
    void showEvent(QShowEvent *e) override;
    void closeEvent(QCloseEvent *e) override;
    bool WriteLibraryFile() override { return WriteLibrary(); }
    // The editor never starts another editor from the message dialog.
    void PrepareEditMsgForm(TEditMsg_Form *Form) override;

private:
    void FormCreate();
    void FormShow();
    void FormClose();
    void LoadColumnWidths();

    TEditorTreeModel *m_model = nullptr;
    QString m_readError; // the library file could not be read at start (shown once)
    // The node focused at start (the remembered node id lives only in memory).
    qint32 m_rememberedNodeId = 0;
    bool m_shown = false;
    bool m_closed = false;
};

// "Karvento_ZelMsgLib_0".
QString MsgLibLockId();
extern const QString MsgLibRefusalRunning; // "Zel-Message-Library is already running!"
extern const QString MsgLibRefusalError;   // "Zel-Message-Library could not be started - General Error!"
extern const QString MsgLibRootHint;       // "Try to start with root privileges !"

// The program start: profile, instance check, configuration directory, library file, icon,
// then the forms in their order and the main window shown. nullptr after a refusal (its
// message on standard error and, where a user can answer it, in the message box). The window
// answered stays the start's until MsgLibEnd.
TMsg_Form *MsgLibStart();
// Frees the main window and the forms and releases the instance lock.
void MsgLibEnd();

} // namespace msglib
