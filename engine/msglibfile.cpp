/*
 * Reads and writes message libraries, XML lists of msg_entry records, and copies a library file
 * into the configuration directory. Reading goes through up to three stages: a direct character
 * scan, a stream reader over the same bytes, and the general list reader, which also does the
 * error reporting. A stage that gives up frees its records first, so the next one starts from an
 * empty list. Writing builds the whole text in memory, in the layout the scan accepts, before the
 * file is touched. Copying moves the bytes without parsing them.
 */
#include "engine/msglibfile.h"

#include "core/datadefs.h"
#include "core/datadefs_log.h"
#include "core/GenRout.h"
#include "core/gen_listfiles.h"

#include "platform/XmlList.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QRegularExpression>
#include <QStringDecoder>
#include <QXmlStreamReader>

// Every kind other than mltAyt falls into the "SingleMsg" category.
QString MsgLibCategoryName(TMsgListType Kind)
{
    return Kind == mltAyt ? QStringLiteral("KeepAliveMsg") : QStringLiteral("SingleMsg");
}

namespace {

const QString RootTag = QStringLiteral("messagelist");
const QString EntryTag = QStringLiteral("msg_entry");

// Done: the records are in the output list. Missing: there is no file, which counts as a
// successful read of nothing. Slow: the output list is empty and the general reader has to take
// over.
enum class TFastRead { Done, Missing, Slow };

// A field as the list reader takes it: the text, or nothing when empty / not a number.
void takeString(const QString &text, QString &value)
{
    if (!text.isEmpty())
        value = text;
}

void takeInt(const QString &text, qint32 &value)
{
    // Blanks around the number are allowed, so " 250 " gives 250; "0x10" or a number too large for
    // 32 bits fails and the field keeps the value it had.
    bool ok = false;
    const qint32 v = text.trimmed().toInt(&ok, 10);
    if (ok)
        value = v;
}

void takeFlag(const QString &text, bool &value)
{
    qint32 v = 0;
    bool ok = false;
    v = text.trimmed().toInt(&ok, 10);
    // Only the low byte decides: 256 has the low byte 0 and gives false, -1 has 0xFF and gives
    // true.
    if (ok)
        value = (v & 0xFF) != 0;
}

// ---- the plain layout ----
//
// The files the suite writes have one shape: the declaration, <messagelist>, records
// <msg_entry> holding fields <name>text</name> (or <name/>), separated by blanks and line
// breaks. For that shape a direct scan over the text gives the records at several times the
// speed of an XML reader. Everything outside it (comments, CDATA, attributes, DTDs, other
// entities, CR, characters XML does not allow, bad UTF-8) is left to the XML readers.

class TPlainScan {
public:
    // Only pointers into the text are kept, so the string must outlive the scanner and stay
    // unchanged while it runs.
    explicit TPlainScan(const QString &t) : m_p(t.constData()), m_end(t.constData() + t.size()) {}

    // False when the text is not of the plain shape; Out is then left empty.
    bool Run(QList<PMsgListEntry> &Out)
    {
        if (scan(Out))
            return true;
        // Frees all of Out, not just what this run added, so the caller has to pass an empty list.
        ClearMsgEntries(&Out);
        return false;
    }

private:
    bool scan(QList<PMsgListEntry> &Out)
    {
        // The declaration only at the very start, and only the usual one.
        if (at("<?xml")) {
            const QChar *q = find(QStringLiteral("?>"));
            if (!q)
                return false;
            // An encoding other than UTF-8 is refused, because the text was already decoded as
            // UTF-8 before the scan.
            static const QRegularExpression declRe(
                QStringLiteral("^<\\?xml\\s+version\\s*=\\s*(\"1\\.0\"|'1\\.0')"
                               "(\\s+encoding\\s*=\\s*(\"[Uu][Tt][Ff]-8\"|'[Uu][Tt][Ff]-8'))?"
                               "(\\s+standalone\\s*=\\s*(\"(yes|no)\"|'(yes|no)'))?\\s*$"));
            if (!declRe.match(QStringView(m_p, q)).hasMatch())
                return false;
            // q points at the "?" of the closing mark, so two characters further the scan is
            // behind the declaration.
            m_p = q + 2;
        }
        skipBlanks();
        if (at("<messagelist/>")) {
            // The step is the length of the literal just matched, as with the 13, 11 and 12 used
            // for the other tags; changing a tag means changing its number as well.
            m_p += 14;
            return trailerOk();
        }
        if (!at("<messagelist>"))
            return false;
        m_p += 13;
        for (;;) {
            skipBlanks();
            if (at("</messagelist>")) {
                m_p += 14;
                return trailerOk();
            }
            if (!at("<msg_entry>"))
                return false;
            m_p += 11;
            auto *e = new TMsgListEntry;
            InitMsgListEntry(e);
            // Appended before its fields are read, so that a record broken off halfway is still in
            // Out and gets freed by Run.
            Out.append(e);
            if (!record(*e))
                return false;
        }
    }

