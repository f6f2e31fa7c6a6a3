/*
 * Both forms of the button pair come from one routine: the panel version makes a named widget with
 * its own row, then hands that row on to be filled. OK is returned unconnected, so it does nothing
 * until the caller connects it.
 */
#include "core/ui/dlgbuttons.h"

#include <QBoxLayout>
#include <QDialog>
#include <QPushButton>

void AddOkCancelButtons(QDialog *Dialog, QWidget *Parent, QBoxLayout *Row, const TOkButtonLook &Ok,
                        QPushButton *&OkButton, QPushButton *&CancelButton)
{
    Row->addStretch(1);
    OkButton = new QPushButton(Ok.Text, Parent);
    OkButton->setObjectName(QLatin1String(Ok.Name));
    if (Ok.Default)
        OkButton->setDefault(true);
    CancelButton = new QPushButton(QStringLiteral("Cancel"), Parent);
    CancelButton->setObjectName(QStringLiteral("Cancel_BitBtn"));
    Row->addWidget(OkButton);
    Row->addWidget(CancelButton);
    QObject::connect(CancelButton, &QPushButton::clicked, Dialog, &QDialog::reject);
}

QWidget *NewOkCancelPanel(QDialog *Dialog, const char *PanelName, const QMargins &Margins, int Spacing,
                          const TOkButtonLook &Ok, QPushButton *&OkButton, QPushButton *&CancelButton)
{
    auto *panel = new QWidget(Dialog);
    panel->setObjectName(QLatin1String(PanelName));
    auto *row = new QHBoxLayout(panel);
    row->setContentsMargins(Margins);
    if (Spacing >= 0)
        row->setSpacing(Spacing);
    // The panel owns the buttons while Cancel rejects Dialog, so the two are passed on separately.
    AddOkCancelButtons(Dialog, panel, row, Ok, OkButton, CancelButton);
    return panel;
}
