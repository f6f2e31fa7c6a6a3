/*
 * Runs a console capture from its arguments to its exit code. DoRun claims an instance number,
 * checks the options, builds the filters from a settings file or from the options, starts logger,
 * senders and capture thread, and then stays in consoleLoop until a stop is asked for. Packets
 * come from the capture thread through m_packets; the loop takes them in batches, forwards, logs
 * and prints each one and deletes it. Console text gathers in m_out and reaches the writer through
 * flushOut, so text still buffered there is not shown yet. The clean-up order in DoRun matters,
 * because packets, senders and logger refer to objects freed after them.
 */
#include "sniffer/zelsniff.h"

#include "core/ipcbinding.h"
#include "core/regsettings.h"
#include "platform/UserDb.h"
#include "sniffer/cl_sender.h"
#include "core/sniffsettings.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <utility>
#include <arpa/inet.h>
#include <ctime>
#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr int MaxPerPass = 1000; // a pass takes what waits, up to the queue bound
constexpr int PassWaitMs = 10;

QByteArray dashes(int n)
{
    return QByteArray(n, '-');
}

QString protocolName(qint32 p)
{
    switch (p) {
    case prsIcmp: return QStringLiteral("ICMP");
    case prsTcp: return QStringLiteral("TCP");
    case prsUdp: return QStringLiteral("UDP");
    default: return QStringLiteral("all");
    }
}

// "hh:nn:ss,zzz" of a time in ms since the epoch, local time.
QByteArray clockText(qint64 ms)
{
    // The local hh:nn:ss of a second is looked up once.
    static qint64 lastSecs = -1;
    // Holds the text of the last second with its comma, so packets of the same second only add the
    // milliseconds: 5007 ms is second 5 and "007". The static buffer is shared by all calls, so
    // this must stay on one thread.
    static char hms[16];
    const qint64 secs = ms / 1000;
    if (secs != lastSecs) {
        const time_t t0 = time_t(secs);
        struct tm t {};
        localtime_r(&t0, &t);
        std::snprintf(hms, sizeof hms, "%02d:%02d:%02d,", t.tm_hour, t.tm_min, t.tm_sec);
        lastSecs = secs;
    }
    char buf[32];
    std::snprintf(buf, sizeof buf, "%s%03d", hms, int(ms % 1000));
    return QByteArray(buf);
}

// Leaves v untouched when the text is no decimal number, so callers must look at the result before
// using v. Spaces around the number are accepted.
bool toInt(const QString &s, qint32 &v)
{
    bool ok = false;
    const qint32 n = s.trimmed().toInt(&ok, 10);
    if (ok)
        v = n;
    return ok;
}

// An empty text fails here, so an address option that was not given simply leaves its setting
// empty.
bool validDotted(const QString &s)
{
    in_addr a{};
    return inet_pton(AF_INET, s.toLatin1().constData(), &a) == 1;
}

} // namespace

void AppendHex(QByteArray &out, const char *data, qsizetype size)
{
    static const char hex[] = "0123456789ABCDEF";
    const qsizetype at = out.size();
    out.resize(at + size * 2);
    char *p = out.data() + at;
    // The bytes are read as unsigned because a negative char would index before the table. 0xA5
    // gives 10 and 5, hence "A5".
    const auto *d = reinterpret_cast<const unsigned char *>(data);
    for (qsizetype i = 0; i < size; ++i) {
        *p++ = hex[d[i] >> 4];
        *p++ = hex[d[i] & 15];
    }
}

TZelSniff::TZelSniff(const QStringList &args) : m_args(args)
{
    LogSettings = DefaultSniffSettings(TSniffSettingsUser::Sniffer).Log;
}

TZelSniff::~TZelSniff()
{
    // The senders of the filters tell the log queue their failures: they go first.
    FreeFilterList(m_filters);
    TSniffConsole::Restore();
}

// ---- options --------------------------------------------------------------------------------

bool TZelSniff::HasOption(const QString &name) const
{
    // The "=" belongs to the compared prefix, otherwise --fr would also count as option f.
    for (const QString &a : m_args)
        if (a == QLatin1Char('-') + name || a == QStringLiteral("--") + name ||
            a.startsWith(QStringLiteral("--") + name + QLatin1Char('=')))
            return true;
    return false;
}

