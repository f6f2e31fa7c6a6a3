// Counts the lines of a file with the text list (chunk size 50 MB) and prints the count. Built
// and run by bench/rec_textlist_bench.sh, which times it.
#include "core/clTextList.h"

#include <cstdio>

int main(int argc, char **argv)
{
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s FILE\n", argv[0]);
        return 2;
    }
    TTextList list(QString::fromLocal8Bit(argv[1]), 50);
    if (!list.Active() || !list.Load()) {
        std::fprintf(stderr, "cannot map %s\n", argv[1]);
        return 1;
    }
    std::printf("%lld\n", static_cast<long long>(list.Count()));
    return 0;
}
