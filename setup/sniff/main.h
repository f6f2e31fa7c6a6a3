// The sniffer setup program's main window: the General page (adapter, dump, logger, add LF
// and the log settings) and one page per filter. The file is the sniffer's settings file,
// read and written through the shared key table (core/sniffsettings.h) with the sniffer's
// defaults, so a file the sniffer has never seen reads here exactly as the sniffer reads it.
// Opening and closing a file leaves it untouched: the close and the write before Load happen
// only after a change (or for a file that does not exist yet); Save and Save As always write,
// owner-only (0600). A value the frames cannot show (a protocol beyond UDP, a port beyond
// 65535, a log folder that does not exist yet) is kept as it was read, and a write into the
// file that was read replaces only the keys whose values the user changed. The adapter
// address cannot be edited and is written back as it was read.
//
// The window owns its filter list (records freed with their pages). Also the program's start
// and end, used by the executable's main and by the tests. GUI thread only.
#pragma once

#include "core/ui/frm_setupshell.h"
#include "setup/sniff/datadefs.h"

#include <QList>

class QCheckBox;
class TLogSetting_Frame;
class TMod_IpAddr_Port_Frame;

namespace sniffsetup {

class TMain_Form : public TSetupShell_Form {
    Q_OBJECT
public:
    explicit TMain_Form(QWidget *parent = nullptr);
    ~TMain_Form() override;

    TZelSniffFltSetup *CreateFilter();
    const QList<TZelSniffFltSetup *> &Filters() const { return FilterList; }
    // The values as they would be written now (frames stored first).
    TSniffSettings CurrentSettings();

    TSniffSettings Settings; // General and Log values (filters live in FilterList)

    QWidget *Sniff_Panel = nullptr;
    TMod_IpAddr_Port_Frame *AdapterIp_Frame = nullptr;
    QCheckBox *Dump_CB = nullptr;
    QCheckBox *Log_CB = nullptr;
    QCheckBox *LF_CB = nullptr;
    TLogSetting_Frame *LogSet_Frame = nullptr;

    void Dump_CBChange();
    void Log_CBChange();
    void LF_CBChange();

protected:
    int EntryCount() const override { return int(FilterList.size()); }
    int EntryGroup(int) const override { return 1; }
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
    bool SettingsChanged() const override;

private:
    void freeFilter(TZelSniffFltSetup *f);
    QList<TZelSniffFltSetup *> FilterList;
    QString m_readState;       // the values as read and shown; a difference is a change
    TSniffSettings m_asRead;   // the values of m_readFile as read (or last written)
    QString m_readFile;        // the file m_asRead belongs to
    TLogProperties m_logShown; // the log frame's values right after showing them
};

QString SniffSetupLockId();
QString SniffSetupDefaultFile();
// The default log directory: home + "Karvento/ZelSniff/Log/" (made only when logging is on).
QString SniffSetupDefaultLogDir();
extern const QString SniffSetupRefusal;
// A text of every value the program writes (equal texts: nothing to write).
QString SniffStateText(const TSniffSettings &s);

// Start: profile, single instance, directories, the forms. Answers the shown main window (the
// start's until the end frees it), or nullptr when another instance runs.
TMain_Form *SniffSetupStart();
// End: frees the main window and the forms and releases the instance lock.
void SniffSetupEnd();

} // namespace sniffsetup
