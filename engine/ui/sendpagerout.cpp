#include "engine/ui/sendpagerout.h"

#include "core/GenRout.h"
#include "core/gen_listfiles.h"
#include "engine/gen_datadefs_clserv.h"
#include "engine/ui/fr_preproc.h"
#include "engine/ui/frm_asciiconv.h"

#include <QKeyEvent>
#include <QPlainTextEdit>
#include <QTextCursor>
#include <QToolButton>

bool THexKeyFilter::eventFilter(QObject *obj, QEvent *ev)
{
    if (ev->type() == QEvent::KeyPress && m_hex && m_hex->isChecked()) {
        auto *k = static_cast<QKeyEvent *>(ev);
        const QString t = k->text();
        if (t.isEmpty() || k->key() == Qt::Key_Backspace || (k->modifiers() & Qt::ControlModifier))
            return QObject::eventFilter(obj, ev);
        static const QString allowed = QStringLiteral("0123456789ABCDEFabcdef#$%&'(.");
        for (QChar c : t)
            if (!allowed.contains(c))
                return true;
    }
    return QObject::eventFilter(obj, ev);
}

void NormalizeHexMemoText(QPlainTextEdit *Memo, bool Hex)
{
    if (!Hex)
        return;
    const QString text = Memo->toPlainText();
    if (text.isEmpty() || IsHexStr(text))
        return;
    const QString norm = NormalizeHexStr(text).toUpper();
    if (norm == text)
        return;
    Memo->setPlainText(norm);
    Memo->moveCursor(QTextCursor::End);
}

QString HexToStrText(const QString &Hex)
{
    return QString::fromLatin1(HexToStr(Hex));
}

void UpdateBinMemoText(QPlainTextEdit *Memo, QPlainTextEdit *BinMemo)
{
    BinMemo->setPlainText(HexToText(Memo->toPlainText(), QLatin1Char('.')));
}

void InsertAsciiConvText(QWidget *Parent, QPlainTextEdit *Memo)
{
    Q_UNUSED(Parent);
    TAsciiConv_Form *f = GetAsciiConvForm();
    if (!f)
        return;
    if (f->exec() != QDialog::Accepted)
        return;
    Memo->textCursor().insertText(f->HexText());
    Memo->moveCursor(QTextCursor::End);
}

void BinMemoToMemoCaret(QPlainTextEdit *BinMemo, QPlainTextEdit *Memo)
{
    QTextCursor b = BinMemo->textCursor();
    const int pos = b.position();
    b.clearSelection();
    BinMemo->setTextCursor(b);
    QTextCursor c = Memo->textCursor();
    c.setPosition(std::min(pos * 2, int(Memo->toPlainText().size())));
    Memo->setTextCursor(c);
    Memo->setFocus();
}

namespace {

class TBinDblClickFilter : public QObject {
public:
    TBinDblClickFilter(QPlainTextEdit *Bin, QPlainTextEdit *Memo) : QObject(Bin), m_bin(Bin), m_memo(Memo) {}

protected:
    bool eventFilter(QObject *obj, QEvent *ev) override
    {
        if (ev->type() == QEvent::MouseButtonDblClick) {
            const bool r = QObject::eventFilter(obj, ev);
            QMetaObject::invokeMethod(this, [this] { BinMemoToMemoCaret(m_bin, m_memo); }, Qt::QueuedConnection);
            return r;
        }
        return QObject::eventFilter(obj, ev);
    }

private:
    QPlainTextEdit *m_bin;
    QPlainTextEdit *m_memo;
};

} // namespace

void InstallBinMemoDblClick(QPlainTextEdit *BinMemo, QPlainTextEdit *Memo)
{
    BinMemo->viewport()->installEventFilter(new TBinDblClickFilter(BinMemo, Memo));
}

void ShowSlotProcessor(TPreProcessor_Frame *Frame, PClSvrPreProcessor Slot, QWidget *Owner)
{
    if (!Frame)
        return;
    if (Slot) {
        Frame->Processor = Slot->Proc;
        Frame->InitParams = Slot->InitParams;
        Frame->ProcessParams = Slot->ProcessParams;
        Frame->WorkDir = Slot->WorkDir;
    }
    Frame->OwnerForm = Owner;
    Frame->SetStartAllowed(true);
    Frame->UpdateView();
}

void TakeSlotProcessor(TPreProcessor_Frame *Frame, PClSvrPreProcessor Slot)
{
    if (!Frame || !Slot)
        return;
    if (Frame->Processor) {
        Slot->idx = Frame->Processor->idx;
        Slot->Proc = Frame->Processor;
        Slot->InitParams = Frame->InitParams;
        Slot->ProcessParams = Frame->ProcessParams;
    } else {
        Slot->idx = -1;
        Slot->Proc = nullptr;
        Slot->InitParams.clear();
        Slot->ProcessParams.clear();
    }
    WriteClSvrProcsXml(ClSvrProcFile, &ClSvrProcList);
}

void TakeSlotProcessorParams(TPreProcessor_Frame *Frame, PClSvrPreProcessor Slot)
{
    if (!Frame || !Slot)
        return;
    Slot->InitParams = Frame->InitParams;
    Slot->ProcessParams = Frame->ProcessParams;
    WriteClSvrProcsXml(ClSvrProcFile, &ClSvrProcList);
}

QString ProcessTextThrough(TPreProcessor_Frame *Frame, const QString &Text)
{
    if (!Frame || !Frame->IsProcessorLoaded())
        return Text;
    QByteArray out;
    Frame->ProcessData(out, Text.toUtf8());
    return QString::fromUtf8(out);
}
