// Recording for zelhost: "--record DIR" records every received block into a record file in
// DIR, as the server program does while its recording is on.
//   --record DIR                 record into DIR (created when missing)
//   --record-mode raw|header     raw: the bytes as received (default); header: one
//                                time-stamped line header before each block, data as hex text
//   --record-limit time:S|size:M stop the run after S seconds or at M MiB
// The run stops by itself (printing "Zel-Server stop record") when its limit is reached,
// when the disk runs low or when the file cannot be written.
#pragma once

#include "platform/winmsg.h"

#include <QObject>
#include <QString>
#include <QStringList>

struct THostRecordOptions {
    QString Dir; // empty: no recording
    bool Header = false;
    qint32 TimeLimit = 0; // seconds, 0 = none
    qint32 SizeLimit = 0; // MiB, 0 = none
};

// Takes the recording options out of args (the others stay for the host's own parser).
// Returns an empty text on success, else what is wrong.
QString TakeRecordOptions(QStringList *args, THostRecordOptions *opts);

class THostRecorder : public QObject {
public:
    explicit THostRecorder(const THostRecordOptions &opts);
    ~THostRecorder() override;
    // Opens the record file and starts the writer; false (reason on standard error) when the
    // file cannot be created.
    bool Start(qint32 instance);
    void Stop();
    bool Running() const { return m_running; }
    QString FileName() const { return m_file; }
    bool event(QEvent *e) override;

private:
    THostRecordOptions m_opts;
    TWindowHandle m_winHandle{this};
    bool m_running = false;
    QString m_file;
};
