/* quillipc: message exchange between the programs of one user.
 *
 * A server runs under a text id; clients connect to that id and send string messages; the
 * server's owner polls it with sIpcExecOnMsg / sIpcExecOnMsgExt, which deliver every pending
 * message through the callback of its kind on the calling thread before they return. A C++
 * callback that throws loses only its own message: the library writes "quillipc: message
 * callback failed" on standard error and delivers the rest.
 *
 * Servers live as Unix-domain sockets in a per-user directory, the first of:
 * $XDG_RUNTIME_DIR/quillipc when that variable holds an absolute path; /run/user/<uid>/quillipc
 * when /run/user/<uid> is a directory of the user nobody else can write in; /tmp/quillipc-<uid>;
 * and, when that name in /tmp is taken by anything but the user's own directory (another local
 * user can make it first), <home>/.quillipc-<host> below the user's home ($HOME, else the
 * password entry), which nobody else can write in. The directory is created 0700 and must be
 * owned by the user (root working in another user's runtime directory takes that user as the
 * owner). A server accepts only peers whose user id is its own or 0, and a client talks only
 * to servers whose user id is its own or 0.
 *
 * A server keeps at most 1024 connections; at that limit a new client is refused
 * (sIpcStartClient and sIpcSendStringMsg answer QIPC_ERR_FULL) until a connection ends. A
 * client that still got through at the limit has what it sent before the server's next poll
 * delivered by that poll and its connection closed; its next message connects anew (or is
 * refused with QIPC_ERR_FULL). So a message answered 0 is in a connection the server reads at
 * its next poll, never in one that waits for room. Each
 * connection may hold a small unfinished frame; one at a time may hold a large one (up to
 * 64 MiB), the others wait unread; a connection that stops for 5 s in the middle of a frame
 * is closed.
 *
 * Handles are opaque; a handle that is unknown (never made, or already freed) is refused
 * with QIPC_ERR_HANDLE. Texts cross as NUL-terminated strings, so a message ends at its first
 * byte 00. Results: 0 is success, anything else a failure code (QIPC_ERR_*).
 * sIpcServerRunning gives 1 (running) or 0.
 *
 * The timing arguments of the poll calls: T1 is how long (ms) to wait for a first message
 * when none is pending; T2 is how long (ms) at most to go on reading further messages once
 * reading has begun. Messages already received are always delivered before the call
 * returns. Negative values count as 0.
 */
#ifndef QUILLIPC_H
#define QUILLIPC_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#if defined(__GNUC__)
#define QUILLIPC_API __attribute__((visibility("default")))
#else
#define QUILLIPC_API
#endif

#define QIPC_OK 0
#define QIPC_ERR_HANDLE 1       /* unknown or null handle, or a null argument */
#define QIPC_ERR_ID 2           /* empty id, or an id too long for a socket name */
#define QIPC_ERR_DIR 3          /* the per-user directory is missing, foreign or unsafe */
#define QIPC_ERR_NOSERVER 4     /* no server runs under that id */
#define QIPC_ERR_PEER 5         /* the server belongs to another user */
#define QIPC_ERR_INUSE 6        /* a server already runs under that id */
#define QIPC_ERR_NOTSTARTED 7   /* the server has not been started */
#define QIPC_ERR_NOTCONNECTED 8 /* the client has no server to send to */
#define QIPC_ERR_SEND 9         /* the message could not be handed over */
#define QIPC_ERR_MEMORY 10
#define QIPC_ERR_BUSY 11   /* a poll of this server is already running (called from its callback) */
#define QIPC_ERR_SYSTEM 12 /* a system call failed */
#define QIPC_ERR_FULL 13   /* the server runs but takes no more connections */

typedef void (*quillipc_cb_string)(const char *s);
typedef void (*quillipc_cb_int32)(int32_t x);
typedef void (*quillipc_cb_xy)(int32_t x, int32_t y);
typedef void (*quillipc_cb_ints)(int32_t x1, int32_t x2, int32_t x3, int32_t x4);
typedef void (*quillipc_cb_intstr)(int32_t i, const char *s);
typedef void (*quillipc_cb_string_ext)(void *srv, const char *s);
typedef void (*quillipc_cb_int32_ext)(void *srv, int32_t x);
typedef void (*quillipc_cb_xy_ext)(void *srv, int32_t x, int32_t y);
typedef void (*quillipc_cb_ints_ext)(void *srv, int32_t x1, int32_t x2, int32_t x3, int32_t x4);
typedef void (*quillipc_cb_intstr_ext)(void *srv, int32_t i, const char *s);

QUILLIPC_API int32_t sIpcCreateServer(void **srv);
QUILLIPC_API int32_t sIpcStartServer(void *srv, const char *id);
QUILLIPC_API int32_t sIpcFreeServer(void *srv);
QUILLIPC_API int32_t sIpcExecOnMsg(void *srv, int32_t t1, int32_t t2, quillipc_cb_string onString,
                                   quillipc_cb_int32 onInt32, quillipc_cb_xy onXY, quillipc_cb_ints onInts,
                                   quillipc_cb_intstr onIntStr);
QUILLIPC_API int32_t sIpcExecOnMsgExt(void *srv, int32_t t1, int32_t t2, quillipc_cb_string_ext onString,
                                      quillipc_cb_int32_ext onInt32, quillipc_cb_xy_ext onXY,
                                      quillipc_cb_ints_ext onInts, quillipc_cb_intstr_ext onIntStr);
QUILLIPC_API int32_t sIpcCreateClient(void **cli);
QUILLIPC_API int32_t sIpcStartClient(void *cli, const char *serverId);
QUILLIPC_API int32_t sIpcSendStringMsg(void *cli, const char *msg);
QUILLIPC_API int32_t sIpcFreeClient(void *cli);
QUILLIPC_API int32_t sIpcServerRunning(void *cli);
QUILLIPC_API const char *sIpcLibVersion(void);

#ifdef __cplusplus
}
#endif

#endif
