// The OK and Cancel buttons that close the suite's dialogs: a right-aligned pair after a
// stretch, either in a row the dialog lays out itself or in a panel of their own at the
// dialog's foot. What differs between the dialogs (the OK caption, its objectName, the default
// button, the panel's margins and spacing) is passed in; Cancel is always "Cancel" named
// "Cancel_BitBtn" and rejects the dialog. The dialog connects OK to its own check.
// GUI thread only; the buttons and the panel belong to the given parent.
#pragma once

#include <QMargins>
#include <QString>

class QBoxLayout;
class QDialog;
class QPushButton;
class QWidget;

// What the OK button looks like: caption, objectName, and whether Enter presses it.
struct TOkButtonLook {
    QString Text;
    const char *Name;
    bool Default;
};

// Adds a stretch, then OK and Cancel (both children of Parent) to Row. Cancel rejects Dialog.
void AddOkCancelButtons(QDialog *Dialog, QWidget *Parent, QBoxLayout *Row, const TOkButtonLook &Ok,
                        QPushButton *&OkButton, QPushButton *&CancelButton);

// A panel of Dialog named PanelName holding OK and Cancel on the right, with the given margins
// and spacing (a negative spacing keeps the style's own). The caller places the panel.
QWidget *NewOkCancelPanel(QDialog *Dialog, const char *PanelName, const QMargins &Margins, int Spacing,
                          const TOkButtonLook &Ok, QPushButton *&OkButton, QPushButton *&CancelButton);
