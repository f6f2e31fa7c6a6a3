// Helpers of the log window, frame and about-box tests.
#pragma once

#include "tests/common/testutil.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QString>
#include <sys/stat.h>

namespace logtest {

using zeltest::EnvVar;

// Copies a stub program of tests/fixtures/stubs to target (executable).
inline bool installStub(const QString &name, const QString &target)
{
    QDir().mkpath(QFileInfo(target).absolutePath());
    QFile::remove(target);
    return QFile::copy(zeltest::sourceDir() + "/tests/fixtures/stubs/" + name, target) &&
           ::chmod(QFile::encodeName(target).constData(), 0755) == 0;
}

inline QString readText(const QString &path)
{
    return QString::fromUtf8(zeltest::readFile(path));
}

} // namespace logtest
