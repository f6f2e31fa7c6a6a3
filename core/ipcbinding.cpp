/*
 * Loading keeps eleven procedure variables in step with one process-wide library object. It first
 * drops the previous library, then maps the new one and looks up each name; unloading runs the
 * other way round. The variables are plain pointers without a lock, so a load or unload must not
 * overlap with a call through them.
 */
#include "core/ipcbinding.h"

#include "core/GenRout.h"
#include "core/datadefs_log.h"
#include "platform/DynLib.h"

TsIpcCreateServer sIpcCreateServer = nullptr;
TsIpcStartServer sIpcStartServer = nullptr;
TsIpcFreeServer sIpcFreeServer = nullptr;
TsIpcExecOnMsg sIpcExecOnMsg = nullptr;
TsIpcExecOnMsgExt sIpcExecOnMsgExt = nullptr;
TsIpcCreateClient sIpcCreateClient = nullptr;
TsIpcStartClient sIpcStartClient = nullptr;
TsIpcSendStringMsg sIpcSendStringMsg = nullptr;
TsIpcFreeClient sIpcFreeClient = nullptr;
TsIpcServerRunning sIpcServerRunning = nullptr;
TsIpcLibVersion sIpcLibVersion = nullptr;

namespace {

// Never destroyed: the library stays mapped until UnloadIpcLibrary or the end of the process,
// so no static destructor unloads it under a thread that still calls it.
TDynLib &ipcLib()
{
    // Created at the first call; the language runs this initialisation once even if two threads
    // arrive together.
    static TDynLib *lib = new TDynLib();
    return *lib;
}

void unbindAll()
{
    sIpcCreateServer = nullptr;
    sIpcStartServer = nullptr;
    sIpcFreeServer = nullptr;
    sIpcExecOnMsg = nullptr;
    sIpcExecOnMsgExt = nullptr;
    sIpcCreateClient = nullptr;
    sIpcStartClient = nullptr;
    sIpcSendStringMsg = nullptr;
    sIpcFreeClient = nullptr;
    sIpcServerRunning = nullptr;
    sIpcLibVersion = nullptr;
}

} // namespace

QString IpcLibraryFileName()
{
    // The two parts are joined without a separator, so the directory text has to end in one.
    return GetProgramDir() + QStringLiteral("libquillipc.so");
}

bool LoadIpcLibrary()
{
    return LoadIpcLibraryFrom(IpcLibraryFileName());
}

bool LoadIpcLibraryFrom(const QString &fileName)
{
    // Comes before the load, so when the new file fails to load, no variable still points into the
    // old library.
    UnloadIpcLibrary();
    TDynLib &lib = ipcLib();
    if (!lib.Load(fileName))
        return false;
    // Looked up in the order of the entry-point table; a name not exported stays unbound.
    sIpcCreateServer = lib.Resolve<TsIpcCreateServer>("sIpcCreateServer");
    sIpcStartServer = lib.Resolve<TsIpcStartServer>("sIpcStartServer");
    sIpcFreeServer = lib.Resolve<TsIpcFreeServer>("sIpcFreeServer");
    sIpcExecOnMsg = lib.Resolve<TsIpcExecOnMsg>("sIpcExecOnMsg");
    sIpcExecOnMsgExt = lib.Resolve<TsIpcExecOnMsgExt>("sIpcExecOnMsgExt");
    sIpcCreateClient = lib.Resolve<TsIpcCreateClient>("sIpcCreateClient");
    sIpcStartClient = lib.Resolve<TsIpcStartClient>("sIpcStartClient");
    sIpcSendStringMsg = lib.Resolve<TsIpcSendStringMsg>("sIpcSendStringMsg");
    sIpcFreeClient = lib.Resolve<TsIpcFreeClient>("sIpcFreeClient");
    sIpcServerRunning = lib.Resolve<TsIpcServerRunning>("sIpcServerRunning");
    sIpcLibVersion = lib.Resolve<TsIpcLibVersion>("sIpcLibVersion");
    return true;
}

void UnloadIpcLibrary()
{
    // The variables are cleared before the unmapping, so none is left holding an address inside a
    // library that is gone.
    unbindAll();
    TDynLib &lib = ipcLib();
    if (lib.Loaded())
        lib.Unload();
}

bool IpcLibLoaded()
{
    return ipcLib().Loaded();
}

QString IpcLibVersion()
{
    if (!sIpcLibVersion)
        return QString();
    try {
        const char *v = sIpcLibVersion();
        // fromUtf8 copies the text, so the result stays valid after the library is unloaded. A
        // null answer gives the same empty string as an unbound entry point.
        return v ? QString::fromUtf8(v) : QString();
    } catch (...) {
        QueueLog(QStringLiteral("read IPC library version failed"), lvError);
        return QString(); // the version label stays empty
    }
}
