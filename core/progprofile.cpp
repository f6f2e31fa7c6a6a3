/*
 * Builds the fixed profile of each program and holds the one the running process uses. The
 * builders go through make for the common fields, and Client and Toolbox then override what else
 * differs. The held profile starts as the server's; SetProgramProfile overwrites it in place, so a
 * reference obtained earlier from ProgramProfile shows the new values.
 */
#include "core/progprofile.h"

namespace profiles {

// Fields without a parameter here keep the struct's initialisers, whose action codes and IPC slot
// are the server's.
static TProgramProfile make(const char *display, const char *program, const char *lock, qint32 kind, bool multi,
                            quint32 action, quint32 wait, quint32 single)
{
    TProgramProfile p;
    p.DisplayName = QString::fromLatin1(display);
    p.AboutName = p.DisplayName;
    p.ProgramName = QString::fromLatin1(program);
    p.LockPrefix = QString::fromLatin1(lock);
    p.ProgramKind = kind;
    p.MultiInstance = multi;
    p.MsgAction = action;
    p.MsgWait = wait;
    p.MsgSingle = single;
    return p;
}

TProgramProfile Server()
{
    return make("Zel-Server", "ZelServer", "Karvento_ZelServer_", 2, true, MsgNoServerAction, MsgNoWait, MsgNoSingle);
}
TProgramProfile Client()
{
    TProgramProfile p = make("Zel-Client", "ZelClient", "Karvento_ZelClient_", 1, true, MsgNoClientAction,
                             MsgNoClientWait, MsgNoClientSingle);
    p.AboutName = QStringLiteral("Zel Client");
    // Codes overlap between programs: 18 is a recording stop here but a received IPC message under
    // the struct's defaults.
    p.ActRecordingStop = 18;
    p.ActIpcReceived = 15;
    p.ActIpcForwarded = 16;
    p.ActIpcLastMsg = 17;
    p.IpcProcSlot = 4;
    return p;
}
TProgramProfile Rack()
{
    return make("Zel-Rack", "ZelRack", "Karvento_ipcrack_", 3, false, MsgNoRackAction, MsgNoRackWait, MsgNoSingle);
}
TProgramProfile Toolbox()
{
    TProgramProfile p =
        make("Zel-Toolbox", "ZelToolbox", "Karvento_ZelToolbox_", 4, false, MsgNoToolboxAction, MsgNoWait, MsgNoSingle);
    p.ToolboxVariants = true;
    return p;
}
TProgramProfile ProxySetup()
{
    return make("Setup Zel-Proxy", "ZelProxySetup", "Karvento_ipc_zelproxysetup_", 5, false, MsgNoServerAction,
                MsgNoWait, MsgNoSingle);
}
TProgramProfile SniffSetup()
{
    return make("Setup Zel-Sniffer", "ZelSniffSetup", "Karvento_zelsniff_", 6, false, MsgNoServerAction, MsgNoWait,
                MsgNoSingle);
}
TProgramProfile MsgLib()
{
    return make("Zelmora Message-Library", "ZelMsgLib", "Karvento_ZelMsgLib_", 7, false, MsgNoServerAction, MsgNoWait,
                MsgNoSingle);
}
TProgramProfile Sniffer()
{
    return make("zelsniff", "zelsniff", "Karvento_zelsniff_", 8, true, 0, 0, 0);
}

} // namespace profiles

static TProgramProfile &current()
{
    // Built at first use, so it is ready even for a call during static initialisation. Later
    // assignments take no lock and belong before the start of threads that read it.
    static TProgramProfile p = profiles::Server();
    return p;
}

const TProgramProfile &ProgramProfile()
{
    return current();
}
void SetProgramProfile(const TProgramProfile &p)
{
    current() = p;
}
