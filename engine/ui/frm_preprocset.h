// "Data-Processor Setup": the dialog around the processor list editor from which a processor
// bar picks a processor. The caller sets ProcList and SelEntry (the processor to select) and
// shows it modally; after OK SelEntry is the processor focused (nullptr when none). Editing and
// deleting are off here (only adding and testing); an added library is copied into the
// ProcessorDir of the settings value the dialog is made on, and the test window keeps its values
// there. Created once per program (PreProcSet_Form, GetPreProcSetForm): a program that keeps the
// processor settings in a value of its own (the rack) makes it on that value when it starts;
// otherwise the first processor bar that asks makes it on the program-wide value. GUI thread
// only.
#pragma once

#include "core/gen_datadefs.h"
#include "engine/clserv_settings.h"

#include <QDialog>

class QPushButton;
class QWidget;
class TPreProcSet_Frame;

class TPreProcSet_Form : public QDialog {
    Q_OBJECT
public:
    TPreProcSet_Form(QWidget *parent, TClSvrSettings &Values);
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
// The dialog on S: made at the first call, and made again when it was made on another value.
TPreProcSet_Form *GetPreProcSetForm(TClSvrSettings &S);
// The dialog as it was made (made on the program-wide value when there is none yet): what the
// processor bars open.
TPreProcSet_Form *GetPreProcSetForm();
