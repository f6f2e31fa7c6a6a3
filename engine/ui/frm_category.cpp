/*
 * Asks for the name of one list entry and writes it back on OK. SetCategory comes before the
 * dialog is shown: it loads the edit and keeps the pointer, which OK later writes through, so the
 * entry must outlive the dialog's use of it. The one shared form keeps its entry and text between
 * showings.
 */
#include "engine/ui/frm_category.h"

#include "core/ui/dlgbuttons.h"
#include "core/ui/frm_shared.h"

#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScreen>
#include <QVBoxLayout>

TCategory_Form *Category_Form = nullptr;

TCategory_Form *GetCategoryForm()
{
    if (!Category_Form)
        Category_Form = new TCategory_Form(nullptr);
    return Category_Form;
}

TCategory_Form::TCategory_Form(QWidget *parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("Category_Form"));
    setWindowTitle(QStringLiteral("Category"));
    setWindowFlags(windowFlags() & ~Qt::WindowContextHelpButtonHint);
    auto *main = new QVBoxLayout(this);
    main->addWidget(new QLabel(QStringLiteral("Category Name"), this));
    Name_Edit = new QLineEdit(this);
    Name_Edit->setObjectName(QStringLiteral("Name_Edit"));
    Name_Edit->setMinimumWidth(260);
    main->addWidget(Name_Edit);
    auto *buttons = new QHBoxLayout;
    AddOkCancelButtons(this, this, buttons, {QStringLiteral("OK"), "Ok_BitBtn", true}, Ok_BitBtn, Cancel_BitBtn);
    main->addLayout(buttons);
    // Fixes the dialog to the size its layout asks for, so the user cannot resize it.
    main->setSizeConstraint(QLayout::SetFixedSize);
    connect(Ok_BitBtn, &QPushButton::clicked, this, [this] { Ok_BitBtnClick(); });
}

void TCategory_Form::SetCategory(PMsgListEntry Entry)
{
    // A null entry changes nothing: the entry and text of the call before stay.
    if (!Entry)
        return;
    m_entry = Entry;
    Name_Edit->setText(Entry->sName);
}

void TCategory_Form::showEvent(QShowEvent *e)
{
    if (QScreen *s = QGuiApplication::primaryScreen())
        move(s->availableGeometry().center() - rect().center());
    QDialog::showEvent(e);
    Name_Edit->setCursorPosition(Name_Edit->text().size());
    Name_Edit->setFocus();
}

void TCategory_Form::Ok_BitBtnClick()
{
    // Trimming serves the test only; " A " is stored with its blanks. A refused name leaves the
    // dialog open.
    if (Name_Edit->text().trimmed().isEmpty()) {
        ShowAppMessageBox(QStringLiteral("Enter a valid Name!"), QStringLiteral("Info"), mtInformation);
        return;
    }
    if (m_entry)
        m_entry->sName = Name_Edit->text();
    accept();
}
