// The MAC vendor table: one line per IEEE MA-L assignment, "XX-XX-XX=<organisation>", in
// table order (the built-in resource ":/mac-prefixes" is made at build time from Debian's
// ieee-data, sorted by prefix, stable among repeated prefixes; without the resource the file
// "mac-prefixes.txt" in the working directory is read). A leading byte-order mark is dropped.
//
// Lookup (GetMacVendor): the first 8 characters of the MAC text, ":" read as "-", compared
// without regard to letter case with the start of each line; the first line that begins with
// them gives the text after its first "=". A shorter text matches the first line it begins.
// The answers come from an index built at load (every line's first 1..8 upper-case characters,
// first line kept), so a lookup costs one hash probe and answers exactly as the scan of the
// lines from the top would (LinearLookup, kept for the tests).
#pragma once

#include <QHash>
#include <QString>
#include <QStringList>

namespace zeltoolbox {

class TVendorTable {
public:
    // Resource first, the file only without it. False when neither gave lines.
    bool Load(const QString &ResourceName = QStringLiteral(":/mac-prefixes"),
              const QString &FallbackFile = QStringLiteral("mac-prefixes.txt"));
    void SetText(const QString &Text);
    void Clear();
    const QStringList &Lines() const { return m_lines; }
    QString Lookup(const QString &Mac) const;
    QString LinearLookup(const QString &Mac) const;
    // Where the lines came from: "resource", "file" or empty.
    QString Source() const { return m_source; }

private:
    static QString prefixOf(const QString &Mac);
    QStringList m_lines;
    QHash<QString, qsizetype> m_index;
    QString m_source;
};

} // namespace zeltoolbox
