// Shared pieces of the IPC library tests: a private runtime directory per test, the library
// loaded through the suite's binding, and a string sink for the poll callbacks.
#pragma once

#include "core/ipcbinding.h"
#include "tests/common/testutil.h"

#include <QByteArray>
#include <QProcess>
#include <QStringList>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <thread>

namespace ipctest {

using zeltest::EnvVar;

inline QString libPath()
{
    return zeltest::binDir() + "/libquillipc.so";
}
inline QString toolPath()
{
    return zeltest::binDir() + "/quillipc-tool";
}

// What the string callbacks received, and on which thread.
struct Sink {
    static QStringList &got()
    {
        static QStringList g;
        return g;
    }
    static std::thread::id &thread()
    {
        static std::thread::id t;
        return t;
    }
    static void onString(const char *s)
    {
        got() << QString::fromUtf8(s);
        thread() = std::this_thread::get_id();
    }
};

// Polls the server until n strings arrived or the bound passes.
inline bool pollUntil(void *srv, int n, int boundMs = 10000)
{
    return zeltest::waitFor(
        [&] {
            sIpcExecOnMsg(srv, 50, 10, &Sink::onString, nullptr, nullptr, nullptr, nullptr);
            return Sink::got().size() >= n;
        },
        boundMs);
}

// Each test gets its own runtime directory and the real library, loaded by the binding.
class IpcTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_rt.isValid());
        m_xdg = std::make_unique<EnvVar>("XDG_RUNTIME_DIR", m_rt.path().toUtf8());
        ASSERT_TRUE(LoadIpcLibraryFrom(libPath())) << libPath().toStdString();
        Sink::got().clear();
    }
    void TearDown() override
    {
        UnloadIpcLibrary();
        m_xdg.reset();
    }
    QString runtimeDir() const { return m_rt.path(); }
    QString ipcDir() const { return m_rt.path() + "/quillipc"; }

    // A started server of the library under id; nullptr on failure.
    void *startServer(const char *id, int32_t *code = nullptr)
    {
        void *srv = nullptr;
        if (sIpcCreateServer(&srv) != 0)
            return nullptr;
        const int32_t r = sIpcStartServer(srv, id);
        if (code)
            *code = r;
        if (r != 0) {
            sIpcFreeServer(srv);
            return nullptr;
        }
        return srv;
    }

    // Starts "quillipc-tool recv <id> [count]" and waits until it listens.
    bool startReceiver(QProcess &p, const QString &id, int count = -1)
    {
        QStringList args{"recv", id};
        if (count >= 0)
            args << QString::number(count);
        p.start(toolPath(), args);
        if (!p.waitForStarted(10000))
            return false;
        QByteArray err;
        return zeltest::waitFor(
                   [&] {
                       p.waitForReadyRead(20);
                       err += p.readAllStandardError();
                       return err.contains("listening") || p.state() == QProcess::NotRunning;
                   },
                   20000) &&
               err.contains("listening");
    }

    QTemporaryDir m_rt;
    std::unique_ptr<EnvVar> m_xdg;
};

} // namespace ipctest
