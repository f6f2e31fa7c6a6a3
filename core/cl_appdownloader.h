// Update launcher: hands an update to the external updater zelupd. Start() writes a small XML
// hand-off file (root "downloader_config") that tells the updater which application to
// update, where its update descriptor is and how to come back, and starts
// "pkexec <UpdaterFn> -f <hand-off file>" without waiting.
//
// Safety: the hand-off file is created owner-only (0600) under an unpredictable name in the
// home directory; the updater is started with administrator rights only when it is a regular
// file owned by root that neither group nor others may write, every folder on its path being
// of the same kind, and only for an https update address. Refusals are logged; nothing is shown.
#pragma once

#include <QByteArray>
#include <QString>
#include <QtGlobal>

class TAppDownloader {
public:
    explicit TAppDownloader(const QString &appName);
    // Deletes the hand-off file of the last start when it still exists.
    ~TAppDownloader();
    TAppDownloader(const TAppDownloader &) = delete;
    TAppDownloader &operator=(const TAppDownloader &) = delete;

    void SetUpdUrl(const QString &value) { UpdUrl = value; }
    void SetCurrVersion(const QString &value) { CurrVersion = value; }
    void SetAppHwnd(qint32 value) { AppHwnd = value; }
    void SetAppSetup(bool value) { AppSetup = value; }
    void SetAutoStart(bool value) { AutoStart = value; }
    void SetUpdaterFn(const QString &value) { UpdaterFn = value; }
    void SetAppVerHint(bool value) { AppVerHint = value; }
    void SetAppMonIdx(qint32 value) { AppMonIdx = value; }
    void SetFlags(qint32 value) { Flags = value; }

    // Whether the file UpdaterFn exists (the settings windows grey out their update controls
    // when it does not).
    bool UpdaterExists() const;
    // Writes a new hand-off file and starts the updater through pkexec; nothing happens when
    // the updater is missing. True when the updater was started.
    bool Start(qint32 monitorIndex);
    // Writes the hand-off file (owner-only); false when it cannot be written whole.
    bool WriteConfigXml(const QString &fileName) const;
    // The hand-off document.
    QByteArray ConfigXml() const;

    // Whether the updater may run with administrator rights (see above); why tells the reason
    // of a refusal. canonical receives the resolved path that is to be started: as all of its
    // folders are root-only, nobody else can change what it names after the check.
    static bool UpdaterTrusted(const QString &fileName, QString *canonical = nullptr, QString *why = nullptr);
    // The same rule for a file the program maps itself (data-processor libraries): the open
    // descriptor of exactly the checked file, or -1 with why set. The caller closes it.
    static int OpenTrusted(const QString &fileName, QString *canonical = nullptr, QString *why = nullptr);
    // Whether the update address is an https address with a host.
    static bool UpdUrlAllowed(const QString &url);

    QString AppName;
    QString UpdUrl;
    QString CurrVersion;
    qint32 AppHwnd = 0;
    bool AppSetup = false;
    bool AutoStart = false;
    QString UpdaterFn;
    bool AppVerHint = false;
    qint32 AppMonIdx = 0;
    qint32 Flags = 0;
    qint64 ProcessId = 0;   // the updater start of the last Start (pkexec), 0 when none
    QString ConfigFileName; // the hand-off file of the last Start
};
