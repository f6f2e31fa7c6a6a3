// The fixture of a client or server test that runs the program's main window in process:
// ClSvrWindowTest<TMainForm> holds a temporary HOME and an instance number of the test's own,
// sets the program's settings home up (prepareHome) and makes, shows and frees the log window,
// the wait window and the main window in the order the program does. Header only: it uses the
// programs' units, which only the client and server test executables link; each passes its
// own main window class. GUI thread only.
#pragma once

#include "core/datadefs.h"
#include "core/progprofile.h"
#include "core/regsettings.h"
#include "core/ui/frm_log.h"
#include "core/ui/frm_wait.h"
#include "engine/gen_datadefs_clserv.h"
#include "tests/common/testutil.h"

#include <QDir>
#include <QString>
#include <functional>
#include <gtest/gtest.h>
#include <unistd.h>

namespace zeltest {

template <class TMainForm>
class ClSvrWindowTest : public ::testing::Test {
protected:
    TempHome home;
    qint32 instance = 5000 + qint32(::getpid() % 4000);
    TLog_Form *log = nullptr;
    TWait_Form *wait = nullptr;
    TMainForm *form = nullptr;

    // The program's profile and kind (1 client, 2 server), the instance number, the
    // configuration directory (made), no store key override, the program's settings file
    // "<iniName>_<instance>.ini" and the shared settings set up.
    void prepareHome(const TProgramProfile &profile, qint32 kind, const QString &iniName)
    {
        SetProgramProfile(profile);
        ClSvrSettings.ProgramKind = kind;
        SetInstanceNo(instance);
        ConfigDir = GetConfigDir();
        QDir().mkpath(ConfigDir);
        SetRegKeyOverride(QString());
        IniFileName = ConfigDir + iniName + QLatin1Char('_') + QString::number(instance) + QStringLiteral(".ini");
        InitClSvrDefs();
    }
    // The log window, the wait window and the main window made (not shown).
    void createWindow()
    {
        log = new TLog_Form(nullptr);
        wait = new TWait_Form(nullptr);
        form = new TMainForm(ClSvrSettings, nullptr);
    }
    // The main window shown and waited for; with lockHeld its instance lock checked first.
    void showWindow(bool lockHeld = true)
    {
        if (lockHeld) {
            ASSERT_TRUE(form->LockHeld());
        }
        form->show();
        ASSERT_TRUE(waitFor([&] { return form->isVisible(); }));
    }
    // The main window closed and freed (beforeDelete run between), afterDelete run, then the
    // wait and the log window freed.
    void closeWindow(const std::function<void()> &beforeDelete = {}, const std::function<void()> &afterDelete = {})
    {
        if (form) {
            form->close();
            if (beforeDelete)
                beforeDelete();
            delete form;
        }
        if (afterDelete)
            afterDelete();
        delete wait;
        delete log;
    }
};

} // namespace zeltest
