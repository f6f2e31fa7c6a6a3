// The file sender on its own: packets as the page takes them from the link, the posted codes,
// the pause directive that ends a packet, and stopping while a send waits.
#include "core/progprofile.h"
#include "engine/filesendthread.h"
#include "platform/winmsg.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>

#include <functional>

namespace {

// Collects the messages the thread posts.
class TRecorder : public QObject {
public:
    // The handle is bound to this object, so what the sender posts arrives in event() once the
    // test's own thread serves events. Codes is thus filled and read on one thread and needs no
    // lock.
    TRecorder() : m_handle(this) {}
    HWND Handle() const { return m_handle.Handle(); }
    QList<QPair<WPARAM, LPARAM>> Codes;
    bool Ended() const
    {
        for (const auto &c : Codes)
            if (c.first == FileSendCodeEnded)
                return true;
        return false;
    }

protected:
    bool event(QEvent *e) override
    {
        if (TWinMessageEvent *m = AsWinMessage(e)) {
            // Window messages with another number are consumed without being recorded; other
            // events go on to QObject.
            if (m->Msg == ProgramProfile().MsgSingle)
                Codes.append({m->WParam, m->LParam});
            return true;
        }
        return QObject::event(e);
    }

private:
    TWindowHandle m_handle;
};

// Serves events until done() holds (generous bound).
bool spin(const std::function<bool()> &done)
{
    QElapsedTimer t;
    t.start();
    // The condition is tested before events are served, so one that already holds returns at once
    // with nothing delivered.
    while (!done()) {
        if (t.elapsed() > 30000)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    }
    return true;
}

QString writeFile(const QTemporaryDir &dir, const char *name, const QByteArray &data)
{
    const QString path = dir.filePath(QLatin1String(name));
    QFile f(path);
    // EXPECT, because a gtest ASSERT cannot stand in a function that returns a value. The file is
    // flushed and closed as f goes out of scope, before a sender opens it.
    EXPECT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(data);
    return path;
}

struct TRun {
    TRecorder rec;
    std::shared_ptr<TFileSendLink> link = std::make_shared<TFileSendLink>();
    std::shared_ptr<TThreadControl> ctl;
    QList<TFileSendItem> items;

