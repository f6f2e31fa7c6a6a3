// The send format switch of the sending pages: "Bin" (hex digits sent as the bytes they
// encode) or "ASCII" (text sent unchanged), shown as two bevel labels (double-click selects)
// and two radio buttons kept in step, plus "LF", lit green in ASCII format while the main
// window's SendCR setting appends a line feed to text messages. The message-list page relabels
// it "Direct" / "Act" (InitAckSwitch) as the switch of its acknowledged mode.
//
// A sending page passes Text_RB->isChecked() as the text flag of its send routine and stores
// !Binary in its text setting. OnChange runs after the user (or SetBinary) changed the choice.
// The SendCR setting belongs to the program's main window; the program tells the frames where
// to read it with SetSendFmtSendCRSource (off until then). GUI thread only.
#pragma once

#include <QWidget>

#include <functional>

class QRadioButton;
class TBevelLabel;

// Where the frames read the main window's SendCR setting (nullptr: off).
void SetSendFmtSendCRSource(std::function<bool()> Source);
bool SendFmtSendCR();

class TSendFmt_Frame : public QWidget {
    Q_OBJECT
public:
    explicit TSendFmt_Frame(QWidget *parent = nullptr);

    QWidget *Panel1 = nullptr;
    TBevelLabel *Bin_Label = nullptr;
    TBevelLabel *Ascii_Label = nullptr;
    TBevelLabel *CrProp_Label = nullptr;
    QRadioButton *Bin_RB = nullptr;
    QRadioButton *Text_RB = nullptr;

    bool Binary = true;
    std::function<void(TSendFmt_Frame *)> OnChange;

    // Binary selected, labels lit, size fitted to the labels and buttons.
    void InitFrame();
    // "Direct" / "Act" captions on the labels and the radio buttons, then InitFrame.
    void InitAckSwitch();
    void SetBinary(bool Value);
    void UpdateLabels();
    void SetFormatEnabled(bool Enabled);
    void SetPropLabelVisible(bool Visible);

    void Bin_RBChange();
    void Bin_LabelDblClick();
    void Ascii_LabelDblClick();
    void Bin_LabelClick() {}
};
