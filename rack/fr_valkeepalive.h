// zelrack::TValKA_Frame: the rack's value frame of a keep-alive message choice (TKaParams; see
// engine/ui/fr_valbuttons.h). Act_CB "Active"; "Msg-Name" over a sunken panel holding
// AytMsg_Label; AytMsg_TB "Get Keep-Alive-Message"; DelRespMsg_TB1 "Delete Keep-Alive-Message".
//
// Choosing. The message is chosen in the rack's settings window on its keep-alive page; the
// window that offers the rack's keep-alive list sets AytMsgChooser() (until it does, AytMsg_TB
// is disabled). Its Cancel leaves the frame as it was; its OK without a choice leaves no message
// chosen, Act_CB off and the label empty. The frame keeps the chosen message (its index number
// and name) until Clear or DelRespMsg_TB1, which do the same: no message, Act_CB off, empty label.
//
// OK: with a chosen message Idx is its index and bActive is Act_CB; without one bActive is False
// and Idx 0, and bMsg is False — no chosen message means no message: whoever applies the value
// gives the client none (never entry 0). The controls' shared part is the message-choice frames'
// (rack/fr_valmsgchoice.h). GUI thread only.
#pragma once

#include "rack/fr_valmsgchoice.h"

#include <QWidget>
#include <functional>
#include <optional>

class QCheckBox;
class QLabel;
class QPushButton;
class QToolButton;

namespace zelrack {

struct TKaParams {
    bool bActive = false;
    quint32 Idx = 0;   // index number of the chosen keep-alive message
    bool bMsg = false; // a message was chosen (Idx names it)
};

// One keep-alive message of the rack's list, as the settings window hands it out.
struct TAytMsgChoice {
    quint32 Idx = 0;
    QString Name;
};
// Shows the settings window on its keep-alive page modally over Parent: false when it ended with
// Cancel; true on OK, Chosen then the chosen message or empty.
using TAytMsgChooser = std::function<bool(QWidget *Parent, std::optional<TAytMsgChoice> &Chosen)>;
TAytMsgChooser &AytMsgChooser();
// The name of the keep-alive message with that index number; empty when the list has none.
using TAytMsgFinder = std::function<QString(quint32 Idx)>;
TAytMsgFinder &AytMsgFinder();

class TValKA_Frame : public TValMsgChoice_Frame {
public:
    explicit TValKA_Frame(QWidget *parent = nullptr);

    void Clear();
    void AytMsg_TBClick();
    void DelRespMsg_TB1Click() { Clear(); }
    // Takes Chosen as the answer of the chooser's OK.
    void TakeChoice(const std::optional<TAytMsgChoice> &Chosen);
    bool HasMessage() const { return m_chosen.has_value(); }

    QCheckBox *Act_CB = nullptr;
    QLabel *AytMsg_Label = nullptr;
    QToolButton *AytMsg_TB = nullptr, *DelRespMsg_TB1 = nullptr;

    TKaParams Value;

protected:
    bool hasChooser() const override;
    void chooseClick() override { AytMsg_TBClick(); }
    void deleteClick() override { DelRespMsg_TB1Click(); }
    void takeValue() override;

private:
    std::optional<TAytMsgChoice> m_chosen;
};

} // namespace zelrack
