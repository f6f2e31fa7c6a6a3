// The action codes of the server's, the client's and the shared main window's action message
// (the profile's MsgAction: 0xA511 in the server, 0xA611 in the client), the codes of the log
// window's message (MsgLogWindow) that the main window answers, and the message numbers of
// the profiles by name. The numbers are those the pages, threads and programs post; a
// dispatcher switches on these names, never on a bare number.
//
// Codes that mean the same in both programs have one name (ActErrorLed); codes only one
// program answers carry its prefix (SrvAct..., ClAct...). Codes that differ between the
// programs are profile fields (ActRecordingStop, ActIpcReceived, ...; core/progprofile.h) and
// are compared with the running profile's value. Plain constants, usable on any thread.
#pragma once

#include "core/progprofile.h"
#include "platform/winmsg.h"

// ---- alike in both programs (TClSvrMainForm::HandleCommonAction and the programs) -----------
constexpr WPARAM ActDataActivity = 2;      // Data_Led on (traffic)
constexpr WPARAM ActErrorLed = 3;          // Error_Led: LParam 1 on, 0 off, other values nothing
constexpr WPARAM ActAytDataLed = 4;        // keep-alive data indicators (profile ActAytData)
constexpr WPARAM ActWaitDone = 5;          // the wait form of a reset or disconnect closed
constexpr WPARAM ActPendingReset = 6;      // a reset waited for the disconnect event: run it now
constexpr WPARAM ActPendingDisconnect = 7; // a disconnect waited for its event: end it now
constexpr WPARAM ActSeqDataLed = 8;        // sequence data indicators (profile ActSeqData)
constexpr WPARAM ActConnectionLost = 9;    // the last peer went (server) or the link went (client)
constexpr WPARAM ActSendAnswers = 10;      // send the queued answers (profile ActSendAnswers)
constexpr WPARAM ActAutoRespDataLed = 11;  // an automatic answer was queued
constexpr WPARAM ActMsgWindowClosed = 12;  // Msg_TB released (message window closed)
constexpr WPARAM ActAytPauseStart = 23;    // keep-alive during a file-send pause (LParam = interval)
constexpr WPARAM ActAytPauseEnd = 24;      // its end (interval back to AytTime)

// ---- the server's own codes (0xA511) --------------------------------------------------------
constexpr WPARAM SrvActClientsChanged = 15; // the client window refreshed
constexpr WPARAM SrvActClientAdded = 16;    // LParam: index of the new client record
constexpr WPARAM SrvActStartAuto = 17;      // a client joined: start the automatic functions
constexpr WPARAM SrvActFtpDirChanged = 21;  // the FTP page lists its directory again
constexpr WPARAM SrvActRecordingStop = 22;  // profile ActRecordingStop of the server
constexpr WPARAM SrvActReceivedBytes = 26;  // Data_Led, received total += LParam
constexpr WPARAM SrvActSentBytes = 27;      // Data_Led, sent total += LParam
constexpr WPARAM SrvActButtonIdle = 31;     // LParam: the button that gets its idle look
constexpr WPARAM SrvActReconnectTimer = 32; // start TpcReconnect_Timer with 5000 ms

// ---- the client's own codes (0xA611) --------------------------------------------------------
constexpr WPARAM ClActReconnectTimer = 14; // start Reconnect_Timer with ReconnectTime
constexpr WPARAM ClActRecordingStop = 18;  // profile ActRecordingStop of the client
constexpr WPARAM ClActWaitForm = 25;       // LParam 0 closes the wait form, else shows it
constexpr WPARAM ClActButtonIdle = 26;     // LParam: the button that gets its idle look
constexpr WPARAM ClActHttpReceived = 27;   // HTTP client: received total += LParam
constexpr WPARAM ClActHttpFinished = 28;   // HTTP client: the request ended
constexpr WPARAM ClActHttpSent = 29;       // HTTP client: sent total += LParam

// The log window's message (profile MsgLogWindow) carries the codes of core/ui/frm_log.h.
