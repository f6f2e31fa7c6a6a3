#include "platform/errnotext.h"

#include <cstring>

QString ErrnoText(int code)
{
    char buf[256] = {0};
    // The GNU form returns the text, which may or may not be in buf.
    const char *s = ::strerror_r(code, buf, sizeof buf);
    return QString::fromLocal8Bit(s ? s : buf);
}
