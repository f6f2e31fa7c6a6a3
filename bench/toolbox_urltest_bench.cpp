// By hand (bench/toolbox_urltest_bench.sh): the toolbox settings dialog's URL test against curl,
// in one run, both timed with the same monotonic clock (QElapsedTimer):
//   ours: a click on "test URL" until the answer box is shown (the request thread, TLS 1.2,
//         peer and host verified, the answer handed to the GUI thread), 20 tests a round;
//   curl: curl --tlsv1.2 --tls-max 1.2 --cacert CERT -s -o /dev/null URL, 20 processes a round.
// The server is openssl s_server -tls1_2 -www on loopback with a certificate made for 127.0.0.1.
// Rounds give the median per request and the spread (min..max) of each side and the ratio.
// Then one test against a server that accepts and never answers: its time to "failed" and the
// largest gap of the window's 500 ms status tick meanwhile. Every process started is ended.
#include "controls/OwnMsgDlg.h"
#include "toolbox/frm_settings.h"
#include "toolbox/main.h"
#include "toolbox/tbstartup.h"

#include <QApplication>
#include <QCheckBox>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QProcess>
#include <QTcpServer>
#include <QTcpSocket>
#include <QThread>
#include <QTimer>
#include <QToolButton>

#include <algorithm>
#include <cstdio>
#include <vector>

using namespace zeltoolbox;

namespace {

quint16 freePort()
{
    QTcpServer s;
    s.listen(QHostAddress::LocalHost, 0);
    return s.serverPort();
}

bool waitPort(quint16 port)
{
    for (int i = 0; i < 100; ++i) {
        QTcpSocket s;
        s.connectToHost(QStringLiteral("127.0.0.1"), port);
        if (s.waitForConnected(100))
            return true;
        QThread::msleep(50);
    }
    return false;
}

void stats(const char *name, std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    std::printf("%-6s median %.2f ms per request, spread %.2f .. %.2f ms\n", name, v[v.size() / 2], v.front(),
                v.back());
}

double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

} // namespace

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    const int rounds = argc > 1 ? std::max(1, atoi(argv[1])) : 5;
    const QString dir = qEnvironmentVariable("ZEL_BENCH_TMP");
    const QString cert = dir + QStringLiteral("/cert.pem"), key = dir + QStringLiteral("/key.pem");
    qputenv("SSL_CERT_FILE", cert.toUtf8());
    QStringList boxes;
    QElapsedTimer clock;
    qint64 shownAt = 0;
    TMsgDlg::SetAnswerHook([&](TMsgDlg &d) {
        shownAt = clock.nsecsElapsed();
        boxes << d.MessageText();
        return 1;
    });
    TZelmora_MainForm *form = ToolboxStart({});
    if (!form || !form->Settings_Form) {
        std::fprintf(stderr, "toolbox start failed\n");
        return 1;
    }
    TSettings_Form *dlg = form->Settings_Form;
    dlg->FormShow();
    dlg->NagiosAct_CB->setChecked(true);

    const quint16 port = freePort();
    QProcess server;
    server.start(QStringLiteral("openssl"),
                 {QStringLiteral("s_server"), QStringLiteral("-accept"),
                  QStringLiteral("127.0.0.1:") + QString::number(port), QStringLiteral("-cert"), cert,
                  QStringLiteral("-key"), key, QStringLiteral("-tls1_2"), QStringLiteral("-www"),
                  QStringLiteral("-quiet")});
    if (!server.waitForStarted(5000) || !waitPort(port)) {
        std::fprintf(stderr, "s_server did not start\n");
        return 1;
    }
    const QString url = QStringLiteral("https://127.0.0.1:") + QString::number(port) + QStringLiteral("/");
    dlg->NagiosUrl_Edit->setText(url);
    clock.start();

    std::vector<double> ours, curls;
    int whole = 0, total = 0;
    for (int r = 0; r < rounds; ++r) {
        double sum = 0;
        for (int i = 0; i < 20; ++i) {
            boxes.clear();
            const qint64 t0 = clock.nsecsElapsed();
            dlg->TestUrl_TB->click();
            while (dlg->TestRunning())
                QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
            sum += double(shownAt - t0) / 1e6;
            ++total;
            if (boxes.size() == 1 && boxes.first().size() == 104 && boxes.first().startsWith(QStringLiteral("<HTML>")))
                ++whole;
        }
        ours.push_back(sum / 20);
        sum = 0;
        for (int i = 0; i < 20; ++i) {
            QProcess curl;
            const qint64 t0 = clock.nsecsElapsed();
            curl.start(QStringLiteral("curl"),
                       {QStringLiteral("--tlsv1.2"), QStringLiteral("--tls-max"), QStringLiteral("1.2"),
                        QStringLiteral("--cacert"), cert, QStringLiteral("-s"), QStringLiteral("-o"),
                        QStringLiteral("/dev/null"), url});
            curl.waitForFinished(30000);
            sum += double(clock.nsecsElapsed() - t0) / 1e6;
        }
        curls.push_back(sum / 20);
        std::printf("round %d: ours %.2f ms, curl %.2f ms per request\n", r + 1, ours.back(), curls.back());
    }
    stats("ours", ours);
    stats("curl", curls);
    std::printf("ratio ours/curl %.2f (goal <= 1.0); answers shown as expected: %d of %d\n",
                median(ours) / median(curls), whole, total);
    server.kill();
    server.waitForFinished(5000);

    // A server that accepts and never answers.
    QTcpServer silent;
    silent.listen(QHostAddress::LocalHost, 0);
    QList<QTcpSocket *> kept;
    QObject::connect(&silent, &QTcpServer::newConnection, [&] { kept << silent.nextPendingConnection(); });
    dlg->NagiosUrl_Edit->setText(QStringLiteral("http://127.0.0.1:") + QString::number(silent.serverPort()) +
                                 QStringLiteral("/"));
    qint64 lastTick = clock.nsecsElapsed(), maxGap = 0;
    QObject::connect(form->Status_Timer, &QTimer::timeout, [&] {
        const qint64 now = clock.nsecsElapsed();
        maxGap = std::max(maxGap, now - lastTick);
        lastTick = now;
    });
    boxes.clear();
    const qint64 t0 = clock.nsecsElapsed();
    lastTick = t0;
    dlg->TestUrl_TB->click();
    while (dlg->TestRunning())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    std::printf("silent server: \"%s\" after %.0f ms; largest status tick gap %.0f ms\n",
                boxes.isEmpty() ? "" : qPrintable(boxes.first()), double(shownAt - t0) / 1e6, double(maxGap) / 1e6);
    qDeleteAll(kept);
    ToolboxEnd();
    TMsgDlg::SetAnswerHook(nullptr);
    return 0;
}