    // Compares without moving the position. The end is tested for every character, so a text that
    // stops inside the literal does not match.
    bool at(const char *lit) const
    {
        const QChar *q = m_p;
        for (; *lit; ++lit, ++q)
            if (q >= m_end || q->unicode() != char16_t(*lit))
                return false;
        return true;
    }
    const QChar *find(const QString &what) const
    {
        const qsizetype i = QStringView(m_p, m_end).indexOf(what);
        return i < 0 ? nullptr : m_p + i;
    }
    void skipBlanks()
    {
        // A carriage return is not skipped here, so a file with CR LF line ends fails the next tag
        // test and goes to the stream reader.
        while (m_p < m_end && (*m_p == QLatin1Char(' ') || *m_p == QLatin1Char('\n') || *m_p == QLatin1Char('\t')))
            ++m_p;
    }
    bool trailerOk()
    {
        // After the root element only blanks may follow; a trailing comment or second element
        // makes the scan give up.
        skipBlanks();
        return m_p == m_end;
    }
    static bool nameChar(QChar c, bool first)
    {
        // Accepts only the ASCII part of the XML name characters. A colon or an accented letter
        // ends the name early, and the tag test after it then fails.
        const char16_t u = c.unicode();
        if ((u >= 'a' && u <= 'z') || (u >= 'A' && u <= 'Z') || u == '_')
            return true;
        return !first && ((u >= '0' && u <= '9') || u == '-' || u == '.');
    }
    // The fields of one record up to and including </msg_entry>.
    bool record(TMsgListEntry &e)
    {
        // Marks the fields already met: the first occurrence counts and a repeated one is read
        // over, the same rule as in the stream reader stage.
        bool seen[6] = {};
        for (;;) {
            skipBlanks();
            if (at("</msg_entry>")) {
                m_p += 12;
                return true;
            }
            if (m_p >= m_end || *m_p != QLatin1Char('<'))
                return false;
            ++m_p;
            const QChar *name = m_p;
            if (m_p >= m_end || !nameChar(*m_p, true))
                return false;
            while (m_p < m_end && nameChar(*m_p, false))
                ++m_p;
            const QStringView fieldName(name, m_p);
            QString text;
            // An attribute or a blank after the name matches neither "/>" nor ">", so such a tag
            // ends the scan. In the short form text stays empty and the field keeps its initial
            // value.
            if (at("/>")) {
                m_p += 2;
            } else {
                if (m_p >= m_end || *m_p != QLatin1Char('>'))
                    return false;
                ++m_p;
                if (!content(text))
                    return false;
                // The closing tag of the same name.
                if (m_p + 2 + fieldName.size() + 1 > m_end || m_p[0] != QLatin1Char('<') ||
                    m_p[1] != QLatin1Char('/') || QStringView(m_p + 2, fieldName.size()) != fieldName ||
                    m_p[2 + fieldName.size()] != QLatin1Char('>'))
                    return false;
                // Two characters for "</", one for ">" and the name: 8 for "sName".
                m_p += 3 + fieldName.size();
            }
            static const QLatin1String names[6] = {QLatin1String("sName"), QLatin1String("sData"),
                                                   QLatin1String("bText"), QLatin1String("bCat"),
                                                   QLatin1String("sInfo"), QLatin1String("iPause")};
            // A field with an unknown name matches nothing here and is skipped without failing the
            // record.
            for (int k = 0; k < 6; ++k) {
                if (seen[k] || fieldName != names[k])
                    continue;
                seen[k] = true;
                switch (k) {
                case 0: takeString(text, e.sName); break;
                case 1: takeString(text, e.sData); break;
                case 2: takeFlag(text, e.bText); break;
                case 3: takeFlag(text, e.bCat); break;
                case 4: takeString(text, e.sInfo); break;
                case 5: takeInt(text, e.iPause); break;
                }
            }
        }
    }
    // Field text up to the next "<", entities resolved.
    bool content(QString &text)
    {
        // Works in two passes: the first finds the end of the text and notes whether something
        // needs a closer look, the second runs only in that case and resolves or refuses it
        // character by character.
        const QChar *start = m_p;
        bool plain = true;
        while (m_p < m_end && *m_p != QLatin1Char('<')) {
            const char16_t u = m_p->unicode();
            if (u == '&' || u == '\r' || (u < 0x20 && u != '\t' && u != '\n') || u == 0xFFFE || u == 0xFFFF)
                plain = false;
            // XML forbids "]]>" in element text, so it is refused here and the XML readers decide.
            if (u == '>' && m_p - start >= 2 && m_p[-1] == QLatin1Char(']') && m_p[-2] == QLatin1Char(']'))
                return false;
            ++m_p;
        }
        // The text ended without a "<", so the closing tag is missing.
        if (m_p >= m_end)
            return false;
        if (plain) {
            text = QString(start, m_p - start);
            return true;
        }
        // The source length is enough, since every reference is longer than what it stands for:
        // "&lt;" has four characters for one.
        text.reserve(m_p - start);
        for (const QChar *q = start; q < m_p; ++q) {
            const char16_t u = q->unicode();
            if (u == '\r' || (u < 0x20 && u != '\t' && u != '\n') || u == 0xFFFE || u == 0xFFFF)
                return false;
            if (u != '&') {
                text += *q;
                continue;
            }
            const QChar *semi = q + 1;
            // The search stops 12 characters after the "&". The longest form accepted below, "&#x"
            // with eight digits, has its semicolon at distance 11.
            while (semi < m_p && *semi != QLatin1Char(';') && semi - q < 12)
                ++semi;
            if (semi >= m_p || *semi != QLatin1Char(';'))
                return false;
            const QStringView ent(q + 1, semi);
            if (ent == QLatin1String("amp"))
                text += QLatin1Char('&');
            else if (ent == QLatin1String("lt"))
                text += QLatin1Char('<');
            else if (ent == QLatin1String("gt"))
                text += QLatin1Char('>');
            else if (ent == QLatin1String("quot"))
                text += QLatin1Char('"');
            else if (ent == QLatin1String("apos"))
                text += QLatin1Char('\'');
            else if (ent.startsWith(QLatin1Char('#'))) {
                const bool hex = ent.startsWith(QLatin1String("#x"));
                const QStringView digits = ent.mid(hex ? 2 : 1);
                // Eight digits at most keep the sum within 32 bits: FFFFFFFF just fits, and
                // 99999999 is smaller. Without the limit a long number could wrap round to an
                // allowed character.
                if (digits.isEmpty() || digits.size() > 8)
                    return false;
                uint code = 0;
                for (QChar d : digits) {
                    const int v = hex ? HexDigitValue(d)
                                      : (d >= QLatin1Char('0') && d <= QLatin1Char('9') ? d.unicode() - '0' : -1);
                    if (v < 0)
                        return false;
                    code = code * (hex ? 16 : 10) + uint(v);
                }
                // The characters XML 1.0 allows; zero and the surrogates D800 to DFFF are left
                // out. 0xD is allowed as a reference though a raw CR is refused, so a CR the
                // writer stored as "&#xd;" comes back unchanged.
                const bool allowed = code == 0x9 || code == 0xA || code == 0xD || (code >= 0x20 && code <= 0xD7FF) ||
                                     (code >= 0xE000 && code <= 0xFFFD) || (code >= 0x10000 && code <= 0x10FFFF);
                if (!allowed)
                    return false;
                const char32_t c = code;
                // A code above 0xFFFF becomes two UTF-16 units: "&#x1F600;" adds a surrogate pair.
                text += QString::fromUcs4(&c, 1);
            } else {
                return false;
            }
            // Leaves q on the semicolon; the loop's own step then moves past it.
            q = semi;
        }
        return true;
    }

