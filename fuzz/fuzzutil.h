// Helpers the fuzz targets share: one Qt application object for readers that need one, Qt's
// messages silenced (a reader of damaged input warns on nearly every run), a private folder
// for the files a reader is given by name (in /dev/shm where there is one), the cut of an
// input into its parts and a loopback peer.
//
// Everything runs on the fuzzer's thread (the peer serves on one of its own); the folder is made at the first call and removed at
// the end of the process.
#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <cstddef>
#include <cstdint>

// Makes the application object (once), silences Qt's messages and sets the configuration
// directory (ConfigDir) to a folder in the private one.
void FuzzSetup();
// The end of a run: the lines the reader queued for the log are taken and made into the text
// the log window would show, as the program's drain does, so the queue does not fill.
void FuzzEndRun();
// The private folder (no trailing "/").
QString FuzzDir();
// Writes data to name in the private folder (replaced whole) and gives its path.
QString FuzzWriteFile(const QString &name, const QByteArray &data);
// The input as bytes (a deep copy).
inline QByteArray FuzzBytes(const uint8_t *data, size_t size)
{
    return QByteArray(reinterpret_cast<const char *>(data), qsizetype(size));
}
// The input's first byte as a selector (0 for an empty input) and the rest.
inline quint8 FuzzSelector(const uint8_t *data, size_t size, QByteArray *rest)
{
    if (size == 0) {
        rest->clear();
        return 0;
    }
    *rest = QByteArray(reinterpret_cast<const char *>(data) + 1, qsizetype(size - 1));
    return data[0];
}

// A peer on the loopback address for readers that talk to a server of their own (a mail
// server): it listens on 127.0.0.1 at a port of the system's choice. Start serves the
// connections that come on a thread of its own: to each it sends the script, closes its
// sending side and reads (and drops) what comes until the other side closes. Finish ends the serving,
// also when no connection came, and waits for the thread. One thread uses an object.
class TFuzzPeer {
public:
    TFuzzPeer();
    ~TFuzzPeer();
    TFuzzPeer(const TFuzzPeer &) = delete;
    TFuzzPeer &operator=(const TFuzzPeer &) = delete;
    quint16 Port() const { return m_port; }
    void Start(const QByteArray &script);
    void Finish();

private:
    void serve(QByteArray script);
    // True when the end came while it served.
    bool serveOne(int fd, const QByteArray &script);
    int m_listen = -1;
    int m_stop = -1; // eventfd
    quint16 m_port = 0;
    struct Thread;
    Thread *m_thread = nullptr;
};

// Connects fd to addr (len bytes); 0 or the errno of the failure. A connect interrupted by a
// signal (libFuzzer's timer) goes on in the kernel, so it is waited for on the same socket,
// never begun anew: a second connect would leave the first in the listener's queue, to be
// taken for the next run's connection.
int FuzzConnect(int fd, const void *addr, unsigned len);
// A TCP connection to 127.0.0.1:port. A connect the system refuses for want of local ports
// or room in the listener's queue is tried again (a run opens thousands of connections a
// second); any other failure ends the process with its reason.
int FuzzConnectLoopback(quint16 port);
// Reads from fd (blocking) until the other side closes; the bytes are dropped.
void FuzzDrain(int fd);
