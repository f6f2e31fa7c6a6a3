/*
 * Reads and writes record lists as XML: a root element, records as its children, and fields as
 * child elements holding text. Loading streams the bytes into a DOM tree, and its outcome sets or
 * clears a damage mark for the path, kept in a process-wide set behind a mutex. Saving looks at
 * that mark first and copies a marked file to its .bad name before new content replaces it, so the
 * failed load must come before the save. The field readers leave the caller's value alone when
 * they fail, so a default can be set beforehand.
 */
#include "platform/XmlList.h"
#include "platform/errnotext.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLocale>
#include <QSaveFile>
#include <QSet>
#include <QXmlStreamReader>

#include <cerrno>
#include <cstring>
#include <mutex>
#include <unistd.h>
#include <sys/stat.h>

namespace {

// Guards g_damaged, which loads and saves on different threads may touch at once.
std::mutex g_badMutex;
QSet<QString> g_damaged;

// Makes the path absolute and removes "." and "..", so "lists/../a.xml" and "a.xml" share one
// mark. Symbolic links are not resolved: two links to one file have separate marks.
QString badKey(const QString &fileName)
{
    return QDir::cleanPath(QFileInfo(fileName).absoluteFilePath());
}

bool isSpacingOnly(const QString &s)
{
    for (QChar c : s)
        if (c != QLatin1Char(' ') && c != QLatin1Char('\t') && c != QLatin1Char('\n') && c != QLatin1Char('\r'))
            return false;
    return true;
}

// Text as XML 1.0 can hold it: characters that no XML file may contain (control characters
// other than tab, CR and LF; unpaired surrogates; U+FFFE and U+FFFF) become U+FFFD, so a list
// holding such a text still reads back instead of making the whole file unreadable.
QString xmlSafe(const QString &s)
{
    // r stays unused until the first bad character, so a clean text is returned without building a
    // copy. For "a", U+0001, "b" the loop takes "a" over at i = 1, then appends U+FFFD and "b".
    QString r;
    bool changed = false;
    const qsizetype n = s.size();
    for (qsizetype i = 0; i < n; ++i) {
        const char16_t u = s[i].unicode();
        bool bad = false;
        if (u < 0x20)
            bad = u != 0x09 && u != 0x0A && u != 0x0D;
        else if (u == 0xFFFE || u == 0xFFFF)
            bad = true;
        else if (QChar::isHighSurrogate(u)) {
            // A valid pair is taken in one step; without the extra ++i its low half would be
            // judged alone on the next round and replaced.
            if (i + 1 < n && QChar::isLowSurrogate(s[i + 1].unicode())) {
                if (changed) {
                    r += s[i];
                    r += s[i + 1];
                }
                ++i;
                continue;
            }
            bad = true;
        } else if (QChar::isLowSurrogate(u))
            bad = true;
        if (bad && !changed) {
            r = s.left(i);
            changed = true;
        }
        if (changed)
            r += bad ? QChar(0xFFFD) : s[i];
    }
    return changed ? r : s;
}

// Whitespace between element children is layout, not data: drop it, so a list read and saved
// again keeps its indentation. Text in elements without element children (the fields) stays.
// Walks the tree with a list of pending elements instead of recursing.
void dropLayoutSpace(QDomNode top)
{
    QList<QDomNode> pending{top};
    while (!pending.isEmpty()) {
        QDomNode node = pending.takeLast();
        // Must be known before any child is removed: blanks are layout in a node that has element
        // children, but data in a field such as one holding just two spaces.
        bool hasElementChild = false;
        for (QDomNode x = node.firstChild(); !x.isNull(); x = x.nextSibling())
            if (x.isElement()) {
                hasElementChild = true;
                break;
            }
        QDomNode c = node.firstChild();
        while (!c.isNull()) {
            // Taken before the removal, because a removed node no longer has a next sibling to go
            // on from.
            QDomNode next = c.nextSibling();
            if (c.isElement())
                pending.append(c);
            else if (hasElementChild && c.isText() && !c.isCDATASection() && isSpacingOnly(c.nodeValue()))
                node.removeChild(c);
            c = next;
        }
    }
}

// The document parser keeps every text as it is, also texts made only of blanks or tabs
// (QDomDocument's own parser drops those).
TXmlListLoad parseBytes(const QByteArray &data)
{
    TXmlListLoad res;
    QXmlStreamReader r(data);
    QDomDocument doc;
    QDomNode cur; // null until the root element (the document has no node before it)
    bool sawRoot = false;
    int depth = 0;
    bool tooDeep = false;
    while (!r.atEnd() && !tooDeep) {
        switch (r.readNext()) {
        case QXmlStreamReader::StartElement: {
            // The root counts as depth 1, so an element at exactly XmlMaxDepth is still accepted.
            // The check comes before the node is made, and the break leaves just the switch;
            // tooDeep then ends the loop.
            if (++depth > XmlMaxDepth) {
                tooDeep = true;
                break;
            }
            QDomElement e = doc.createElement(r.qualifiedName().toString());
            const QXmlStreamAttributes attrs = r.attributes();
            for (const QXmlStreamAttribute &a : attrs)
                e.setAttribute(a.qualifiedName().toString(), a.value().toString());
            if (cur.isNull())
                doc.appendChild(e);
            else
                cur.appendChild(e);
            cur = e;
            sawRoot = true;
            break;
        }
        case QXmlStreamReader::EndElement:
            --depth;
            // After the root closes, cur is the document node. It is not an element, so the line
            // break that usually follows the root is ignored by the Characters case.
            if (!cur.isNull())
                cur = cur.parentNode();
            break;
        case QXmlStreamReader::Characters:
            if (cur.isElement()) {
                // CDATA stays a node type of its own, which is how dropLayoutSpace can spare it
                // even when it holds nothing but blanks.
                if (r.isCDATA())
                    cur.appendChild(doc.createCDATASection(r.text().toString()));
                else
                    cur.appendChild(doc.createTextNode(r.text().toString()));
            }
            break;
        case QXmlStreamReader::EntityReference:
            // undeclared entities are errors of the reader; declared ones arrive resolved
            if (cur.isElement())
                cur.appendChild(doc.createTextNode(r.text().toString()));
            break;
        default: break;
        }
    }
    // A tree built up to the point of failure is not handed out: Doc and Root are set on success
    // alone. tooDeep is asked first below because the reader itself has no error in that case.
    if (tooDeep || r.hasError() || !sawRoot) {
        res.Status = TXmlLoadStatus::ParseError;
        res.Line = static_cast<int>(r.lineNumber());
        res.Column = static_cast<int>(r.columnNumber());
        const QString msg = tooDeep        ? QStringLiteral("elements nested deeper than %1 levels").arg(XmlMaxDepth)
                            : r.hasError() ? r.errorString()
                                           : QStringLiteral("no root element");
        if (tooDeep)
            qWarning("XML list: refused, %s at line %d", qPrintable(msg), res.Line);
        res.ErrorText = QStringLiteral("line %1, column %2: %3").arg(res.Line).arg(res.Column).arg(msg);
        return res;
    }
    dropLayoutSpace(doc);
    res.Status = TXmlLoadStatus::Ok;
    res.Doc = doc;
    res.Root = doc.documentElement();
    return res;
}

// A missing field and an empty one both give an empty text; XmlHasField tells them apart.
QString fieldText(const QDomElement &rec, const QString &field)
{
    const QDomElement f = XmlField(rec, field);
    return f.isNull() ? QString() : f.text();
}

} // namespace

