// The OK and Cancel buttons every value frame carries at its left under its controls, and the
// notification type of the frames' OnOK and OnCancel (Sender is the frame; empty = not called).
//
// A value frame is an editor panel for one value. Its owner loads it, shows it and learns the
// edited value through OK: the frame takes the value from its controls into its public Value and
// calls OnOK; Cancel calls OnCancel and changes nothing. A frame never hides or closes itself.
// The eight frames of this folder (fr_valBool, fr_valint, fr_valstr, fr_valspin, fr_valprotocol,
// fr_valclient, fr_valbindip, fr_valsendmsg) serve the rack's multi-set form and the toolbox as
// they are; the rack's own frames live in rack/ (namespace zelrack). GUI thread only.
#pragma once

#include <QString>
#include <functional>

class QGridLayout;
class QHBoxLayout;
class QPushButton;
class QWidget;

using TValFrameNotify = std::function<void(QWidget *Sender)>;

// Makes OK_BitBtn ("OK", default button) and Cancel_BitBtn ("Cancel") on Frame and answers the
// row that holds them at its left; Ok and Cancel are set to the buttons.
QHBoxLayout *MakeValFrameButtons(QWidget *Frame, QPushButton *&Ok, QPushButton *&Cancel);

// Lays a value frame out whose controls stand in Grid: Grid, then the OK/Cancel row of
// MakeValFrameButtons at the left, then the rest of the height empty (margins 4, spacing 2).
void LayOutValFrameGrid(QWidget *Frame, QGridLayout *Grid, QPushButton *&Ok, QPushButton *&Cancel);
