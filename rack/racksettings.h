// The rack program's settings file "ZelRack_<n>.ini" of its configuration directory (n = 0):
// read once by the main window when it is created, written after an accepted settings dialog
// and when the program closes.
//
// Keys. Section "General": ShowLog, LogStrOut, LogHexOut, LogLen, FltAct, DestPort, Name,
// SendTimer, SendCycles, SendMaxMsg, MultiProt, SelMsgTxt, SelMsgInfo, SelMsgCase, RackAytTimer,
// MaxInactClients, LastRackIdx, ActClientTimeOut, ImportProcIdx, FileManager (that is the reading
// order); section "ProcTest": MsgTxt, ParamTxt, Msg, Fn, InitParamTxt (the processor test
// window's values, the ProcTest fields of the settings value the main window keeps for the
// processor dialogs, engine/clserv_settings.h; MsgTxt, ParamTxt and InitParamTxt may hold line
// breaks and are stored with EncodeClSvrText). Writing order of "General": ShowLog, Name,
// SendTimer, SendCycles, SendMaxMsg, LogStrOut, LogHexOut, LogLen, FltAct, DestPort, SelMsgTxt,
// SelMsgInfo, SelMsgCase, RackAytTimer, MultiProt, MaxInactClients, LastRackIdx,
// ActClientTimeOut, ImportProcIdx, FileManager. Booleans are "0"/"1". Every value is kept as
// read: nothing here clamps or checks it. Reader and writer walk one table of key, section,
// default and variable.
//
// A missing file or key gives the defaults (DestPort 30000, SendTimer 5000, SendMaxMsg 10000,
// MaxInactClients 1000, ActClientTimeOut 60, LastRackIdx -1, LogLen 100, RackAytTimer 1,
// FileManager "nautilus", LogStrOut, LogHexOut and Msg on, the rest off, 0 or empty). A file that
// exists but cannot be read is logged ("read rack settings failed: ...") and every setting keeps
// its value; writing such a file is refused (logged) so nothing stored is lost. After reading,
// the message-library directory (MsgLibPath) is the executable's directory; writing also stores
// it as "IniMsgLibPath" under "SOFTWARE\Karvento\ZelRack". GUI thread only.
#pragma once

#include <QString>

struct TClSvrSettings;

// "ZelRack_0.ini" in the rack's configuration directory.
QString RackIniFileName();
// ProcTest: the value that holds section "ProcTest".
bool LoadRackSettings(const QString &FileName, TClSvrSettings &ProcTest);
bool SaveRackSettings(const QString &FileName, TClSvrSettings &ProcTest);
