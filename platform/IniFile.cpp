/*
 * Holds an INI file as a list of blocks, each a section header with the lines under it, so
 * untouched lines can be written back with their own bytes. load() sorts the lines into headers,
 * keys and the rest, then builds two indexes: folded section name to blocks, and folded key name
 * to a place in a block's body. Reads go through findKey() and convert the raw text. Writers alter
 * a line, mark it changed and end in changedNow(), which saves at once or leaves that to
 * UpdateFile(). A failed read sets m_readFailed, which stops saving until load() runs again
 * without one.
 */
#include "platform/IniFile.h"

#include "platform/errnotext.h"

#include <QFile>
#include <QFileInfo>
#include <QLocale>
#include <QSet>
#include <QSaveFile>
#include <QStringDecoder>

#include <limits>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// A line is UTF-8 as a rule; a line that is not valid UTF-8 (older files) reads as Latin-1.
QString decodeLine(const QByteArray &raw)
{
    // The decoded text only serves to recognise the line and to fill name and value. The bytes
    // stay in Line::raw, so the fallback to Latin-1 does not alter what is saved for an unchanged
    // line.
    QStringDecoder dec(QStringDecoder::Utf8);
    QString s = dec.decode(raw);
    if (dec.hasError())
        return QString::fromLatin1(raw);
    return s;
}

QString noLineBreaks(const QString &s)
{
    if (!s.contains(QLatin1Char('\n')) && !s.contains(QLatin1Char('\r')))
        return s;
    QString r = s;
    // The pair must go first so that it becomes one blank: "a\r\nb" gives "a b", while replacing
    // the single characters first would leave two blanks.
    r.replace(QLatin1String("\r\n"), QLatin1String(" "));
    r.replace(QLatin1Char('\r'), QLatin1Char(' '));
    r.replace(QLatin1Char('\n'), QLatin1Char(' '));
    return r;
}

// A template because TIniFile::Line is private and cannot be named by a free function. Comment
// lines have the kind Other too, but they hold text and so do not count as blank.
template <typename L>
bool isBlank(const L &ln)
{
    return ln.kind == L::Other && ln.raw.trimmed().isEmpty();
}

// The form names are compared in: blanks around them do not count, case does not either.
QString fold(const QString &name)
{
    // Both indexes are filled and searched with this form, so a name that skips it on either side
    // would not be found.
    return name.trimmed().toCaseFolded();
}

// Decimal, "$hex" or "0xhex", an optional sign in front. Hex wraps into the signed range of
// the given bit width, as the class library read colour and flag values.
bool parseInteger(const QString &text, int bits, qint64 &out)
{
    QString s = text.trimmed();
    if (s.isEmpty())
        return false;
    bool neg = false;
    if (s.startsWith(QLatin1Char('-')) || s.startsWith(QLatin1Char('+'))) {
        neg = s.startsWith(QLatin1Char('-'));
        s = s.mid(1);
    }
    int base = 10;
    if (s.startsWith(QLatin1Char('$'))) {
        base = 16;
        s = s.mid(1);
    } else if (s.startsWith(QLatin1String("0x"), Qt::CaseInsensitive)) {
        base = 16;
        s = s.mid(2);
    }
    if (s.isEmpty())
        return false;
    // The digits are checked here because the Qt conversions accept more than this format does:
    // after the first sign is cut off, "+-5" leaves "-5", which toLongLong would take.
    for (QChar c : s) {
        const char16_t u = c.unicode();
        const bool dec = u >= '0' && u <= '9';
        const bool hex = dec || (u >= 'a' && u <= 'f') || (u >= 'A' && u <= 'F');
        if (base == 10 ? !dec : !hex)
            return false;
    }
    bool ok = false;
    if (base == 16) {
        // Only the significant digits count against the width. With 32 bits "$0000000000FF" loses
        // its zeros and reads 255, while "$100000000" has nine digits left and is refused. A text
        // of zeros alone would end up empty, so one zero is put back.
        if (s.size() > bits / 4) {
            // leading zeros are fine, more significant digits are not
            int firstNonZero = 0;
            while (firstNonZero < s.size() && s[firstNonZero] == QLatin1Char('0'))
                ++firstNonZero;
            if (s.size() - firstNonZero > bits / 4)
                return false;
            s = s.mid(firstNonZero);
            if (s.isEmpty())
                s = QStringLiteral("0");
        }
        const quint64 u = s.toULongLong(&ok, 16);
        if (!ok)
            return false;
        qint64 v;
        // The width decides the sign: "$FFFFFFFF" gives -1 for 32 bits but 4294967295 for 64 bits.
        if (bits == 32)
            v = static_cast<qint32>(static_cast<quint32>(u));
        else
            v = static_cast<qint64>(u);
        out = neg ? -v : v;
        return true;
    }
    // The sign goes back on before the conversion because the lowest qint64, -9223372036854775808,
    // has no positive counterpart that would fit.
    const qint64 v = (neg ? QStringLiteral("-") + s : s).toLongLong(&ok, 10);
    if (!ok)
        return false;
    // Decimal does not wrap as hex does: with 32 bits "3000000000" is refused, while the same
    // number as "$B2D05E00" is taken and comes out negative.
    if (bits == 32 && (v < std::numeric_limits<qint32>::min() || v > std::numeric_limits<qint32>::max()))
        return false;
    out = v;
    return true;
}

