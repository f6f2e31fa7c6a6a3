// zelrack::TValMsgChoice_Frame: what the rack's two message-choice value frames share (the
// keep-alive message, rack/fr_valkeepalive.h, and the auto-response messages,
// rack/fr_valautoresp.h): an "Active" box, a caption over the chosen message(s), a button that
// asks the rack's settings window for a message (enabled on show only while a window offers
// the list: hasChooser), a delete button "X", and OK and Cancel (engine/ui/fr_valbuttons.h). Each
// frame names these controls its own way, adds the field that shows its choice, lays them out in
// the grid the base makes and builds its Value on OK. GUI thread only.
#pragma once

#include "engine/ui/fr_valbuttons.h"

#include <QWidget>

class QCheckBox;
class QGridLayout;
class QLabel;
class QPushButton;
class QToolButton;

namespace zelrack {

class TValMsgChoice_Frame : public QWidget {
public:
    void OK_BitBtnClick();
    void Cancel_BitBtnClick();

    QPushButton *OK_BitBtn = nullptr, *Cancel_BitBtn = nullptr;
    TValFrameNotify OnOK, OnCancel;

protected:
    struct TNames {
        const char *Frame, *Active, *Caption, *Choose, *ChooseText, *ChooseHint, *Delete, *DeleteHint;
    };
    TValMsgChoice_Frame(QWidget *parent, const TNames &Names);
    // Puts the grid and the buttons into the frame and connects the buttons.
    void finish();
    virtual bool hasChooser() const = 0;
    virtual void chooseClick() = 0;
    virtual void deleteClick() = 0;
    // OK: Value from the controls.
    virtual void takeValue() = 0;
    void showEvent(QShowEvent *e) override;

    QCheckBox *m_active = nullptr;
    QLabel *m_caption = nullptr;
    QToolButton *m_choose = nullptr, *m_delete = nullptr;
    QGridLayout *m_grid = nullptr;
};

} // namespace zelrack
