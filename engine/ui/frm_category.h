// The small dialog that names a category of the message library ("Add Category" or
// "Edit Category", set by the caller). OK takes the name as typed into the entry (not
// owned); a name of blanks only is refused with "Enter a valid Name!". Created once per
// program (Category_Form, GetCategoryForm). GUI thread only.
#pragma once

#include "core/gen_datadefs.h"

#include <QDialog>

class QLineEdit;
class QPushButton;

class TCategory_Form : public QDialog {
    Q_OBJECT
public:
    explicit TCategory_Form(QWidget *parent = nullptr);

    // Keeps a non-nullptr entry and shows its name.
    void SetCategory(PMsgListEntry Entry);
    PMsgListEntry Category() const { return m_entry; }

    QLineEdit *Name_Edit = nullptr;
    QPushButton *Ok_BitBtn = nullptr;
    QPushButton *Cancel_BitBtn = nullptr;

    void Ok_BitBtnClick();

protected:
    void showEvent(QShowEvent *e) override;

private:
    PMsgListEntry m_entry = nullptr;
};

extern TCategory_Form *Category_Form;
TCategory_Form *GetCategoryForm();
