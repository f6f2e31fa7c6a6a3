#include "core/clTextList.h"
#include "platform/TMappedText.h"
#include "tests/common/testutil.h"

#include "core/datadefs_log.h"

#include <QBuffer>
#include <QProcess>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <functional>
#include <sys/resource.h>
#include <sys/stat.h>

namespace {

struct LineCase {
    const char *name;
    QByteArray content;
    QStringList lines;
};

QStringList allLines(TTextList &tl)
{
    QStringList out;
    for (qint64 i = 0; i < tl.Count(); ++i)
        out << tl.GetLine(i, 1);
    return out;
}

} // namespace

// Line breaks: LF, CR, CR LF (one break), a last line without break, empty lines.
TEST(TextList, LinesOfSmallFiles)
{
    const std::vector<LineCase> cases = {
        {"empty", "", {}},
        {"one line without break", "abc", {"abc"}},
        {"last line without break", "a\nbb\nccc", {"a", "bb", "ccc"}},
        {"final break starts no line", "a\nb\n", {"a", "b"}},
        {"crlf ends at cr", "a\r\nb\r\n", {"a", "b"}},
        {"lone cr", "a\rb", {"a", "b"}},
        {"empty lines", "\n\nx\n\n", {"", "", "x", ""}},
        {"cr cr lf", "a\r\r\nb", {"a", "", "b"}},
    };
    QTemporaryDir dir;
    for (const LineCase &c : cases) {
        SCOPED_TRACE(c.name);
        const QString fn = dir.filePath("f.txt");
        ASSERT_TRUE(zeltest::writeFile(fn, c.content));
        TTextList tl(fn, 50);
        ASSERT_TRUE(tl.Active());
        ASSERT_TRUE(tl.Load());
        EXPECT_EQ(tl.Count(), c.lines.size());
        EXPECT_EQ(allLines(tl), c.lines);
        // Index = Count (and beyond, and negative) gives an empty line.
        EXPECT_EQ(tl.GetLine(tl.Count(), 1), QString());
        EXPECT_EQ(tl.GetLine(-1, 1), QString());
        EXPECT_EQ(tl.GetLine(0, 2), QString());
    }
}

TEST(TextList, Utf8DecodingIsOptional)
{
    QTemporaryDir dir;
    const QString fn = dir.filePath("u.txt");
    ASSERT_TRUE(zeltest::writeFile(fn, QString::fromUtf8("gr\u00fc\u00dfe\n").toUtf8()));
    TTextList tl(fn, 50);
    ASSERT_TRUE(tl.Load());
    EXPECT_EQ(tl.GetLine(0, 1), QString::fromLatin1("gr\xc3\xbc\xc3\x9f"
                                                    "e"));
    tl.SetUtf8Dec(true);
    EXPECT_EQ(tl.GetLine(0, 1), QString::fromUtf8("gr\u00fc\u00dfe"));
}

TEST(TextList, MissingFileIsInactive)
{
    TTextList tl("/nonexistent/zel/none.txt", 50);
    EXPECT_FALSE(tl.Active());
    EXPECT_EQ(tl.NoOfFiles(), 0);
    tl.Load();
    EXPECT_EQ(tl.Count(), 0);
    EXPECT_EQ(tl.GetLine(0, 1), QString());
}

// Random and in-order access agree beyond the sparse line index, with CR LF breaks crossing
// the mapping windows of the counter.
TEST(TextList, ManyLinesInAnyOrder)
{
    QTemporaryDir dir;
    const QString fn = dir.filePath("many.txt");
    QByteArray data;
    QStringList expect;
    for (int i = 0; i < 120000; ++i) {
        const QString l = QString("line %1 %2").arg(i).arg(QString(i % 37, 'x'));
        expect << l;
        data += l.toLatin1() + (i % 3 == 0 ? "\r\n" : "\n");
    }
    ASSERT_TRUE(zeltest::writeFile(fn, data));
    // Windows of 1 MiB: many of them, breaks land on their borders.
    TTextList tl(fn, 1);
    ASSERT_TRUE(tl.LoadFromFile(fn, 1048576));
    ASSERT_EQ(tl.Count(), expect.size());
    for (qint64 i : {qint64(0), qint64(1023), qint64(1024), qint64(99999), qint64(5), qint64(119999), qint64(64000)})
        EXPECT_EQ(tl.GetLine(i, 1), expect[i]) << i;
    EXPECT_EQ(allLines(tl), expect);
}

