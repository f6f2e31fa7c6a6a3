// What differs between the programs that share code. Each program's main sets its profile
// before it creates any form; shared units read it and never write another program's
// numbers as literals.
#pragma once

#include <QString>
#include <QtGlobal>

// The custom message numbers of the programs (the fields of TProgramProfile below take them).
constexpr quint32 MsgNoServerAction = 0xA511; // server (and the setup programs, the message library)
constexpr quint32 MsgNoWait = 0xA512;         // the wait form's progress message
constexpr quint32 MsgNoSingle = 0xA513;       // the single-message page's file sender
constexpr quint32 MsgNoClientAction = 0xA611; // client
constexpr quint32 MsgNoClientWait = 0xA612;
constexpr quint32 MsgNoClientSingle = 0xA613;
constexpr quint32 MsgNoToolboxAction = 0xA701; // toolbox
constexpr quint32 MsgNoRackAction = 0xA922;    // rack
constexpr quint32 MsgNoRackWait = 0xA921;      // the rack's wait-form progress message
constexpr quint32 MsgNoIpcState = 0xAC10;      // IPC sender LEDs
constexpr quint32 MsgNoLogWindow = 0xAF00;     // from the log window

struct TProgramProfile {
    QString DisplayName;                 // title and messages, e.g. "Zel-Server"
    QString AboutName;                   // the name the about box shows (the client's is "Zel Client")
    QString ProgramName;                 // name in the store key and the configuration directory, e.g. "ZelServer"
    QString LockPrefix;                  // instance-lock IPC server name before the number, e.g. "Karvento_ZelServer_"
    qint32 ProgramKind = 2;              // 1 client defaults, anything else server defaults
    bool MultiInstance = false;          // numbered instances (server, client, sniffer) or the single instance 0
    quint32 MsgAction = 0;               // the main window's custom message carrying an action code
    quint32 MsgWait = 0;                 // the wait form's progress message
    quint32 MsgSingle = 0;               // the single-message page's own message from the file sender
    quint32 MsgIpcState = MsgNoIpcState; // IPC sender LEDs
    quint32 MsgLogWindow = MsgNoLogWindow; // from the log window
    // Action codes of MsgAction that differ between the server and the client program.
    qint32 ActRecordingStop = 22; // a recording limit or low disk space (client 18)
    qint32 ActIpcReceived = 18;   // the IPC receiver got a message (client 15)
    qint32 ActIpcForwarded = 19;  // a received IPC message was forwarded (client 16)
    qint32 ActIpcLastMsg = 20;    // the IPC receiver's last message is to be shown (client 17)
    // The client/server processor slot of the IPC receiver page (client 4).
    qint32 IpcProcSlot = 2;
    // Action codes the sending pages post or answer, alike in both programs.
    qint32 ActAytData = 4;        // keep-alive data indicators
    qint32 ActSeqData = 8;        // sequence data indicators
    qint32 ActSendAnswers = 10;   // send the queued answers (AutoRespOutList)
    qint32 ActAytPauseStart = 23; // keep-alive sending during a file-send pause, value = interval
    qint32 ActAytPauseEnd = 24;   // its end (interval back to AytTime)
    // The toolbox's build of the shared dialogs: the automatic-response entry dialog edits
    // evaluation rules only (no answer area, no acknowledge option, always active) and the
    // message library dialog posts nothing to the main window.
    bool ToolboxVariants = false;
};

namespace profiles {
TProgramProfile Server();
TProgramProfile Client();
TProgramProfile Rack();
TProgramProfile Toolbox();
TProgramProfile ProxySetup();
TProgramProfile SniffSetup();
TProgramProfile MsgLib();
TProgramProfile Sniffer();
} // namespace profiles

// The running program's profile (the server's until a program sets its own).
const TProgramProfile &ProgramProfile();
void SetProgramProfile(const TProgramProfile &p);
