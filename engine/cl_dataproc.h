// The host side of the data-processor plug-ins: shared libraries that transform a block of
// data and may have a dialog of their own. A library is loaded by file name (TLibHandle, one
// loaded copy per processor use) and its entry points are looked up by name at every call;
// each may be missing, and a missing one is skipped with the routine's "no result" value.
//
// Output buffer of StartDataProcessorMsg: the library allocates it with malloc; the host
// copies OutLen bytes from it and then releases it with free (also when OutLen is 0 or
// negative). The library must neither keep nor free it.
//
// Threads: the call routines share no state of their own and may run on any thread, also
// two at a time on the same library; the caller's TLibHandle keeps the library loaded for
// the length of the call. Nothing thrown inside a library leaves a call routine: it is logged on
// the log queue ("data processor call failed", "read data processor description failed", ...)
// and the routine answers its "no result" value.
#pragma once

#include "core/gen_datadefs.h"

#include <QByteArray>
#include <QString>
#include <QtGlobal>

#include <cstdint>

// ---- entry points a processor library may export (C calling convention) -----------------

extern "C" {
// Msg: the message bytes followed by a zero byte; Params: the process-parameter text,
// zero-terminated; MsgLen, ParamLen: their lengths; OutBuf, OutLen: receive the output
// buffer and its length (the host sets them to null and 0 first). 0 = success.
using TStartDataProcessorMsg = int32_t (*)(const char *Msg, const char *Params, int32_t MsgLen, int32_t ParamLen,
                                           char **OutBuf, int32_t *OutLen);
using TGetDataProcessorID = int32_t (*)();
// A zero-terminated text owned by the library, or null.
using TGetDataProcessorDescription = const char *(*)();
// Show: 1 shows the processor's dialog, 0 hides it; MonitorIdx is 1-based. Result: success.
using TSetupDataProcessorDialog = uint8_t (*)(uint8_t Show, int32_t InstanceNo, int32_t MonitorIdx);
// Not 0 when the processor has a dialog.
using TGetDataProcessorDialogHandle = int32_t (*)();
using TInitDataProcessorDialog = int32_t (*)(const char *Params, int32_t Len);
}

inline constexpr const char *EpStartDataProcessorMsg = "StartDataProcessorMsg";
inline constexpr const char *EpStartDataProcessorFile = "StartDataProcessorFile"; // looked up only
inline constexpr const char *EpGetDataProcessorID = "GetDataProcessorID";
inline constexpr const char *EpGetDataProcessorDescription = "GetDataProcessorDescription";
inline constexpr const char *EpSetupDataProcessorDialog = "SetupDataProcessorDialog";
inline constexpr const char *EpGetDataProcessorDialogHandle = "GetDataProcessorDialogHandle";
inline constexpr const char *EpInitDataProcessorDialog = "InitDataProcessorDialog";

// The address of an entry point of Lib, or nullptr when Lib is not loaded or the entry point
// is missing. Safe to call from several threads on the same library.
void *DataProcessorEntry(const TLibHandle &Lib, const char *Name);

// True when Lib holds a loaded library.
bool DataProcessorLoaded(const TLibHandle &Lib);

// Runs StartDataProcessorMsg on Msg with the process parameters Params (sent as UTF-8).
// -1 without a call when Lib is not loaded, Msg is empty or the entry point is missing, and
// -1 when the call threw. When the library handed back a buffer, Output receives its OutLen
// bytes (only when OutLen > 0; otherwise Output keeps what it held) and the buffer is freed.
// Otherwise the library's result (0 = success).
qint32 CallStartDataProcessorMsg(const TLibHandle &Lib, const QByteArray &Msg, const QString &Params,
                                 QByteArray &Output);
// The library's description (UTF-8), empty when not loaded, missing or null.
QString CallGetDataProcessorDescription(const TLibHandle &Lib);
// True when GetDataProcessorDialogHandle exists and answers a value other than 0.
bool HasDataProcessorDialog(const TLibHandle &Lib);
// Calls SetupDataProcessorDialog when it exists; its result is not used.
void CallSetupDataProcessorDialog(const TLibHandle &Lib, bool Show, qint32 InstanceNo, qint32 MonitorIdx);

// Loads the processor chosen for Use: the chosen library is copied, replacing an older copy,
// into Use's working directory under its own file name, and that copy is loaded; the handle
// goes into Use->LibHandle. False (handle empty) when no processor is chosen, the library
// file is missing, or the copy or the load fails. Loading the same copy again gives the same
// loaded library.
bool LoadDataProcessorCopy(PClSvrPreProcessor Use);
// Lets go of Use's loaded copy (the library is unloaded when no other holder is left).
void UnloadDataProcessorCopy(PClSvrPreProcessor Use);