QString TZelSniff::GetOptionValue(const QString &name) const
{
    // The first occurrence decides. An option without a value and an option that is absent both
    // give an empty string, so callers that must tell them apart need HasOption as well.
    for (qsizetype i = 0; i < m_args.size(); ++i) {
        const QString &a = m_args.at(i);
        const QString longForm = QStringLiteral("--") + name + QLatin1Char('=');
        if (a.startsWith(longForm))
            return a.mid(longForm.size());
        if (a == QLatin1Char('-') + name || a == QStringLiteral("--") + name) {
            if (i + 1 < m_args.size() && !m_args.at(i + 1).startsWith(QLatin1Char('-')))
                return m_args.at(i + 1);
            return QString();
        }
    }
    return QString();
}

// Walks the arguments once and stops at the first fault. It uses the same rules for finding a
// value as GetOptionValue, so a command line that passes here is read the same way later; a change
// to one needs the same change in the other.
bool TZelSniff::CheckOptions(QString &error) const
{
    static const QStringList flags = {QStringLiteral("h"),    QStringLiteral("help"), QStringLiteral("log"),
                                      QStringLiteral("dump"), QStringLiteral("ipc"),  QStringLiteral("fr")};
    static const QStringList valued = {QStringLiteral("f"),  QStringLiteral("p"),  QStringLiteral("is"),
                                       QStringLiteral("id"), QStringLiteral("ps"), QStringLiteral("pd")};
    for (qsizetype i = 0; i < m_args.size(); ++i) {
        const QString &a = m_args.at(i);
        QString name;
        QString value;
        bool joined = false;
        // A bare "--" falls through to the next branch, becomes the name "-" and is reported as
        // unknown. Only the double-dash form splits at "=", so "-p=3" is unknown too, while
        // "--p=3" gives p and 3.
        if (a.startsWith(QStringLiteral("--")) && a.size() > 2) {
            name = a.mid(2);
            const qsizetype eq = name.indexOf(QLatin1Char('='));
            if (eq >= 0) {
                value = name.mid(eq + 1);
                name.truncate(eq);
                joined = true;
            }
        } else if (a.startsWith(QLatin1Char('-')) && a.size() > 1) {
            name = a.mid(1);
        } else {
            error = QStringLiteral("unexpected argument [%1]").arg(a);
            return false;
        }
        if (flags.contains(name)) {
            if (joined) {
                error = QStringLiteral("option -%1 takes no value [%2]").arg(name, value);
                return false;
            }
            continue;
        }
        if (!valued.contains(name)) {
            error = QStringLiteral("unknown option [%1]").arg(a);
            return false;
        }
        if (!joined) {
            // A following argument that begins with "-" is taken as the next option: "-p -log"
            // reports that p needs a value.
            if (i + 1 >= m_args.size() || m_args.at(i + 1).startsWith(QLatin1Char('-'))) {
                error = QStringLiteral("option -%1 needs a value").arg(name);
                return false;
            }
            // Stepping i past the value keeps the loop from judging it as an argument of its own.
            value = m_args.at(++i);
        }
        // n is there only for the range tests; the values are parsed again in buildOptionFilter.
        // "-p 4" and "-ps 70000" both parse as numbers but fail their ranges.
        bool ok = true;
        qint32 n = 0;
        if (name == QStringLiteral("f"))
            ok = !value.isEmpty();
        else if (name == QStringLiteral("p"))
            ok = toInt(value, n) && n >= prsAll && n <= prsUdp;
        else if (name == QStringLiteral("ps") || name == QStringLiteral("pd"))
            ok = toInt(value, n) && n >= 0 && n <= 65535;
        else
            ok = validDotted(value);
        if (!ok) {
            error = QStringLiteral("invalid value for option -%1 [%2]").arg(name, value);
            return false;
        }
    }
    return true;
}

// ---- output ----------------------------------------------------------------------------------

