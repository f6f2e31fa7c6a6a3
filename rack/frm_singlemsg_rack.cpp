// The rack's single-message window (see rack/frm_singlemsg_rack.h).
#include "rack/frm_singlemsg_rack.h"

#include "core/datadefs_log.h"
#include "core/ui/formgeometry.h"
#include "engine/ui/fr_singlemsg.h"
#include "rack/fr_treerack.h"
#include "rack/mainform.h"
#include "rack/rackdefs.h"

#include <QCloseEvent>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>

// Lets the user send one message to the selected clients of a rack and remembers what was typed in
// the rack's options. The constructor ties the frame's signals to those options, showEvent resets
// the values and starts the frame, and shutFrame ends it from either closeEvent or the destructor.
// m_frameUp keeps each start matched by one end.
TSingleMsg_Form::TSingleMsg_Form(TZelRack_MainForm *Host, PZelRackListEntry Rack, QWidget *parent)
    : QWidget(parent, Qt::Window), m_host(Host), m_rack(Rack)
{
    setObjectName(QStringLiteral("SingleMsgForm_%1").arg(Rack ? Rack->Number : 0));
    setMinimumWidth(500);
    auto *v = new QVBoxLayout(this);
    v->setContentsMargins(0, 0, 0, 0);
    // An empty assignment list gives a null slot here, as a missing rack does.
    PClSvrPreProcessor slot = Rack ? Rack->Rack->ClientServerPreProcList.value(0) : nullptr;
    Frame = new TSingleMsg_Frame(this, slot, m_values);
    Frame->OwnerSends = true;
    Frame->SetFileSendingAllowed(false);
    v->addWidget(Frame);
    connect(Frame, &TSingleMsg_Frame::SendRequested, this, [this] { Send_BtnClick(); });
    // Empty text is not stored, so clearing the memo keeps the last message in the rack's options.
    connect(Frame, &TSingleMsg_Frame::MessageChanged, this, [this](const QString &Text) {
        if (m_rack && !Text.isEmpty())
            m_rack->SingleMsg.Msg = Text;
    });
    connect(Frame, &TSingleMsg_Frame::FormatChanged, this, [this](bool Binary) {
        if (m_rack)
            m_rack->SingleMsg.Bin = Binary;
    });
    connect(Frame, &TSingleMsg_Frame::HexInputChanged, this, [this](bool Hex) {
        if (m_rack)
            m_rack->SingleMsg.Hex = Hex;
    });
}

TSingleMsg_Form::~TSingleMsg_Form()
{
    shutFrame();
}

// The flag drops before DoneFrame, so closing and then destroying the window ends the frame once,
// even after an exception. Catching it matters because the destructor calls this, and an exception
// leaving a destructor ends the program.
void TSingleMsg_Form::shutFrame()
{
    if (!m_frameUp)
        return;
    m_frameUp = false;
    try {
        Frame->DoneFrame();
    } catch (const std::exception &e) {
        QueueLog(QStringLiteral("close single message failed: ") + QString::fromLocal8Bit(e.what()), lvError);
    }
}

void TSingleMsg_Form::showEvent(QShowEvent *e)
{
    QWidget::showEvent(e);
    // Spontaneous events, such as a restore after minimizing, must not clear a message being
    // typed.
    if (e->spontaneous() || m_frameUp)
        return;
    setWindowTitle(QStringLiteral("Single Message - ") + (m_rack ? m_rack->Rack->Name() : QString()));
    qint32 top = 0, left = 0, w = 500, h = 300;
    const QString key = QStringLiteral("zelrack_singlemsg_%1").arg(m_rack ? m_rack->Number : 0);
    if (LoadFormGeometry(key, top, left, w, h)) {
        setGeometry(left, top, w, h);
    } else {
        const QPoint at = m_host ? m_host->geometry().topLeft() : QPoint();
        setGeometry(at.x() + 50, at.y() + 50, 500, 300);
    }
    // Opens empty, "Bin" chosen, hex input on; the stored options are not loaded.
    m_values.ManuMsg.clear();
    m_values.ManuText = false;
    m_values.ManuHex = true;
    m_values.Manu_MsgMode = true;
    Frame->InitFrame();
    Frame->SetFileSendingAllowed(false);
    m_frameUp = true;
}

void TSingleMsg_Form::closeEvent(QCloseEvent *e)
{
    if (m_rack) {
        const QRect g = geometry();
        SaveFormGeometry(QStringLiteral("zelrack_singlemsg_%1").arg(m_rack->Number), g.top(), g.left(), g.width(),
                         g.height());
        if (Opener_TB) {
            Opener_TB->setProperty("Tag", 0);
            Opener_TB->setChecked(false);
        }
    }
    shutFrame();
    e->accept();
}

void TSingleMsg_Form::Send_BtnClick()
{
    // Reset first, so each early return reports 0.
    m_lastQueued = 0;
    TTreeRack_Frame *tree = m_host && m_rack ? m_host->TreeFrame(m_rack->Number) : nullptr;
    if (!tree)
        return;
    QList<PRackClientListEntry> targets;
    if (tree->CollectConnectedSelection(targets) == 0)
        return;
    // Text and targets are prepared before the queue is locked, which keeps the lock short. Three
    // targets give three entries with the same text, differing only in Index.
    const QString text = Frame->ProcessedSendText();
    const bool isText = !Frame->BinaryFormat();
    {
        TThreadList<TRackInOutMsg>::Guard q(SendQueue());
        q->reserve(q->size() + targets.size());
        for (PRackClientListEntry s : targets)
            q->append(TRackInOutMsg{text, isText, -1, s->Index});
    }
    m_lastQueued = qint32(targets.size());
    Frame->Msg_Memo->setFocus();
}
