// Records of the proxy setup program: one receiver or sender of the proxy service
// (TProxySettings), its HTTP client settings (THttpClientConfig), the program-wide values of
// the General page, the program's own protocol numbering and the packed IPv4 form of the
// file. Entries are owned by the main window's entry list; the frames and page an entry
// refers to are owned by the page control (GUI thread only).
#pragma once

#include "core/datadefs_http.h"
#include "core/datadefs_log.h"
#include "core/gen_datadefs.h"

#include <QString>
#include <QtGlobal>

class QWidget;
class TComSetup_Frame;
class THttpSet_Frame;

namespace proxysetup {

// The codes the file stores (not the shared enumeration of the other programs).
enum TIpProtocol : qint32 { protUdp = 0, protTcp = 1, protSerial = 2, protIpc = 3, protHttp = 4 };

enum THttpMethod : qint32 { httpGet = 0, httpPost = 1 };

struct THttpClientConfig {
    bool bHttps = false;       // follows the entry's HTTP/HTTPS choice; not stored in the file
    QString URL;               // request URL
    QString UserAgent;         // User-Agent header of posts
    QString MimeType;          // MIME type of posts
    QString AddHeaders;        // additional header lines, one per line
    bool bGetEnabled = true;   // "Get" may be chosen
    bool bPostEnabled = true;  // "Post" may be chosen
    bool bFreqVisible = false; // the polling period is shown
    qint32 GetFreq = 1;        // polling period in seconds, 1..600
    THttpMethod Method = httpGet;
};

class TSettings_Frame;
class THttpClientSet_Frame;

struct TProxySettings {
    qint32 iPageIdx = 0;
    TSettings_Frame *Frame = nullptr;
    QWidget *TabSheet = nullptr;
    bool bSender = false;
    TIpProtocol Protocol = protUdp;
    QString IpAddr;
    qint32 IpPort = 0;
    bool bBind = false;
    QString BindIp;
    qint32 BindPort = 0;
    bool bMcast = false;
    QString McastIp;
    QString IpcId;
    qint32 iIpcTime = 5;
    QString ProcFn;
    QString ProcParam; // several lines (LF)
    bool bIpServer = false;
    bool Duplex = false;
    TComSetup_Frame *SerialFrame = nullptr;
    TSerialSettings Serial; // the entry's serial-port settings
    qint32 RcvTimeOut = 1000;
    bool bLogHex = true;
    bool bLogDpi = false;
    THttpSet_Frame *HttpFrame = nullptr;
    THttpServerConfig HttpServer;
    THttpClientSet_Frame *HttpClientFrame = nullptr;
    THttpClientConfig HttpClient;
    bool bMonitoring = false;
    qint32 iMonTimeout = 5;
};
using PProxySettings = TProxySettings *;

// The values of the General page and the log settings.
struct TProxyGeneral {
    bool LogAct = false;
    TLogProperties LogProps;
    qint32 CtrlIp = 2130706433; // 127.0.0.1
    qint32 CtrlPort = 47800;
    bool CtrlAct = false;
};

// a.b.c.d as a*16777216 + b*65536 + c*256 + d in a signed 32-bit number; parts that are not
// numbers count 0.
qint32 PackIpAddr(const QString &addr);
// The four bytes from the most significant one, dotted.
QString UnpackIpAddr(qint32 value);

// The default settings values read for a missing "Receiver_HTTP_<n>" section.
THttpServerConfig DefaultHttpServerConfig();

} // namespace proxysetup
