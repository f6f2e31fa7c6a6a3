// By hand (bench/msglib_dialog_bench.sh): the message library dialog on a library of N
// messages, against the stock Qt way of showing and filtering a tree (QStandardItemModel under
// a recursive QSortFilterProxyModel in a QTreeView) on the same records, in one run.
//   show:     read the library file, build the tree, show the window and paint it
//   keystroke: one character typed into the filter field, rows rebuilt and painted
//   memory:   resident set after showing, less the one before reading the file
#include "bench/msglib_benchutil.h"
#include "core/datadefs.h"
#include "core/gen_datadefs.h"
#include "engine/msglibfile.h"
#include "engine/ui/frm_msg.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QLineEdit>
#include <QSortFilterProxyModel>
#include <QStandardItemModel>
#include <QTemporaryDir>
#include <QTest>
#include <QTreeView>

#include <algorithm>
#include <cstdio>
#include <vector>

namespace {

using namespace msglibbench;

// Writes a generated library to a temporary directory, then measures the dialog and after it the
// stock tree on that same file. Both go through the same steps: resident set noted, file read,
// window painted, filter typed and deleted by typeFilter. The dialog is destroyed before the
// second baseline is taken, so the two are not alive together. Times are in milliseconds.
struct Keys {
    double mean = 0, worst = 0;
};

// Returns mean and worst over typing and deleting together, so 8 characters give 16 samples. The
// text must not be empty, since the mean divides by the number of samples and the maximum is
// dereferenced; its characters must exist in Latin-1.
Keys typeFilter(QLineEdit *edit, QWidget *view, const QString &text)
{
    std::vector<double> t;
    // Clearing and painting before the first timer keeps the cost of an earlier filter out of the
    // samples.
    edit->clear();
    paint(view);
    for (QChar c : text) {
        QElapsedTimer k;
        k.start();
        // The key event is delivered before keyClick returns, so slots connected directly to the
        // text change run within the sample; paint adds pending events and the drawing.
        QTest::keyClick(edit, c.toLatin1());
        paint(view);
        t.push_back(k.nsecsElapsed() / 1e6);
    }
    // And back again, one deletion at a time.
    for (qsizetype i = 0; i < text.size(); ++i) {
        QElapsedTimer k;
        k.start();
        QTest::keyClick(edit, Qt::Key_Backspace);
        paint(view);
        t.push_back(k.nsecsElapsed() / 1e6);
    }
    Keys r;
    for (double v : t)
        r.mean += v;
    r.mean /= double(t.size());
    r.worst = *std::max_element(t.begin(), t.end());
    return r;
}

} // namespace

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    const int total = argc > 1 ? std::atoi(argv[1]) : 100000;
    const int cats = 100;
    QTemporaryDir tmp;
    SetInstanceNo(1);
    // The paths are set before the form is made, and the directory is removed when tmp is
    // destroyed.
    ConfigDir = tmp.path() + QStringLiteral("/");
    MsgListFileName = tmp.path() + QStringLiteral("/msglist_1.xml");
    // Written before the first baseline and timer. The default 100000 gives 1000 messages per
    // category; the division drops a remainder, so a total below 100 gives empty categories.
    writeBenchLibrary(MsgListFileName, total, cats, false);
    // As a substring this occurs in category 42 for message numbers beginning with 7: with 1000
    // messages per category 7, 70 to 79 and 700 to 799, so 111 rows.
    const QString filter = QStringLiteral("msg_42_7");

    // ---- ours ----
    const long rss0 = rssKiB();
    QElapsedTimer t;
    t.start();
    auto *form = new TMsg_Form;
    form->ReadList();
    const double oursRead = t.nsecsElapsed() / 1e6;
    form->show();
    paint(form);
    const double oursShow = t.nsecsElapsed() / 1e6;
    std::printf("ours: file read %.1f ms, tree built and shown %.1f ms\n", oursRead, oursShow - oursRead);
    const long oursMem = rssKiB() - rss0;
    // One running timer is split by subtraction: readings of 5, 7 and 12 ms mean 5 for the filter,
    // 2 for expanding and 5 for painting. It runs after the memory reading and resets the filter,
    // so the typed run starts from the full tree.
    if (qEnvironmentVariableIsSet("ZEL_BENCH_DETAIL")) {
        for (int n = 1; n <= filter.size(); ++n) {
            QElapsedTimer d;
            d.start();
            form->Model()->SetFilter(filter.left(n));
            const double f = d.nsecsElapsed() / 1e6;
            form->Msg_VST->expandToDepth(0);
            const double x = d.nsecsElapsed() / 1e6 - f;
            paint(form->Msg_VST);
            std::printf("  \"%s\": filter %.1f ms, expand %.1f ms, paint %.1f ms\n", qPrintable(filter.left(n)), f, x,
                        d.nsecsElapsed() / 1e6 - f - x);
        }
        form->Model()->SetFilter(QString());
    }
    const Keys oursKeys = typeFilter(form->Filter_Edit, form->Msg_VST, filter);
    // typeFilter leaves the field empty, so the filter is set again for counting the rows under
    // the first top-level entry.
    form->Filter_Edit->setText(filter);
    const int oursRows = form->Model()->rowCount(form->Model()->index(0, 0));
    form->reject();
    delete form;
    if (qEnvironmentVariableIsSet("ZEL_BENCH_OURS_ONLY"))
        return 0;

    // ---- stock Qt tree on the same records ----
    const long rss1 = rssKiB();
    t.restart();
    QList<PMsgListEntry> lib;
    // The same reader as in writing the comparison's other half is not assumed; reading the file
    // simply counts toward the stock show time, as it does for the dialog.
    ReadMsgLibrary(MsgListFileName, &lib);
    auto *model = stockTree(lib, QStringLiteral("Hex-Data"), "T");
    auto *proxy = new QSortFilterProxyModel;
    proxy->setSourceModel(model);
    // Keeps a category visible when one of its messages matches, even if its own name does not.
    proxy->setRecursiveFilteringEnabled(true);
    proxy->setFilterCaseSensitivity(Qt::CaseInsensitive);
    // -1 makes the proxy search all columns, not just the name.
    proxy->setFilterKeyColumn(-1);
    QWidget win;
    auto *edit = new QLineEdit(&win);
    auto *view = new QTreeView(&win);
    // Lets the view measure one row and use that height for the rest.
    view->setUniformRowHeights(true);
    view->setModel(proxy);
    view->setGeometry(0, 30, 500, 370);
    win.resize(500, 400);
    // Expanding shows the matches below their categories. It is left out for an empty filter,
    // where it would open the whole library.
    QObject::connect(edit, &QLineEdit::textChanged, proxy, [proxy, view](const QString &s) {
        proxy->setFilterFixedString(s);
        if (!s.isEmpty())
            view->expandAll();
    });
    win.show();
    paint(&win);
    const double peerShow = t.nsecsElapsed() / 1e6;
    const long peerMem = rssKiB() - rss1;
    const Keys peerKeys = typeFilter(edit, view, filter);

    std::printf("messages: %d in %d categories; filter typed: \"%s\" and deleted again (%lld keystrokes)\n", total,
                cats, qPrintable(filter), static_cast<long long>(filter.size() * 2));
    std::printf("rows under the filter: %d\n", oursRows);
    std::printf("%-34s %12s %16s %16s %12s\n", "", "show [ms]", "keystroke [ms]", "worst key [ms]", "memory [MiB]");
    std::printf("%-34s %12.1f %16.2f %16.2f %12.1f\n", "message library dialog", oursShow, oursKeys.mean,
                oursKeys.worst, oursMem / 1024.0);
    std::printf("%-34s %12.1f %16.2f %16.2f %12.1f\n", "QStandardItemModel + filter proxy", peerShow, peerKeys.mean,
                peerKeys.worst, peerMem / 1024.0);
    // Memory growth can be zero or negative when the second half reuses heap the dialog freed; the
    // ratio is then printed as 0.
    std::printf("ratio ours / stock: show %.2f, keystroke %.2f, memory %.2f\n", oursShow / peerShow,
                oursKeys.mean / peerKeys.mean, peerMem > 0 ? double(oursMem) / double(peerMem) : 0.0);
    // Judged by the worst keystroke, not by the mean shown beside it.
    std::printf("goal: show < 1000 ms, keystroke < 50 ms: %s\n",
                oursShow < 1000 && oursKeys.worst < 50 ? "met" : "NOT met");
    // The stock items hold their own strings, so the records can go while the model still exists.
    ClearMsgEntries(&lib);
    ClearMsgList();
    return 0;
}
