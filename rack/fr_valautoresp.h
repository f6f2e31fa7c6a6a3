// zelrack::TValAR_Frame: the rack's value frame of a list of auto-response entries (TArParams;
// see engine/ui/fr_valbuttons.h). RespAct_CB "Active"; "Msg-Names" over Resp_ListBox
// (multi-select, background F7 F7 F7), one item per chosen entry showing its name and carrying
// its index number; AddRespMsg_TB "Get Auto-Response-Message"; DelRespMsg_TB "Delete
// Auto-Response-Message" (the current item; nothing when there is none).
//
// Choosing. An entry is chosen in the rack's settings window on its auto-response page; the
// window that offers the auto-response list sets RespMsgChooser() (until it does,
// AddRespMsg_TB is disabled). An entry already in the list is not added again.
//
// Each frame keeps its own choice list (ArChoiceList), rebuilt by OK and emptied by Clear, and
// a TArParams holds a copy of it: the OK of one frame never changes a value another frame
// handed out. OK: the list's index numbers in order; bActive is RespAct_CB, but False when the
// list is empty. The controls' shared part is the message-choice frames'
// (rack/fr_valmsgchoice.h). GUI thread only.
#pragma once

#include "rack/fr_valmsgchoice.h"

#include <QList>
#include <QWidget>
#include <functional>
#include <optional>

class QCheckBox;
class QListWidget;
class QPushButton;
class QToolButton;

namespace zelrack {

struct TArParams {
    bool bActive = false;
    QList<quint32> IdxList; // index numbers of auto-response entries
};

// One auto-response entry as the settings window hands it out.
struct TRespMsgChoice {
    quint32 Idx = 0;
    QString Name;
};
// Shows the settings window on its auto-response page modally over Parent: false when it ended
// with Cancel; true on OK, Chosen then the chosen entry or empty.
using TRespMsgChooser = std::function<bool(QWidget *Parent, std::optional<TRespMsgChoice> &Chosen)>;
TRespMsgChooser &RespMsgChooser();

class TValAR_Frame : public TValMsgChoice_Frame {
public:
    explicit TValAR_Frame(QWidget *parent = nullptr);

    void Clear();
    void AddRespMsg_TBClick();
    void DelRespMsg_TBClick();
    // Adds the entry unless the list holds its index number already; true when added.
    bool AddEntry(const TRespMsgChoice &Entry);

    QCheckBox *RespAct_CB = nullptr;
    QListWidget *Resp_ListBox = nullptr;
    QToolButton *AddRespMsg_TB = nullptr, *DelRespMsg_TB = nullptr;

    TArParams Value;
    // This frame's choice list (see the header).
    QList<quint32> ArChoiceList;

protected:
    bool hasChooser() const override;
    void chooseClick() override { AddRespMsg_TBClick(); }
    void deleteClick() override { DelRespMsg_TBClick(); }
    void takeValue() override;
};

} // namespace zelrack
