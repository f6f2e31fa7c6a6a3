// zelrack::TValProcBase_Frame: what the rack's two processor value frames share (the result
// processor, rack/fr_valresproc.h, and the action processor, rack/fr_valactproc.h): an "Active"
// box, the chosen processor's name in a read-only field ("none" without one), a chooser "..."
// ("Choose Data-Processor": the data-processor window, TPreProcSet_Form, shown modally with the
// list and choice its previous user left) and a remove button "X" ("Remove Data-Processor"),
// "Parameter" over a parameter field, and OK and Cancel (engine/ui/fr_valbuttons.h). The frame
// keeps the chosen library file until Clear or the remove button. Each frame names these
// controls its own way, lays them out in the grid the base makes, and builds its Value on OK.
// GUI thread only.
#pragma once

#include "engine/ui/fr_valbuttons.h"

#include <QWidget>

class QCheckBox;
class QGridLayout;
class QLineEdit;
class QPushButton;
class QToolButton;

namespace zelrack {

class TValProcBase_Frame : public QWidget {
public:
    // Takes the processor with that name and library file as the chosen one (the chooser's OK).
    void ChooseProcessor(const QString &Name, const QString &DllFn);
    void OK_BitBtnClick();
    void Cancel_BitBtnClick();

    QPushButton *OK_BitBtn = nullptr, *Cancel_BitBtn = nullptr;
    TValFrameNotify OnOK, OnCancel;

protected:
    // The controls under the object names given; Grid is empty for the frame to fill, finish()
    // puts it and the buttons into the frame.
    TValProcBase_Frame(QWidget *parent, const char *FrameName, const char *NameEdit, const char *RemoveButton,
                       const char *ParamEdit);
    void finish();
    // Active off, no processor ("none"), empty parameter.
    void clearProcessor();
    void chooseClick();
    void removeClick();
    QString dllFn() const { return m_dllFn; }
    // OK: Value from the controls.
    virtual void takeValue() = 0;

    QCheckBox *m_active = nullptr;
    QLineEdit *m_name = nullptr, *m_param = nullptr;
    QToolButton *m_choose = nullptr, *m_remove = nullptr;
    QGridLayout *m_grid = nullptr;

private:
    QString m_dllFn;
};

} // namespace zelrack