TXmlListLoad XmlListParse(const QByteArray &data)
{
    return parseBytes(data);
}

TXmlListLoad XmlListOpen(const QString &fileName)
{
    TXmlListLoad res;
    const QFileInfo fi(fileName);
    if (!fi.exists()) {
        // A missing file is not damage: no mark is set, and one set earlier stays as it is.
        res.Status = TXmlLoadStatus::Missing;
        return res;
    }
    QFile f(fileName);
    QByteArray data;
    if (fi.isDir() || !f.open(QIODevice::ReadOnly)) {
        res.Status = TXmlLoadStatus::ReadError;
        res.ErrorText = fi.isDir() ? QStringLiteral("is a directory") : f.errorString();
    } else {
        data = f.readAll();
        // readAll returns whatever it got, so a failure halfway shows up only in error(). Without
        // this check a cut-off list would be reported as a parse error.
        if (f.error() != QFileDevice::NoError) {
            res.Status = TXmlLoadStatus::ReadError;
            res.ErrorText = f.errorString();
        }
    }
    if (res.Status == TXmlLoadStatus::ReadError) {
        // An unreadable file is marked too, so a later save has to copy it first and fails if it
        // still cannot be read.
        XmlMarkDamaged(fileName);
        return res;
    }
    res = parseBytes(data);
    if (res.Ok())
        XmlClearDamaged(fileName);
    else
        XmlMarkDamaged(fileName);
    return res;
}

