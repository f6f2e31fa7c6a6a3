// The FTP page of the client's main window, TFtpClient_Frame: the connect action logs in to
// the FTP server of the settings and lists its current directory (name, date, size, type);
// double-clicking a directory changes into it, ".." changes to the parent; the disconnect
// action closes the connection. It transfers no files.
//
// Threads: the frame, its listing model and all its handlers run on the GUI thread. The
// network calls (connect, log in and list; change directory and list) run one at a time on a
// worker thread of the frame, which works only on the FTP client object IdFTP1 and a result
// record under its own lock, and posts WM_FTPCLIENT_JOB to the frame's handle when done; the
// frame then shows the result. Every wait of the client is bounded by its time-out. The
// disconnect action aborts a call in progress and waits for the worker, so no worker outlives
// a disconnect, DoneFrame or the frame. The password goes only to the server: it is never
// logged, not even in the error lines.
//
// Ownership: the frame owns its rows (TFtpNodeData with its TFileInfo), the client object and
// the worker; the main window owns the frame and hands it its settings value, from which the
// connect action copies the server, bind address and login for the worker.
#pragma once

#include "core/datadefs_log.h"
#include "engine/clserv_settings.h"
#include "engine/ui/clserv_mainwnd.h"
#include "platform/FtpClient.h"
#include "platform/winmsg.h"

#include <QAbstractTableModel>
#include <QDateTime>
#include <QIcon>
#include <QList>
#include <QWidget>
#include <memory>
#include <mutex>
#include <vector>

class QTreeView;
class TFuncThread;

// The frame's own message: a worker call has ended (wParam: the call's number).
constexpr quint32 WM_FTPCLIENT_JOB = 0xAB93;

// Kind of a listing item.
enum TIdDirItemType : qint32 {
    ditDirectory = 0,
    ditFile = 1,
    ditSymbolicLink = 2,
    ditSymbolicLinkDir = 3,
    ditBlockDev = 4,
    ditCharDev = 5,
    ditFIFO = 6,
    ditSocket = 7
};

// One listing item.
struct TFileInfo {
    QString name;
    QDateTime date; // invalid: the server gave none
    qint32 type = ditFile;
    qint64 size = 0; // 0 when the server gave none
};

// The data of one row.
struct TFtpNodeData {
    qint32 kind = 1;                 // 1 anything but a directory, 0 directories and ".."
    std::unique_ptr<TFileInfo> info; // owned by the row
    qint32 image = -1;               // image index of column 0; -1 none
    bool parent = false;             // only ".."
};

// The item type of a parsed listing line.
qint32 FtpItemType(const TFtpListItem &item);
// "1.234.567": decimal with "." between groups of three digits.
QString FtpSizeText(qint64 size);
// "DIR", "File", ... for types 0 to 7, empty otherwise.
QString FtpTypeText(qint32 type);
// The date and time in the program's default format; empty for no date.
QString FtpDateText(const QDateTime &date);

class TFtpClient_Frame;

// The rows of Ftp_VST; texts, images and looks come from the frame's handlers.
class TFtpListModel : public QAbstractTableModel {
public:
    explicit TFtpListModel(TFtpClient_Frame *frame);
    int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    int columnCount(const QModelIndex &parent = QModelIndex()) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;

    // Appends a row (takes it over).
    void Append(TFtpNodeData &&node);
    // Deletes every row and its TFileInfo.
    void Clear();
    // Redraws every row.
    void Repaint();
    const TFtpNodeData *Node(int row) const;

private:
    TFtpClient_Frame *m_frame;
    std::vector<TFtpNodeData> m_nodes;
};

class TFtpClient_Frame : public QWidget, public TClSvrPageFrame {
    Q_OBJECT
public:
    // The frame works on Settings (the main window's value, which outlives it).
    TFtpClient_Frame(QWidget *owner, TClSvrSettings &Settings);
    ~TFtpClient_Frame() override;

    // ---- the page interface --------------------------------------------------------------
    QWidget *FrameWidget() override { return this; }
    void InitFrame() override;
    void DoneFrame() override;
    // The window's connect (on) and disconnect (off) actions.
    void SetRunning(bool Active) override { SetFtpActive(Active); }
    // Connected, or connecting.
    bool IsRunning() const override;

    // ---- the frame -----------------------------------------------------------------------
    void SetFtpActive(bool Active);
    void PrepareConnect();
    // Empties the listing.
    void ClearList();
    // Lists the current directory again (on the worker) while connected; else empties it.
    void RefreshList();
    void DeleteNodes();
    TFileInfo *GetListItem(const TFtpListItem &Item) const;
    void AddItem(TFileInfo *Info);
    // True while a worker call runs.
    bool Busy() const { return m_worker != nullptr; }

    // ---- handlers ------------------------------------------------------------------------
    void IdFTP1AfterClientLogin();
    QString Ftp_VSTGetText(const TFtpNodeData &Node, int Column) const;
    qint32 Ftp_VSTGetImageIndex(const TFtpNodeData &Node, int Column) const;
    // Font and colour of a row (a selected row is drawn white by the view's palette).
    void Ftp_VSTPaintText(const TFtpNodeData &Node, QFont &Font, QColor &Color) const;
    void Ftp_VSTDblClick();

    // ---- components (names as objectName) --------------------------------------------------
    QWidget *Top_Panel = nullptr;
    QWidget *FtpDir_Panel = nullptr;
    QTreeView *Ftp_VST = nullptr;
    TFtpClient IdFTP1;
    QList<QIcon> ImageList1;

    TFtpListModel *Model() const { return m_model; }

protected:
    bool event(QEvent *e) override;

private:
    enum TJobKind { jobConnect, jobChangeDir, jobDirUp, jobList };
    struct TJobResult {
        bool Done = false;
        bool Connected = false;  // connect and log-in succeeded (jobConnect)
        bool DirChanged = false; // the directory change succeeded
        bool Listed = false;
        QList<TFtpListItem> Items;
        QString Error;
    };
    // What a connect call needs, copied for the worker.
    struct TConnectData {
        QString Host;
        quint16 Port = 21;
        QString BindIp;
        quint16 BindPort = 0;
        QString User;
        QString Password;
    };
    void startJob(TJobKind Kind, const QString &Dir = QString());
    void runJob(TJobKind Kind, const QString &Dir, const TConnectData &C, quint64 Seq, HWND Target);
    void jobEnded(quint64 Seq);
    // Aborts a call in progress and waits for its worker; its result is dropped.
    void cancelJob();
    void showListing(const QList<TFtpListItem> &Items);
    void logLine(const QString &Text, TLogLevel Level = lvInfo) const;
    void postMain(WPARAM Code, LPARAM Param) const;
    // The text of a failure, with the password (should a server echo it) blanked out.
    QString safeText(const QString &Text) const;

    TWindowHandle m_handle;
    TClSvrSettings &m_settings;
    TFtpListModel *m_model = nullptr;
    // The connection data taken by PrepareConnect.
    QString m_user;
    QString m_password;
    QString m_host;
    quint16 m_port = 21;
    QString m_bindIp;
    quint16 m_bindPort = 0;

    std::unique_ptr<TFuncThread> m_worker;
    TJobKind m_jobKind = jobList;
    quint64 m_seq = 0;
    std::mutex m_resultMutex;
    TJobResult m_result;                // under m_resultMutex
    QList<TFtpListItem> m_loginListing; // for the after-login event
};
