/*
 * Moves the proxy settings between the ini file and the records in memory, in both directions.
 * LoadProxyIni fills the general and log values first, then works out how many receivers and
 * senders to read, has the caller create each record, fills it through readEntry and hands it back
 * through the read callback. SaveProxyIni opens the same file, writes the general values, numbers
 * the receivers and senders separately from 1 through writeEntry, then drops sections with higher
 * numbers. The key names and value forms in readEntry and writeEntry have to agree, as do those in
 * the two serial functions, so a change on one side needs its counterpart on the other.
 */
#include "setup/proxy/proxyini.h"

#include "core/datadefs.h"
#include "core/ui/frm_setupshell.h"
#include "platform/IniFile.h"

#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>

namespace proxysetup {

namespace {

const QString sLog = QStringLiteral("Log");
const QString sGeneral = QStringLiteral("General");

// "1..." true, another non-empty value false, missing or empty the default.
bool readBool(const TIniFile &ini, const QString &sec, const QString &key, bool def)
{
    // The default passed to the ini reader is an empty string, so a missing key and a key holding
    // only blanks both end in def. Only the first character decides after that: "1" and "10" are
    // true, while "0" and also "true" are false.
    const QString v = ini.ReadString(sec, key, QString()).trimmed();
    if (v.isEmpty())
        return def;
    return v.startsWith(QLatin1Char('1'));
}

QString withSlash(QString d)
{
    // An empty path stays empty; adding the slash to it would turn "no directory" into the root
    // directory. "/a/b" becomes "/a/b/", and "/a/b/" is left alone.
    if (!d.isEmpty() && !d.endsWith(QLatin1Char('/')))
        d += QLatin1Char('/');
    return d;
}

QString sectionName(const char *base, int n)
{
    // The number goes straight behind the base, so the base has to bring its own underscore:
    // "Serial_R_" and 2 give "Serial_R_2".
    return QLatin1String(base) + QString::number(n);
}

// Fills one record from the sections numbered n of its kind, with n counted from 1. Each lookup
// carries its own default, so an entry without any section still comes out with usable values;
// LoadProxyIni relies on this for the single entry of an empty file. The record's bSender must be
// set beforehand, as it chooses the sections and some defaults and is not read from the file.
void readEntry(TProxySettings *e, const TIniFile &ini, int n)
{
    const bool rcv = !e->bSender;
    const QString sec = sectionName(rcv ? "Receiver_" : "Sender_", n);
    e->IpAddr = ini.ReadString(sec, QStringLiteral("IpAddr"), QStringLiteral("127.0.0.1"));
    e->IpPort = ini.ReadInteger(sec, QStringLiteral("IpPort"), rcv ? 12345 : 54321);
    e->bBind = readBool(ini, sec, QStringLiteral("bBind"), false);
    e->BindIp = ini.ReadString(sec, QStringLiteral("BindIp"), QStringLiteral("127.0.0.1"));
    e->BindPort = ini.ReadInteger(sec, QStringLiteral("BindPort"), 11111);
    e->bMcast = readBool(ini, sec, QStringLiteral("bMcast"), false);
    e->McastIp = ini.ReadString(sec, QStringLiteral("McastIp"), QStringLiteral("224.0.0.1"));
    const qint32 prot = ini.ReadInteger(sec, QStringLiteral("Protocol"), 0);
    // The number is checked before the cast, so an unknown value such as 99 or -1 becomes protUdp
    // and never an enum value that no branch handles.
    e->Protocol = (prot >= protUdp && prot <= protHttp) ? TIpProtocol(prot) : protUdp;
    // Without the key a receiver starts as the server side and a sender as the client side.
    e->bIpServer = readBool(ini, sec, QStringLiteral("bIpServer"), rcv);
    ReadSerialSection(e->Serial, ini, n, rcv);
    e->RcvTimeOut = ini.ReadInteger(sec, QStringLiteral("RcvTimeOut"), 1000);
    e->Duplex = readBool(ini, sec, QStringLiteral("Duplex"), false);
    e->ProcFn = ini.ReadString(sec, QStringLiteral("ProcFn"), QString());
    e->ProcParam = ini.ReadString(sec, QStringLiteral("ProcParam"), QString());
    // Undoes the joining in writeEntry: "a,b" in the file becomes the two lines "a" and "b" in the
    // record.
    e->ProcParam.replace(QLatin1Char(','), QLatin1Char('\n'));
    e->bLogHex = readBool(ini, sec, QStringLiteral("bLogHex"), true);
    // For a sender the left side is false, so the key is not even looked up and the flag is off
    // whatever the file holds. writeEntry matches this by writing the key for receivers only.
    e->bLogDpi = rcv && readBool(ini, sec, QStringLiteral("bLogDpi"), false);
    e->IpcId = ini.ReadString(sec, QStringLiteral("IpcId"), QStringLiteral("ZelProxy_In"));
    e->iIpcTime = ini.ReadInteger(sec, QStringLiteral("iIpcTime"), 5);
    e->bMonitoring = readBool(ini, sec, QStringLiteral("bMonitoring"), false);
    e->iMonTimeout = ini.ReadInteger(sec, QStringLiteral("iMonTimeout"), 5);

    if (rcv) {
        const QString h = sectionName("Receiver_HTTP_", n);
        THttpServerConfig &c = e->HttpServer;
        c.iIpPort = ini.ReadInteger(h, QStringLiteral("HttpIpPort"), 80);
        c.bAuth = readBool(ini, h, QStringLiteral("HttpAuth"), false);
        c.sUser = ini.ReadString(h, QStringLiteral("HttpUser"), QString());
        c.sPw = ini.ReadString(h, QStringLiteral("HttpPw"), QString());
        c.sRootDir = ini.ReadString(h, QStringLiteral("HttpRoot"), QString());
        c.bHttps = readBool(ini, h, QStringLiteral("Https"), false);
        c.sDefUri = ini.ReadString(h, QStringLiteral("HttpDefUri"), QStringLiteral("index.html"));
        c.sCertFile = ini.ReadString(h, QStringLiteral("HttpCertFile"), QString());
        c.sCAFile = ini.ReadString(h, QStringLiteral("HttpCAFile"), QString());
        c.sPrivKey = ini.ReadString(h, QStringLiteral("HttpPrivKey"), QString());
        c.sKeyPw = ini.ReadString(h, QStringLiteral("HttpKeyPw"), QString());
        c.sUploadDir = ini.ReadString(h, QStringLiteral("HttpUploadDir"), QString());
        c.iUploadFiles = ini.ReadInteger(h, QStringLiteral("HttpUploadFiles"), 100);
        c.iUploadSize = ini.ReadInteger(h, QStringLiteral("HttpUploadSize"), 10);
        c.bUploadAct = readBool(ini, h, QStringLiteral("HttpUploadAct"), true);
        c.bUploadFull = readBool(ini, h, QStringLiteral("HttpUploadFull"), true);
        e->HttpClient.URL = ini.ReadString(h, QStringLiteral("HttpClientUrl"), QString());
        // Held within 1 to 600: a stored 0 or negative number becomes 1, and 900 becomes 600.
        e->HttpClient.GetFreq = qBound(1, ini.ReadInteger(h, QStringLiteral("HttpClientGetFreq"), 1), 600);
        // A receiver has one "Https" key for both its HTTP server and its HTTP client. The
        // client's flag is copied from the server's, so this must come after c.bHttps has been
        // read.
        e->HttpClient.bHttps = c.bHttps;
    } else {
        const QString h = sectionName("Sender_HTTP_", n);
        THttpClientConfig &c = e->HttpClient;
        c.URL = ini.ReadString(h, QStringLiteral("HttpClientUrl"), QString());
        c.UserAgent = ini.ReadString(h, QStringLiteral("HttpClientUserAgent"), QString());
        c.MimeType = ini.ReadString(h, QStringLiteral("HttpClientMimeType"), QString());
        // A damaged count reads no more header lines than the section holds keys.
        const qint32 cnt =
            qMin<qint64>(ini.ReadInteger(h, QStringLiteral("HttpClientAddHeaderCnt"), 0), ini.ReadSection(h).size());
        QStringList lines;
        // A negative count runs the loop zero times. A count of 5000 in a section with 7 keys
        // leaves at most 7 lookups, and numbers without a key read as empty and are passed over
        // below.
        for (qint32 k = 0; k < cnt; ++k) {
            const QString v = ini.ReadString(h, QStringLiteral("HttpClientAddHeader_%1").arg(k), QString());
            // Blanks and control characters trimmed from both ends.
            qsizetype a = 0, b = v.size();
            // Both loops stop where a and b meet, so a text of blanks only ends with a equal to b
            // and adds no line. For two blanks, "X: 1" and a tab, a stops at 2 and b at 6, and
            // mid(2, 4) gives "X: 1".
            while (a < b && v.at(a).unicode() <= 32)
                ++a;
            while (b > a && v.at(b - 1).unicode() <= 32)
                --b;
            if (b > a)
                lines << v.mid(a, b - a);
        }
        c.AddHeaders = lines.join(QLatin1Char('\n'));
        // The method is not a setting in the file: a sender that has been read posts, whatever the
        // record held before.
        c.Method = httpPost;
    }
}

// Stores one record under number n of its kind. The record is not changed, so texts that need
// another form in the file are converted in copies.
void writeEntry(const TProxySettings *e, TIniFile &ini, int n)
{
    const bool rcv = !e->bSender;
    const QString sec = sectionName(rcv ? "Receiver_" : "Sender_", n);
    ini.WriteString(sec, QStringLiteral("IpAddr"), e->IpAddr);
    ini.WriteInteger(sec, QStringLiteral("IpPort"), e->IpPort);
    ini.WriteBool(sec, QStringLiteral("bBind"), e->bBind);
    ini.WriteString(sec, QStringLiteral("BindIp"), e->BindIp);
    ini.WriteInteger(sec, QStringLiteral("BindPort"), e->BindPort);
    ini.WriteBool(sec, QStringLiteral("bMcast"), e->bMcast);
    ini.WriteString(sec, QStringLiteral("McastIp"), e->McastIp);
    ini.WriteInteger(sec, QStringLiteral("Protocol"), qint32(e->Protocol));
    ini.WriteBool(sec, QStringLiteral("bIpServer"), e->bIpServer);
    WriteSerialSection(e->Serial, ini, n, rcv);
    ini.WriteInteger(sec, QStringLiteral("RcvTimeOut"), e->RcvTimeOut);
    ini.WriteBool(sec, QStringLiteral("Duplex"), e->Duplex);
    ini.WriteString(sec, QStringLiteral("ProcFn"), e->ProcFn);
    QString param = e->ProcParam;
    // Carriage returns go first, so a line break of "\r\n" becomes a single comma and no "\r" is
    // left in the value: "a\r\nb" is stored as "a,b".
    param.remove(QLatin1Char('\r'));
    param.replace(QLatin1Char('\n'), QLatin1Char(','));
    ini.WriteString(sec, QStringLiteral("ProcParam"), param);
    ini.WriteBool(sec, QStringLiteral("bLogHex"), e->bLogHex);
    if (rcv)
        ini.WriteBool(sec, QStringLiteral("bLogDpi"), e->bLogDpi);
    ini.WriteString(sec, QStringLiteral("IpcId"), e->IpcId);
    ini.WriteInteger(sec, QStringLiteral("iIpcTime"), e->iIpcTime);
    ini.WriteBool(sec, QStringLiteral("bMonitoring"), e->bMonitoring);
    ini.WriteInteger(sec, QStringLiteral("iMonTimeout"), e->iMonTimeout);

    if (rcv) {
        const QString h = sectionName("Receiver_Http_", n);
        const THttpServerConfig &c = e->HttpServer;
        ini.WriteInteger(h, QStringLiteral("HttpIpPort"), c.iIpPort);
        ini.WriteBool(h, QStringLiteral("HttpAuth"), c.bAuth);
        ini.WriteString(h, QStringLiteral("HttpUser"), c.sUser);
        ini.WriteString(h, QStringLiteral("HttpPw"), c.sPw);
        ini.WriteString(h, QStringLiteral("HttpRoot"), c.sRootDir);
        ini.WriteBool(h, QStringLiteral("Https"), c.bHttps);
        ini.WriteString(h, QStringLiteral("HttpDefUri"), c.sDefUri);
        ini.WriteString(h, QStringLiteral("HttpCertFile"), c.sCertFile);
        ini.WriteString(h, QStringLiteral("HttpCAFile"), c.sCAFile);
        ini.WriteString(h, QStringLiteral("HttpPrivKey"), c.sPrivKey);
        ini.WriteString(h, QStringLiteral("HttpKeyPw"), c.sKeyPw);
        ini.WriteString(h, QStringLiteral("HttpUploadDir"), c.sUploadDir);
        ini.WriteInteger(h, QStringLiteral("HttpUploadFiles"), c.iUploadFiles);
        ini.WriteInteger(h, QStringLiteral("HttpUploadSize"), c.iUploadSize);
        ini.WriteBool(h, QStringLiteral("HttpUploadAct"), c.bUploadAct);
        ini.WriteBool(h, QStringLiteral("HttpUploadFull"), c.bUploadFull);
        ini.WriteString(h, QStringLiteral("HttpClientUrl"), e->HttpClient.URL);
        ini.WriteInteger(h, QStringLiteral("HttpClientGetFreq"), e->HttpClient.GetFreq);
    } else {
        const QString h = sectionName("Sender_Http_", n);
        const THttpClientConfig &c = e->HttpClient;
        ini.WriteString(h, QStringLiteral("HttpClientUrl"), c.URL);
        ini.WriteString(h, QStringLiteral("HttpClientUserAgent"), c.UserAgent);
        ini.WriteString(h, QStringLiteral("HttpClientMimeType"), c.MimeType);
        qint32 k = 0;
        // The remove works in place, so it runs on a temporary copy and leaves the record's text
        // as it is.
        const QStringList lines = QString(c.AddHeaders).remove(QLatin1Char('\r')).split(QLatin1Char('\n'));
        for (const QString &l : lines) {
            // Empty lines take no number, so the keys run without gaps from 0 and k ends as the
            // number of lines written. "A: 1", an empty line and "B: 2" give the keys _0 and _1
            // and a k of 2.
            if (l.trimmed().isEmpty())
                continue;
            ini.WriteString(h, QStringLiteral("HttpClientAddHeader_%1").arg(k), l);
            ++k;
        }
        // Header lines of an earlier, longer list go.
        const QRegularExpression hdr(QStringLiteral("^HttpClientAddHeader_(\\d+)$"),
                                     QRegularExpression::CaseInsensitiveOption);
        for (const QString &key : ini.ReadSection(h)) {
            const auto m = hdr.match(key);
            // Numbers below k were just written and stay. If the file had keys _0 to _3 and two
            // lines were written now, _2 and _3 are deleted; with an empty list k is 0 and _0 goes
            // as well.
            if (m.hasMatch() && m.captured(1).toInt() >= k)
                ini.DeleteKey(h, key);
        }
        ini.WriteInteger(h, QStringLiteral("HttpClientAddHeaderCnt"), k);
        ini.WriteInteger(h, QStringLiteral("HttpClientGetFreq"), c.GetFreq);
    }
}

// The highest receiver and sender numbers that have a section of their own in the file.
void entriesHeld(const TIniFile &ini, qint32 &receivers, qint32 &senders)
{
    // At most nine digits are accepted, so the number fits a qint32 and toInt cannot overflow. A
    // section with a longer number does not count as an entry.
    static const QRegularExpression re(
        QStringLiteral("^(receiver|serial_r|receiver_http|sender|serial_s|sender_http)_(\\d{1,9})$"),
        QRegularExpression::CaseInsensitiveOption);
    receivers = senders = 0;
    for (const QString &sec : ini.ReadSections()) {
        const QRegularExpressionMatch m = re.match(sec);
        if (!m.hasMatch())
            continue;
        // Any of an entry's three sections is enough to hold it: with only "Receiver_1" and
        // "Serial_R_3" in the file, receivers ends as 3. Number 2 is then read from its defaults.
        const qint32 n = m.captured(2).toInt();
        const QString kind = m.captured(1).toLower();
        // The pattern ignores case, so the kind is compared in lower case. The prefix test covers
        // both "receiver" and "receiver_http", but "serial_r" needs a test of its own.
        const bool rcv = kind.startsWith(QLatin1String("receiver")) || kind == QLatin1String("serial_r");
        qint32 &held = rcv ? receivers : senders;
        held = qMax(held, n);
    }
}

// Drops the sections of receivers and senders beyond the counts.
void dropStaleSections(TIniFile &ini, int receivers, int senders)
{
    static const QRegularExpression re(QStringLiteral(
                                           "^(Receiver|Serial_R|Receiver_Http|Sender|Serial_S|Sender_Http)_(\\d+)$"),
                                       QRegularExpression::CaseInsensitiveOption);
    for (const QString &sec : ini.ReadSections()) {
        const auto m = re.match(sec.trimmed());
        if (!m.hasMatch())
            continue;
        const QString kind = m.captured(1).toLower();
        const int n = m.captured(2).toInt();
        const bool rcv = kind.startsWith(QLatin1String("receiver")) || kind == QLatin1String("serial_r");
        // Each kind is measured against its own count. With 2 receivers and 1 sender, "Serial_R_3"
        // and "Sender_2" are erased while "Receiver_2" stays. The section is erased under its name
        // as listed, not the trimmed one used for matching.
        if (n > (rcv ? receivers : senders))
            ini.EraseSection(sec);
    }
}

} // namespace

QString ProxyDefaultLogDir()
{
    // The folder is joined on without a separator, so SetupHomeDir has to answer a path that ends
    // with a slash.
    return SetupHomeDir() + QStringLiteral("Karvento/ZelProxy/Log/");
}

// Null entries count as neither kind, so the two counts together can be smaller than the list. The
// tests here must match those in SaveProxyIni's write loops, because the counts decide which
// numbered sections are kept.
int CountSenders(const QList<TProxySettings *> &entries)
{
    int n = 0;
    for (const TProxySettings *e : entries)
        n += e && e->bSender ? 1 : 0;
    return n;
}

int CountReceivers(const QList<TProxySettings *> &entries)
{
    int n = 0;
    for (const TProxySettings *e : entries)
        n += e && !e->bSender ? 1 : 0;
    return n;
}

// The five enum settings are stored as plain numbers. Each is checked against its range before the
// cast, and a value outside it falls back on its own: a Parity of 99 gives pNone and leaves the
// other fields as read.
void ReadSerialSection(TSerialSettings &serial, const TIniFile &ini, int n, bool receiver)
{
    const QString sec = sectionName(receiver ? "Serial_R_" : "Serial_S_", n);
    const qint32 baud = ini.ReadInteger(sec, QStringLiteral("BaudRate"), qint32(br9600));
    serial.BaudRate = (baud >= 0 && baud < BaudRateCount) ? TBaudRate(baud) : br9600;
    const qint32 db = ini.ReadInteger(sec, QStringLiteral("DataBits"), 0);
    serial.DataBits = (db >= 0 && db < DataBitsCount) ? TDataBits(db) : db8bits;
    const qint32 sb = ini.ReadInteger(sec, QStringLiteral("StopBits"), 0);
    serial.StopBits = (sb >= 0 && sb < StopBitsCount) ? TStopBits(sb) : sbOne;
    const qint32 par = ini.ReadInteger(sec, QStringLiteral("Parity"), 0);
    serial.Parity = (par >= 0 && par < ParityCount) ? TParity(par) : pNone;
    const qint32 fc = ini.ReadInteger(sec, QStringLiteral("FlowCtrl"), 0);
    serial.FlowCtrl = (fc >= 0 && fc < FlowControlCount) ? TFlowControl(fc) : fcNone;
    serial.Device = ini.ReadString(sec, QStringLiteral("Device"), QStringLiteral("COM1"));
    serial.LineCrLf = readBool(ini, sec, QStringLiteral("LineCrLf"), false);
}

// The enums go out as their position in the type, not as a speed or a bit count. Reordering their
// values, or inserting one in the middle, would change the meaning of files already saved.
void WriteSerialSection(const TSerialSettings &serial, TIniFile &ini, int n, bool receiver)
{
    const QString sec = sectionName(receiver ? "Serial_R_" : "Serial_S_", n);
    ini.WriteInteger(sec, QStringLiteral("BaudRate"), qint32(serial.BaudRate));
    ini.WriteInteger(sec, QStringLiteral("DataBits"), qint32(serial.DataBits));
    ini.WriteInteger(sec, QStringLiteral("StopBits"), qint32(serial.StopBits));
    ini.WriteInteger(sec, QStringLiteral("Parity"), qint32(serial.Parity));
    ini.WriteInteger(sec, QStringLiteral("FlowCtrl"), qint32(serial.FlowCtrl));
    ini.WriteString(sec, QStringLiteral("Device"), serial.Device);
    ini.WriteBool(sec, QStringLiteral("LineCrLf"), serial.LineCrLf);
}

bool LoadProxyIni(const QString &fileName, TProxyGeneral &general, const TCreateEntryFn &create,
                  const TEntryReadFn &read)
{
    TIniFile ini(fileName, true);
    // A failed read is only remembered here. Loading goes on, so the caller still gets a filled
    // general record and entries along with the false result.
    const bool ok = !ini.ReadFailed();
    general.LogAct = readBool(ini, sLog, QStringLiteral("LogAct"), false);
    general.CtrlIp = ini.ReadInteger(sGeneral, QStringLiteral("CtrlIp"), 2130706433);
    general.CtrlPort = ini.ReadInteger(sGeneral, QStringLiteral("CtrlPort"), 47800);
    general.CtrlAct = readBool(ini, sGeneral, QStringLiteral("CtrlAct"), false);

    TLogProperties &p = general.LogProps;
    // Reset before reading, so that fields with no key below do not carry over values from a file
    // loaded earlier. p refers to the record inside general, so the caller sees the result
    // directly.
    p = TLogProperties();
    const QString defLog = ProxyDefaultLogDir();
    // The old default "zelproxy\Log" (one folder name holding a backslash) is that folder.
    QString path = RealLogDirOf(ini.ReadString(sLog, QStringLiteral("LogPath"), defLog), QStringLiteral("zelproxy"),
                                QStringLiteral("ZelProxy"));
    // A path that is not an existing directory at this moment is replaced by the default, which
    // need not exist itself. The record then holds the default, and saving that record writes it
    // over the path in the file.
    if (path.isEmpty() || !QFileInfo(path).isDir())
        path = defLog;
    p.LogPath = withSlash(path);
    p.MirvolaPath = ini.ReadString(sLog, QStringLiteral("MirvolaPath"), QString());
    const qint32 lvl = ini.ReadInteger(sLog, QStringLiteral("LogLevel"), 3);
    // A level outside lvSys to lvDebug becomes lvInfo.
    p.LogLevel = (lvl >= lvSys && lvl <= lvDebug) ? TLogLevel(lvl) : lvInfo;
    p.DiskSize = ini.ReadInteger(sLog, QStringLiteral("DiskSize"), 1000);
    p.NoOfFiles = ini.ReadInteger(sLog, QStringLiteral("NoOfFiles"), 500);
    p.OldestFile = ini.ReadInteger(sLog, QStringLiteral("OldestFile"), 500);
    p.ShowLog = readBool(ini, sLog, QStringLiteral("ShowLog"), false);
    p.FilterAct = readBool(ini, sLog, QStringLiteral("FilterAct"), false);
    p.ZipArchive = readBool(ini, sLog, QStringLiteral("ZipArchive"), false);
    p.EntryLen = ini.ReadInteger(sLog, QStringLiteral("EntryLen"), 1000);
    p.EntryHex = readBool(ini, sLog, QStringLiteral("EntryHex"), true);
    p.EntryStr = readBool(ini, sLog, QStringLiteral("EntryStr"), false);
    // "EntryAct" has no field here; it stays in the file as it is.
    p.DateTime = readBool(ini, sLog, QStringLiteral("DateTime"), true);
    p.EntryColor = readBool(ini, sLog, QStringLiteral("EntryColor"), false);
    p.NoOfEntries = ini.ReadInteger(sLog, QStringLiteral("NoOfEntries"), 1000);

    const qint32 receivers = ini.ReadInteger(sGeneral, QStringLiteral("NoOfReceivers"), 1);
    const qint32 senders = ini.ReadInteger(sGeneral, QStringLiteral("NoOfSenders"), 1);
    qint32 heldReceivers = 0;
    qint32 heldSenders = 0;
    entriesHeld(ini, heldReceivers, heldSenders);
    // Receivers are created first and senders after them, so the caller's list is grouped by kind
    // after loading, whatever order it had when it was saved.
    for (int kind = 0; kind < 2; ++kind) {
        const bool sender = kind == 1;
        // A damaged count makes no entries the file does not hold: up to the last entry that
        // has a section, and the one entry a file without sections reads as.
        const qint32 declared = sender ? senders : receivers;
        // A declared count of 500 with sections up to number 3 gives 3, and 2 with sections up to
        // 5 gives 2. A positive count with no sections at all gives 1, while 0 or a negative count
        // gives none.
        const qint32 count = declared <= 0 ? 0 : qMax(1, qMin(declared, sender ? heldSenders : heldReceivers));
        for (qint32 n = 1; n <= count; ++n) {
            // Without a factory, or when it answers nullptr, loading stops with false. Entries
            // made up to then stay with the caller, who has to deal with a partly filled list.
            TProxySettings *e = create ? create(sender) : nullptr;
            if (!e)
                return false;
            // The record must be filled before the callback runs, since the callback shows its
            // values.
            readEntry(e, ini, n);
            if (read)
                read(e);
        }
    }
    return ok;
}

bool SaveProxyIni(const QString &fileName, const TProxyGeneral &general, const QList<TProxySettings *> &entries,
                  QString *error)
{
    TIniFile ini(fileName, true);
    // The existing content is loaded first because keys not written here have to survive the save.
    // If it could not be read, writing would replace it with an incomplete file, so the save stops
    // before the first change.
    if (ini.ReadFailed()) {
        if (error)
            *error = ini.LastError();
        return false;
    }
    // Set before the first write so that the whole save goes out with the one UpdateFile at the
    // end, whose result is the only one checked.
    ini.SetCacheUpdates(true);
    const TLogProperties &p = general.LogProps;
    ini.WriteBool(sLog, QStringLiteral("LogAct"), general.LogAct);
    ini.WriteInteger(sGeneral, QStringLiteral("CtrlIp"), general.CtrlIp);
    ini.WriteInteger(sGeneral, QStringLiteral("CtrlPort"), general.CtrlPort);
    ini.WriteBool(sGeneral, QStringLiteral("CtrlAct"), general.CtrlAct);
    ini.WriteString(sLog, QStringLiteral("LogPath"), p.LogPath);
    ini.WriteInteger(sLog, QStringLiteral("LogLevel"), qint32(p.LogLevel));
    ini.WriteInteger(sLog, QStringLiteral("DiskSize"), p.DiskSize);
    ini.WriteInteger(sLog, QStringLiteral("NoOfFiles"), p.NoOfFiles);
    ini.WriteInteger(sLog, QStringLiteral("OldestFile"), p.OldestFile);
    // The remaining log keys that LoadProxyIni reads, such as MirvolaPath, ShowLog and EntryLen,
    // are not written, so the file keeps its own values for them.
    ini.WriteBool(sLog, QStringLiteral("ZipArchive"), p.ZipArchive);
    const int senders = CountSenders(entries);
    const int receivers = CountReceivers(entries);
    ini.WriteInteger(sGeneral, QStringLiteral("NoOfSenders"), senders);
    ini.WriteInteger(sGeneral, QStringLiteral("NoOfReceivers"), receivers);

    // The number counts entries of one kind, not positions in the list. A list of receiver,
    // sender, receiver gives Receiver_1 and Receiver_2 here, and the reset below makes the sender
    // Sender_1.
    int n = 0;
    for (const TProxySettings *e : entries)
        if (e && !e->bSender)
            writeEntry(e, ini, ++n);
    n = 0;
    for (const TProxySettings *e : entries)
        if (e && e->bSender)
            writeEntry(e, ini, ++n);
    // This has to use the same counts as the numbering above: after a receiver is deleted from
    // three, the others have been written as 1 and 2, and number 3 is the leftover to erase.
    dropStaleSections(ini, receivers, senders);

    // On failure the reason is passed on only if the caller gave a place for it; error may be
    // null.
    if (!ini.UpdateFile()) {
        if (error)
            *error = ini.LastError();
        return false;
    }
    return true;
}

} // namespace proxysetup
