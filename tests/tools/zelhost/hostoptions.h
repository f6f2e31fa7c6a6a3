// Command-line options of zelhost, parsed in one place.
#pragma once

#include <QString>
#include <QStringList>
#include <QtGlobal>

struct THostOptions {
    bool Udp = false;           // --udp PORT (else --tcp PORT)
    QString Port;               // the port to listen on
    bool Bind = false;          // --bind ADDR given
    QString BindAddr;           // the address to listen on (default 127.0.0.1)
    qint32 MaxClients = 100000; // --max N: the connection layer's client limit
    bool Echo = false;          // --echo: every received block goes back to its sender
    bool NoHex = false;         // --nohex: traffic lines without the data (log setting EntryHex off)
};

// Parses the arguments (without the program name). Returns an empty text on success,
// else what is wrong.
QString ParseHostOptions(const QStringList &args, THostOptions *opts);
QString HostUsage();
