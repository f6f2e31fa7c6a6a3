// The console sniffer's program object: options, instance, banner, filters from the settings
// file or the command line, logger and IPC senders, the capture thread and the console loop
// that forwards, logs and prints (and dumps) every captured packet until Ctrl-C.
//
// The object owns the run's state: its instance number, the filter list, the packet queue and
// the log queue, handed by reference to the capture thread, the senders and the logger, which
// end before it frees them. Everything here runs on the main thread; the capture thread fills
// the packet queue and the log queue, the sender threads drain the filters' forwarding queues. The timers of the
// logger and the senders fire while the console loop processes pending events. The console is
// written by the console writer's thread (TConsoleWriter): forwarding and the log never wait
// for it, and packet lines it has no room for are counted and reported as not printed.
#pragma once

#include "sniffer/cl_log.h"
#include "sniffer/cl_sniffer.h"
#include "sniffer/sniffconsole.h"

#include "platform/SimpleIPC.h"

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <memory>

class TZelSniff {
public:
    // args: the command line without the program name.
    explicit TZelSniff(const QStringList &args);
    ~TZelSniff();

    // The whole run; the result is the exit code.
    int DoRun();
    void WriteHelp();
    // Writes text and a line end (cut to 50 characters and "..." with cut and 51 or more);
    // the log gets the whole text.
    void PrintLine(const QString &text, bool cut = false);

    // Options: "-name" (value: the next argument unless it begins with "-") or "--name[=value]".
    bool HasOption(const QString &name) const;
    QString GetOptionValue(const QString &name) const;
    // Checks every argument: a known option, a value where its option takes one and a value
    // it accepts (-p 0..3, ports 0..65535, dotted IPv4 addresses). The first fault is put in
    // error ("unknown option [-x]", "option -p needs a value", "invalid value for option
    // -p [9]", ...).
    bool CheckOptions(QString &error) const;

    // The sniffer's reader of the settings file (`-f`): general switches, log settings and one
    // filter per section.
    void ReadSnifferSettings(const QString &fileName);
    // The one filter of the command line's options (-p, -ps, -pd, -is, -id and the switches),
    // appended to Filters.
    void buildOptionFilter();

    // The filter list, in the order of the settings file (owned; freed at the end of the run
    // and with the object).
    const QList<PZelSniffFlt> &Filters() const { return m_filters; }

    // Program-wide settings.
    quint32 AdapterIp = 0;
    qint32 OptProtocol = 0;
    qint32 OptSrcPort = 0;
    qint32 OptDestPort = 0;
    QString OptSrcIp;
    QString OptDestIp;
    qint32 Logging = 0;
    qint32 Dump = 0;
    qint32 Ipc = 0;
    qint32 Frame = 0;
    bool AddLf = false;
    TLogProperties LogSettings;
    // Capture and sender messages for the logger; made before the logger, which drains it.
    TSniffLogQueue LogQueue;
    std::unique_ptr<TLogger> Logger;

private:
    void banner();
    bool claimInstance();
    void printFilters();
    void defaultLogger();
    int consoleLoop(TSnifferThread &thread);
    void out(const QByteArray &text);
    void flushOut();
    // A packet's console text: printed when the console writer has room, else counted.
    void printPacket(const QByteArray &text);
    void reportUnprinted();

    TConsoleWriter m_writer; // first made, last gone: everything else may still print
    qint64 m_unprinted = 0;  // packets not printed since the last report
    QStringList m_args;
    qint32 m_instance = 0; // instance number of the run (1..99; 0 none)
    QList<PZelSniffFlt> m_filters;
    TPacketQueue m_packets; // filled by the capture thread, drained by the console loop
    TSniffConsole m_console;
    TSimpleIPCServer m_instanceLock;
    QByteArray m_out; // console output of the running pass
};

// Hex text of bytes into out (two upper-case digits per byte).
void AppendHex(QByteArray &out, const char *data, qsizetype size);
