/*
 * Copies the settings of the property parts and creates one part of each kind with the control.
 * Every Assign here goes through the target's setters and leaves its OnChange hook alone, so a
 * copied part still reports to its own owner.
 */
#include "controls/BevCtrl.h"

void TAction::SetacOn(bool v)
{
    FOn = v;
    if (OnChange)
        OnChange(this);
}

// OnChange runs once per copy, even for equal values, and before the colours are stored, since
// their setters do not notify.
void TAction::Assign(const TAction &src)
{
    SetacOn(src.acOn());
    SetacColor1(src.acColor1());
    SetacColor2(src.acColor2());
}

void TBevelMainCtrl::Assign(const TBevelMainCtrl &src)
{
    SetbmBkgndColor(src.bmBkgndColor());
    SetbmBorderLineColor(src.bmBorderLineColor());
    SetbmBorderLineWidth(src.bmBorderLineWidth());
    SetbmEdge(src.bmEdge());
    SetbmSwitch(src.bmSwitch());
    SetbmShape(src.bmShape());
}

void TBevelSubCtrl::Assign(const TBevelSubCtrl &src)
{
    SetbpColor1(src.bpColor1());
    SetbpColor2(src.bpColor2());
    SetbpWidth(src.bpWidth());
}

void TBevelClick::SetbcOn(bool v)
{
    FOn = v;
    if (OnChange)
        OnChange(this);
}

void TBevelClick::Assign(const TBevelClick &src)
{
    SetbcOn(src.bcOn());
    SetbcColor1(src.bcColor1());
    SetbcColor2(src.bcColor2());
}

// No OnChange is hooked here, so part changes go unreported until a handler is set.
TBevelControl::TBevelControl(QWidget *parent)
    : TOwnControl(parent), FAction(std::make_unique<TAction>()), FMain(std::make_unique<TBevelMainCtrl>()),
      FBevel(std::make_unique<TBevelSubCtrl>()), FCaption(std::make_unique<TCaptionSubCtrl>()),
      FClick(std::make_unique<TBevelClick>())
{}

TBevelControl::~TBevelControl() = default;
