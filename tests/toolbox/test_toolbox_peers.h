// What the toolbox tests of the mail path and of the results share: the mail queue they hand
// on, the log lines, peer scripts run from /usr/bin/python3 for one test, and certificates.
#pragma once

#include "platform/TThread.h"
#include "tests/common/testutil.h"
#include "core/datadefs_log.h"
#include "toolbox/main.h"
#include "toolbox/thrd_sendmail.h"

#include <QFile>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <memory>

namespace toolboxtest {

using namespace zeltoolbox;

// The queue the mail thread, the run and the test mail of these cases are handed.
inline const auto g_mailQueue = std::make_shared<TThreadList<PSendEmail>>();
inline TThreadList<PSendEmail> &mailQueue = *g_mailQueue;

inline const QString kPython = QStringLiteral("/usr/bin/python3");

inline QString script(const char *name)
{
    return zeltest::sourceDir() + QStringLiteral("/tests/toolbox/") + QString::fromLatin1(name);
}

// Every log line queued so far (drained from the log queue).
inline QStringList &logLines()
{
    static QStringList lines;
    for (const TLogListEntry &e : TakeLogEntries())
        lines << e.Text;
    return lines;
}

// Earlier window tests end with the closing flag set, which silences the log.
inline void openLog()
{
    AppClosing = false;
    logLines().clear();
}

inline bool logHas(const QString &part)
{
    for (const QString &l : logLines())
        if (l.contains(part))
            return true;
    return false;
}

// A peer script run for one test; ended (and waited for) with the test.
class TPeer {
public:
    bool Start(const QString &py, const QStringList &args, const QString &dir)
    {
        m_portFile = dir + QStringLiteral("/port");
        QFile::remove(m_portFile);
        m_proc.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        m_proc.start(kPython, QStringList{py, QStringLiteral("--port-file"), m_portFile} + args);
        if (!m_proc.waitForStarted(10000))
            return false;
        if (!zeltest::waitFor([&] { return QFile::exists(m_portFile); }, 20000))
            return false;
        Port = QString::fromLatin1(zeltest::readFile(m_portFile)).toUShort();
        return Port != 0;
    }
    ~TPeer()
    {
        if (m_proc.state() != QProcess::NotRunning) {
            m_proc.terminate();
            if (!m_proc.waitForFinished(5000)) {
                m_proc.kill();
                m_proc.waitForFinished(5000);
            }
        }
    }
    quint16 Port = 0;

private:
    QProcess m_proc;
    QString m_portFile;
};

// A CA and two server certificates: one for localhost/127.0.0.1, one for another host.
struct TCerts {
    QString ca, cert, key, otherCert, otherKey;
};

inline bool makeCerts(const QString &dir, TCerts *c)
{
    auto run = [](const QStringList &args) {
        return zeltest::runProgram(QStringLiteral("/usr/bin/openssl"), args) == 0;
    };
    c->ca = dir + QStringLiteral("/ca.pem");
    const QString caKey = dir + QStringLiteral("/ca.key");
    if (!run({"req", "-x509", "-newkey", "rsa:2048", "-nodes", "-keyout", caKey, "-out", c->ca, "-days", "2", "-subj",
              "/CN=Zelmora Test CA", "-addext", "basicConstraints=critical,CA:TRUE", "-addext",
              "keyUsage=critical,keyCertSign,cRLSign"}))
        return false;
    auto leaf = [&](const QString &name, const QString &san, QString *cert, QString *key) {
        *key = dir + QLatin1Char('/') + name + QStringLiteral(".key");
        *cert = dir + QLatin1Char('/') + name + QStringLiteral(".pem");
        const QString csr = dir + QLatin1Char('/') + name + QStringLiteral(".csr");
        const QString ext = dir + QLatin1Char('/') + name + QStringLiteral(".ext");
        zeltest::writeFile(ext, ("subjectAltName=" + san + "\nbasicConstraints=CA:FALSE\n").toUtf8());
        return run({"req", "-newkey", "rsa:2048", "-nodes", "-keyout", *key, "-out", csr, "-subj", "/CN=" + name}) &&
               run({"x509", "-req", "-in", csr, "-CA", c->ca, "-CAkey", caKey, "-CAcreateserial", "-out", *cert,
                    "-days", "2", "-extfile", ext});
    };
    return leaf(QStringLiteral("localhost"), QStringLiteral("DNS:localhost,IP:127.0.0.1"), &c->cert, &c->key) &&
           leaf(QStringLiteral("otherhost"), QStringLiteral("DNS:otherhost.example"), &c->otherCert, &c->otherKey);
}

} // namespace toolboxtest
