// The log filter dialog ("Log-Filter"): owns the filter list that the log window consults for
// every line, shows it as a sorted check list, and reads and writes it in the per-instance XML
// file "logfltlist_<n>.xml" (root "logfilterlist", one "logfilter_entry" per filter with
// "sFilter", "bActive", "bCase", "bNot").
//
// Changes in the dialog act on Filters at once; OK writes the file, Cancel does not, and the
// next showing reloads the file. Filters owns its filters (std::unique_ptr); the list-box lines
// and the setup dialog only point at them.
#pragma once

#include "core/ui/frm_setlogflt.h"

#include <QDialog>
#include <QString>
#include <memory>
#include <vector>

class QListWidget;
class QPushButton;
class QToolButton;
class QWidget;

class TLogFilter_Form : public QDialog {
    Q_OBJECT
public:
    explicit TLogFilter_Form(QWidget *parent = nullptr);
    ~TLogFilter_Form() override;

    void SetInstanceNo(qint32 n);
    void SetFilterListFile(const QString &fileName) { FilterListFile = fileName; }
    void SetMsgCaption(const QString &caption) { MsgCaption = caption; }

    // Appends the filters of FilterListFile to Filters (callers clear first). A missing file
    // adds nothing; a damaged one is logged and leaves what was read so far. False on failure.
    bool ReadFilterListXml();
    // Writes Filters over FilterListFile (nothing when the name is empty). False on failure.
    bool WriteFilterListXml();
    bool HasActiveFilter() const;
    // Removes one filter from Filters and frees it; or frees all and empties the list box.
    void FreeFilter(PLogFilter filter);
    void ClearFilters();

    // Refills the list box and selects the line index (-1: the first line).
    void FillListBox(int select);

    qint32 InstanceNo = 0;
    QString FilterListFile;
    QString MsgCaption;
    std::vector<std::unique_ptr<TLogFilter>> Filters;
    TLogFilterSet_Form *SetForm = nullptr;
    bool Loaded = false;

    QWidget *Top_Panel = nullptr;
    QToolButton *Add_TB = nullptr;
    QToolButton *Edit_TB = nullptr;
    QToolButton *Del_TB = nullptr;
    QListWidget *Filter_LB = nullptr;
    QWidget *Bottom_Panel = nullptr;
    QPushButton *Ok_BitBtn = nullptr;
    QPushButton *Cancel_BitBtn = nullptr;

    void Add_TBClick();
    void Edit_TBClick();
    void Del_TBClick();
    void Ok_BitBtnClick();

protected:
    void showEvent(QShowEvent *e) override;

private:
    PLogFilter selectedFilter() const;
    bool m_filling = false;
    bool m_setCaptioned = false;
};

// The list-box text of a filter: its text, then " [case]" and " [NOT]" as set.
QString LogFilterDisplayText(const TLogFilter &f);
// Whether one active filter passes a line (inactive filters never pass).
bool LogFilterPasses(const TLogFilter &f, const QString &line);