void TZelSniff::out(const QByteArray &text)
{
    m_out += text;
    // Beyond 65536 bytes the text is handed over in the middle of a pass, so a large batch with
    // dumps does not pile up here.
    if (m_out.size() > 64 * 1024)
        flushOut();
}

void TZelSniff::flushOut()
{
    if (!m_out.isEmpty())
        m_writer.Write(m_out);
    m_out.clear();
}

void TZelSniff::printPacket(const QByteArray &text)
{
    // The text already buffered counts as well, since it goes to the writer together with this
    // packet. A packet without room is dropped whole and only counted.
    if (!m_writer.HasRoom(m_out.size() + text.size())) {
        ++m_unprinted;
        return;
    }
    // The notice goes out before the packet that fits again, so it stands in the output where the
    // gap is. It passes through PrintLine and so reaches the log too.
    reportUnprinted();
    out(text);
}

void TZelSniff::reportUnprinted()
{
    if (m_unprinted == 0)
        return;
    const qint64 n = m_unprinted;
    m_unprinted = 0;
    PrintLine(QStringLiteral("console too slow: %1 packets not printed").arg(n));
}

void TZelSniff::PrintLine(const QString &text, bool cut)
{
    if (cut && text.size() >= 51)
        out(text.left(50).toUtf8() + "...\n");
    else
        out(text.toUtf8() + '\n');
    // Until the logger exists, lines go to the console only; the banner and the instance line
    // therefore never reach the log.
    if (Logging != 0 && Logger) {
        Logger->WriteEntry(text, lvSys, false, false);
        if (AddLf)
            Logger->WriteEntry(QStringLiteral("\n"), lvSys, false, false);
    }
}

void TZelSniff::WriteHelp()
{
    static const char *const lines[] = {
        "usage: zelsniff [OPTIONs]",
        "",
        "optional options                  ",
        "  -h                      give this help",
        "  -f <config-file>        use configuration file",
        "  -p <protocol>           filter protocol  [0=all 1=ICMP 2=TCP 3=UDP]",
        "  -is <ip-addr>           filter source IP",
        "  -id <ip-addr>           filter destination IP",
        "  -ps <port>              filter source port",
        "  -pd <port>              filter destination port",
        "  -log                    activate logging",
        "  -dump                   dump packets",
        "  -ipc                    send data via IPC",
        "                          IPC-ID = Karvento_sniffer_ipc_<instance>_<filter>",
        "  -fr                     send entire frame via IPC, otherwise only payload is sent",
        "",
    };
    for (const char *l : lines)
        out(QByteArray(l) + '\n');
    flushOut();
}

void TZelSniff::banner()
{
    out("Zel-Sniffer - IPv4 console sniffer\n");
    out(dashes(66) + '\n');
    out("\n");
    out("version: " + GetFileVersion().toUtf8() + '\n');
    const QString v = IpcLibVersion();
    out("IPC-lib version: " + (v.isEmpty() ? QByteArray("n/a") : v.toUtf8()) + '\n');
    out("\n");
    out(dashes(63) + '\n');
    out("\n");
    flushOut();
}

bool TZelSniff::claimInstance()
{
    // The first free number whose lock this process gets (two sniffers starting at once never
    // share one).
    for (qint32 n = 1; n <= 99; ++n) {
        const QString id = QStringLiteral("Karvento_zelsniff_") + QString::number(n);
        // This test is only a shortcut. Another process may take the number right after it, so
        // StartServer decides, and when it fails the loop tries the next number. With 1 and 2 in
        // use the run becomes instance 3.
        if (SimpleIPCServerRunning(id))
            continue;
        m_instanceLock.SetServerID(id);
        if (m_instanceLock.StartServer()) {
            m_instance = n;
            return true;
        }
    }
    m_instance = 0;
    return false;
}

// ---- settings ----------------------------------------------------------------------------------

