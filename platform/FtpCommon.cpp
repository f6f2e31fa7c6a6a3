/*
 * Holds the text side of FTP without any socket: building and parsing replies, writing and reading
 * Unix-style listing lines, and resolving paths. The functions work on their arguments alone; only
 * the reply parser keeps state, between the lines of a multi-line reply. The current time is
 * passed in as now, because listing lines leave out either the year or the time of day.
 */
#include "platform/FtpCommon.h"

#include <QLocale>
#include <QRegularExpression>

QByteArray FtpFormatReply(int code, const QStringList &lines)
{
    // An empty list becomes one empty text, so the reply still gets its final line.
    QStringList l = lines.isEmpty() ? QStringList{QString()} : lines;
    QByteArray out;
    for (qsizetype i = 0; i < l.size(); ++i) {
        // A line break inside a text must never start a line of its own.
        QString t = l[i];
        t.replace(QLatin1Char('\r'), QLatin1Char(' ')).replace(QLatin1Char('\n'), QLatin1Char(' '));
        const bool last = i == l.size() - 1;
        // A dash marks a line with more to follow, a blank the last one: code 211 with "a" and "b"
        // gives "211-a" and "211 b".
        out += QByteArray::number(code) + (last ? ' ' : '-') + t.toUtf8() + "\r\n";
    }
    return out;
}

QByteArray FtpFormatReply(int code, const QString &text)
{
    return FtpFormatReply(code, QStringList{text});
}

// Returns 0 for a line that does not begin with three digits, which Feed takes as no code.
static int replyCode(const QString &line)
{
    if (line.size() < 3)
        return 0;
    for (int i = 0; i < 3; ++i)
        if (!line[i].isDigit())
            return 0;
    return line.left(3).toInt();
}

// Takes one line without its line ending and returns true once reply is complete. A first line
// without a code completes at once with code 0 and the whole line as text, which the caller must
// treat as an error.
bool TFtpReplyParser::Feed(const QString &line, TFtpReply &reply)
{
    const int code = replyCode(line);
    // A line of just three digits counts as a final line with empty text.
    const QChar sep = line.size() > 3 ? line[3] : QLatin1Char(' ');
    if (!m_multi) {
        m_lines.clear();
        m_code = code;
        if (code == 0) {
            reply = TFtpReply{0, {line}};
            return true;
        }
        m_lines << line.mid(4);
        if (sep == QLatin1Char('-')) {
            m_multi = true;
            return false;
        }
        reply = TFtpReply{m_code, m_lines};
        return true;
    }
    // Inside a multi-line reply: it ends with "<same code> ".
    if (code == m_code && sep == QLatin1Char(' ')) {
        m_lines << line.mid(4);
        m_multi = false;
        reply = TFtpReply{m_code, m_lines};
        return true;
    }
    // Lines in between are kept whole, including any code: after "211-Start", both "211-more" and
    // "150 x" are body text.
    m_lines << line;
    return false;
}

QString FtpFormatListLine(const TFtpListItem &item, const QDateTime &now)
{
    const QLocale c = QLocale::c();
    const QDateTime t = item.Modified.isValid() ? item.Modified : now;
    const qint64 age = t.secsTo(now);
    // Only dates from the last 180 days get a time of day; older and future ones get the year,
    // since a reader has to guess the year when it is left out.
    const bool recent = age >= 0 && age < 180LL * 24 * 3600;
    const QString when = recent ? c.toString(t, QStringLiteral("MMM dd hh:mm"))
                                : c.toString(t, QStringLiteral("MMM dd  yyyy"));
    // Date and name are filled in together as the last step, so a percent sign followed by a digit
    // in a file name is not taken for a placeholder.
    return QStringLiteral("%1 1 ftp ftp %2 %3 %4")
        .arg(item.IsDir ? QStringLiteral("drwxr-xr-x") : QStringLiteral("-rw-r--r--"))
        .arg(item.Size, 12)
        .arg(when, item.Name);
}

// Returns false for lines that are no entry, such as "total 12", and leaves item untouched then.
bool FtpParseListLine(const QString &line, TFtpListItem &item, const QDateTime &now)
{
    // perms links owner group size month day time-or-year name
    static const QRegularExpression re(
        QStringLiteral("^([\\-dlbcps])[rwxsStT\\-]{9}\\S*\\s+\\d+\\s+\\S+\\s+\\S+\\s+(\\d+)\\s+(\\w{3})\\s+(\\d{1,2})"
                       "\\s+(\\d{1,2}:\\d{2}|\\d{4})\\s(.+)$"));
    const QRegularExpressionMatch m = re.match(line);
    if (!m.hasMatch())
        return false;
    item = TFtpListItem{};
    item.IsDir = m.captured(1) == QLatin1String("d");
    item.TypeChar = char(m.captured(1).at(0).toLatin1());
    item.Size = m.captured(2).toLongLong();
    QString name = m.captured(6);
    if (m.captured(1) == QLatin1String("l")) {
        // The split is at the first arrow, so "a -> b" gives the name a and the target b.
        const qsizetype arrow = name.indexOf(QLatin1String(" -> "));
        if (arrow >= 0) {
            item.LinkTarget = name.mid(arrow + 4);
            name = name.left(arrow);
        }
    }
    // `ls` pads with one blank before the name; a name that begins with blanks keeps them.
    item.Name = name;
    const QLocale c = QLocale::c();
    const QString mon = m.captured(3);
    const int day = m.captured(4).toInt();
    const QString tail = m.captured(5);
    int month = 0;
    for (int i = 1; i <= 12; ++i)
        if (c.monthName(i, QLocale::ShortFormat).compare(mon, Qt::CaseInsensitive) == 0)
            month = i;
    // An unknown month name still yields an entry, only without a date.
    if (month == 0)
        return true;
    if (tail.contains(QLatin1Char(':'))) {
        int year = now.date().year();
        QDateTime t(QDate(year, month, day), QTime::fromString(tail, QStringLiteral("h:mm")));
        // The line has no year, so this year is tried first. With now at 10 January 2024, "Dec 28
        // 14:05" would lie ahead and becomes 28 December 2023; the one day of slack allows for a
        // server clock that runs ahead.
        if (t > now.addDays(1))
            t = t.addYears(-1);
        item.Modified = t;
    } else {
        item.Modified = QDateTime(QDate(tail.toInt(), month, day), QTime(0, 0));
    }
    return true;
}

// With current "/a/b", the argument "../c" drops b and gives "/a/c". A step above the root returns
// false and leaves result unchanged. The parts of current are taken as they stand, so it must
// already be resolved.
bool FtpResolvePath(const QString &current, const QString &arg, QString &result)
{
    QString a = arg;
    // Done before splitting, so that "..\.." is seen as two steps up and not as one name.
    a.replace(QLatin1Char('\\'), QLatin1Char('/'));
    QStringList parts;
    if (!a.startsWith(QLatin1Char('/')))
        parts = current.split(QLatin1Char('/'), Qt::SkipEmptyParts);
    for (const QString &p : a.split(QLatin1Char('/'), Qt::SkipEmptyParts)) {
        if (p == QLatin1String("."))
            continue;
        if (p == QLatin1String("..")) {
            if (parts.isEmpty())
                return false;
            parts.removeLast();
            continue;
        }
        parts << p;
    }
    result = QLatin1Char('/') + parts.join(QLatin1Char('/'));
    return true;
}
