// The replay main of a fuzz target in the normal build: feeds every file named on the command
// line, and every file of every folder named there (a missing folder counts as empty), to
// LLVMFuzzerTestOneInput, one after the other on this thread, in name order. A fault ends the
// run (the sanitizer build reports it); a clean run prints how many inputs it fed.
#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStringList>
#include <cstdint>
#include <cstdio>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size);
extern "C" __attribute__((weak)) int LLVMFuzzerInitialize(int *argc, char ***argv);

static bool feed(const QString &path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) {
        std::fprintf(stderr, "replay: read %s failed\n", qPrintable(path));
        return false;
    }
    const QByteArray data = f.readAll();
    // A copy of exactly its size, so a read past the end is seen by the sanitizers.
    auto *buf = new uint8_t[size_t(data.size()) + (data.isEmpty() ? 1 : 0)];
    std::copy(data.begin(), data.end(), buf);
    LLVMFuzzerTestOneInput(buf, size_t(data.size()));
    delete[] buf;
    return true;
}

int main(int argc, char **argv)
{
    if (LLVMFuzzerInitialize)
        LLVMFuzzerInitialize(&argc, &argv);
    int fed = 0;
    bool ok = true;
    for (int i = 1; i < argc; ++i) {
        const QString arg = QString::fromLocal8Bit(argv[i]);
        const QFileInfo fi(arg);
        if (fi.isDir()) {
            const QStringList names = QDir(arg).entryList(QDir::Files, QDir::Name);
            for (const QString &n : names) {
                ok = feed(QDir(arg).filePath(n)) && ok;
                ++fed;
            }
        } else if (fi.exists()) {
            ok = feed(arg) && ok;
            ++fed;
        }
    }
    std::printf("replayed %d inputs\n", fed);
    return ok ? 0 : 1;
}
