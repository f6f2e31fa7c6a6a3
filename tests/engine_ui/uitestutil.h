// Helpers of the dialog tests: answering the next modal dialog, collecting message boxes,
// a temporary configuration directory with the instance set, and the built test plug-ins.
#pragma once

#include "controls/OwnMsgDlg.h"
#include "core/datadefs.h"
#include "core/ui/frm_shared.h"
#include "tests/common/testutil.h"

#include <QApplication>
#include <QDialog>
#include <QDir>
#include <QPushButton>
#include <QStringList>
#include <QTimer>

#include <functional>
#include <memory>

namespace uitest {

// Runs act on the next modal dialog of type T once it is shown (act typically fills it and
// accepts or rejects it). Polls the event loop; gives up after a generous bound. The poller
// frees itself.
template <typename T>
void OnNextModal(std::function<void(T *)> act)
{
    auto *poller = new QTimer;
    poller->setInterval(5);
    auto tries = std::make_shared<int>(0);
    QObject::connect(poller, &QTimer::timeout, poller, [poller, act, tries] {
        auto *d = qobject_cast<T *>(QApplication::activeModalWidget());
        if (d && d->isVisible()) {
            poller->stop();
            poller->deleteLater();
            act(d);
            return;
        }
        if (++*tries >= 2000) {
            poller->stop();
            poller->deleteLater();
        }
    });
    poller->start();
}

// Every message box and question shown while it lives ("<caption>: <text>"), answered with
// Answer (or by the answer function when given).
class Boxes {
public:
    explicit Boxes(int Answer = 1)
    {
        TMsgDlg::SetAnswerHook([this, Answer](TMsgDlg &d) {
            Texts << d.Dlg->windowTitle() + QStringLiteral(": ") + d.MessageText();
            return Answers.isEmpty() ? Answer : Answers.takeFirst();
        });
    }
    ~Boxes() { TMsgDlg::SetAnswerHook(nullptr); }
    QStringList Texts;
    QList<int> Answers; // answers for the next boxes, in order; then Answer
};

// Answers the file choosers with the queued paths (an empty path cancels).
class FileChoices {
public:
    FileChoices()
    {
        SetFileDialogHook([this](bool, const QString &startDir, QString *chosen) {
            StartDirs << startDir;
            if (Paths.isEmpty())
                return false;
            const QString p = Paths.takeFirst();
            if (p.isEmpty())
                return false;
            *chosen = p;
            return true;
        });
    }
    ~FileChoices() { SetFileDialogHook(nullptr); }
    QStringList Paths;
    QStringList StartDirs;
};

// A temporary HOME whose configuration directory is ConfigDir, instance 1.
class ConfigHome {
public:
    ConfigHome()
    {
        m_oldConfig = ConfigDir;
        m_oldInst = GetInstanceNo();
        SetInstanceNo(1);
        ConfigDir = Home.path() + QStringLiteral("/Karvento/ZelServer/");
        QDir().mkpath(ConfigDir);
    }
    ~ConfigHome()
    {
        ConfigDir = m_oldConfig;
        SetInstanceNo(m_oldInst);
    }
    zeltest::TempHome Home;

private:
    QString m_oldConfig;
    qint32 m_oldInst = -1;
};

inline QString PluginPath(const char *kind)
{
    return zeltest::fixtureDir() + QStringLiteral("/plugins/libzelproc_") + QLatin1String(kind) + QStringLiteral(".so");
}

} // namespace uitest
