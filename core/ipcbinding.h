// Binding of the IPC library libquillipc.so. The programs never link the library: at start
// LoadIpcLibrary() loads it from the executable's directory and binds its eleven entry points
// by name into the procedure variables below. A missing library, or a missing entry point,
// leaves the variable nullptr; callers test the variable before every call, treat an unbound
// entry point as a failed operation and log their own failure text. Nothing is reported here,
// but for a failure thrown out of the library's version entry point ("read IPC library version
// failed" on the log queue).
//
// Handles are opaque pointers owned by the library; the suite only stores them and hands them
// back. Texts cross as NUL-terminated strings, so a message ends at its first byte 00.
// Results: 0 is success, any other value a failure code (sIpcServerRunning: non-zero running).
// The callbacks run on the thread that calls sIpcExecOnMsg / sIpcExecOnMsgExt, inside that call.
//
// Loading and unloading run on the main thread while no other thread uses the library.
#pragma once

#include <QString>
#include <cstdint>

extern "C" {
typedef void (*TCallbackString)(const char *s);
typedef void (*TCallbackInt32)(int32_t x);
typedef void (*TCallbackXY)(int32_t x, int32_t y);
typedef void (*TCallbackInts)(int32_t x1, int32_t x2, int32_t x3, int32_t x4);
typedef void (*TCallbackIntStr)(int32_t i, const char *s);
typedef void (*TCallbackStringExt)(void *pIpcSrv, const char *s);
typedef void (*TCallbackInt32Ext)(void *pIpcSrv, int32_t x);
typedef void (*TCallbackXYExt)(void *pIpcSrv, int32_t x, int32_t y);
typedef void (*TCallbackIntsExt)(void *pIpcSrv, int32_t x1, int32_t x2, int32_t x3, int32_t x4);
typedef void (*TCallbackIntStrExt)(void *pIpcSrv, int32_t i, const char *s);

typedef int32_t (*TsIpcCreateServer)(void **srv);
typedef int32_t (*TsIpcStartServer)(void *srv, const char *id);
typedef int32_t (*TsIpcFreeServer)(void *srv);
typedef int32_t (*TsIpcExecOnMsg)(void *srv, int32_t t1, int32_t t2, TCallbackString onString, TCallbackInt32 onInt32,
                                  TCallbackXY onXY, TCallbackInts onInts, TCallbackIntStr onIntStr);
typedef int32_t (*TsIpcExecOnMsgExt)(void *srv, int32_t t1, int32_t t2, TCallbackStringExt onString,
                                     TCallbackInt32Ext onInt32, TCallbackXYExt onXY, TCallbackIntsExt onInts,
                                     TCallbackIntStrExt onIntStr);
typedef int32_t (*TsIpcCreateClient)(void **cli);
typedef int32_t (*TsIpcStartClient)(void *cli, const char *serverId);
typedef int32_t (*TsIpcSendStringMsg)(void *cli, const char *msg);
typedef int32_t (*TsIpcFreeClient)(void *cli);
typedef int32_t (*TsIpcServerRunning)(void *cli);
typedef const char *(*TsIpcLibVersion)();
}

// The procedure variables, nullptr while unbound.
extern TsIpcCreateServer sIpcCreateServer;
extern TsIpcStartServer sIpcStartServer;
extern TsIpcFreeServer sIpcFreeServer;
extern TsIpcExecOnMsg sIpcExecOnMsg;
extern TsIpcExecOnMsgExt sIpcExecOnMsgExt;
extern TsIpcCreateClient sIpcCreateClient;
extern TsIpcStartClient sIpcStartClient;
extern TsIpcSendStringMsg sIpcSendStringMsg;
extern TsIpcFreeClient sIpcFreeClient;
extern TsIpcServerRunning sIpcServerRunning;
extern TsIpcLibVersion sIpcLibVersion;

// File name of the library: GetProgramDir() + "libquillipc.so".
QString IpcLibraryFileName();
// Loads IpcLibraryFileName() and binds the entry points (program start, before any form).
// True when the library was loaded; a library lacking entry points still counts as loaded.
bool LoadIpcLibrary();
// The same for a given file (tests, other layouts). A library loaded before is unloaded first.
bool LoadIpcLibraryFrom(const QString &fileName);
// Unbinds every entry point and unloads the library (program end, after all forms are gone).
void UnloadIpcLibrary();
// Whether a library is loaded.
bool IpcLibLoaded();
// The library's version text; empty when the library or sIpcLibVersion is not bound.
QString IpcLibVersion();
