// Small helpers shared by the test executables.
#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <functional>

namespace zeltest {

// Points HOME (and XDG_CONFIG_HOME) at a fresh temporary directory for the lifetime
// of the object and restores the old values afterwards.
class TempHome {
public:
    TempHome();
    ~TempHome();
    QString path() const { return m_dir.path(); }
    // Absolute path of a file below the temporary home.
    QString file(const QString &rel) const { return m_dir.path() + "/" + rel; }

private:
    QTemporaryDir m_dir;
    QByteArray m_oldHome, m_oldXdg;
    bool m_hadHome = false, m_hadXdg = false;
};

// Sets an environment variable for one scope (a null value unsets it) and restores the old
// state afterwards.
class EnvVar {
public:
    EnvVar(const char *name, const QByteArray &value)
        : m_name(name), m_had(qEnvironmentVariableIsSet(name)), m_old(qgetenv(name))
    {
        if (value.isNull())
            qunsetenv(name);
        else
            qputenv(name, value);
    }
    ~EnvVar()
    {
        if (m_had)
            qputenv(m_name, m_old);
        else
            qunsetenv(m_name);
    }
    EnvVar(const EnvVar &) = delete;
    EnvVar &operator=(const EnvVar &) = delete;

private:
    const char *m_name;
    bool m_had;
    QByteArray m_old;
};

// A port free for TCP and UDP on 127.0.0.1, from below the kernel's range for outgoing
// connections and port 0, and handed to no other test of this run (the scripts' free_port
// shares the count). Only for a program that cannot open port 0 and report the port it got:
// servers of our own open on port 0 and are asked for their port (GetLocalPort).
quint16 freePort(bool udp = false);

// Runs the event loop until pred() is true or the bound (ms) passes; returns pred().
// Bounds are generous limits for loaded machines, never timing assertions.
bool waitFor(const std::function<bool()> &pred, int boundMs = 10000);

// Runs a program with an argument list and returns its exit code (-1 when it could not start);
// stdout and stderr are returned through the pointers when given.
int runProgram(const QString &program, const QStringList &args, QByteArray *out = nullptr, QByteArray *err = nullptr,
               int boundMs = 60000);

QByteArray readFile(const QString &path);
bool writeFile(const QString &path, const QByteArray &data);

// Directory of the built executables and of the built fixtures.
QString binDir();
QString fixtureDir();
QString sourceDir();

} // namespace zeltest