// Takes direct children in document order, not deeper descendants; an empty tag takes them all.
QList<QDomElement> XmlRecords(const QDomElement &root, const QString &tag)
{
    QList<QDomElement> out;
    for (QDomElement e = root.firstChildElement(); !e.isNull(); e = e.nextSiblingElement())
        if (tag.isEmpty() || e.tagName() == tag)
            out.append(e);
    return out;
}

QDomElement XmlField(const QDomElement &rec, const QString &field)
{
    // When a field occurs twice the first one counts. A null record gives a null element, so the
    // readers built on this just report failure.
    return rec.isNull() ? QDomElement() : rec.firstChildElement(field);
}

bool XmlHasField(const QDomElement &rec, const QString &field)
{
    return !XmlField(rec, field).isNull();
}

// An empty text counts as absent: a string saved as empty reads back as false with value
// unchanged.
bool XmlReadString(const QDomElement &rec, const QString &field, QString &value)
{
    const QString t = fieldText(rec, field);
    if (t.isEmpty())
        return false;
    value = t;
    return true;
}

bool XmlReadInt(const QDomElement &rec, const QString &field, qint32 &value)
{
    bool ok = false;
    // Surrounding blanks are allowed; an empty text, "12.5" or a number beyond 32 bits such as
    // 3000000000 fails.
    const qint32 v = fieldText(rec, field).trimmed().toInt(&ok, 10);
    if (!ok)
        return false;
    value = v;
    return true;
}

bool XmlReadInt64(const QDomElement &rec, const QString &field, qint64 &value)
{
    bool ok = false;
    const qint64 v = fieldText(rec, field).trimmed().toLongLong(&ok, 10);
    if (!ok)
        return false;
    value = v;
    return true;
}

bool XmlReadBool(const QDomElement &rec, const QString &field, bool &value)
{
    // Accepts true and false in any case, or a whole number where nonzero means true: "TRUE" and
    // "2" give true, "0" gives false, and "yes" or an empty text fails.
    const QString t = fieldText(rec, field).trimmed();
    if (t.compare(QLatin1String("true"), Qt::CaseInsensitive) == 0) {
        value = true;
        return true;
    }
    if (t.compare(QLatin1String("false"), Qt::CaseInsensitive) == 0) {
        value = false;
        return true;
    }
    bool ok = false;
    const qint64 v = t.toLongLong(&ok, 10);
    if (!ok)
        return false;
    value = v != 0;
    return true;
}

bool XmlReadDouble(const QDomElement &rec, const QString &field, double &value)
{
    bool ok = false;
    // The C locale keeps the decimal point a "." whatever the user's language, matching what
    // XmlAddDouble writes.
    const double v = QLocale::c().toDouble(fieldText(rec, field).trimmed(), &ok);
    if (!ok)
        return false;
    value = v;
    return true;
}

bool XmlReadOrdinal(const QDomElement &rec, const QString &field, int &value, int count)
{
    qint32 v = 0;
    // For values used as an index or enumeration: with count 3, 0 to 2 pass while -1 and 3 are
    // refused and value is kept.
    if (!XmlReadInt(rec, field, v) || v < 0 || v >= count)
        return false;
    value = v;
    return true;
}

QDomDocument XmlListNewDocument(const QString &rootName, QDomElement &root)
{
    QDomDocument doc;
    // root and the returned document are handles to one shared tree, so records added through root
    // appear in the document.
    root = doc.createElement(rootName);
    doc.appendChild(root);
    return doc;
}

QDomElement XmlAddRecord(QDomElement &root, const QString &tag)
{
    QDomElement e = root.ownerDocument().createElement(tag);
    // Appending keeps the records in call order. The returned handle refers to the node in the
    // tree, so fields added to it need no further step.
    root.appendChild(e);
    return e;
}

