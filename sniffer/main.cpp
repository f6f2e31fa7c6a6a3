// zelsniff: the console sniffer. Checks for root, loads the IPC library, claims an instance
// and runs the program object (sniffer/zelsniff.h) on the main thread.
#include "core/datadefs.h"
#include "core/ipcbinding.h"
#include "core/osroutines.h"
#include "core/progprofile.h"
#include "sniffer/sniffconsole.h"
#include "sniffer/zelsniff.h"

#include <QCoreApplication>
#include <cstdio>
#include <exception>

int main(int argc, char **argv)
{
    const qint32 root = CheckRootUser();
    // The result 1 and the other non-zero results differ only in the message; both end with exit
    // code 1 before the IPC library is loaded.
    if (root != 0) {
        TSniffConsole console;
        ConsoleWrite(root == 1 ? "Zel-Sniffer : This application requires root privileges - start with sudo!\n"
                               : "Zel-Sniffer Error : This application requires root privileges - start with sudo!\n");
        ConsoleWrite("\npress any key\n");
        console.WaitForAnyKey();
        return 1;
    }
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("Zel-Sniff"));
    SetProgramProfile(profiles::Sniffer());
    const TSharedUnits sharedUnits;
    LoadIpcLibrary();
    int rc = 0;
    try {
        QStringList args = QCoreApplication::arguments();
        args.removeFirst();
        // The program object lives inside the try block, so it is destroyed before
        // UnloadIpcLibrary runs, after a normal end and after an exception alike.
        TZelSniff sniff(args);
        rc = sniff.DoRun();
    } catch (const std::exception &e) {
        // Single-key mode is left first, so the message appears with the terminal's own settings.
        TSniffConsole::Restore();
        std::fprintf(stderr, "Zel-Sniff general error: %s\n", e.what());
        rc = 1;
    }
    UnloadIpcLibrary();
    return rc;
}
