// The query and editor half of the multi-set forms (the rack's and the toolbox's "Setup
// Parametres"), beside their shared parameter tree (engine/ui/multisetmodel.h). Each program
// keeps its own parameter table: the rows it fills and a row description TRow that, besides
// what the tree reads, says where a row keeps its plain value:
//   static bool Value(const Data &, QVariant &); // the value by its type; false for none
//
// TMultiSetParams answers the form's queries after OK. A parameter is found by its id among the
// rows with a box; the value of a ticked parameter is that of the first ticked row of the id
// in tree order, and none when no such row is ticked (also for a group row and for a plain
// value of a row without a type). GetParams reads one field of that row (a bind address, a
// message, a processor...).
//
// TMultiSetEditor opens and closes the value editor under the tree: one value frame at a time
// is shown in FramePanel, the group around it as high as the frame needs; while it is open the
// tree and the form's buttons are disabled, so only one editor is open at a time. Close hides
// every frame and gives the tree and the buttons back. GUI thread only.
#pragma once

#include "engine/ui/multisetmodel.h"

#include <QList>
#include <QVariant>
#include <functional>

class QGroupBox;
class QTreeView;
class QWidget;

template <typename TRow>
class TMultiSetParams {
public:
    using TData = typename TRow::Data;
    using TNode = TMultiSetNode<TRow>;

    explicit TMultiSetParams(TMultiSetModel<TRow> *Model) : m_model(Model) {}

    // The row with a box of the parameter Id (an invalid index when none).
    QModelIndex IndexOfId(qint32 Id) const
    {
        TNode *found = nullptr;
        m_model->Walk([&](TNode *n) {
            if (n->Checkable() && TRow::Id(n->Data) == Id)
                found = n;
            return !found;
        });
        return m_model->IndexOf(found);
    }
    // The first ticked row of the parameter Id in tree order, nullptr when none.
    const TData *FindTicked(qint32 Id) const
    {
        const TData *found = nullptr;
        m_model->Walk([&](TNode *n) {
            if (n->Check != Qt::Unchecked && TRow::Id(n->Data) == Id)
                found = &n->Data;
            return !found;
        });
        return found;
    }
    bool GetParamValue(qint32 Id, QVariant &Value) const
    {
        const TData *d = FindTicked(Id);
        return d && TRow::Value(*d, Value);
    }
    template <typename T>
    bool GetParams(qint32 Id, T TData::*Field, T &Value) const
    {
        const TData *d = FindTicked(Id);
        if (!d)
            return false;
        Value = d->*Field;
        return true;
    }
    // The tree's check event on the parameter's row (as a click on its box).
    bool SetParamChecked(qint32 Id, bool On) const
    {
        const QModelIndex i = IndexOfId(Id);
        return i.isValid() && m_model->setData(i, On ? Qt::Checked : Qt::Unchecked, Qt::CheckStateRole);
    }
    bool IsParamChecked(qint32 Id) const
    {
        const TNode *n = TMultiSetModel<TRow>::Node(IndexOfId(Id));
        return n && n->Check != Qt::Unchecked;
    }
    // The "Value" column's text of the parameter's row.
    QString ValueTextOf(qint32 Id) const
    {
        return m_model->data(IndexOfId(Id).siblingAtColumn(2), Qt::DisplayRole).toString();
    }

private:
    TMultiSetModel<TRow> *m_model;
};

class TMultiSetEditor {
public:
    // Buttons: the panel of the form's OK and Cancel; SetButtons, when given, replaces the
    // plain enabling of that panel (a form may also shrink it while an editor is open).
    TMultiSetEditor(QTreeView *Tree, QGroupBox *Group, QWidget *FramePanel, QWidget *Buttons, int ClosedHeight);

    QList<QWidget *> Frames;
    std::function<void(bool On)> SetButtons;

    bool IsOpen() const;
    // The frame shown in FramePanel, nullptr when none.
    QWidget *ShownFrame() const;
    void HideFrames();
    // Shows Frame (one of Frames) in a group Height high; the tree and the buttons wait.
    void Open(QWidget *Frame, int Height);
    // Only the group's height (the form's layout follows).
    void SetHeight(int Height);
    void Close();

private:
    void setButtons(bool On);
    QTreeView *m_tree;
    QGroupBox *m_group;
    QWidget *m_framePanel;
    QWidget *m_buttons;
    int m_closedHeight;
};