// The other XmlAdd field functions end here. The value is cleaned by xmlSafe but the field name is
// used as given. Adding a field twice makes two elements, of which XmlField finds the first.
QDomElement XmlAddString(QDomElement &rec, const QString &field, const QString &value)
{
    QDomDocument doc = rec.ownerDocument();
    QDomElement e = doc.createElement(field);
    e.appendChild(doc.createTextNode(xmlSafe(value)));
    rec.appendChild(e);
    return e;
}

QDomElement XmlAddInt(QDomElement &rec, const QString &field, qint32 value)
{
    return XmlAddString(rec, field, QString::number(value));
}

QDomElement XmlAddInt64(QDomElement &rec, const QString &field, qint64 value)
{
    return XmlAddString(rec, field, QString::number(value));
}

QDomElement XmlAddBool(QDomElement &rec, const QString &field, bool value)
{
    return XmlAddString(rec, field, value ? QStringLiteral("1") : QStringLiteral("0"));
}

QDomElement XmlAddDouble(QDomElement &rec, const QString &field, double value)
{
    // Writes the fewest digits that still read back as the same double, so 0.1 is stored as "0.1".
    return XmlAddString(rec, field, QLocale::c().toString(value, 'g', QLocale::FloatingPointShortest));
}

QByteArray XmlListSerialise(const QDomDocument &doc)
{
    // the declaration is always ours; a declaration node of the document would double it
    QDomDocument out = doc;
    const QDomNode first = doc.firstChild();
    if (first.isProcessingInstruction() && first.nodeName() == QLatin1String("xml")) {
        // QDomDocument copies share their nodes, so removing the declaration from a plain copy
        // would change the caller's document; a deep clone is altered instead.
        out = doc.cloneNode(true).toDocument();
        out.removeChild(out.firstChild());
    }
    return QByteArrayLiteral("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n") + out.toByteArray(2);
}

QString XmlBadFileName(const QString &fileName)
{
    return fileName + QStringLiteral(".bad");
}

// Clears the .bad name for a new copy. True means the name is free, or that it already holds
// exactly data, with same set so the caller can skip writing. Differing content is moved to the
// first free numbered name, .bad.1 to .bad.9999.
bool XmlKeepEarlierBad(const QString &fileName, const QByteArray &data, bool *same, QString *error)
{
    if (same)
        *same = false;
    const QString bad = XmlBadFileName(fileName);
    const QFileInfo fi(bad);
    // exists() follows links and is false for a dangling one, so the link itself is tested as
    // well.
    if (!fi.exists() && !fi.isSymLink())
        return true;
    if (!fi.isFile() || fi.isSymLink()) {
        // Not a copy of ours: left alone, and no new copy can take its name.
        if (error)
            *error = QStringLiteral("%1 is not a plain file").arg(bad);
        return false;
    }
    QFile old(bad);
    if (old.open(QIODevice::ReadOnly)) {
        // Comparing sizes first avoids reading a file that cannot match. One that cannot be opened
        // is treated as different and moved aside.
        if (old.size() == data.size() && old.readAll() == data) {
            if (same)
                *same = true;
            return true;
        }
        old.close();
    }
    for (int n = 1; n < 10000; ++n) {
        const QString to = bad + QLatin1Char('.') + QString::number(n);
        const QFileInfo t(to);
        if (t.exists() || t.isSymLink())
            continue;
        // rename(2) would replace a name made meanwhile; link + unlink never does.
        const QByteArray from = QFile::encodeName(bad), dest = QFile::encodeName(to);
        // The content keeps at least one name throughout: the old name goes only after the new one
        // exists.
        if (::link(from.constData(), dest.constData()) == 0) {
            ::unlink(from.constData());
            return true;
        }
        // Another process or thread took this number after the check above, so the next one is
        // tried.
        if (errno == EEXIST)
            continue;
        // A file system without hard links: rename, the name was free just now.
        if ((errno == EPERM || errno == EOPNOTSUPP || errno == EMLINK) &&
            ::rename(from.constData(), dest.constData()) == 0)
            return true;
        if (error)
            *error = QStringLiteral("cannot keep the earlier %1 as %2: %3").arg(bad, to, ErrnoText(errno));
        return false;
    }
    if (error)
        *error = QStringLiteral("cannot keep the earlier %1: no free name").arg(bad);
    return false;
}

