// TFindDialog_Form: the toolbox's non-modal "Search & Find" window, one instance shared by the
// ping tree and the scan window. It collects the text (with a history of earlier texts, newest
// first, at most 20), the direction, the case option and the column (setting SearchCol: 0 IP,
// 1 Description, 2 Info) and hands the search to whichever window bound OnFind and
// OnSearchClose last; it never touches a tree itself.
//
// Showing: the position stored under "zelmora_search_<n>" (LoadWindowPos), else the screen's
// centre; the text emptied; the history replaced by the lines of "search.txt" in the
// configuration directory when that file exists (the file is read, never written); the column
// button of SearchCol; CaseSensitive and Backward taken from their controls; "nothing found!"
// hidden. Search: "nothing found!" hidden, a text not yet in the history (compared without
// regard to case) inserted first, SearchText and SearchCol taken, then OnFind unless the text
// is empty. Closing stores the position (SaveWindowPos) and calls OnSearchClose; the window is
// hidden, never freed. GUI thread.
#pragma once

#include <QDialog>
#include <QStringList>
#include <functional>

class QComboBox;
class QGroupBox;
class QLabel;
class QPushButton;
class QRadioButton;
class QCheckBox;

namespace zeltoolbox {

class TFindDialog_Form : public QDialog {
    Q_OBJECT
public:
    explicit TFindDialog_Form(QWidget *parent = nullptr);

    void Search_TBClick();
    void Cancel_TBClick() { close(); }
    void SetNotFound(bool Value);
    // The history file (set by the program; empty: none).
    QString HistoryFile;

    std::function<void(TFindDialog_Form *)> OnFind;
    std::function<void(TFindDialog_Form *)> OnSearchClose;
    QString SearchText;
    qint32 Backward = 0;
    bool CaseSensitive = false;
    bool NotFound = false;
    QStringList History;

    QLabel *Label1 = nullptr;
    QComboBox *Search_ComboBox = nullptr;
    QPushButton *Search_TB = nullptr;
    QPushButton *Cancel_TB = nullptr;
    QGroupBox *Direction_GB = nullptr, *Options_GB = nullptr, *Column_GB = nullptr;
    QRadioButton *For_RB = nullptr, *RadioButton2 = nullptr;
    QCheckBox *CaseSense_CB = nullptr;
    QRadioButton *IP_RB = nullptr, *Descr_RB = nullptr, *Info_RB = nullptr;
    QLabel *NotFound_Label = nullptr;

protected:
    void showEvent(QShowEvent *e) override;
    void closeEvent(QCloseEvent *e) override;
    void done(int r) override;

private:
    void FormShow();
    void FormClose();
};

// The program's instance (made on first use, freed by FreeFindDialog).
TFindDialog_Form *FindDialog();
bool FindDialogExists();
void FreeFindDialog();

} // namespace zeltoolbox