TEST(TextList, CrLfSplitAcrossCountingWindows)
{
    QTemporaryDir dir;
    const QString fn = dir.filePath("border.txt");
    // The CR is the last byte of the first 1 MiB window, its LF the first of the next.
    QByteArray data(1048575, 'a');
    data += "\r\nb\rc\n";
    ASSERT_TRUE(zeltest::writeFile(fn, data));
    TMappedText t;
    ASSERT_TRUE(t.Open(fn, 0, -1, 1048576));
    EXPECT_EQ(t.LineCount(), 3);
    QByteArray line;
    ASSERT_TRUE(t.Line(1, &line));
    EXPECT_EQ(line, QByteArray("b"));
    ASSERT_TRUE(t.Line(2, &line));
    EXPECT_EQ(line, QByteArray("c"));
    ASSERT_TRUE(t.Line(0, &line));
    EXPECT_EQ(line.size(), 1048575);
}

// Chunks from streams go to private temporary files with unpredictable names and are
// numbered after each other; freeing the list deletes them.
TEST(TextList, AddedChunksAreNumberedAndCleanedUp)
{
    QTemporaryDir dir;
    const QString fn = dir.filePath("base.txt");
    ASSERT_TRUE(zeltest::writeFile(fn, ""));
    QStringList temps;
    {
        TTextList tl(fn, 50);
        ASSERT_TRUE(tl.Load());
        QByteArray ten, five;
        for (int i = 0; i < 10; ++i)
            ten += "ten " + QByteArray::number(i) + "\n";
        for (int i = 0; i < 5; ++i)
            five += "five " + QByteArray::number(i) + "\n";
        QBuffer b1(&ten), b2(&five);
        b1.open(QIODevice::ReadOnly);
        b2.open(QIODevice::ReadOnly);
        b1.seek(ten.size()); // saved from the stream's start whatever its position
        EXPECT_EQ(tl.AddChunk(&b1), 10);
        EXPECT_EQ(tl.AddChunk(&b2), 5);
        QBuffer empty;
        empty.open(QIODevice::ReadOnly);
        EXPECT_EQ(tl.AddChunk(&empty), 0);
        EXPECT_EQ(tl.AddChunk(nullptr), 0);
        EXPECT_EQ(tl.Count(), 15);
        EXPECT_EQ(tl.NoOfFiles(), 3);
        ASSERT_NE(tl.Chunk(3), nullptr);
        EXPECT_EQ(tl.Chunk(3)->FirstLine, 10);
        EXPECT_EQ(tl.Chunk(3)->LastLine, 14);
        EXPECT_EQ(tl.GetLine(12, 3), QString("five 2"));
        EXPECT_EQ(tl.GetLine(3, 2), QString("ten 3"));
        EXPECT_EQ(tl.GetLineCount(), 15);
        for (int c : {2, 3}) {
            const QString t = tl.Chunk(c)->TempFile;
            temps << t;
            const QFileInfo fi(t);
            EXPECT_TRUE(fi.isFile());
            EXPECT_TRUE(fi.fileName().startsWith(QString("Mirvola_%1_").arg(c))) << fi.fileName().toStdString();
            EXPECT_NE(fi.fileName(), QString("Mirvola_%1").arg(c));
            struct stat st;
            ASSERT_EQ(stat(QFile::encodeName(fi.absolutePath()).constData(), &st), 0);
            EXPECT_EQ(st.st_mode & 0077, 0u) << "the chunk directory is private";
            ASSERT_EQ(stat(QFile::encodeName(t).constData(), &st), 0);
            EXPECT_EQ(st.st_mode & 0077, 0u);
        }
        EXPECT_EQ(tl.SetLineRanges(false), 3);
        EXPECT_EQ(tl.GetLineCount(), 0);
        EXPECT_EQ(tl.SetLineRanges(true), 3);
        EXPECT_EQ(tl.Chunk(3)->FirstLine, 10);
    }
    for (const QString &t : temps)
        EXPECT_FALSE(QFileInfo::exists(t));
    EXPECT_FALSE(QFileInfo::exists(QFileInfo(temps.first()).absolutePath()));
}

