/*
 * Wraps dlopen, dlsym and dlclose in an object that owns at most one handle. Load drops the old
 * library, asks the program-wide guard, then maps either the descriptor the guard handed over or
 * the plain name; Symbol needs the handle that leaves behind. OpenChecked asks the same guard but
 * returns a descriptor instead of loading. The guard is shared by all objects and has no lock, so
 * it must be set before other threads load.
 */
#include "platform/DynLib.h"

#include "platform/TrustedFile.h"
#include "platform/errnotext.h"

#include <QFile>

#include <cerrno>
#include <cstring>
#include <dlfcn.h>
#include <fcntl.h>
#include <unistd.h>
#include <utility>

namespace {

QString loaderError(const char *fallback)
{
    const char *e = dlerror();
    return QString::fromLocal8Bit(e ? e : fallback);
}

} // namespace

TDynLib::TDynLib(const QString &fileName)
{
    Load(fileName);
}

TDynLib::~TDynLib()
{
    Unload();
}

// The source gives up its handle, so its destructor finds null and does not unload the library
// that now belongs here.
TDynLib::TDynLib(TDynLib &&other) noexcept
    : m_handle(std::exchange(other.m_handle, nullptr)), m_fileName(std::move(other.m_fileName)),
      m_lastError(std::move(other.m_lastError))
{}

TDynLib &TDynLib::operator=(TDynLib &&other) noexcept
{
    if (this != &other) {
        Unload();
        m_handle = std::exchange(other.m_handle, nullptr);
        m_fileName = std::move(other.m_fileName);
        m_lastError = std::move(other.m_lastError);
    }
    return *this;
}

namespace {
TDynLib::TLoadGuard &loadGuard()
{
    // A function-local static is built on first use, so the guard exists whenever it is first
    // asked for or set.
    static TDynLib::TLoadGuard guard;
    return guard;
}
} // namespace

void TDynLib::SetLoadGuard(TLoadGuard guard)
{
    loadGuard() = std::move(guard);
}

int TDynLib::OpenChecked(const QString &fileName, QString *why)
{
    int fd = -1;
    QString reason;
    if (const TLoadGuard &guard = loadGuard()) {
        if (!guard(fileName, &fd, &reason)) {
            if (fd >= 0)
                ::close(fd);
            if (why)
                *why = QStringLiteral("load refused: ") + reason;
            return -1;
        }
    }
    if (fd < 0)
        fd = ::open(QFile::encodeName(fileName).constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0 && why)
        *why = ErrnoText(errno);
    return fd;
}

bool TDynLib::Load(const QString &fileName)
{
    Unload();
    m_fileName = fileName;
    m_lastError.clear();
    if (fileName.isEmpty()) {
        m_lastError = QStringLiteral("no library name given");
        return false;
    }
    int fd = -1;
    if (const TLoadGuard &guard = loadGuard()) {
        QString why;
        if (!guard(fileName, &fd, &why)) {
            if (fd >= 0)
                ::close(fd);
            m_lastError = QStringLiteral("load refused: ") + why;
            return false;
        }
    }
    // With a descriptor, the loader gets a path naming that open file, so the descriptor must stay
    // open until dlopen has returned.
    const QByteArray path = fd >= 0 ? FdPath(fd).toLocal8Bit() : fileName.toLocal8Bit();
    dlerror();
    m_handle = dlopen(path.constData(), RTLD_NOW | RTLD_LOCAL);
    if (fd >= 0)
        ::close(fd);
    if (!m_handle) {
        m_lastError = loaderError("cannot load library");
        return false;
    }
    return true;
}

bool TDynLib::Unload()
{
    if (!m_handle)
        return false;
    dlerror();
    const int rc = dlclose(m_handle);
    // The handle is dropped even when dlclose fails, so neither a second Unload nor the destructor
    // passes it on again.
    m_handle = nullptr;
    if (rc != 0) {
        m_lastError = loaderError("cannot unload library");
        return false;
    }
    m_lastError.clear();
    return true;
}

void *TDynLib::Symbol(const char *name)
{
    if (!m_handle) {
        m_lastError = QStringLiteral("no library loaded");
        return nullptr;
    }
    if (!name || !*name) {
        m_lastError = QStringLiteral("no entry point name given");
        return nullptr;
    }
    // dlsym may return null for a symbol that exists, so the error state tells a failed lookup: it
    // is emptied here and read right after the call. A null address without an error is refused
    // separately below.
    dlerror();
    void *p = dlsym(m_handle, name);
    const char *e = dlerror();
    if (e) {
        m_lastError = QString::fromLocal8Bit(e);
        return nullptr;
    }
    if (!p) {
        m_lastError = QStringLiteral("%1: entry point is null").arg(QString::fromUtf8(name));
        return nullptr;
    }
    m_lastError.clear();
    return p;
}

void *TDynLib::Symbol(const QString &name)
{
    const QByteArray n = name.toUtf8();
    return Symbol(n.constData());
}
