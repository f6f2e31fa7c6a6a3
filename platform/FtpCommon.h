// What the FTP server and the FTP client share: the reply form (a code and one or more lines,
// RFC 959 multi-line replies included), the directory listing in the Unix `ls -l` form that
// common clients parse, and virtual path arithmetic for a session's current directory.
// Plain functions on values; safe from any thread.
#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <QString>
#include <QStringList>
#include <QtGlobal>

struct TFtpListItem {
    QString Name;
    qint64 Size = 0;
    QDateTime Modified;
    bool IsDir = false;
    // Filled by FtpParseListLine: the type letter of the listing ('-' file, 'd' directory, 'l'
    // symbolic link, 'b' block device, 'c' character device, 'p' FIFO, 's' socket; 0 when
    // the item comes from elsewhere) and, for a link, the target its line names.
    char TypeChar = 0;
    QString LinkTarget{};
};

// One reply of the server: its code and the text of each line (without the code).
struct TFtpReply {
    int Code = 0;
    QStringList Lines;
    QString Text() const { return Lines.join(QLatin1Char('\n')); }
};

// The wire form of a reply: "<code> <text>\r\n", or for several lines
// "<code>-<first>\r\n ... <code> <last>\r\n".
QByteArray FtpFormatReply(int code, const QStringList &lines);
QByteArray FtpFormatReply(int code, const QString &text);

// Collects reply lines until a reply is complete. Feed each received line (without CR LF);
// true when the reply is complete, then reply holds it and the parser is ready for the next.
// A line that cannot start a reply makes the reply code 0 (a protocol error).
class TFtpReplyParser {
public:
    bool Feed(const QString &line, TFtpReply &reply);

private:
    int m_code = 0;
    bool m_multi = false;
    QStringList m_lines;
};

// "drwxr-xr-x 1 ftp ftp 4096 Dec 17 01:30 name" (the year in place of the time for entries
// older than half a year or in the future), as `ls -l` writes it.
QString FtpFormatListLine(const TFtpListItem &item, const QDateTime &now = QDateTime::currentDateTime());
// Reads one line of a Unix-style listing; false for lines that are no entry ("total 12").
bool FtpParseListLine(const QString &line, TFtpListItem &item, const QDateTime &now = QDateTime::currentDateTime());

// The session's new directory for a CWD-like argument: absolute or relative to current, "."
// and ".." resolved, "\" taken as "/", repeated "/" folded. False when ".." would climb above
// the root. The result starts with "/" and has no trailing "/" (the root is "/").
bool FtpResolvePath(const QString &current, const QString &arg, QString &result);