// Growth below two chunk sizes is mapped as a new chunk; exactly two chunk sizes is not.
TEST(TextList, LoadAppendedBoundsTheGrowth)
{
    QTemporaryDir dir;
    const QString fn = dir.filePath("grow.txt");
    ASSERT_TRUE(zeltest::writeFile(fn, "first\n"));
    TTextList tl(fn, 1); // 1 MB chunks
    ASSERT_TRUE(tl.Load());
    ASSERT_EQ(tl.Count(), 1);
    EXPECT_EQ(tl.LoadAppended(), 0); // nothing grew
    {
        QFile f(fn);
        ASSERT_TRUE(f.open(QIODevice::Append));
        f.write("second\nthird\n");
    }
    // A chunk that cannot be made skips nothing: the growth is loaded by a later call.
    tl.SetTempDir(dir.filePath("missing"));
    EXPECT_EQ(tl.LoadAppended(), 0);
    EXPECT_EQ(tl.FileSize(), 6);
    tl.SetTempDir(QString());
    EXPECT_EQ(tl.LoadAppended(), 2);
    EXPECT_EQ(tl.Count(), 3);
    EXPECT_EQ(tl.GetLine(2, 2), QString("third"));
    EXPECT_EQ(tl.GetLine(0, 1), QString("first"));
    EXPECT_EQ(tl.FileSize(), tl.CurrentFileSize());
    {
        QFile f(fn);
        ASSERT_TRUE(f.open(QIODevice::Append));
        f.write(QByteArray(2000000, '\n'));
    }
    EXPECT_EQ(tl.LoadAppended(), 0);
    EXPECT_EQ(tl.Count(), 3);
    EXPECT_EQ(TTextList::GetFileSizeOf(fn), 19 + 2000000);
    EXPECT_EQ(TTextList::GetFileSizeOf(dir.filePath("none")), 0);
}

// A file far larger than one chunk is counted and served window by window: the process
// never holds the whole file.
TEST(TextList, LargeFileIsMappedInChunks)
{
    QTemporaryDir dir;
    const QString fn = dir.filePath("big.txt");
    const qint64 mib = 1024 * 1024;
    const int blocks = 320;
    {
        // A sparse file: at every MiB a line "L<k>" begins, padded with NULs to the next one.
        QFile f(fn);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        for (int k = 1; k < blocks; ++k) {
            ASSERT_TRUE(f.seek(k * mib - 1));
            f.write("\nL" + QByteArray::number(k));
        }
        ASSERT_TRUE(f.resize(blocks * mib));
    }
    struct rusage before;
    getrusage(RUSAGE_SELF, &before);
    TTextList tl(fn, 50);
    ASSERT_TRUE(tl.Load());
    EXPECT_EQ(tl.Count(), blocks);
    EXPECT_TRUE(tl.GetLine(200, 1).startsWith("L200"));
    EXPECT_EQ(tl.GetLine(200, 1).size(), mib - 1);
    EXPECT_TRUE(tl.GetLine(blocks - 1, 1).startsWith(QString("L%1").arg(blocks - 1)));
    struct rusage after;
    getrusage(RUSAGE_SELF, &after);
    const long grewKiB = after.ru_maxrss - before.ru_maxrss;
    EXPECT_LT(grewKiB, 200 * 1024) << "peak memory grew by " << grewKiB << " KiB for a 320 MiB file";
}

TEST(TextList, ProgressThreadRunsOnGuiThreadUntilListIsFreed)
{
    QTemporaryDir dir;
    const QString fn = dir.filePath("p.txt");
    ASSERT_TRUE(zeltest::writeFile(fn, "x\n"));
    std::atomic<int> calls{0};
    std::atomic<bool> onGui{true};
    std::shared_ptr<TThreadControl> ctl;
    {
        TTextList tl(fn, 50);
        auto *t = new TProgressThread(
            true,
            [&](qint32 p) {
                EXPECT_EQ(p, 7);
                onGui = onGui && TThread::IsGuiThread();
                ++calls;
            },
            7);
        ctl = t->Control();
        tl.SetProgressThread(t);
        ASSERT_TRUE(t->Start());
        EXPECT_TRUE(zeltest::waitFor([&] { return calls.load() > 0; }, 10000));
    }
    EXPECT_TRUE(ctl->WaitFor(10000));
    EXPECT_TRUE(onGui.load());
}

