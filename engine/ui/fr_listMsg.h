// The message-list page of the server and client main windows: the sequence list (SeqList,
// stored in the "sequencelist" file SeqListFn) that the user edits, loads and saves, sent one
// message per tick of the main window's send timer SeqTimer: to all peers in list order with a
// per-message pause and a number of rounds ("Direct"), or to each client on its own, the
// next message only after that client acknowledged the previous one ("Act"; the
// acknowledgements come from the automatic-response engine).
//
// GUI thread only. In acknowledged mode the tick takes ClientList's lock and, inside it, the
// answer list's (AutoRespOutList), never the other way round. Made by the main window through
// the page registry; the tree shows the list's records (not owned by the tree).
#pragma once

#include "engine/clserv_settings.h"
#include "engine/ui/clserv_mainwnd.h"

#include <QAbstractTableModel>
#include <QVector>
#include <QWidget>

class QPushButton;
class QSpinBox;
class QTimer;
class QToolButton;
class QTreeView;
class TBevelLabel;
class TLedLabel;
class TSendFmt_Frame;

// The rows of the tree: one per record of the page's sequence list, with the node's check box.
class TSeqListModel : public QAbstractTableModel {
    Q_OBJECT
public:
    // List is the page's sequence list; it outlives the model.
    TSeqListModel(const QList<PMsgListEntry> *List, QObject *Parent);
    int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    int columnCount(const QModelIndex &parent = QModelIndex()) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    bool setData(const QModelIndex &index, const QVariant &value, int role) override;
    Qt::ItemFlags flags(const QModelIndex &index) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;
    // Rebuilt from the list, each check box from its record's bChecked.
    void Fill();
    void Append(PMsgListEntry Entry);
    void Remove(int Row);
    bool Checked(int Row) const { return Row >= 0 && Row < m_checks.size() && m_checks.at(Row); }
    void Refresh();

private:
    const QList<PMsgListEntry> *m_list;
    QVector<bool> m_checks;
};

class TListMsg_Frame : public QWidget, public TClSvrPageFrame {
    Q_OBJECT
public:
    // The page works on Values, the settings of the window that makes it.
    TListMsg_Frame(QWidget *Owner, TClSvrSettings &Values);
    // Frees the list's records.
    ~TListMsg_Frame() override;

    TClSvrSettings &Settings;
    // The sequence list: the page owns its records.
    QList<PMsgListEntry> SeqList;

    QWidget *Top_Panel = nullptr;
    QToolButton *Add_TB = nullptr;
    QToolButton *Edit_TB = nullptr;
    QToolButton *Del_TB = nullptr;
    QToolButton *Clear_TB = nullptr;
    QToolButton *Load_TB = nullptr;
    QToolButton *Save_TB = nullptr;
    QWidget *Send_Panel = nullptr;
    QPushButton *Send_Btn = nullptr;
    QToolButton *Start_TB = nullptr;
    QWidget *Control_Panel = nullptr;
    QSpinBox *Interval_SpinEdit = nullptr;
    QSpinBox *Loop_SpinEdit = nullptr;
    TBevelLabel *ML_Label = nullptr;
    TLedLabel *List_LED = nullptr;
    TLedLabel *SeqData_LED = nullptr;
    TBevelLabel *Auto_Label = nullptr;
    TSendFmt_Frame *SendFmt_Frame1 = nullptr;
    QTreeView *List_VST = nullptr;
    TSeqListModel *Model = nullptr;

    qint32 Position = 0;
    qint32 Rounds = 0;

    QWidget *FrameWidget() override { return this; }
    void InitFrame() override;
    void DoneFrame() override;
    void SetRunning(bool Start) override;
    bool IsRunning() const override;
    void SetAutoLabel(bool Green) override;
    bool HandleAction(WPARAM Code, LPARAM Param) override;
    void TimerTick() override { SeqTimerTick(); }

    void SeqTimerTick();
    bool ReadListFile();
    bool WriteListFile() override;
    void FillTree();
    PMsgListEntry NextCheckedMsg();
    PMsgListEntry NextClientMsg(qint32 &Index) const;
    void LoadColumnWidths();
    void SaveColumnWidths();

    void Add_TBClick();
    void Edit_TBClick();
    void Del_TBClick();
    void Clear_TBClick();
    void Load_TBClick();
    void Save_TBClick();
    void Send_BtnClick();

private:
    // The main window's sequence send timer (nullptr without one).
    QTimer *SeqTimer() const;
    int selectedRow() const;
    void tickDirect();
    void tickAcknowledged();
    bool confirm(const QString &Text) const;
    qint64 m_postStamp = 0;
};