// Position of the "]" that closes a section header in the trimmed line t, or -1 when t is no
// header. A header may carry a comment after it ("[Name] ; note").
qsizetype sectionHeaderEnd(const QString &t)
{
    if (t.size() < 2 || !t.startsWith(QLatin1Char('[')))
        return -1;
    if (t.endsWith(QLatin1Char(']')))
        return t.size() - 1;
    // A "]" counts as the closing one only when a comment or nothing follows it. In "[a]b] ; x"
    // the one at 2 is followed by "b]" and passed over, and the one at 4 is returned, so the name
    // is "a]b".
    for (qsizetype close = t.indexOf(QLatin1Char(']')); close > 0; close = t.indexOf(QLatin1Char(']'), close + 1)) {
        const QString rest = t.mid(close + 1).trimmed();
        if (rest.startsWith(QLatin1Char(';')) || rest.startsWith(QLatin1Char('#')))
            return close;
    }
    return -1;
}

} // namespace

bool TightenToOwnerOnly(const QString &fileName, QString *error)
{
    auto fail = [error](const QString &why) {
        if (error)
            *error = why;
        return false;
    };
    // O_NOFOLLOW makes the open fail on a link, and O_NONBLOCK keeps it from hanging on a pipe
    // without a writer. The checks and the mode change below use this descriptor, so they concern
    // the same file even if the path is replaced meanwhile.
    const int fd = ::open(QFile::encodeName(fileName).constData(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return fail(ErrnoText(errno));
    struct stat st {};
    QString why;
    // The reason is stored as text before close(), which may change errno. The mode is touched
    // only when a group or other bit is set: 0644 becomes 0600, while 0400 stays as it is.
    if (::fstat(fd, &st) != 0)
        why = ErrnoText(errno);
    else if (!S_ISREG(st.st_mode))
        why = QStringLiteral("not a regular file");
    else if (st.st_uid != ::geteuid())
        why = QStringLiteral("belongs to another user");
    else if ((st.st_mode & 077) != 0 && ::fchmod(fd, S_IRUSR | S_IWUSR) != 0)
        why = ErrnoText(errno);
    ::close(fd);
    return why.isEmpty() ? true : fail(why);
}

TIniFile::TIniFile(const QString &fileName, bool ownerOnly) : m_fileName(fileName), m_ownerOnly(ownerOnly)
{
    load();
}

TIniFile::~TIniFile()
{
    // Without CacheUpdates each change has already tried to save itself, so a failed save is not
    // tried again here.
    if (m_cacheUpdates && m_dirty)
        UpdateFile();
}

void TIniFile::Reload()
{
    load();
}

void TIniFile::Block::indexKeys()
{
    keys.clear();
    for (int i = 0; i < body.size(); ++i)
        if (body[i].kind == Line::Key)
            keys.insert(fold(body[i].name), i); // the first line of a key wins
}

void TIniFile::indexSections()
{
    // Blocks are visited in file order, so each list of block numbers is ascending, and blocksOf()
    // relies on that. The lines before the first header belong to no section and get no entry.
    m_sections.clear();
    for (int b = 0; b < m_blocks.size(); ++b)
        if (m_blocks[b].hasHeader && !m_blocks[b].erased)
            m_sections[fold(m_blocks[b].header.name)].append(b);
}

void TIniFile::load()
{
    m_blocks.clear();
    // The block without a header goes in before any early return, so m_blocks.last() and the
    // search for the last live block in WriteString() find at least one block.
    m_blocks.append(Block());
    m_sections.clear();
    m_dirty = false;
    m_readFailed = false;
    m_hadBom = false;
    m_crlf = false;
    m_lastError.clear();

    QFileInfo fi(m_fileName);
    // A missing file is no failure: the object starts empty with m_readFailed false, and the first
    // save creates the file.
    if (!fi.exists())
        return;
    QFile f(m_fileName);
    if (fi.isDir() || !f.open(QIODevice::ReadOnly)) {
        m_readFailed = true;
        m_lastError = QStringLiteral("read %1 failed: %2")
                          .arg(m_fileName, fi.isDir() ? QStringLiteral("is a directory") : f.errorString());
        return;
    }
    QByteArray data = f.readAll();
    // An error halfway through drops the data read so far. Parsing it would present a cut-off file
    // as whole, and the next save would then replace the real one with it.
    if (f.error() != QFileDevice::NoError) {
        m_readFailed = true;
        m_lastError = QStringLiteral("read %1 failed: %2").arg(m_fileName, f.errorString());
        return;
    }
    f.close();
    // An owner-only file found wider is closed to others at once, not only at the next write.
    if (m_ownerOnly) {
        QString why;
        if (!TightenToOwnerOnly(m_fileName, &why))
            m_lastError = QStringLiteral("read %1: cannot make it owner-only: %2").arg(m_fileName, why);
    }
    // The mark is taken off the first line and remembered, so that serialise() puts it back
    // exactly once, also when another line has become the first.
    if (data.startsWith("\xEF\xBB\xBF")) {
        m_hadBom = true;
        data.remove(0, 3);
    }
    if (data.isEmpty())
        return;
    // The first line end decides for the whole file, and serialise() uses that one for each line.
    // The test for > 0 covers a file without any line feed (-1) and one that starts with it (0),
    // where no character stands before it.
    const int firstLf = data.indexOf('\n');
    m_crlf = firstLf > 0 && data.at(firstLf - 1) == '\r';
    // A final line feed makes split() return an empty last element: "a\nb\n" gives "a", "b" and
    // "". Keeping it would add a blank line to the file on each save.
    QList<QByteArray> rawLines = data.split('\n');
    if (data.endsWith('\n'))
        rawLines.removeLast();

    for (QByteArray raw : rawLines) {
        if (raw.endsWith('\r'))
            raw.chop(1);
        Line ln;
        ln.raw = raw;
        const QString text = decodeLine(raw);
        const QString t = text.trimmed();
        // Headers are tested before keys, so "[a=b]" opens a section and is not read as a key
        // named "[a".
        if (qsizetype close = sectionHeaderEnd(t); close > 0) {
            ln.kind = Line::Section;
            ln.name = t.mid(1, close - 1).trimmed();
            Block b;
            b.hasHeader = true;
            b.header = ln;
            m_blocks.append(b);
            continue;
        }
        // A line with "=" before the first header stays of kind Other: its block is not in
        // m_sections, so no lookup could reach it.
        const bool inSection = m_blocks.last().hasHeader;
        if (inSection && !t.isEmpty() && !t.startsWith(QLatin1Char(';')) && !t.startsWith(QLatin1Char('#')) &&
            text.contains(QLatin1Char('='))) {
            // The first "=" splits the line, so "a=b=c" is key "a" with value "b=c". The value
            // keeps its blanks: "k = v" gives " v". With nothing before the "=" the line stays
            // Other and is only carried along.
            const int eq = text.indexOf(QLatin1Char('='));
            const QString key = text.left(eq).trimmed();
            if (!key.isEmpty()) {
                ln.kind = Line::Key;
                ln.name = key;
                ln.value = text.mid(eq + 1);
            }
        }
        m_blocks.last().body.append(ln);
    }
    for (Block &b : m_blocks)
        b.indexKeys();
    indexSections();
}

const QList<int> &TIniFile::blocksOf(const QString &section) const
{
    // Gives the missing section a list that outlives the call, since a reference is returned. A
    // reference to a real entry holds only until m_sections is changed.
    static const QList<int> none;
    const auto it = m_sections.constFind(fold(section));
    return it == m_sections.constEnd() ? none : it.value();
}

TIniFile::KeyPos TIniFile::findKey(const QString &section, const QString &ident) const
{
    // A section may appear more than once in a hand-edited file: all its blocks are searched,
    // the first key wins.
    const QString key = fold(ident);
    for (int b : blocksOf(section)) {
        const auto it = m_blocks[b].keys.constFind(key);
        if (it != m_blocks[b].keys.constEnd())
            return KeyPos{b, it.value()};
    }
    return KeyPos{};
}

const TIniFile::Line *TIniFile::keyLine(const QString &section, const QString &ident) const
{
    // The pointer leads into the body list, so it is good only until the next change to the
    // blocks. The readers use it at once and do not keep it.
    const KeyPos k = findKey(section, ident);
    return k.found() ? &m_blocks[k.block].body[k.line] : nullptr;
}

QString TIniFile::ReadString(const QString &section, const QString &ident, const QString &def) const
{
    const Line *ln = keyLine(section, ident);
    // A key that is present with nothing after its "=" gives an empty string, not def.
    return ln ? ln->value : def;
}

qint32 TIniFile::ReadInteger(const QString &section, const QString &ident, qint32 def) const
{
    const Line *ln = keyLine(section, ident);
    qint64 v = 0;
    if (!ln || !parseInteger(ln->value, 32, v))
        return def;
    return static_cast<qint32>(v);
}

qint64 TIniFile::ReadInt64(const QString &section, const QString &ident, qint64 def) const
{
    const Line *ln = keyLine(section, ident);
    qint64 v = 0;
    if (!ln || !parseInteger(ln->value, 64, v))
        return def;
    return v;
}

bool TIniFile::ReadBool(const QString &section, const QString &ident, bool def) const
{
    const Line *ln = keyLine(section, ident);
    qint64 v = 0;
    // Read with 64 bits, so a number beyond the 32-bit range still counts as nonzero instead of
    // falling back to def.
    if (!ln || !parseInteger(ln->value, 64, v))
        return def;
    return v != 0;
}

double TIniFile::ReadFloat(const QString &section, const QString &ident, double def) const
{
    const Line *ln = keyLine(section, ident);
    if (!ln)
        return def;
    bool ok = false;
    const double v = QLocale::c().toDouble(ln->value.trimmed(), &ok);
    return ok ? v : def;
}

bool TIniFile::changedNow()
{
    // Set before UpdateFile(), which writes nothing while the flag is false. It stays set when a
    // save fails, so the next save carries this change too. With CacheUpdates on, true means
    // accepted, not yet on disk.
    m_dirty = true;
    if (m_readFailed)
        return false;
    if (m_cacheUpdates)
        return true;
    return UpdateFile();
}

bool TIniFile::WriteString(const QString &section, const QString &ident, const QString &value)
{
    // The names are trimmed as load() trims them, so they compare equal after the file is read
    // again. The value keeps its outer blanks.
    const QString sec = noLineBreaks(section).trimmed();
    const QString key = noLineBreaks(ident).trimmed();
    const QString val = noLineBreaks(value);
    if (m_readFailed) {
        m_lastError =
            QStringLiteral("write %1 failed: the file could not be read and is kept as it is").arg(m_fileName);
        return false;
    }
    if (const KeyPos k = findKey(sec, key); k.found()) {
        Line &ln = m_blocks[k.block].body[k.line];
        // The name keeps the file's spelling, but a changed line is built anew from name and
        // value: "  Key = 1" written with "2" becomes "Key=2".
        ln.value = val;
        ln.changed = true;
        return changedNow();
    }
    Line kl;
    kl.kind = Line::Key;
    kl.name = key;
    kl.value = val;
    kl.changed = true;
    const QList<int> &blocks = blocksOf(sec);
    if (blocks.isEmpty()) {
        // A new section at the end of the file, after a blank line.
        int lastLive = int(m_blocks.size()) - 1;
        // Erased blocks are not written, so a blank line added to one would be lost. The search
        // ends at block 0 at the latest, which has no header and therefore cannot be erased.
        while (lastLive > 0 && m_blocks[lastLive].erased)
            --lastLive;
        Block &last = m_blocks[lastLive];
        // An empty body counts as blank only in the block without a header, so the first section
        // of a new file starts on its first line. A bare header at the end still gets a blank line
        // after it.
        const bool lastBlank = last.body.isEmpty() ? !last.hasHeader : isBlank(last.body.last());
        if (!lastBlank)
            last.body.append(Line());
        Block b;
        b.hasHeader = true;
        b.header.kind = Line::Section;
        b.header.name = sec;
        b.header.changed = true;
        b.body.append(kl);
        b.keys.insert(fold(key), 0);
        // The append may move the blocks in memory, so the reference last must not be used after
        // this point.
        m_blocks.append(b);
        m_sections[fold(sec)].append(int(m_blocks.size()) - 1);
        return changedNow();
    }
    // After the last line of the section's first block that is not blank; only blank lines
    // follow there, so the indexed lines keep their places.
    Block &b = m_blocks[blocks.first()];
    // For the lines "a=1", "; note", "", "" this stops at 2: the new key goes below the comment
    // and the blank lines stay between it and the next header.
    int pos = int(b.body.size());
    while (pos > 0 && isBlank(b.body[pos - 1]))
        --pos;
    b.body.insert(pos, kl);
    b.keys.insert(fold(key), pos);
    return changedNow();
}

bool TIniFile::WriteInteger(const QString &section, const QString &ident, qint32 value)
{
    return WriteString(section, ident, QString::number(value));
}

bool TIniFile::WriteInt64(const QString &section, const QString &ident, qint64 value)
{
    return WriteString(section, ident, QString::number(value));
}

bool TIniFile::WriteBool(const QString &section, const QString &ident, bool value)
{
    return WriteString(section, ident, value ? QStringLiteral("1") : QStringLiteral("0"));
}

bool TIniFile::WriteFloat(const QString &section, const QString &ident, double value)
{
    return WriteString(section, ident, QLocale::c().toString(value, 'g', QLocale::FloatingPointShortest));
}

bool TIniFile::SectionExists(const QString &section) const
{
    return !blocksOf(section).isEmpty();
}

bool TIniFile::ValueExists(const QString &section, const QString &ident) const
{
    return findKey(section, ident).found();
}

QStringList TIniFile::ReadSection(const QString &section) const
{
    QStringList keys;
    QSet<QString> seen;
    // Walks the lines instead of the key index, because a QHash has no file order.
    for (int b : blocksOf(section))
        for (const Line &ln : m_blocks[b].body)
            if (ln.kind == Line::Key && !seen.contains(fold(ln.name))) {
                seen.insert(fold(ln.name));
                keys.append(ln.name);
            }
    return keys;
}

QStringList TIniFile::ReadSections() const
{
    QStringList secs;
    QSet<QString> seen;
    for (const Block &b : m_blocks)
        if (b.hasHeader && !b.erased && !seen.contains(fold(b.header.name))) {
            seen.insert(fold(b.header.name));
            secs.append(b.header.name);
        }
    return secs;
}

QStringList TIniFile::ReadSectionValues(const QString &section) const
{
    QStringList out;
    const QStringList keys = ReadSection(section);
    for (const QString &k : keys)
        out.append(k + QLatin1Char('=') + ReadString(section, k, QString()));
    return out;
}

bool TIniFile::EraseSection(const QString &section)
{
    if (m_readFailed)
        return false;
    // A section that does not exist counts as erased already: the answer is true and nothing is
    // written.
    const auto it = m_sections.find(fold(section));
    if (it == m_sections.end())
        return true;
    // The blocks stay in place, emptied and out of the index, so no other index moves.
    for (int b : it.value()) {
        // Removing the blocks would shift the numbers kept in m_sections for other sections.
        // Writing to the same name later makes a new block at the end of the file and leaves these
        // unused.
        m_blocks[b].erased = true;
        m_blocks[b].body.clear();
        m_blocks[b].keys.clear();
    }
    m_sections.erase(it);
    return changedNow();
}

bool TIniFile::DeleteKey(const QString &section, const QString &ident)
{
    if (m_readFailed)
        return false;
    const KeyPos k = findKey(section, ident);
    if (!k.found())
        return true;
    Block &b = m_blocks[k.block];
    b.body.removeAt(k.line);
    // The lines after the removed one have moved up by one, so their stored positions must be
    // rebuilt before the next lookup.
    b.indexKeys();
    return changedNow();
}

QByteArray TIniFile::serialise() const
{
    const QByteArray eol = m_crlf ? QByteArrayLiteral("\r\n") : QByteArrayLiteral("\n");
    QByteArray out;
    if (m_hadBom)
        out += "\xEF\xBB\xBF";
    // An unchanged line goes out as its own bytes, which keeps Latin-1 text and odd spacing. Each
    // line gets a line end, so a file that lacked one at its end gains it on the first save.
    auto put = [&](const Line &ln) {
        if (!ln.changed)
            out += ln.raw;
        else if (ln.kind == Line::Section)
            out += '[' + ln.name.toUtf8() + ']';
        else if (ln.kind == Line::Key)
            out += ln.name.toUtf8() + '=' + ln.value.toUtf8();
        else
            out += ln.raw;
        out += eol;
    };
    for (const Block &b : m_blocks) {
        if (b.erased)
            continue;
        if (b.hasHeader)
            put(b.header);
        for (const Line &ln : b.body)
            put(ln);
    }
    return out;
}

bool TIniFile::tightenUnchanged()
{
    // An owner-only file that nothing changed is still made 0600 when it was made wider.
    struct stat st {};
    // A file that does not exist, or whose mode is already exactly 0600, needs nothing and counts
    // as success.
    if (!m_ownerOnly || ::stat(QFile::encodeName(m_fileName).constData(), &st) != 0 || (st.st_mode & 07777) == 0600)
        return true;
    if (::chmod(QFile::encodeName(m_fileName).constData(), S_IRUSR | S_IWUSR) == 0)
        return true;
    m_lastError = QStringLiteral("write %1 failed: cannot make it owner-only").arg(m_fileName);
    return false;
}

bool TIniFile::UpdateFile()
{
    if (m_readFailed) {
        m_lastError =
            QStringLiteral("write %1 failed: the file could not be read and is kept as it is").arg(m_fileName);
        return false;
    }
    if (!m_dirty)
        return tightenUnchanged();
    QSaveFile f(m_fileName);
    if (!f.open(QIODevice::WriteOnly)) {
        m_lastError = QStringLiteral("write %1 failed: %2").arg(m_fileName, f.errorString());
        return false;
    }
    // The mode is set on the temporary file while it is still empty, so the contents are at no
    // time readable by others under the temporary name.
    if (m_ownerOnly && ::fchmod(f.handle(), S_IRUSR | S_IWUSR) != 0) {
        m_lastError = QStringLiteral("write %1 failed: cannot make it owner-only").arg(m_fileName);
        f.cancelWriting();
        return false;
    }
    const QByteArray data = serialise();
    // Until commit() renames the temporary file, the old one is untouched. After a failure m_dirty
    // and the changed flags are still set, so a later UpdateFile() writes the same changes again.
    if (f.write(data) != data.size() || !f.commit()) {
        m_lastError = QStringLiteral("write %1 failed: %2").arg(m_fileName, f.errorString());
        return false;
    }
    // Lines now hold what the file holds.
    auto settle = [](Line &ln) {
        if (!ln.changed)
            return;
        if (ln.kind == Line::Section)
            ln.raw = '[' + ln.name.toUtf8() + ']';
        else if (ln.kind == Line::Key)
            ln.raw = ln.name.toUtf8() + '=' + ln.value.toUtf8();
        ln.changed = false;
    };
    for (Block &b : m_blocks) {
        settle(b.header);
        for (Line &ln : b.body)
            settle(ln);
    }
    m_dirty = false;
    m_lastError.clear();
    return true;
}
