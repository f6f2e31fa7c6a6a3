// zelurlrun URL... [--interval MS] [--loop N]: the client's HTTP page in the real client window
// (instance 1 of the HOME it runs in) requests each URL once per round, at the interval, for
// the rounds given, and prints the wall time of the run until every request has ended, the
// requests started and answered, and the most request threads seen at once.
#include "client/fr_httpclient.h"
#include "client/mainform.h"
#include "client/startup.h"
#include "core/datadefs.h"
#include "core/gen_datadefs.h"
#include "core/progprofile.h"
#include "core/regsettings.h"
#include "core/ui/frm_log.h"
#include "core/ui/frm_wait.h"
#include "engine/gen_datadefs_clserv.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTimer>
#include <QFile>
#include <cstdio>
#include <ctime>
#include <curl/curl.h>

using namespace zelclient;

static int processThreads()
{
    QFile f(QStringLiteral("/proc/self/status"));
    if (!f.open(QIODevice::ReadOnly))
        return 0;
    for (const QByteArray &l : f.readAll().split('\n'))
        if (l.startsWith("Threads:"))
            return l.mid(8).trimmed().toInt();
    return 0;
}

int main(int argc, char **argv)
{
    curl_global_init(CURL_GLOBAL_DEFAULT);
    QApplication app(argc, argv);
    QStringList urls;
    int interval = 1, loop = 1;
    const QStringList args = app.arguments().mid(1);
    for (int i = 0; i < args.size(); ++i) {
        if (args[i] == QLatin1String("--interval") && i + 1 < args.size())
            interval = args[++i].toInt();
        else if (args[i] == QLatin1String("--loop") && i + 1 < args.size())
            loop = args[++i].toInt();
        else
            urls << args[i];
    }
    SetProgramProfile(profiles::Client());
    ClSvrSettings.ProgramKind = 1;
    const TSharedUnits shared;
    SetInstanceNo(1);
    ConfigDir = GetConfigDir();
    QDir().mkpath(ConfigDir);
    IniFileName = ConfigDir + QStringLiteral("ZelClient_1.ini");
    InitClSvrDefs();
    ReadClSvrSettings();
    ClSvrSettings.IpProtocol = protHttp;
    ClSvrSettings.UrlTime = interval;
    ClSvrSettings.UrlLoop = loop;
    auto *log = new TLog_Form(nullptr);
    auto *wait = new TWait_Form(nullptr);
    auto *form = new TZelServer_MainForm(ClSvrSettings, nullptr);
    form->show();
    while (!form->PageFrame(pgHttp))
        app.processEvents(QEventLoop::AllEvents, 50);
    auto *page = dynamic_cast<THttpClient_Frame *>(form->PageFrame(pgHttp));
    if (!page) {
        std::fprintf(stderr, "no HTTP page\n");
        return 1;
    }
    for (const QString &u : urls) {
        auto *e = new TUrlListEntry;
        InitUrlListEntry(e);
        e->reqUrl = u;
        page->AddEntry(e);
    }
    // The run is watched from the event loop itself, every few milliseconds: a loop that spun
    // here (and read /proc at every pass) would take the GUI thread from the page it measures.
    const int baseThreads = processThreads();
    int peak = 0;
    QEventLoop runLoop;
    QTimer watch;
    watch.setInterval(5);
    QElapsedTimer t;
    QObject::connect(&watch, &QTimer::timeout, [&] {
        peak = qMax(peak, processThreads() - baseThreads);
        if ((!page->IsRunning() && page->RunningCount() == 0) || t.elapsed() > 600000)
            runLoop.quit();
    });
    // Start and end on CLOCK_MONOTONIC, the clock the benchmark times curl with.
    timespec t0{}, t1{};
    clock_gettime(CLOCK_MONOTONIC, &t0);
    t.start();
    page->SetRunning(true);
    watch.start();
    runLoop.exec();
    clock_gettime(CLOCK_MONOTONIC, &t1);
    const qint64 ms = t.elapsed();
    const auto ns = [](const timespec &x) { return static_cast<long long>(x.tv_sec) * 1000000000LL + x.tv_nsec; };
    qint64 ok = 0, req = 0;
    {
        TThreadList<PUrlListEntry>::Guard l(UrlList);
        for (PUrlListEntry e : *l) {
            ok += e->Stats.OkCount;
            req += e->Stats.ReqCount;
            if (e->Stats.OkCount != e->Stats.ReqCount)
                std::fprintf(stderr, "%s: result %d\n", qPrintable(e->reqUrl), e->ResultCode);
        }
    }
    std::printf("ms=%lld requests=%lld ok=%lld peak_threads=%d start_ns=%lld end_ns=%lld\n", static_cast<long long>(ms),
                static_cast<long long>(req), static_cast<long long>(ok), peak, ns(t0), ns(t1));
    form->close();
    delete form;
    delete wait;
    delete log;
    DoneClSvrDefs();
    return 0;
}
