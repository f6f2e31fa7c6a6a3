// "Data-Processor Setup": the dialog around the processor list editor from which a processor
// bar picks a processor. The caller sets ProcList and SelEntry (the processor to select) and
// shows it modally; after OK SelEntry is the processor focused (nullptr when none). Editing and
// deleting are off here (only adding and testing). Created once per program (PreProcSet_Form,
// GetPreProcSetForm). GUI thread only.
#pragma once

#include "core/gen_datadefs.h"

#include <QDialog>

class QPushButton;
class QWidget;
class TPreProcSet_Frame;

class TPreProcSet_Form : public QDialog {
    Q_OBJECT
public:
    explicit TPreProcSet_Form(QWidget *parent = nullptr);
    ~TPreProcSet_Form() override;

    QWidget *Bottom_Panel = nullptr;
    QPushButton *OK_BitBtn = nullptr;
    QPushButton *Cancel_BitBtn = nullptr;
    TPreProcSet_Frame *ListFrame = nullptr;

    QList<PPreProcessor> *ProcList = &PreProcList;
    PPreProcessor SelEntry = nullptr;

    void OK_BitBtnClick();

protected:
    void showEvent(QShowEvent *e) override;
    void done(int r) override;
};

extern TPreProcSet_Form *PreProcSet_Form;
TPreProcSet_Form *GetPreProcSetForm();
