// Helpers of the record and list-file tests: the record fixtures, the files as Python reads
// them, and a fixture base that keeps the configuration directory and instance number of the
// run and collects the queued log texts.
#pragma once

#include "core/datadefs.h"
#include "core/datadefs_log.h"
#include "tests/common/testutil.h"

#include <QJsonDocument>
#include <QString>
#include <gtest/gtest.h>

namespace recordtest {

inline QString fixture(const QString &name)
{
    return zeltest::sourceDir() + QStringLiteral("/tests/fixtures/records/") + name;
}

// The file as Python reads it (see tests/fixtures/records/pyread.py).
inline QJsonDocument pyRead(const QString &kind, const QString &file)
{
    QByteArray out, err;
    const int rc = zeltest::runProgram(QStringLiteral("/usr/bin/python3"),
                                       {fixture(QStringLiteral("pyread.py")), kind, file}, &out, &err);
    EXPECT_EQ(rc, 0) << err.constData();
    return QJsonDocument::fromJson(out);
}

// Runs each test below a temporary HOME; SetUp keeps ConfigDir and the instance number,
// TearDown empties the log queue and gives both back.
class ConfigTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        savedConfigDir = ConfigDir;
        savedInst = GetInstanceNo();
    }
    void TearDown() override
    {
        ClearLogQueue();
        ConfigDir = savedConfigDir;
        SetInstanceNo(savedInst);
    }
    // All log texts queued so far.
    QString logText()
    {
        for (const TLogListEntry &e : TakeLogEntries())
            logged += e.Text + QLatin1Char('\n');
        return logged;
    }

    zeltest::TempHome home;
    QString savedConfigDir;
    qint32 savedInst = 0;
    QString logged;
};

} // namespace recordtest