void TZelSniff::ReadSnifferSettings(const QString &fileName)
{
    TSniffSettings s;
    QString error;
    if (!LoadSniffSettings(fileName, s, TSniffSettingsUser::Sniffer, &error)) {
        // The defaults serve; the file is left as it is.
        PrintLine(QStringLiteral("read configuration file failed: ") + error);
    }
    AdapterIp = s.AdapterIp;
    Dump = s.DumpFrame;
    // Negative values count as off, so the rest of the code can test Logging against 0.
    Logging = s.Logging > 0 ? s.Logging : 0;
    AddLf = s.AddLf;
    LogSettings = s.Log;
    QString path = LogSettings.LogPath;
    if (path.isEmpty()) {
        path = UserHomeDir();
        if (!path.endsWith(QLatin1Char('/')))
            path += QLatin1Char('/');
    }
    // Made (or checked) folder by folder, no link followed: a folder that is refused switches
    // logging off.
    QString why;
    if (!MakeOwnerOnlyDirs(path, &why)) {
        // The refusal is printed only when logging was wanted, although the folders are made or
        // checked either way.
        if (Logging != 0)
            PrintLine(QStringLiteral("error: log directory refused [%1]: %2").arg(path, why));
        Logging = 0;
    } else if (!path.endsWith(QLatin1Char('/'))) {
        path += QLatin1Char('/');
    }
    LogSettings.LogPath = path;
    // Filters are numbered from 1 while the settings list starts at 0: filter 2 takes
    // s.Filters.at(1). When the file has no filters the list stays empty, and DoRun falls back to
    // the command line's filter.
    for (qint32 n = 1; n <= qint32(s.Filters.size()); ++n) {
        auto *f = new TZelSniffFlt;
        InitFilter(f, m_instance, n, LogQueue);
        f->Settings = s.Filters.at(n - 1);
        m_filters.append(f);
        FreeSenderWithoutIpc(f);
    }
}

void TZelSniff::buildOptionFilter()
{
    OptProtocol = 0;
    OptSrcPort = 0;
    OptDestPort = 0;
    OptSrcIp.clear();
    OptDestIp.clear();
    qint32 v = 0;
    // "-p 0" is valid but changes nothing here, because 0 is already the value for all protocols.
    if (toInt(GetOptionValue(QStringLiteral("p")), v) && v >= 1 && v <= 3)
        OptProtocol = v;
    if (toInt(GetOptionValue(QStringLiteral("ps")), v))
        OptSrcPort = v;
    if (toInt(GetOptionValue(QStringLiteral("pd")), v))
        OptDestPort = v;
    const QString is = GetOptionValue(QStringLiteral("is"));
    if (validDotted(is))
        OptSrcIp = is;
    const QString id = GetOptionValue(QStringLiteral("id"));
    if (validDotted(id))
        OptDestIp = id;
    // The switches can only turn something on. A settings file without filters that sets Dump
    // keeps it when -dump is not given.
    if (HasOption(QStringLiteral("log")))
        Logging = 1;
    if (HasOption(QStringLiteral("ipc")))
        Ipc = 1;
    if (HasOption(QStringLiteral("dump")))
        Dump = 1;
    if (HasOption(QStringLiteral("fr")))
        Frame = 1;
    auto *f = new TZelSniffFlt;
    InitFilter(f, m_instance, 1, LogQueue);
    TSniffFilterSettings &fs = f->Settings;
    fs.Protocol = OptProtocol;
    fs.DestIp = OptDestIp.isEmpty() ? 0 : SniffIpToNum(OptDestIp);
    fs.SrcIp = OptSrcIp.isEmpty() ? 0 : SniffIpToNum(OptSrcIp);
    fs.DestPort = OptDestPort;
    fs.SrcPort = OptSrcPort;
    fs.Ipc = Ipc != 0 ? 1 : 0;
    fs.IpFrame = Frame != 0 ? 1 : 0;
    m_filters.append(f);
    FreeSenderWithoutIpc(f);
}

