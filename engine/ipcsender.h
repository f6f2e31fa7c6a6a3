// IPC sender of the server and client programs: one client of the IPC library per program
// instance that passes blocks on to the IPC server named by the "IpcSenderId" setting, on
// which another program listens. Runs on the GUI thread. Log lines go through the main
// window's LogClientMsg (no client, lvInfo); state changes are posted to the main window as
// ProgramProfile().MsgIpcState (0xAC10) with wParam 10 connected (lParam 1/0), 11 a block
// was sent, 12 the end of a connect attempt (lParam 1 failed, 0 succeeded).
#pragma once

#include "platform/winmsg.h"

#include <QByteArray>
#include <QString>
#include <QtGlobal>

struct TIpcSenderStatus {
    bool bConnected = false;
    qint64 MsgCount = 0;  // messages handed over since the last connect attempt or disconnect
    qint64 ByteCount = 0; // bytes handed over since then
};

extern TIpcSenderStatus IpcSenderState;
// True while the sender holds a client of the IPC library (from a connect until the
// disconnect or a failed start frees it).
bool IpcSenderHasClient();

// wParam codes of the MsgIpcState message.
constexpr WPARAM IpcStateConnect = 10;
constexpr WPARAM IpcStateData = 11;
constexpr WPARAM IpcStateError = 12;

// Connects the sender to the IPC server serverId (the "IpcSenderId" setting). True when the
// sender is connected afterwards. Always ends with one MsgIpcState (12, failed) message.
bool IpcSenderConnect(const QString &serverId);
// Frees the sender client, logs "IPC-Sender: disconnected" and posts (10, 0).
void IpcSenderDisconnect();
// Hands one block to the library as a NUL-terminated text, so a block ends at its first
// byte 00: the bytes before it are sent, counted and logged, and the result is false because
// the block was not sent whole. False as well when the sender is not connected, has no client
// or the library refused the message; true when the whole block was handed over, and for an
// empty block (nothing to send, logged "IPC-Sender: message empty").
bool IpcSenderSend(const QByteArray &data);
// The text as UTF-8.
bool IpcSenderSend(const QString &text);
