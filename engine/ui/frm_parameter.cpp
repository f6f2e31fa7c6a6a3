/*
 * Builds the key/value dialog and decides whether OK may close it. GetParameterForm makes the
 * shared instance on first use, and the destructor clears the global pointer so that a later call
 * makes a new one. Nothing here resets Keys or the two fields between showings, so the caller has
 * to set them each time.
 */
#include "engine/ui/frm_parameter.h"

#include "core/datadefs.h"
#include "core/ui/dlgbuttons.h"
#include "core/ui/frm_shared.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>

TParameter_Form *Parameter_Form = nullptr;

TParameter_Form *GetParameterForm()
{
    if (!Parameter_Form)
        Parameter_Form = new TParameter_Form(nullptr);
    return Parameter_Form;
}

TParameter_Form::TParameter_Form(QWidget *parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("Parameter_Form"));
    setWindowFlags(windowFlags() & ~Qt::WindowContextHelpButtonHint);
    QString prefix;
    // Instance 2 gives the title "[2] Setup Parameter"; a negative number gives no prefix.
    if (GetInstanceNo() >= 0)
        prefix = QLatin1Char('[') + QString::number(GetInstanceNo()) + QStringLiteral("] ");
    setWindowTitle(prefix + QStringLiteral("Setup Parameter"));
    auto *g = new QGridLayout(this);
    g->addWidget(new QLabel(QStringLiteral("Key"), this), 0, 0);
    Key_Edit = new QLineEdit(this);
    Key_Edit->setObjectName(QStringLiteral("Key_Edit"));
    g->addWidget(Key_Edit, 0, 1);
    g->addWidget(new QLabel(QStringLiteral("Value"), this), 1, 0, Qt::AlignTop);
    Value_Memo = new QPlainTextEdit(this);
    Value_Memo->setObjectName(QStringLiteral("Value_Memo"));
    g->addWidget(Value_Memo, 1, 1);
    auto *b = new QHBoxLayout;
    AddOkCancelButtons(this, this, b, {QStringLiteral("OK"), "OK_BitBtn", true}, OK_BitBtn, Cancel_BitBtn);
    g->addLayout(b, 2, 0, 1, 2);
    connect(OK_BitBtn, &QPushButton::clicked, this, [this] { OK_BitBtnClick(); });
}

TParameter_Form::~TParameter_Form()
{
    if (Parameter_Form == this)
        Parameter_Form = nullptr;
}

void TParameter_Form::OK_BitBtnClick()
{
    // The key is taken as typed, without trimming, so " a" and "a" count as two keys.
    const QString key = Key_Edit->text();
    if (key.isEmpty()) {
        ShowAppMessageBox(QStringLiteral("No key defined!"), QStringLiteral("Error"), mtError);
        return;
    }
    // With "Host" in Keys, "host" is refused and the dialog stays open with its text. When an
    // existing key is edited, the caller must leave it out of Keys, or the unchanged key would be
    // refused.
    if (Keys.contains(key, Qt::CaseInsensitive)) {
        ShowAppMessageBox(QStringLiteral("Key already defined!"), QStringLiteral("Error"), mtError);
        return;
    }
    accept();
}
