/*
 * Edits an IPv4 address in four fields and a port in a fifth. SetIpAddr keeps the original text
 * beside the fields, and GetIpAddr returns it unchanged while the user has typed nothing and the
 * fields cannot express it, so a host name survives a round trip. Typing in an octet sets
 * m_edited, after which the fields alone count. Octets are judged on request through InvalidField
 * and MarkField, whereas the port is corrected on each change of its text. An event filter on the
 * octets moves the focus between them.
 */
#include "core/ui/fr_ipaddr_mod.h"

#include "controls/colorutil.h"
#include "core/ui/frm_shared.h"

#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>

// Accepts ASCII digits alone; QChar::isDigit would let through digits of other scripts. Empty text
// is refused, so callers need no check of their own.
bool IsDigitStr(const QString &s)
{
    if (s.isEmpty())
        return false;
    for (const QChar c : s)
        if (c < QLatin1Char('0') || c > QLatin1Char('9'))
            return false;
    return true;
}

QString DigitsOnly(const QString &s)
{
    QString r;
    r.reserve(s.size());
    for (const QChar c : s)
        if (c >= QLatin1Char('0') && c <= QLatin1Char('9'))
            r += c;
    return r;
}

TMod_IpAddr_Port_Frame::TMod_IpAddr_Port_Frame(QWidget *parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("Mod_IpAddr_Port_Frame"));
    setFixedSize(240, 34);
    auto dot = [this](const char *name, int left) {
        auto *l = new QLabel(QStringLiteral("."), this);
        l->setObjectName(QLatin1String(name));
        QFont f = l->font();
        f.setBold(true);
        f.setPixelSize(11);
        l->setFont(f);
        l->setGeometry(left, 2, 6, 29);
        l->setAlignment(Qt::AlignHCenter | Qt::AlignBottom);
        return l;
    };
    auto edit = [this](const char *name, int left, int width, const QString &text) {
        auto *e = new QLineEdit(text, this);
        e->setObjectName(QLatin1String(name));
        e->setGeometry(left, 2, width, 29);
        e->setAlignment(Qt::AlignCenter);
        return e;
    };
    // The fixed positions interleave: a field at 2 with width 35 ends before the dot at 40, and
    // the next field starts at 47.
    Label1 = dot("Label1", 40);
    Label2 = dot("Label2", 85);
    Label3 = dot("Label3", 131);
    Ip1_Edit = edit("Ip1_Edit", 2, 35, QStringLiteral("000"));
    Ip2_Edit = edit("Ip2_Edit", 47, 35, QStringLiteral("000"));
    Ip3_Edit = edit("Ip3_Edit", 92, 35, QStringLiteral("000"));
    Ip4_Edit = edit("Ip4_Edit", 137, 35, QStringLiteral("000"));
    Port_Edit = edit("Port_Edit", 178, 56, QStringLiteral("65535"));
    setTabOrder(Ip1_Edit, Ip2_Edit);
    setTabOrder(Ip2_Edit, Ip3_Edit);
    setTabOrder(Ip3_Edit, Ip4_Edit);
    setTabOrder(Ip4_Edit, Port_Edit);
    for (int i = 0; i < 4; ++i) {
        octet(i)->installEventFilter(this);
        // The textEdited signal comes from the user's typing and not from setText, so filling the
        // fields in SetIpAddr does not count as an edit.
        connect(octet(i), &QLineEdit::textEdited, this, [this, i] {
            m_edited = true;
            // The first change to a marked field removes its mark, without waiting for the value
            // to become valid.
            if (FieldMarked(i)) {
                octet(i)->setStyleSheet(QString());
                octet(i)->setProperty("zelMarked", false);
            }
            showKeptState();
        });
    }
    for (QLineEdit *e : {Ip1_Edit, Ip2_Edit, Ip3_Edit, Ip4_Edit, Port_Edit})
        setEditEnabled(e, true);
    // Connected after the field got its initial text, so the handler does not run during
    // construction.
    connect(Port_Edit, &QLineEdit::textChanged, this, [this] { Port_EditChange(); });
}

