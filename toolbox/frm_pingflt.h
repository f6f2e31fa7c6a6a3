// TPingFilter_Form: the non-modal "Set Filter" window over TbSettings.FilterConfig (the ping tree's
// filter). Showing copies FilterConfig into the twelve check boxes and two edits; "Apply"
// copies them back, applies the filter on the ping frame (ApplyFilter(true)) and puts its
// Filter_TB down; Close_TB copies them back and closes without filtering; "Set All" and
// "Reset All" set the twelve switches of FilterConfig at once and show FilterConfig again (so
// typed texts are replaced by the stored ones). Closing by the frame stores nothing. One
// instance, hidden when not shown. GUI thread.
#pragma once

#include <QDialog>
#include <QPointer>

class QCheckBox;
class QLineEdit;
class QPushButton;
class QToolButton;

namespace zeltoolbox {

class TPing_Frame;

class TPingFilter_Form : public QDialog {
    Q_OBJECT
public:
    explicit TPingFilter_Form(QWidget *parent = nullptr);

    void Ok_BitBtnClick();
    void Close_TBClick();
    void CheckAll_TBClick() { SetAllFilterChecks(true); }
    void DecheckAll_TBClick() { SetAllFilterChecks(false); }
    void ShowFilterConfig();
    void StoreFilterConfig();
    void SetAllFilterChecks(bool Value);

    // The ping frame that opened the window (else the main window's).
    QPointer<TPing_Frame> Frame;

    QToolButton *Close_TB = nullptr, *CheckAll_TB = nullptr, *DecheckAll_TB = nullptr;
    QCheckBox *FltAct_CB = nullptr, *FltInAct_CB = nullptr;
    QCheckBox *FltOk_CB = nullptr, *FltWarn_CB = nullptr, *FltErr_CB = nullptr, *FltUnk_CB = nullptr;
    QCheckBox *FltIpOk_CB = nullptr, *FltIpWarn_CB = nullptr, *FltIpErr_CB = nullptr, *FltIpUnk_CB = nullptr;
    QCheckBox *FltIp_CB = nullptr, *FltDescr_CB = nullptr;
    QLineEdit *FltIp_Edit = nullptr, *FltDescr_Edit = nullptr;
    QPushButton *Ok_BitBtn = nullptr;

protected:
    void showEvent(QShowEvent *e) override;
};

TPingFilter_Form *PingFilterForm();
bool PingFilterFormExists();
void FreePingFilterForm();

} // namespace zeltoolbox