    const QChar *m_p;
    const QChar *m_end;
};

// Reads the library in one pass over the file with the same result as the general list
// reader (core/gen_listfiles.h), for the plain files the suite writes. Anything unusual (a
// read or parse error, a DTD or entity, elements inside a field) answers Slow, and the general
// reader then reads the file and reports it as it does for every list.
TFastRead fastRead(const QString &FileName, QList<PMsgListEntry> &Out)
{
    const QFileInfo fi(FileName);
    if (!fi.exists())
        return TFastRead::Missing;
    QFile f(FileName);
    // A directory or a file that cannot be opened is handed on, so that the general reader meets
    // the same failure and reports it.
    if (fi.isDir() || !f.open(QIODevice::ReadOnly))
        return TFastRead::Slow;
    const QByteArray data = f.readAll();
    if (f.error() != QFileDevice::NoError)
        return TFastRead::Slow;
    {
        // Stateless makes a sequence cut off at the end of the data count as an error instead of
        // being held back for a next call.
        QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
        const QString text = utf8(data);
        if (!utf8.hasError() && !text.startsWith(QChar(0xFEFF)) && TPlainScan(text).Run(Out)) {
            XmlClearDamaged(FileName);
            return TFastRead::Done;
        }
    }
    // The stream reader gets the raw bytes, not the decoded text, so it works out the encoding by
    // itself.
    QXmlStreamReader r(data);
    int depth = 0; // 1 root, 2 record, 3 field
    bool rootOk = false;
    PMsgListEntry e = nullptr;
    QString field; // the field being read (depth 3)
    QString text;
    bool seen[6] = {};
    static const QString names[6] = {QStringLiteral("sName"), QStringLiteral("sData"), QStringLiteral("bText"),
                                     QStringLiteral("bCat"),  QStringLiteral("sInfo"), QStringLiteral("iPause")};
    // The record being read is not yet in Out and has to be freed separately from the list.
    auto fail = [&] {
        if (e)
            FreeMsgListEntry(e);
        ClearMsgEntries(&Out);
        return TFastRead::Slow;
    };
    while (!r.atEnd()) {
        switch (r.readNext()) {
        case QXmlStreamReader::StartElement:
            ++depth;
            if (depth == 1) {
                // Under a wrong root no record is ever created; the elements are only counted
                // through, and the test after the loop refuses the file.
                rootOk = r.name() == RootTag;
            } else if (depth == 2 && rootOk && r.name() == EntryTag) {
                // Other elements at this depth leave e at nullptr, so they and their contents are
                // passed over.
                e = new TMsgListEntry;
                InitMsgListEntry(e);
                std::fill(std::begin(seen), std::end(seen), false);
            } else if (depth == 3 && e) {
                field = r.name().toString();
                text.clear();
            } else if (depth > 3 && e) {
                return fail();
            }
            break;
        case QXmlStreamReader::EndElement:
            if (depth == 3 && e) {
                // The field is stored at its end tag, when its text is complete.
                for (int k = 0; k < 6; ++k) {
                    if (field != names[k] || seen[k])
                        continue;
                    seen[k] = true;
                    switch (k) {
                    case 0: takeString(text, e->sName); break;
                    case 1: takeString(text, e->sData); break;
                    case 2: takeFlag(text, e->bText); break;
                    case 3: takeFlag(text, e->bCat); break;
                    case 4: takeString(text, e->sInfo); break;
                    case 5: takeInt(text, e->iPause); break;
                    }
                }
                field.clear();
            } else if (depth == 2 && e) {
                // Ownership passes to Out only with the complete record; clearing e keeps fail
                // from freeing it a second time.
                Out.append(e);
                e = nullptr;
            }
            // Lowered after the handling, so an end tag is treated at the same depth as its start
            // tag.
            --depth;
            break;
        case QXmlStreamReader::Characters:
            // The text of one field can arrive in several pieces, for instance around a CDATA
            // section, so it is appended rather than assigned.
            if (depth == 3 && e)
                text += r.text();
            break;
        case QXmlStreamReader::DTD:
        case QXmlStreamReader::EntityReference: return fail();
        default: break;
        }
    }
    if (r.hasError() || depth != 0)
        return fail();
    // Another root element is no message library: the general reader refuses it with its log
    // line and marks it damaged.
    if (e || !rootOk)
        return fail();
    XmlClearDamaged(FileName);
    return TFastRead::Done;
}

// Text as the list writer stores it: characters XML 1.0 cannot hold become U+FFFD; "&", "<",
// the ">" of "]]>" and CR are escaped (the same bytes as the general list writer).
void appendEscaped(QString &out, const QString &s)
{
    const qsizetype n = s.size();
    for (qsizetype i = 0; i < n; ++i) {
        const char16_t u = s[i].unicode();
        if (u < 0x20) {
            // Tab and line feed are stored as they are. A CR needs the reference, since an XML
            // reader turns a raw one into a line feed.
            if (u == 0x09 || u == 0x0A)
                out += QChar(u);
            else if (u == 0x0D)
                out += QLatin1String("&#xd;");
            else
                out += QChar(0xFFFD);
        } else if (u == 0xFFFE || u == 0xFFFF) {
            out += QChar(0xFFFD);
        } else if (QChar::isHighSurrogate(u)) {
            // A complete pair is copied whole and the index moves over its second half; a half on
            // its own cannot be stored in UTF-8 and is replaced.
            if (i + 1 < n && QChar::isLowSurrogate(s[i + 1].unicode())) {
                out += s[i];
                out += s[i + 1];
                ++i;
            } else {
                out += QChar(0xFFFD);
            }
        } else if (QChar::isLowSurrogate(u)) {
            out += QChar(0xFFFD);
        } else if (u == '&') {
            out += QLatin1String("&amp;");
        } else if (u == '<') {
            out += QLatin1String("&lt;");
        } else if (u == '>' && out.endsWith(QLatin1String("]]"))) {
            // The test looks at the output, where "]]" can only come from this value because the
            // opening tag ends in ">". "a]]>b" becomes "a]]&gt;b", while "a>b" stays as it is.
            out += QLatin1String("&gt;");
        } else {
            out += QChar(u);
        }
    }
}

QByteArray serialise(const QList<PMsgListEntry> *List)
{
    QString out;
    out += QLatin1String("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n");
    bool any = false;
    if (List)
        for (PMsgListEntry e : *List)
            any = any || e;
    // Covers a null list, an empty one and one holding only null pointers; past this point List is
    // known to be valid.
    if (!any) {
        out += QLatin1String("<messagelist/>\n");
        return out.toUtf8();
    }
    // Sets the capacity only; longer records make the string grow.
    out.reserve(List->size() * 160);
    out += QLatin1String("<messagelist>\n");
    // An empty value is written too, as in "<sInfo></sInfo>". On reading, such a field keeps the
    // initial value of the record. The name is put in unescaped, so it has to be a plain tag name.
    auto field = [&out](QLatin1String name, const QString &value) {
        out += QLatin1String("    <");
        out += name;
        out += QLatin1Char('>');
        appendEscaped(out, value);
        out += QLatin1String("</");
        out += name;
        out += QLatin1String(">\n");
    };
    for (PMsgListEntry e : *List) {
        if (!e)
            continue;
        out += QLatin1String("  <msg_entry>\n");
        field(QLatin1String("sName"), e->sName);
        field(QLatin1String("sData"), e->sData);
        field(QLatin1String("bText"), e->bText ? QStringLiteral("1") : QStringLiteral("0"));
        field(QLatin1String("bCat"), e->bCat ? QStringLiteral("1") : QStringLiteral("0"));
        field(QLatin1String("sInfo"), e->sInfo);
        field(QLatin1String("iPause"), QString::number(e->iPause));
        out += QLatin1String("  </msg_entry>\n");
    }
    out += QLatin1String("</messagelist>\n");
    return out.toUtf8();
}

} // namespace

