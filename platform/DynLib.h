// Shared libraries loaded at run time (plug-ins, the IPC library): load by path, look up an
// entry point by name, unload. The library is unloaded when the object goes (RAII).
#pragma once

#include <QString>
#include <functional>

class TDynLib {
public:
    TDynLib() = default;
    // Loads fileName at once; check Loaded() and LastError().
    explicit TDynLib(const QString &fileName);
    ~TDynLib();
    TDynLib(const TDynLib &) = delete;
    TDynLib &operator=(const TDynLib &) = delete;
    TDynLib(TDynLib &&other) noexcept;
    TDynLib &operator=(TDynLib &&other) noexcept;

    // dlopen(RTLD_NOW | RTLD_LOCAL); a library already loaded by this object is unloaded first.
    // False with LastError() (the loader's text) when the library cannot be loaded.
    bool Load(const QString &fileName);
    // dlclose; false when nothing was loaded or the loader refused.
    bool Unload();
    bool Loaded() const { return m_handle != nullptr; }
    QString FileName() const { return m_fileName; }

    // Address of the entry point name, or nullptr (LastError() says why).
    void *Symbol(const char *name);
    void *Symbol(const QString &name);
    // Symbol cast to a function pointer type: auto f = lib.Resolve<int (*)(int)>("fn");
    template <typename F>
    F Resolve(const char *name)
    {
        return reinterpret_cast<F>(Symbol(name));
    }

    // Text of the last failure (dlerror), empty when the last call succeeded.
    QString LastError() const { return m_lastError; }

    // A program-wide check every Load asks first (a program running as root loads only trusted
    // files): false refuses the load, with the reason as LastError(). A guard that checked an
    // open file hands its descriptor through fd: Load then maps exactly that file (through
    // "/proc/self/fd/<n>", never the name again, so a link swapped after the check changes
    // nothing) and closes the descriptor. None by default; set on the GUI thread before
    // libraries are loaded.
    using TLoadGuard = std::function<bool(const QString &fileName, int *fd, QString *why)>;
    static void SetLoadGuard(TLoadGuard guard);
    // A read-only descriptor of fileName as the guard passed it (the guard's own descriptor, or
    // the file opened plainly when the guard gave none or no guard is set); -1 with why set
    // when the guard refuses or the file cannot be opened. For callers that copy a library
    // before loading it: the copy is read from exactly the file that was checked.
    static int OpenChecked(const QString &fileName, QString *why);

private:
    void *m_handle = nullptr;
    QString m_fileName;
    QString m_lastError;
};
