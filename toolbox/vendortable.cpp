/*
 * Finds the vendor text for the start of a MAC address. Load passes the table to SetText, which
 * splits it into lines and rebuilds the index; both lookups bring their argument into the same
 * form with prefixOf. Index keys and prefixOf must keep the same length and letter case, or Lookup
 * and LinearLookup would differ.
 */
#include "toolbox/vendortable.h"

#include <QFile>

namespace zeltoolbox {

namespace {
constexpr qsizetype kPrefixLen = 8;

QString vendorOf(const QString &line)
{
    const qsizetype eq = line.indexOf(QLatin1Char('='));
    // Cuts at the first "=" only: "00-00-0C=A=B" gives "A=B", and a line without one gives an
    // empty text.
    return eq < 0 ? QString() : line.mid(eq + 1);
}
} // namespace

bool TVendorTable::Load(const QString &ResourceName, const QString &FallbackFile)
{
    Clear();
    QFile res(ResourceName);
    if (!ResourceName.isEmpty() && res.open(QIODevice::ReadOnly)) {
        SetText(QString::fromUtf8(res.readAll()));
        m_source = QStringLiteral("resource");
        // A resource that opens but holds no lines gives false; the file is not tried then.
        return !m_lines.isEmpty();
    }
    QFile f(FallbackFile);
    if (!FallbackFile.isEmpty() && f.exists() && f.open(QIODevice::ReadOnly)) {
        SetText(QString::fromUtf8(f.readAll()));
        m_source = QStringLiteral("file");
    }
    return !m_lines.isEmpty();
}

void TVendorTable::SetText(const QString &Text)
{
    m_lines.clear();
    m_index.clear();
    QString t = Text;
    if (t.startsWith(QChar(0xFEFF)))
        t.remove(0, 1);
    // Lines end with CR LF, LF or CR; a last line end adds no empty line.
    qsizetype start = 0;
    const qsizetype n = t.size();
    for (qsizetype i = 0; i <= n; ++i) {
        if (i == n || t[i] == QLatin1Char('\n') || t[i] == QLatin1Char('\r')) {
            // "A\r\nB\n" gives two lines: after the last LF start equals n, so no empty third one
            // is added.
            if (i == n && start == n)
                break;
            m_lines.append(t.mid(start, i - start));
            if (i < n && t[i] == QLatin1Char('\r') && i + 1 < n && t[i + 1] == QLatin1Char('\n'))
                ++i;
            start = i + 1;
        }
    }
    m_index.reserve(m_lines.size() * 3);
    for (qsizetype k = 0; k < m_lines.size(); ++k) {
        const QString head = m_lines[k].left(kPrefixLen).toUpper();
        for (qsizetype len = 1; len <= head.size() && len <= kPrefixLen; ++len) {
            const QString key = head.left(len);
            // The first line wins: with "00-00-0C" before "00-00-0D", the key "00-00-0" leads to
            // the former.
            if (!m_index.contains(key))
                m_index.insert(key, k);
        }
    }
}

void TVendorTable::Clear()
{
    m_lines.clear();
    m_index.clear();
    m_source.clear();
}

QString TVendorTable::prefixOf(const QString &Mac)
{
    QString p = Mac.left(kPrefixLen);
    p.replace(QLatin1Char(':'), QLatin1Char('-'));
    return p.toUpper();
}

QString TVendorTable::Lookup(const QString &Mac) const
{
    const QString p = prefixOf(Mac);
    if (p.isEmpty())
        return QString();
    if (p.size() > kPrefixLen) // a letter that widens in upper case: no index key that long
        return LinearLookup(Mac);
    const auto it = m_index.constFind(p);
    return it == m_index.constEnd() ? QString() : vendorOf(m_lines.at(it.value()));
}

QString TVendorTable::LinearLookup(const QString &Mac) const
{
    const QString p = prefixOf(Mac);
    // Every line starts with an empty text, so without this the first vendor would be returned.
    if (p.isEmpty())
        return QString();
    for (const QString &line : m_lines)
        if (line.toUpper().startsWith(p))
            return vendorOf(line);
    return QString();
}

} // namespace zeltoolbox