void TZelSniff::printFilters()
{
    for (TZelSniffFlt *f : std::as_const(m_filters)) {
        const TSniffFilterSettings &fs = f->Settings;
        // Protocol and source address are filled by one arg call, which replaces two placeholders
        // at once; the calls after it take the lowest placeholder left, so their order must follow
        // the numbers in the text.
        PrintLine(QStringLiteral("filter_%1: protocol=%2 src=%3:%4 dest=%5:%6")
                      .arg(f->Index)
                      .arg(protocolName(fs.Protocol), SniffNumToIp(fs.SrcIp))
                      .arg(fs.SrcPort)
                      .arg(SniffNumToIp(fs.DestIp))
                      .arg(fs.DestPort));
        if (fs.Ipc != 0)
            PrintLine(QStringLiteral(" IPC-ID=") + f->IpcId);
        else
            PrintLine(QString());
        if (f->Sender) {
            // The handler is set before Start so that it is in place for the sender's first
            // message. It captures this object, so the senders must be gone before the object is.
            f->Sender->OnMessage = [this](const QString &t) { PrintLine(t); };
            f->Sender->Start();
        }
    }
    PrintLine(QString());
}

void TZelSniff::defaultLogger()
{
    // The users' home root when there is one (never made here), else the home directory.
    QString base = QStringLiteral("/home/");
    if (!QFileInfo(base).isDir()) {
        base = UserHomeDir();
        if (!base.endsWith(QLatin1Char('/')))
            base += QLatin1Char('/');
    }
    QString dir = base;
    // The subfolders are added only below a base that exists; otherwise the logger gets the base
    // path itself.
    if (QFileInfo(base).isDir()) {
        dir = base + QStringLiteral("Karvento/ZelSniff/log/");
        MakeOwnerOnlyDirs(dir);
    }
    Logger = std::make_unique<TLogger>(0, dir, false, LogQueue);
}

// ---- the run ---------------------------------------------------------------------------------

int TZelSniff::DoRun()
{
    if (!claimInstance()) {
        banner();
        PrintLine(QStringLiteral("error: wrong instance"));
        flushOut();
        m_writer.Drain();
        m_console.WaitForAnyKey();
        return 1;
    }
    banner();
    PrintLine(QStringLiteral("instance: ") + QString::number(m_instance));
    PrintLine(QString());

    // Help comes before the option check, so "-h" works next to a mistyped option and still ends
    // with 0. An instance number has been claimed by then all the same.
    if (HasOption(QStringLiteral("h")) || HasOption(QStringLiteral("help"))) {
        WriteHelp();
        m_console.WaitForAnyKey();
        return 0;
    }

    // A mistyped option or value would capture something other than what was asked for.
    QString optionError;
    if (!CheckOptions(optionError)) {
        PrintLine(QStringLiteral("error: ") + optionError);
        WriteHelp();
        m_writer.Drain();
        return 1;
    }

    if (HasOption(QStringLiteral("f"))) {
        const QString fn = GetOptionValue(QStringLiteral("f"));
        if (!fn.isEmpty()) {
            if (!QFileInfo::exists(fn)) {
                PrintLine(QStringLiteral("error: could not find configuration file [%1]").arg(fn));
                WriteHelp();
                return 1;
            }
            // Run as root, a file that others may change would let them choose what is
            // captured, where it is written and to whom it is sent: its group and others
            // must not write it, and it must belong to root or to the user who started the
            // sniffer (any other owner may change it at will).
            struct stat st {};
            if (geteuid() == 0 &&
                (stat(QFile::encodeName(fn).constData(), &st) != 0 || (st.st_mode & (S_IWGRP | S_IWOTH)) != 0 ||
                 (st.st_uid != 0 && st.st_uid != InvokingUid()))) {
                PrintLine(QStringLiteral("error: configuration file is writable by others [%1]").arg(fn));
                flushOut();
                return 1;
            }
            PrintLine(QStringLiteral("configuration file found: ") + fn);
            PrintLine(QString());
            ReadSnifferSettings(fn);
            if (Logging != 0) {
                // The logger is made as soon as its settings are known, so the filter lines
                // printed further down are logged as well. Its properties are set before the queue
                // timer starts.
                Logger = std::make_unique<TLogger>(m_instance, LogSettings.LogPath, false, LogQueue);
                Logger->Props = LogSettings;
                Logger->SetQueueTimer(true, 1000);
            }
        }
    }

    // Filters from the settings file replace the command line's filter altogether:
    // buildOptionFilter is then not called, so -log, -dump, -ipc and -fr are not read either.
    if (m_filters.isEmpty())
        buildOptionFilter();
    // Under sudo the invoking user's receivers are sought in that user's folder.
    bool anyIpc = false;
    for (const TZelSniffFlt *f : std::as_const(m_filters))
        anyIpc = anyIpc || f->Sender;
    // This has to happen before printFilters, which starts the senders. Without a sender the step
    // is left out.
    if (anyIpc) {
        const QString where = UseInvokingUserIpc();
        if (!where.isEmpty()) {
            PrintLine(where);
            PrintLine(QString());
        }
    }
    printFilters();

    if (Logging != 0 && !Logger)
        defaultLogger();
    if (Logger) {
        // Logger errors go to the console through out and not through PrintLine, which would feed
        // the message back into the logger that has just failed.
        Logger->OnError = [this](const QString &t) { out(t.toUtf8() + '\n'); };
        PrintLine(QStringLiteral("start logger: ") + Logger->Props.LogPath);
        PrintLine(QString());
        // A logger made from the settings file already has its timer running; this starts it for
        // the default one.
        if (!Logger->QueueTimer.isActive())
            Logger->SetQueueTimer(true, 1000);
    }
    flushOut();

    auto thread = std::make_unique<TSnifferThread>(true, SniffNumToIp(AdapterIp), m_filters, m_packets, LogQueue);
    thread->SetPriority(-1);
    int rc = 0;
    if (!thread->Start()) {
        PrintLine(QStringLiteral("start sniffer failed: 1"));
    } else {
        // Gives the capture a moment to fail before its status is read. A status other than 0 is
        // reported and the console loop is never entered.
        thread->WaitFor(500);
        if (thread->Status() != 0) {
            PrintLine(QStringLiteral("start sniffer failed: ") + QString::number(thread->Status()));
        } else {
            rc = consoleLoop(*thread);
        }
    }
    flushOut();

    // Clean-up: the capture thread has ended before anything it uses goes.
    thread->Terminate();
    thread->WaitFor(-1);
    thread.reset();
    Logger.reset(); // writes what is still queued
    // Order matters: queued packets point to their filters, so they go before the filter list, and
    // the senders freed with the filters may still report to LogQueue, so that is emptied last.
    m_packets.FreeAllEntries();
    FreeFilterList(m_filters);
    LogQueue.FreeAllEntries();
    flushOut();
    // flushOut only hands text to the writer, so Drain follows the last flush and comes before the
    // wait for a key.
    m_writer.Drain();
    m_console.WaitForAnyKey();
    return rc;
}