QLineEdit *TMod_IpAddr_Port_Frame::octet(int i) const
{
    // Any index other than 0 to 2 gives the fourth field, so callers must check the range
    // themselves where it matters.
    switch (i) {
    case 0: return Ip1_Edit;
    case 1: return Ip2_Edit;
    case 2: return Ip3_Edit;
    default: return Ip4_Edit;
    }
}

int TMod_IpAddr_Port_Frame::octetIndex(QObject *o) const
{
    for (int i = 0; i < 4; ++i)
        if (octet(i) == o)
            return i;
    return -1;
}

namespace {

// A dotted-quad part: one to three digits, 0..255.
bool isOctet(const QString &t)
{
    // The length is tested before the conversion, so toInt cannot overflow. "007" and "255" pass;
    // "256" and "1000" do not.
    return !t.isEmpty() && t.size() <= 3 && IsDigitStr(t) && t.toInt() <= 255;
}

} // namespace

// For "srv1.lan" the fields show "1" and three blanks, quad is false, and GetIpAddr still answers
// "srv1.lan". An empty address comes back empty, not as three dots.
void TMod_IpAddr_Port_Frame::SetIpAddr(const QString &addr)
{
    const QStringList parts = addr.split(QLatin1Char('.'));
    bool quad = parts.size() == 4;
    for (const QString &p : parts)
        quad = quad && isOctet(p);
    // The fields take the numbers of the parts from the left; a part beyond the fourth stays
    // in the kept text only.
    for (int i = 0; i < 4; ++i)
        octet(i)->setText(i < parts.size() ? DigitsOnly(parts.at(i)) : QString());
    // These three must be set before showKeptState, which decides on the tool tip from them.
    m_setAddr = addr;
    m_setShown = quad;
    m_edited = false;
    showKeptState();
}

bool TMod_IpAddr_Port_Frame::FieldsHoldAddress() const
{
    for (int i = 0; i < 4; ++i)
        if (!isOctet(octet(i)->text()))
            return false;
    return true;
}

bool TMod_IpAddr_Port_Frame::KeepsUnshownText() const
{
    // The second test covers fields changed by setText from code, which leaves m_edited unset: if
    // they no longer form an address, the kept text is still the answer.
    return !m_edited && (!m_setShown || !FieldsHoldAddress());
}

QString TMod_IpAddr_Port_Frame::GetIpAddr() const
{
    // Edited fields are answered as they are shown, an address or not.
    if (KeepsUnshownText())
        return m_setAddr;
    return Ip1_Edit->text() + QLatin1Char('.') + Ip2_Edit->text() + QLatin1Char('.') + Ip3_Edit->text() +
           QLatin1Char('.') + Ip4_Edit->text();
}

// Returns the first bad octet counted from 0, or -1 if all four are valid; MarkField ignores -1,
// so the result can be passed straight on.
int TMod_IpAddr_Port_Frame::InvalidField() const
{
    for (int i = 0; i < 4; ++i)
        if (!isOctet(octet(i)->text()))
            return i;
    return -1;
}

void TMod_IpAddr_Port_Frame::MarkField(int i)
{
    if (i < 0 || i > 3)
        return;
    QLineEdit *e = octet(i);
    // The property is what FieldMarked reads; the colour is just its visible side, and the edit
    // handler resets both together.
    e->setProperty("zelMarked", true);
    e->setStyleSheet(QStringLiteral("QLineEdit { background-color: #FFC0C0; color: #000000; }"));
    e->setFocus(Qt::OtherFocusReason);
    // With the text selected, the next key replaces the bad value and so also clears the mark.
    e->selectAll();
}

bool TMod_IpAddr_Port_Frame::FieldMarked(int i) const
{
    return i >= 0 && i <= 3 && octet(i)->property("zelMarked").toBool();
}

void TMod_IpAddr_Port_Frame::showKeptState()
{
    const QString tip =
        KeepsUnshownText()
            ? QStringLiteral("not an IPv4 address the fields can show; kept as it is: \"%1\"").arg(m_setAddr)
            : QString();
    for (int i = 0; i < 4; ++i)
        octet(i)->setToolTip(tip);
    setToolTip(tip);
}

void TMod_IpAddr_Port_Frame::SetPort(qint32 port)
{
    // Limits -5 to 0 and 70000 to 65535 before the text is set.
    Port_Edit->setText(QString::number(std::clamp(port, 0, 65535)));
}

