// The zelrack side of the proxy benchmark (bench/rack_proxy_bench.py): the rack main window in
// this process with one rack of UDP rack clients toward the given ports and one proxy
// "proxy_ipc_0" on all of them, its proxy window opened as by Proxy_TB. Prints "ready" once
// the proxy serves; on a line "stop" on standard input prints "cpu <s>" (user + system of this
// process since "ready") and "gap <ms>" (the largest gap of the main window's 1 s status timer
// since "ready"), closes the window and ends.
//
//   rack_proxy_bench <libquillipc.so> <port> [<port> ...]     (HOME: a temporary directory)
#include "core/ipcbinding.h"
#include "rack/cl_ZelRackClient.h"
#include "rack/frm_proxy.h"
#include "rack/mainform.h"
#include "rack/rackdefs.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QSocketNotifier>
#include <QTimer>
#include <QToolButton>

#include <cstdio>
#include <iostream>
#include <string>
#include <sys/resource.h>
#include <unistd.h>

namespace {

double cpuSeconds()
{
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return u.ru_utime.tv_sec + u.ru_stime.tv_sec + (u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

bool writeText(const QString &File, const QByteArray &Text)
{
    QFile f(File);
    return f.open(QIODevice::WriteOnly) && f.write(Text) == Text.size();
}

} // namespace

int main(int argc, char **argv)
{
    if (argc < 3) {
        std::fprintf(stderr, "usage: rack_proxy_bench <libquillipc.so> <port> [<port> ...]\n");
        return 2;
    }
    QApplication app(argc, argv);
    if (!LoadIpcLibraryFrom(QString::fromLocal8Bit(argv[1]))) {
        std::fprintf(stderr, "load %s failed\n", argv[1]);
        return 1;
    }
    RackConfigDir() = QDir::homePath() + QStringLiteral("/zelrack/");
    QDir().mkpath(RackConfigDir());
    // One rack of UDP clients (auto connect) and the proxy on all of them, as files.
    QByteArray rack = "<ZelRack><ZelRack_Entry><ID>0</ID><sName>bench</sName><ZelRackClients>";
    QByteArray proxy = "<ProxyList><Proxy_Entry><idx>0</idx><sName>bench</sName><sIpcId>proxy_ipc_0</sIpcId>"
                       "<bActive>1</bActive><ZelRackClients>";
    for (int i = 2; i < argc; ++i) {
        const QByteArray id = QByteArray::number(i - 1);
        rack += "<ZelRackClient_Entry><ID>" + id + "</ID><clientType>0</clientType><sName>udp" + id +
                "</sName><bActive>1</bActive><conn_bAutoConn>1</conn_bAutoConn><conn_ipProt>0</conn_ipProt>"
                "<conn_destPort>" +
                QByteArray(argv[i]) + "</conn_destPort><conn_destAddr>2130706433</conn_destAddr></ZelRackClient_Entry>";
        proxy += "<ZelRackClient_Entry><clientIdx>" + id + "</clientIdx></ZelRackClient_Entry>";
    }
    rack += "</ZelRackClients></ZelRack_Entry></ZelRack>";
    proxy += "</ZelRackClients></Proxy_Entry></ProxyList>";
    if (!writeText(RackConfigDir() + "ZelRackList_0.xml", rack) ||
        !writeText(RackConfigDir() + "ZelRackProxy.xml", proxy)) {
        std::fprintf(stderr, "write the lists failed\n");
        return 1;
    }
    TZelRack_MainForm form;
    form.show();
    double cpu0 = 0;
    bool ready = false;
    QTimer check;
    QObject::connect(&check, &QTimer::timeout, &form, [&] {
        bool connected = form.Store().RackCount() == 1;
        form.Store().ForEachSlot(
            [&](PZelRackListEntry, PRackClientListEntry s) { connected = connected && s->Client->Connected(); });
        if (!connected)
            return;
        if (!form.ProxyForm()->isVisible())
            form.Proxy_TB->click();
        const TProxyList &l = ProxyList();
        if (l.isEmpty() || !l.first()->IpcServer || !l.first()->ProxyThread)
            return;
        check.stop();
        form.StatusGapMax = 0;
        cpu0 = cpuSeconds();
        ready = true;
        std::printf("ready\n");
        std::fflush(stdout);
    });
    check.start(50);
    QSocketNotifier in(STDIN_FILENO, QSocketNotifier::Read);
    QObject::connect(&in, &QSocketNotifier::activated, &form, [&] {
        char buf[256];
        const ssize_t n = ::read(STDIN_FILENO, buf, sizeof buf);
        if (n > 0 && !std::string(buf, size_t(n)).starts_with("stop"))
            return;
        in.setEnabled(false);
        if (ready) {
            std::printf("cpu %.6f\ngap %lld\n", cpuSeconds() - cpu0, static_cast<long long>(form.StatusGapMax));
            std::fflush(stdout);
        }
        form.close();
        app.quit();
    });
    const int rc = app.exec();
    UnloadIpcLibrary();
    return rc;
}
