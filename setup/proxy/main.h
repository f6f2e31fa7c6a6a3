// The proxy setup program's main window: the settings tree with the General page (logger,
// log settings, remote-monitoring UDP server) and one page per receiver or sender, each with
// its settings frame and its serial, HTTP server and HTTP client frames, built when the entry is
// first shown (an entry never shown is only its record and an empty page). The window owns the
// entry list (records freed with their pages); the file format is proxyini. Also the
// program's start (single instance, directories, forms) and end, used by the executable's
// main and by the tests. GUI thread only.
#pragma once

#include "core/ui/frm_setupshell.h"
#include "setup/proxy/datadefs.h"

#include <QList>

class QCheckBox;
class QGroupBox;
class TLogSetting_Frame;
class TMod_IpAddr_Port_Frame;

namespace proxysetup {

class TMain_Form : public TSetupShell_Form {
    Q_OBJECT
public:
    explicit TMain_Form(QWidget *parent = nullptr);
    ~TMain_Form() override;

    // Creates an entry with its (empty) page and creation defaults and appends it; its frames
    // are built when it is first shown (BindEntry).
    TProxySettings *CreateProxyEntry(bool sender);
    const QList<TProxySettings *> &Entries() const { return EntryList; }
    TProxyGeneral General;

    TLogSetting_Frame *LogSet_Frame = nullptr;
    QCheckBox *ActLog_CB = nullptr;
    QGroupBox *Control_GB = nullptr;
    TMod_IpAddr_Port_Frame *ControlIpPort_Frame = nullptr;
    QCheckBox *CtrlAct_CB = nullptr;

    void ActLog_CBChange();
    void CtrlAct_CBChange();

protected:
    int EntryCount() const override { return int(EntryList.size()); }
    int EntryGroup(int index) const override;
    QWidget *EntryPage(int index) const override;
    QString EntryText(int group, int k) const override;
    void StoreEntry(int index) override;
    void BindEntry(int index) override;
    int AddEntry(int group) override;
    bool MayDelete(int index) override;
    void DeleteEntry(int index) override;
    void FreeEntries() override;
    void ReadSettings(const QString &fileName) override;
    bool WriteSettings(const QString &fileName, QString *error) override;
    void ShowGeneralValues() override;

private:
    void freeEntry(TProxySettings *e);
    // Builds the entry's settings frame and its serial, HTTP server and HTTP client frames.
    void ensureFrames(TProxySettings *e);
    QList<TProxySettings *> EntryList;
    // Running counters of entry creation (ports, multicast groups, IPC ids); never reset.
    qint32 m_portCounter = 0;
    qint32 m_mcastCounter = 0;
    qint32 m_ipcCounter = 0;
};

// The lock id, default file and messages of the program.
QString ProxySetupLockId();
QString ProxySetupDefaultFile();
extern const QString ProxySetupRefusal;

// Start: profile, single instance, directories, the forms. Answers the shown main window (the
// start's until the end frees it), or nullptr when another instance runs (the refusal is shown
// and printed).
TMain_Form *ProxySetupStart();
// End: frees the forms and releases the instance lock.
void ProxySetupEnd();

} // namespace proxysetup