qint32 TMod_IpAddr_Port_Frame::GetPort() const
{
    const QString t = Port_Edit->text();
    if (!IsDigitStr(t))
        return 0;
    bool ok = false;
    const qint64 v = t.toLongLong(&ok);
    // The text is known to be all digits, so a failed conversion means a number too long for 64
    // bits, and it counts as 65535 like any other large value.
    return ok && v <= 65535 ? qint32(v) : 65535;
}

void TMod_IpAddr_Port_Frame::setEditEnabled(QLineEdit *e, bool enabled)
{
    SetEditEnabledLook(e, enabled);
}

void TMod_IpAddr_Port_Frame::SetIpEnabled(bool enabled)
{
    for (int i = 0; i < 4; ++i)
        setEditEnabled(octet(i), enabled);
}

void TMod_IpAddr_Port_Frame::SetPortEnabled(bool enabled)
{
    setEditEnabled(Port_Edit, enabled);
}

void TMod_IpAddr_Port_Frame::SetEditsEnabled(bool enabled)
{
    SetIpEnabled(enabled);
    SetPortEnabled(enabled);
}

// Corrects the port as it changes. The setText calls below send textChanged again, and the flag
// stops that from running the correction inside itself.
void TMod_IpAddr_Port_Frame::Port_EditChange()
{
    if (m_inPortChange)
        return;
    m_inPortChange = true;
    QString t = Port_Edit->text();
    // Pasted text such as "80a" is reduced to "80"; text without a digit becomes empty and is
    // handled as 0.
    if (!t.isEmpty() && !IsDigitStr(t))
        t = DigitsOnly(t);
    if (t.isEmpty()) {
        Port_Edit->setText(QStringLiteral("0"));
        // The 0 is selected so that the next digit replaces it instead of following it.
        Port_Edit->selectAll();
    } else {
        // Any value above 65535, however many digits, becomes 65535; leading zeros do not
        // make a small value large.
        qsizetype lead = 0;
        // The last character is never skipped, so "000" still leaves one "0". For "00080" the
        // value tested is "80", and the field keeps its zeros.
        while (lead < t.size() - 1 && t.at(lead) == QLatin1Char('0'))
            ++lead;
        const QString significant = t.mid(lead);
        // More than five significant digits must exceed the limit; testing that first keeps toInt
        // within range. "70000" has five and is caught by its value.
        bool big = significant.size() > 5;
        if (!big)
            big = significant.toInt() > 65535;
        if (big)
            t = QStringLiteral("65535");
        // Setting the text moves the cursor to the end, so text that needs no correction is left
        // alone.
        if (t != Port_Edit->text())
            Port_Edit->setText(t);
    }
    m_inPortChange = false;
}

// Returning true swallows the key, so a dot never lands in an octet; other keys go on to the field
// as usual.
bool TMod_IpAddr_Port_Frame::eventFilter(QObject *watched, QEvent *event)
{
    const int i = octetIndex(watched);
    if (i >= 0 && event->type() == QEvent::KeyPress) {
        auto *k = static_cast<QKeyEvent *>(event);
        QLineEdit *e = octet(i);
        if (k->text() == QLatin1String(".")) {
            // The remainder wraps the focus: from the fourth field, index 3, it goes to (3 + 1) %
            // 4 = 0. The tab reason makes the line edit select its text on entry.
            octet((i + 1) % 4)->setFocus(Qt::TabFocusReason);
            return true;
        }
        // An arrow leaves the field just at its edge and without a selection; otherwise it keeps
        // its normal effect of moving the cursor or dropping the selection.
        if (k->key() == Qt::Key_Left && e->cursorPosition() == 0 && !e->hasSelectedText()) {
            // Adding 3 steps back by one without going negative: index 0 leads to 3.
            octet((i + 3) % 4)->setFocus(Qt::BacktabFocusReason);
            return true;
        }
        if (k->key() == Qt::Key_Right && e->cursorPosition() == e->text().size() && !e->hasSelectedText()) {
            octet((i + 1) % 4)->setFocus(Qt::TabFocusReason);
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}