namespace {
// Lines as the format says: LF, CR, CR LF end a line; text after the last break is a line.
QList<QByteArray> referenceLines(const QByteArray &d)
{
    QList<QByteArray> out;
    qint64 s = 0;
    for (qint64 i = 0; i < d.size(); ++i) {
        if (d[i] == '\n' || d[i] == '\r') {
            out << d.mid(s, i - s);
            if (d[i] == '\r' && i + 1 < d.size() && d[i + 1] == '\n')
                ++i;
            s = i + 1;
        }
    }
    if (s < d.size())
        out << d.mid(s);
    return out;
}

long minorFaults()
{
    struct rusage ru;
    getrusage(RUSAGE_SELF, &ru);
    return ru.ru_minflt;
}
} // namespace

// Breaks of every kind falling on, before and after the borders of the reads (4 KiB blocks),
// read in order and out of order.
TEST(TextList, LineBreaksOnReadBordersMatchTheFormat)
{
    QTemporaryDir dir;
    const QByteArray tails[] = {"\r\n", "\r", "\n", "\r\r\n", "\n\r", "\r\n\r\n", ""};
    int round = 0;
    for (const QByteArray &border : tails) {
        for (int shift : {-2, -1, 0, 1}) {
            QByteArray data;
            for (int k = 0; data.size() < 3 * 4096; ++k)
                data += QByteArray(k % 7, char('a' + k % 26)) + (k % 3 == 0 ? "\r\n" : k % 3 == 1 ? "\n" : "\r");
            data.truncate(4096 + shift);
            data += border + "tail" + border;
            const QString fn = dir.filePath(QStringLiteral("b%1.txt").arg(round++));
            ASSERT_TRUE(zeltest::writeFile(fn, data));
            const QList<QByteArray> expect = referenceLines(data);
            TMappedText t;
            ASSERT_TRUE(t.Open(fn, 0, -1, 4096));
            ASSERT_EQ(t.LineCount(), expect.size()) << border.toHex().toStdString() << " " << shift;
            QByteArray line;
            for (qint64 i = 0; i < t.LineCount(); ++i) {
                ASSERT_TRUE(t.Line(i, &line));
                EXPECT_EQ(line, expect[i]) << i;
            }
            for (qint64 i = t.LineCount() - 1; i >= 0; i -= 3) {
                ASSERT_TRUE(t.Line(i, &line));
                EXPECT_EQ(line, expect[i]) << i;
            }
        }
    }
}

// Another process cuts the file down while the list serves it: reading fails with an error
// (logged once), the program is not killed by SIGBUS.
TEST(TextList, FileTruncatedByAnotherProcessIsAReadError)
{
    QTemporaryDir dir;
    const QString fn = dir.filePath("shrinks.txt");
    QByteArray data;
    for (int i = 0; i < 400000; ++i)
        data += "line " + QByteArray::number(i) + "\n";
    ASSERT_TRUE(zeltest::writeFile(fn, data));
    TTextList tl(fn, 50);
    ASSERT_TRUE(tl.Load());
    ASSERT_EQ(tl.Count(), 400000);
    EXPECT_EQ(tl.GetLine(0, 1), "line 0");
    EXPECT_EQ(tl.GetLine(10, 1), "line 10");
    ASSERT_EQ(QProcess::execute("/usr/bin/truncate", {"-s", "100", fn}), 0);
    ClearLogQueue();
    EXPECT_EQ(tl.GetLine(100000, 1), "");
    EXPECT_EQ(tl.GetLine(300000, 1), "");
    EXPECT_EQ(tl.GetLine(11, 1), "line 11"); // what is still there still reads
    EXPECT_TRUE(tl.LastError().contains("shrunk")) << tl.LastError().toStdString();
    int logged = 0;
    for (const auto &e : TakeLogEntries())
        logged += e.Text.contains("failed") ? 1 : 0;
    EXPECT_EQ(logged, 1);
}