// The fast stages fill a list of their own, so List keeps its entries and receives new ones only
// when the whole file was read.
bool ReadMsgLibrary(const QString &FileName, QList<PMsgListEntry> *List, QString *Error)
{
    if (Error)
        Error->clear();
    // An empty name counts as no library: success, with List unchanged.
    if (FileName.isEmpty())
        return true;
    QList<PMsgListEntry> read;
    switch (fastRead(FileName, read)) {
    case TFastRead::Missing: return true;
    case TFastRead::Done:
        // Appending hands the record pointers to the caller, who owns them from then on. Without a
        // list nobody would, so they are freed.
        if (List)
            List->append(read);
        else
            ClearMsgEntries(&read);
        return true;
    case TFastRead::Slow: break;
    }
    // Here read is empty, so nothing is left to free; the result and the error text are those of
    // the general reader.
    return ReadMsgEntriesXml(FileName, RootTag, EntryTag, List, Error);
}

bool WriteMsgLibrary(const QString &FileName, const QList<PMsgListEntry> *List, QString *Error)
{
    // A damaged original is kept as "<name>.bad" before anything replaces it (the list files' rule).
    QString err;
    // The text is complete before the save starts, so building it cannot leave a half-written
    // file.
    if (!XmlListSaveBytes(serialise(List), FileName, &err)) {
        const QString text = QStringLiteral("write messagelist failed (%1)").arg(err);
        QueueLog(text, lvError);
        if (Error)
            *Error = text;
        return false;
    }
    if (Error)
        Error->clear();
    return true;
}

