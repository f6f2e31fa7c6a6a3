// By hand (bench/msglib_editor_bench.sh): the message library editor on a library of N
// messages, against the stock Qt way (the general DOM list reader and writer with a
// QStandardItemModel tree in a QTreeView) on the same file, in one run.
//   show:   the editor started (instance lock, forms, library file read, tree built), its
//           window shown and painted
//   edit:   one message added under the last category through the message dialog, the tree
//           painted again (the command writes the library file)
//   save:   the whole library written to its file once more
//   memory: resident set after showing, less the one before the start
#include "bench/msglib_benchutil.h"
#include "core/gen_datadefs.h"
#include "core/gen_listfiles.h"
#include "engine/msglibfile.h"
#include "engine/ui/frm_editmsg.h"
#include "msglib/main.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QStandardItemModel>
#include <QTimer>
#include <QToolButton>
#include <QTreeView>

#include <cstdio>
#include <cstdlib>
#include <malloc.h>

namespace {

using namespace msglibbench;

double ms(const QElapsedTimer &t)
{
    return t.nsecsElapsed() / 1e6;
}

} // namespace

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    const int total = argc > 1 ? std::atoi(argv[1]) : 100000;
    const int cats = 100;
    const QString dir = QDir::homePath() + QStringLiteral("/Karvento/ZelMsgLib/");
    QDir().mkpath(dir);
    const QString file = dir + QStringLiteral("zelmsglib_0.xml");
    writeBenchLibrary(file, total, cats, true);
    const qint64 fileSize = QFileInfo(file).size();

    // ---- the editor ----
    // The freed records of the generated library go back to the system first, so the
    // resident set grows by what the editor holds.
    malloc_trim(0);
    const long rss0 = rssKiB();
    QElapsedTimer t;
    t.start();
    msglib::TMsg_Form *form = msglib::MsgLibStart();
    if (!form) {
        std::fprintf(stderr, "the editor did not start\n");
        return 1;
    }
    paint(form);
    const double oursShow = ms(t);
    const long oursMem = rssKiB() - rss0;
    const qsizetype entries = MsgList.size();

    // One message added under the last category through the dialog (answered as soon as shown).
    form->FocusNode(form->Model()->index(form->Model()->rowCount() - 1, 0));
    QTimer::singleShot(0, [] {
        TEditMsg_Form *d = EditMsg_Form;
        d->Name_Edit->setText(QStringLiteral("added"));
        d->Bin_RB->setChecked(true);
        d->Msg_Memo->setPlainText(QStringLiteral("01020304"));
        d->Ok_BitBtn->click();
    });
    GetEditMsgForm();
    QElapsedTimer dlgOpen;
    QObject::connect(EditMsg_Form, &QDialog::accepted, [&] { dlgOpen.start(); });
    form->AddMsg_TB->click();
    paint(form);
    const double oursEdit = dlgOpen.isValid() ? ms(dlgOpen) : -1;
    t.restart();
    form->WriteLibrary();
    const double oursSave = ms(t);
    const bool added = MsgList.size() == entries + 1;
    form->close();
    msglib::MsgLibEnd();

    // ---- stock Qt on the same file ----
    malloc_trim(0);
    const long rss1 = rssKiB();
    t.restart();
    QList<PMsgListEntry> lib;
    ReadMsgEntriesXml(file, QStringLiteral("messagelist"), QStringLiteral("msg_entry"), &lib);
    auto *model = stockTree(lib, QStringLiteral("Message-Data"), "A");
    QTreeView view;
    view.setUniformRowHeights(true);
    view.setModel(model);
    view.resize(500, 400);
    view.show();
    paint(&view);
    const double peerShow = ms(t);
    const long peerMem = rssKiB() - rss1;
    t.restart();
    WriteMsgEntriesXml(file + QStringLiteral(".peer"), QStringLiteral("messagelist"), QStringLiteral("msg_entry"),
                       &lib);
    const double peerSave = ms(t);
    ClearMsgEntries(&lib);
    delete model;

    std::printf("messages: %d in %d categories, file %.1f MiB; message added: %s\n", total, cats, fileSize / 1048576.0,
                added ? "yes" : "NO");
    std::printf("%-40s %10s %22s %10s %13s\n", "", "show [ms]", "add + write file [ms]", "save [ms]", "memory [MiB]");
    std::printf("%-40s %10.1f %22.1f %10.1f %13.1f\n", "zelmsglib", oursShow, oursEdit, oursSave, oursMem / 1024.0);
    std::printf("%-40s %10.1f %22s %10.1f %13.1f\n", "DOM reader/writer + QStandardItemModel", peerShow, "-", peerSave,
                peerMem / 1024.0);
    std::printf("ratio ours / stock: show %.2f, save %.2f, memory %.2f\n", oursShow / peerShow, oursSave / peerSave,
                peerMem > 0 ? double(oursMem) / double(peerMem) : 0.0);
    std::printf("goal: show < 1000 ms, save < 1000 ms: %s\n", oursShow < 1000 && oursSave < 1000 ? "met" : "NOT met");
    return 0;
}
