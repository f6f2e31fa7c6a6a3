// The converter follows every non-empty text of ASCII_Memo with the hex text of its UTF-8
// bytes; an emptied text leaves the last hex text as it was, so "Insert" still has it.
#include "engine/ui/frm_asciiconv.h"

#include "core/GenRout.h"
#include "core/datadefs.h"
#include "core/ui/dlgbuttons.h"
#include "core/ui/frm_shared.h"

#include <QApplication>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>

TAsciiConv_Form *AsciiConv_Form = nullptr;

TAsciiConv_Form *GetAsciiConvForm()
{
    // The form is made without a parent, so the placing over a parent in showEvent does not apply
    // to it.
    if (!AsciiConv_Form)
        AsciiConv_Form = new TAsciiConv_Form(nullptr);
    return AsciiConv_Form;
}

TAsciiConv_Form::TAsciiConv_Form(QWidget *parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("AsciiConv_Form"));
    QString caption = QStringLiteral("ASCII to Hex Converter");
    // A negative instance number leaves the caption plain; instance 2 gives "[2] ASCII to Hex
    // Converter".
    if (GetInstanceNo() >= 0)
        caption = QLatin1Char('[') + QString::number(GetInstanceNo()) + QStringLiteral("] ") + caption;
    setWindowTitle(caption);
    setWindowFlags(windowFlags() & ~Qt::WindowContextHelpButtonHint);
    resize(420, 300);

    auto *main = new QVBoxLayout(this);
    Top_Panel = new QWidget(this);
    Top_Panel->setObjectName(QStringLiteral("Top_Panel"));
    auto *top = new QHBoxLayout(Top_Panel);
    top->setContentsMargins(4, 2, 4, 2);
    Clear_TB = NewToolButton(Top_Panel, "Clear_TB", QStringLiteral("Clear"), QStringLiteral("clear data"));
    top->addWidget(Clear_TB);
    top->addStretch(1);
    main->addWidget(Top_Panel);

    auto *asciiGb = new QGroupBox(QStringLiteral("ASCII"), this);
    auto *al = new QVBoxLayout(asciiGb);
    ASCII_Memo = new QPlainTextEdit(asciiGb);
    ASCII_Memo->setObjectName(QStringLiteral("ASCII_Memo"));
    al->addWidget(ASCII_Memo);
    main->addWidget(asciiGb, 1);

    auto *hexGb = new QGroupBox(QStringLiteral("HEX"), this);
    auto *hl = new QVBoxLayout(hexGb);
    Hex_Memo = new QPlainTextEdit(hexGb);
    Hex_Memo->setObjectName(QStringLiteral("Hex_Memo"));
    // Read-only, so that what HexText returns was written by ASCII_MemoChange and not typed.
    Hex_Memo->setReadOnly(true);
    Hex_Memo->setStyleSheet(QStringLiteral("QPlainTextEdit { background-color: #FFFBF0; }"));
    hl->addWidget(Hex_Memo);
    main->addWidget(hexGb, 1);

    auto *bottom = new QHBoxLayout;
    AddOkCancelButtons(this, this, bottom, {QStringLiteral("Insert"), "Ok_BitBtn", false}, Ok_BitBtn, Cancel_BitBtn);
    main->addLayout(bottom);

    connect(ASCII_Memo, &QPlainTextEdit::textChanged, this, [this] { ASCII_MemoChange(); });
    connect(Clear_TB, &QToolButton::clicked, this, [this] { Clear_TBClick(); });
    connect(Ok_BitBtn, &QPushButton::clicked, this, &QDialog::accept);
}

QString TAsciiConv_Form::HexText() const
{
    return Hex_Memo->toPlainText();
}

void TAsciiConv_Form::showEvent(QShowEvent *e)
{
    // Each showing starts empty. Hex_Memo needs its own clear, because emptying ASCII_Memo leaves
    // it alone; a caller must therefore read HexText before the form is shown again.
    ASCII_Memo->clear();
    Hex_Memo->clear();
    // Centres the form on its parent: with a parent at 100,100 of 800 by 600 the centre is
    // 499,399, and a form of 420 by 300 goes to 290,250.
    if (parentWidget())
        move(parentWidget()->geometry().center() - rect().center());
    QDialog::showEvent(e);
    ASCII_Memo->setFocus();
}

void TAsciiConv_Form::ASCII_MemoChange()
{
    const QString text = ASCII_Memo->toPlainText();
    // UTF-8 makes one character beyond ASCII into several bytes, so "é" is converted as the bytes
    // C3 and A9. The whole text is converted anew at each change.
    if (!text.isEmpty())
        Hex_Memo->setPlainText(BufferToHex(text.toUtf8()));
}

void TAsciiConv_Form::Clear_TBClick()
{
    // Deleting the typed text by hand keeps the last hex text; this button drops both.
    ASCII_Memo->clear();
    Hex_Memo->clear();
}