int TZelSniff::consoleLoop(TSnifferThread &thread)
{
    // Single keys from here on: a key pressed once the header is shown is never echoed.
    m_console.Raw();
    PrintLine(QStringLiteral("start sniffer"));
    PrintLine(QString());
    PrintLine(QString::fromLatin1(dashes(65)));
    PrintLine(QString());
    flushOut();

    QByteArray line;
    QByteArray hex;
    for (;;) {
        QList<PIpPcktEntry> batch;
        qsizetype rest = 0;
        {
            // The guard is held only while the batch is taken out, so the capture thread can go on
            // filling the queue during the slow work below. From here the batch owns its entries,
            // and the byte count is lowered under the same guard to stay in step with the queue.
            TPacketQueue::Guard q(m_packets);
            const qsizetype n = qMin<qsizetype>(MaxPerPass, q->size());
            batch = q->mid(0, n);
            q->remove(0, n);
            for (PIpPcktEntry e : std::as_const(batch))
                m_packets.Bytes.fetch_sub(e->Len);
            rest = q->size();
        }
        for (PIpPcktEntry e : batch) {
            TZelSniffFlt *f = e->Filter;
            // A packet may have no filter, and a filter may have no sender. When there is a sender
            // but no connection, the packet counts as skipped for it and is still logged and
            // printed.
            const bool forward = f && f->Sender && f->Queue && f->Sender->IsConnected();
            if (f && f->Sender && f->Queue && !forward)
                ++f->Sender->Skipped;
            // The whole hex text only where it is used: the log and a forwarded datagram;
            // the console line needs its first bytes.
            const bool whole = (Logging != 0 && Logger) || (forward && f->Settings.IpFrame != 0);
            hex.clear();
            // 32 bytes give 64 digits, more than the 50 characters a cut console line shows, so
            // the short form never changes what is printed.
            AppendHex(hex, e->Data.constData(), whole ? e->Len : qMin<qint32>(e->Len, 32));
            if (forward) {
                // With IpFrame 0 the receiver gets the payload as hex, else the whole frame; hex
                // is complete in that case because whole was set. A pushed entry belongs to the
                // queue, and one without data is deleted here.
                auto *r = new TSnifferIpcEntry;
                if (f->Settings.IpFrame == 0)
                    AppendHex(r->Data, e->Payload.constData(), e->Payload.size());
                else
                    r->Data = hex;
                r->Len = qint32(r->Data.size());
                r->Time = e->Time;
                if (r->Len > 0)
                    f->Queue->Push(r);
                else
                    delete r;
            }
            line = clockText(e->Time) + " [" + QByteArray::number(e->Len) + "] : ";
            // Counts the full length even when hex was shortened. The prefix of a two-digit length
            // takes 12 + 2 + 2 + 4 = 20 characters: 15 bytes make 50 and are shown whole, 16 bytes
            // make 52 and are cut.
            const qsizetype fullSize = line.size() + qsizetype(e->Len) * 2;
            line += hex;
            const bool logged = Logging != 0 && Logger;
            if (logged) {
                // The log gets the uncut line, and gets it even when the console has no room for
                // the packet.
                Logger->WriteLine(line);
                if (AddLf)
                    Logger->WriteLine(QByteArray());
            }
            // The console gets the cut line (and the dump) only while its writer has room.
            QByteArray shown = fullSize >= 51 ? line.left(50) + "...\n" : line + '\n';
            if (Dump != 0) {
                const QString dump = TSnifferThread::DumpPacket(e);
                shown += dump.toUtf8() + '\n';
                if (logged) {
                    Logger->WriteEntry(dump, lvSys, false, false);
                    if (AddLf)
                        Logger->WriteEntry(QStringLiteral("\n"), lvSys, false, false);
                }
            }
            // Line and dump go as one text, so a packet is either printed with its dump or not at
            // all.
            printPacket(shown);
            delete e;
        }
        flushOut();
        if (Logger)
            Logger->Flush();

        // Keys: Ctrl-C ends the loop, every other key is dropped. While packets wait, the
        // next pass follows at once; otherwise the pass waits up to 10 ms.
        const int key = m_console.ReadKey(rest > 0 ? 0 : PassWaitMs);
        // In raw mode Ctrl-C arrives as the byte 3; a stop asked for in another way is seen
        // through StopRequested.
        if (key == 3 || TSniffConsole::StopRequested())
            break;
        QCoreApplication::processEvents();
        TThread::CheckSynchronize();
    }

    // The count is taken before the thread is told to stop, so it is the state at the end of the
    // loop. Packets still queued by then are not printed; DoRun frees them.
    const qint64 counter = thread.Counter();
    thread.Terminate();
    // Waits at most six times 100 here so that the closing lines are not held up for long; DoRun
    // later waits without a limit.
    for (int i = 0; i < 6 && !thread.Finished(); ++i)
        thread.WaitFor(100);
    // Otherwise the notice comes only with the next packet that fits, so packets left out at the
    // very end would go unreported.
    reportUnprinted();
    // Packets the loop could not keep up with (the queue bound dropped the oldest): neither
    // printed nor logged nor forwarded.
    const qint64 dropped = thread.QueueDropped();
    if (dropped > 0)
        PrintLine(QStringLiteral("packet queue full: %1 packets dropped").arg(dropped));
    // The senders still exist at this point; DoRun frees them with the filter list after this
    // method returns.
    for (TZelSniffFlt *f : std::as_const(m_filters))
        if (f->Sender)
            f->Sender->ReportDrops();
    TSniffConsole::Restore();
    PrintLine(QStringLiteral("total packet count: ") + QString::number(counter));
    PrintLine(QString());
    PrintLine(QStringLiteral("Zel-Sniff Terminated - press any key"));
    flushOut();
    return 0;
}