// A million lines of a file over 4 MiB read in order: the file is read block by block, not
// mapped again for each line (that cost a page fault or more per line).
TEST(TextList, MillionLinesReadInOrderWithoutPerLineWork)
{
    QTemporaryDir dir;
    const QString fn = dir.filePath("million.txt");
    QByteArray data;
    data.reserve(9 * 1000000);
    for (int i = 0; i < 1000000; ++i)
        data += "l" + QByteArray::number(i % 100000).rightJustified(6, '0') + "\n";
    ASSERT_TRUE(zeltest::writeFile(fn, data));
    TTextList tl(fn, 1);
    ASSERT_TRUE(tl.Load());
    ASSERT_EQ(tl.Count(), 1000000);
    const long before = minorFaults();
    QString line;
    qint64 good = 0;
    for (qint64 i = 0; i < tl.Count(); ++i) {
        tl.GetLine(line, i, 1);
        if (line.size() == 7 && line.at(0) == 'l')
            ++good;
    }
    EXPECT_EQ(good, 1000000);
    EXPECT_EQ(tl.GetLine(999999, 1), "l099999");
    EXPECT_LT(minorFaults() - before, 100000);
}

// Files of thousands of lines (the sparse line index) with each kind of line end, lines of
// every length, so breaks fall on every byte of the counter's 64-byte blocks and across its
// reads (4 KiB): the count, the lines in order and out of order match the format.
TEST(TextList, LineEndsOfLongFilesMatchTheFormat)
{
    struct EndCase {
        const char *name;
        QByteArray prefix;
        std::function<QByteArray(int)> line; // line i with its break
    };
    auto text = [](int i) { return QByteArray((i * 37) % 131, char('a' + i % 26)); };
    const std::vector<EndCase> cases = {
        {"LF", "", [&](int i) { return text(i) + "\n"; }},
        {"CR LF", "", [&](int i) { return text(i) + "\r\n"; }},
        {"lone CR", "", [&](int i) { return text(i) + "\r"; }},
        {"mixed", "", [&](int i) { return text(i) + (i % 3 == 0   ? "\r\n"
                                                     : i % 3 == 1 ? "\r"
                                                                  : "\n"); }},
        {"CR CR LF and LF CR", "", [&](int i) { return text(i) + (i % 2 ? "\r\r\n" : "\n\r"); }},
        {"empty CR LF lines", "", [&](int i) { return i % 4 ? QByteArray("\r\n") : text(i) + "\r\n"; }},
        // Every CR is the last byte of a 64-byte block, its LF the first of the next.
        {"CR at block ends", "y", [](int) { return QByteArray(62, 'z') + "\r\n"; }},
        // Every lone CR is the last byte of a block, the next line starts the next block.
        {"lone CR at block ends", "", [](int) { return QByteArray(63, 'w') + "\r"; }},
    };
    QTemporaryDir dir;
    for (const EndCase &c : cases) {
        SCOPED_TRACE(c.name);
        QByteArray data = c.prefix;
        for (int i = 0; i < 5000; ++i)
            data += c.line(i);
        const QString fn = dir.filePath("ends.txt");
        ASSERT_TRUE(zeltest::writeFile(fn, data));
        const QList<QByteArray> expect = referenceLines(data);
        TMappedText t;
        ASSERT_TRUE(t.Open(fn, 0, -1, 4096));
        ASSERT_EQ(t.LineCount(), expect.size());
        QByteArray line;
        for (qint64 i = 0; i < t.LineCount(); ++i) {
            ASSERT_TRUE(t.Line(i, &line));
            ASSERT_EQ(line, expect[i]) << i;
        }
        for (qint64 i = t.LineCount() - 1; i >= 0; i -= 997) {
            ASSERT_TRUE(t.Line(i, &line));
            ASSERT_EQ(line, expect[i]) << i;
        }
        TTextList tl(fn, 50);
        ASSERT_TRUE(tl.Load());
        ASSERT_EQ(tl.Count(), expect.size());
        EXPECT_EQ(tl.GetLine(4321, 1), QString::fromLatin1(expect[4321]));
    }
}