void XmlMarkDamaged(const QString &fileName)
{
    std::lock_guard<std::mutex> lk(g_badMutex);
    g_damaged.insert(badKey(fileName));
}

bool XmlIsMarkedDamaged(const QString &fileName)
{
    std::lock_guard<std::mutex> lk(g_badMutex);
    return g_damaged.contains(badKey(fileName));
}

void XmlClearDamaged(const QString &fileName)
{
    std::lock_guard<std::mutex> lk(g_badMutex);
    g_damaged.remove(badKey(fileName));
}

namespace {

// QSaveFile writes to a temporary file and puts it in place at commit, so a failure before that
// leaves the existing file as it was.
bool writeWhole(const QString &fileName, const QByteArray &data, bool ownerOnly, QString &err)
{
    QSaveFile f(fileName);
    if (!f.open(QIODevice::WriteOnly)) {
        err = f.errorString();
        return false;
    }
    // Set on the temporary file before any data goes in, so the content is not readable by others
    // even for a moment.
    if (ownerOnly && ::fchmod(f.handle(), S_IRUSR | S_IWUSR) != 0) {
        err = QStringLiteral("cannot make the file owner-only");
        f.cancelWriting();
        return false;
    }
    // A short write skips commit, and the temporary file is then discarded with f.
    if (f.write(data) != data.size() || !f.commit()) {
        err = f.errorString();
        return false;
    }
    return true;
}

} // namespace

bool XmlListSave(const QDomDocument &doc, const QString &fileName, QString *error, bool ownerOnly)
{
    return XmlListSaveBytes(XmlListSerialise(doc), fileName, error, ownerOnly);
}

bool XmlListSaveBytes(const QByteArray &data, const QString &fileName, QString *error, bool ownerOnly)
{
    QString err;
    auto fail = [&](const QString &e) {
        if (error)
            *error = e;
        return false;
    };

    // Keep the damaged original before anything replaces it. The mark is held under the lock
    // only while checking; two saves racing on one path both copy the same original.
    if (XmlIsMarkedDamaged(fileName)) {
        const QFileInfo fi(fileName);
        // A marked file that has since been removed leaves nothing to keep; the mark is just
        // cleared.
        if (fi.exists()) {
            QFile orig(fileName);
            if (fi.isDir() || !orig.open(QIODevice::ReadOnly))
                return fail(QStringLiteral("keeping the damaged file as %1 failed: %2")
                                .arg(XmlBadFileName(fileName),
                                     fi.isDir() ? QStringLiteral("is a directory") : orig.errorString()));
            const QByteArray old = orig.readAll();
            if (orig.error() != QFileDevice::NoError)
                return fail(QStringLiteral("keeping the damaged file as %1 failed: %2")
                                .arg(XmlBadFileName(fileName), orig.errorString()));
            orig.close();
            bool same = false;
            // Runs before the copy is written, since writeWhole would replace an earlier .bad file
            // with different content.
            if (!XmlKeepEarlierBad(fileName, old, &same, &err))
                return fail(
                    QStringLiteral("keeping the damaged file as %1 failed: %2").arg(XmlBadFileName(fileName), err));
            // The copy must not be easier to read than its original: a 0600 file gets an
            // owner-only copy even without ownerOnly, while a 0640 file does not.
            const bool restrict = ownerOnly ||
                                  (fi.permissions() & (QFileDevice::ReadGroup | QFileDevice::ReadOther)) == 0;
            if (!same && !writeWhole(XmlBadFileName(fileName), old, restrict, err))
                return fail(
                    QStringLiteral("keeping the damaged file as %1 failed: %2").arg(XmlBadFileName(fileName), err));
        }
        // Reached only once the original is kept or gone. Each failure above returns with the mark
        // still set, so the next save tries the copy again before overwriting.
        XmlClearDamaged(fileName);
    }

    if (!writeWhole(fileName, data, ownerOnly, err))
        return fail(QStringLiteral("write %1 failed: %2").arg(fileName, err));
    // Cleared on success, so a text from an earlier call is not taken for a failure of this one.
    if (error)
        error->clear();
    return true;
}