QString MsgLibCopyName()
{
    QElapsedTimer clock;
    // The reference time below is valid only for a started timer.
    clock.start();
    // The monotonic clock's milliseconds since its start (boot on Linux).
    const qint64 ms = clock.msecsSinceReference();
    // At 123456 ms in instance 2 the name is "msg123456_2.xml" below ConfigDir; the instance
    // number keeps apart two instances that ask in the same millisecond.
    return ConfigDir + QStringLiteral("msg") + QString::number(ms) + QLatin1Char('_') +
           QString::number(GetInstanceNo()) + QStringLiteral(".xml");
}

bool CopyMsgLibToConfig(const QString &Source, QString *Copy, QString *Error)
{
    // Logs the reason and gives the caller the same text without the log's prefix. Error is set
    // only here, so a success leaves it as it was.
    auto fail = [&](const QString &why) {
        QueueLog(QStringLiteral("copy message list failed: ") + why, lvError);
        if (Error)
            *Error = why;
        return false;
    };
    QFile in(Source);
    if (!in.open(QIODevice::ReadOnly))
        return fail(Source + QStringLiteral(": ") + in.errorString());
    const QByteArray data = in.readAll();
    // After a read error readAll returns just what it got so far, so this test keeps a partial
    // source from being copied.
    if (in.error() != QFileDevice::NoError)
        return fail(Source + QStringLiteral(": ") + in.errorString());
    const QString dest = MsgLibCopyName();
    // QSaveFile does not create directories. The result is not tested here, since a directory
    // still missing makes the open below fail with its own message.
    QDir().mkpath(QFileInfo(dest).absolutePath());
    // The bytes go to a temporary file that takes the final name only on commit, so a failure on
    // the way leaves no partial copy under dest.
    QSaveFile out(dest);
    if (!out.open(QIODevice::WriteOnly))
        return fail(dest + QStringLiteral(": ") + out.errorString());
    // A short write counts as a failure, and then commit is not called at all.
    if (out.write(data) != data.size() || !out.commit())
        return fail(dest + QStringLiteral(": ") + out.errorString());
    // Set only after the commit, so a name handed out belongs to a complete copy.
    if (Copy)
        *Copy = dest;
    return true;
}
