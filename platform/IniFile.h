// INI files as the suite keeps them: sections, keys, comments, blank lines and lines that are
// not understood stay in file order and are written back as they were read. Section and key
// names compare case-insensitively; the file keeps the spelling first written. Values are raw:
// everything after the first "=" up to the end of the line (CR stripped), no quoting, no
// escaping. Booleans are written "1"/"0". New keys go to the end of their section, new
// sections to the end of the file. Files are UTF-8; a line that is not valid UTF-8 reads as
// Latin-1 (and is written back byte for byte while unchanged).
//
// The file is read once by the constructor. With CacheUpdates false (the default) every
// Write*/Erase*/Delete* writes the whole file at once; with CacheUpdates true only UpdateFile()
// writes. Writing is atomic (temporary file in the same directory, then rename). In owner-only
// mode the file is created 0600 and every rewrite sets 0600 on the written file before the
// rename (files that hold passwords); an UpdateFile with nothing to write still makes an existing
// file 0600 when it was wider.
//
// A file that exists but cannot be read is reported through LastError() and never replaced:
// writes then fail, so nothing the user stored is lost. A damaged file (binary junk, lines
// without "=") never crashes; the readable values still read and the rest is kept verbatim.
//
// Lookups are indexed (sections by name, keys by name within each section block), so reads,
// writes and a whole save stay linear in the size of the file however many sections it holds.
//
// One object is used by one thread at a time.
#pragma once

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>
#include <QtGlobal>

// Makes an existing file of this user owner-only (0600) when group or others may read or write
// it: files that hold secrets are closed to others as soon as they are read, not only when
// they are written. Links are not followed; a file of another user is left alone (false).
// True when the file is owner-only now.
bool TightenToOwnerOnly(const QString &fileName, QString *error = nullptr);

class TIniFile {
public:
    explicit TIniFile(const QString &fileName, bool ownerOnly = false);
    // With CacheUpdates set, changes not yet written are written now.
    ~TIniFile();
    TIniFile(const TIniFile &) = delete;
    TIniFile &operator=(const TIniFile &) = delete;

    QString FileName() const { return m_fileName; }
    bool OwnerOnly() const { return m_ownerOnly; }

    // The raw value, or def when the section or key is missing.
    QString ReadString(const QString &section, const QString &ident, const QString &def) const;
    // Decimal, or hexadecimal with a leading "$" or "0x" (an optional "-" before either);
    // blanks around the number are ignored. Hex of up to 8 (16) digits wraps into the signed
    // range ("$FFFFFFFF" reads -1). Missing or unconvertible: def.
    qint32 ReadInteger(const QString &section, const QString &ident, qint32 def) const;
    qint64 ReadInt64(const QString &section, const QString &ident, qint64 def) const;
    // Integer value (as ReadInteger), nonzero = true; missing or not an integer: def.
    bool ReadBool(const QString &section, const QString &ident, bool def) const;
    // C locale ("1.5"); missing or unconvertible: def.
    double ReadFloat(const QString &section, const QString &ident, double def) const;

    // Writers return false only when the file could not be written (CacheUpdates false) or the
    // file could not be read at construction (it is never replaced then). Line breaks inside a
    // value, key or section name are replaced by blanks, so a value can never add lines
    // (keys or sections) of its own to the file.
    bool WriteString(const QString &section, const QString &ident, const QString &value);
    bool WriteInteger(const QString &section, const QString &ident, qint32 value);
    bool WriteInt64(const QString &section, const QString &ident, qint64 value);
    bool WriteBool(const QString &section, const QString &ident, bool value);
    // Shortest text that reads back to the same double, C locale.
    bool WriteFloat(const QString &section, const QString &ident, double value);

    bool SectionExists(const QString &section) const;
    bool ValueExists(const QString &section, const QString &ident) const;
    // Key names of a section in file order (each once, in the file's spelling).
    QStringList ReadSection(const QString &section) const;
    // Section names in file order (each once).
    QStringList ReadSections() const;
    // "key=value" lines of a section in file order.
    QStringList ReadSectionValues(const QString &section) const;
    // Removes the section with its header, keys and comments.
    bool EraseSection(const QString &section);
    bool DeleteKey(const QString &section, const QString &ident);

    // false: every change is written at once; true: only UpdateFile() writes.
    bool CacheUpdates() const { return m_cacheUpdates; }
    void SetCacheUpdates(bool v) { m_cacheUpdates = v; }
    // Writes the file when something changed since the last write (true when nothing changed).
    bool UpdateFile();
    // Text of the last failure (read at construction or write); empty when none.
    QString LastError() const { return m_lastError; }
    // True when the file existed at construction but could not be read.
    bool ReadFailed() const { return m_readFailed; }
    // Reads the file again, dropping unwritten changes.
    void Reload();

private:
    struct Line {
        enum Kind { Other, Section, Key } kind = Other;
        QByteArray raw; // the line as read (without line end); used while unchanged
        QString name;   // section or key name (trimmed)
        QString value;  // key value (raw)
        bool changed = false;
    };
    // A section header with the lines up to the next header. The first block of the file has
    // no header (the lines before the first section: comments, blank and unknown lines).
    struct Block {
        bool hasHeader = false;
        bool erased = false; // left by EraseSection: written no more, indexed no more
        Line header;
        QList<Line> body;
        QHash<QString, int> keys; // folded key name -> body index of its first line
        void indexKeys();
    };
    struct KeyPos {
        int block = -1;
        int line = -1;
        bool found() const { return block >= 0; }
    };
    const QList<int> &blocksOf(const QString &section) const; // in file order
    KeyPos findKey(const QString &section, const QString &ident) const;
    const Line *keyLine(const QString &section, const QString &ident) const;
    void indexSections();
    bool changedNow();
    void load();
    QByteArray serialise() const;

    QString m_fileName;
    bool tightenUnchanged();
    bool m_ownerOnly = false;
    bool m_cacheUpdates = false;
    bool m_dirty = false;
    bool m_readFailed = false;
    bool m_hadBom = false;
    bool m_crlf = false;
    QString m_lastError;
    QList<Block> m_blocks;                 // never empty after load()
    QHash<QString, QList<int>> m_sections; // folded section name -> its blocks
};