    void start(const TFileSendSettings &s)
    {
        link->ConnectionActive = true;
        auto *t = new TFileSendThread(true, rec.Handle(), link, s);
        // The control is fetched before Start, while the thread cannot have ended yet; from then
        // on the test uses ctl and no longer t.
        ctl = t->Control();
        ASSERT_TRUE(t->Start());
    }
    void drain()
    {
        for (TFileSendItem &i : link->Take())
            items.append(std::move(i));
    }
    bool until(const std::function<bool()> &done)
    {
        // Draining on each pass lets done() look at items and makes room in the link, so a sender
        // held up by a full link can go on.
        return spin([&] {
            drain();
            return done();
        });
    }
    ~TRun()
    {
        // The link is closed before the wait, since a sender waiting for room would otherwise not
        // get any from here. Waiting in the destructor body keeps rec and its handle alive until
        // the thread is done or the time is up.
        link->Close();
        if (ctl) {
            ctl->Terminate();
            ctl->WaitFor(30000);
        }
    }
};

TEST(FileSend, TextLinesGatheredAndOverlongLineCut)
{
    QTemporaryDir dir;
    // Two lines per packet leave c alone at the end of the file. Empty and blank lines are dropped
    // and do not count. With a length of 5, abcdefgh is cut to abcde, fgh is lost, the newline
    // comes on top of the 5, and x starts a packet of its own although 3 lines are allowed.
    struct Case {
        QByteArray file;
        qint32 lines, pckLen;
        QList<QByteArray> want;
    } cases[] = {
        {"a\nb\nc\n", 2, 7936, {"a\nb\n", "c\n"}},
        {"a\n\n  \nb\n", 1, 7936, {"a\n", "b\n"}},
        {"abcdefgh\nx\n", 3, 5, {"abcde\n", "x\n"}},
    };
    for (const Case &c : cases) {
        TRun r;
        TFileSendSettings s;
        s.TextFile = true;
        s.FileName = writeFile(dir, "t.txt", c.file);
        s.Lines = c.lines;
        s.PckLen = c.pckLen;
        s.Pdelay = 1;
        r.start(s);
        ASSERT_TRUE(r.until([&] { return r.rec.Ended(); }));
        r.drain();
        QList<QByteArray> got;
        for (const TFileSendItem &i : r.items)
            got.append(i.Data);
        EXPECT_EQ(got, c.want) << c.file.toStdString();
    }
}

TEST(FileSend, PauseDirectiveSendsTheGatheredLinesFirst)
{
    QTemporaryDir dir;
    TRun r;
    TFileSendSettings s;
    s.TextFile = true;
    s.FileName = writeFile(dir, "p.txt", "a\n/* <!PAUSE=0!>\nb\n");
    // Three lines would hold both a and b, so the split into two packets comes from the directive
    // alone. The directive line itself appears in neither packet.
    s.Lines = 3;
    s.Pdelay = 1;
    s.IgnoreComm = true;
    s.PauseMsgLast = false;
    r.start(s);
    ASSERT_TRUE(r.until([&] { return r.link->Paused.load() && !r.items.isEmpty(); }));
    ASSERT_EQ(r.items.size(), 1);
    EXPECT_EQ(r.items.at(0).Data, QByteArray("a\n"));
    EXPECT_FALSE(r.items.at(0).Resend);
    // The flag in the link and the posted code travel separately, so the code may arrive after
    // Paused is seen. The first pause code decides: a value other than 0 would let the wait run
    // out.
    ASSERT_TRUE(spin([&] {
        for (const auto &c : r.rec.Codes)
            if (c.first == FileSendCodePause)
                return c.second == 0;
        return false;
    }));
    r.link->Paused = false;
    ASSERT_TRUE(r.until([&] { return r.rec.Ended(); }));
    r.drain();
    ASSERT_EQ(r.items.size(), 2);
    EXPECT_EQ(r.items.at(1).Data, QByteArray("b\n"));
}

TEST(FileSend, BinaryPacketsAndProgress)
{
    QTemporaryDir dir;
    TRun r;
    TFileSendSettings s;
    s.FileName = writeFile(dir, "b.bin", QByteArray(10000, 'z'));
    s.PckLen = 4096;
    s.Modulo = 2;
    s.Pdelay = 1;
    r.start(s);
    ASSERT_TRUE(r.until([&] { return r.rec.Ended(); }));
    r.drain();
    QList<qsizetype> sizes;
    for (const TFileSendItem &i : r.items)
        sizes.append(i.Data.size());
    EXPECT_EQ(sizes, (QList<qsizetype>{4096, 4096, 1808}));
    QList<LPARAM> progress;
    for (const auto &c : r.rec.Codes) {
        if (c.first == FileSendCodeProgress)
            progress.append(c.second);
        if (c.first == FileSendCodeSize) {
            EXPECT_EQ(c.second, 10000);
        }
    }
    // 10000 bytes make packets of 4096, 4096 and 1808, but with Modulo 2 two progress codes are
    // expected, each 4096. Their sum, 8192, is not the file size; that travels in the size code.
    EXPECT_EQ(progress, (QList<LPARAM>{4096, 4096}));
}

TEST(FileSend, MissingFileEndsAtOnce)
{
    TRun r;
    TFileSendSettings s;
    s.FileName = QStringLiteral("/nonexistent/zel/file.bin");
    r.start(s);
    ASSERT_TRUE(r.until([&] { return r.rec.Ended(); }));
    EXPECT_TRUE(r.items.isEmpty());
}

// A stop while the thread sleeps a long packet delay, or while it waits for a page that
// takes nothing, ends it without the page serving anything.
TEST(FileSend, StopEndsTheThreadWithoutTheGuiThread)
{
    QTemporaryDir dir;
    const QString path = writeFile(dir, "s.bin", QByteArray(4096 * 20, 'q'));
    for (bool fullLink : {false, true}) {
        TRun r;
        TFileSendSettings s;
        s.FileName = path;
        s.PckLen = 4096;
        // The two passes block the sender in different places: a delay of 600000 holds it after
        // its first packet, while a delay of 1 brings it quickly to a link that is full with one
        // item.
        s.Pdelay = fullLink ? 1 : 600000;
        r.link->MaxItems = 1;
        r.start(s);
        // spin() and not until(), which would take the item and so free the link that has to stay
        // full.
        ASSERT_TRUE(spin([&] { return r.link->Pending() >= 1; }));
        r.link->Close();
        r.ctl->Terminate();
        // Plain wait: no event served, so nothing of the GUI side can help the thread along.
        QElapsedTimer t;
        t.start();
        while (!r.ctl->Finished() && t.elapsed() < 30000)
            TThread::Sleep(5);
        EXPECT_TRUE(r.ctl->Finished()) << fullLink;
        // Nobody took the waiting item, so 0 means that it was discarded on the stop.
        EXPECT_EQ(r.link->Pending(), 0);
    }
}

TEST(FileSend, PauseDirectiveNumbers)
{
    // Upper and lower case both match. The number needs at least one digit and the closing mark,
    // so an empty number and an unclosed 12 are refused.
    qint32 ms = -1;
    EXPECT_TRUE(ReadPauseDirective("/* <!pause=2500!>", &ms));
    EXPECT_EQ(ms, 2500);
    EXPECT_FALSE(ReadPauseDirective("/* <!PAUSE=!>", &ms));
    EXPECT_FALSE(ReadPauseDirective("/* <!PAUSE=12", &ms));
    EXPECT_FALSE(ReadPauseDirective("/* nothing", &ms));
}

} // namespace
