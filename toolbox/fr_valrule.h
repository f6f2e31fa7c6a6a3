// The toolbox's value frames of the multi-set form: TValRule_Frame edits one TRuleParam (data
// evaluation on, rule idx, time-out) in an embedded TSimpleRule_Frame whose "add Rule" does
// nothing here (a rule can be removed, not chosen); TTValActProc_Frame edits one TDataProcessor
// in an embedded TSimplePreProc_Frame and answers it with the run state zero. OK stores Value
// and calls OnOK, Cancel calls OnCancel. The embedded frames are not refreshed when shown again.
// Both live in the toolbox's namespace (the rack has a TTValActProc_Frame of another value).
// FillProtocols fills the protocol choice of the toolbox's value frame with exactly "UDP" (0),
// "TCP" (1), "HTTP" (2) and selects the first. TTValActProc_Frame hands the job list it is made
// with (the multi-set form's) to its processor frame. GUI thread only.
#pragma once

#include "core/gen_datadefs.h"
#include "toolbox/tbdatadefs.h"

#include <QFrame>
#include <functional>

class QComboBox;
class QPushButton;

namespace zeltoolbox {

class TSimplePreProc_Frame;
class TSimpleRule_Frame;

class TValRule_Frame : public QFrame {
    Q_OBJECT
public:
    explicit TValRule_Frame(QWidget *parent = nullptr);
    void Setup();
    void OK_BitBtnClick();
    void Cancel_BitBtnClick();

    TRuleParam Value{false, 0, 0};
    std::function<void(QObject *)> OnOK, OnCancel;
    QPushButton *OK_BitBtn = nullptr, *Cancel_BitBtn = nullptr;
    TSimpleRule_Frame *SimpleRule_Frame1 = nullptr;
};

class TTValActProc_Frame : public QFrame {
    Q_OBJECT
public:
    // Jobs is the run's job list, handed to the processor frame.
    explicit TTValActProc_Frame(TPingJobList &Jobs, QWidget *parent = nullptr);
    void Setup();
    void OK_BitBtnClick();
    void Cancel_BitBtnClick();

    TDataProcessor Value;
    std::function<void(QObject *)> OnOK, OnCancel;
    QPushButton *OK_BitBtn = nullptr, *Cancel_BitBtn = nullptr;
    TSimplePreProc_Frame *SimplePreProc_Frame1 = nullptr;
};

// The toolbox's protocols of the protocol value frame.
void FillProtocols(QComboBox *Box);

} // namespace zeltoolbox
