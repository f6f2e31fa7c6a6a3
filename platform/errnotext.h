// The text of an errno value, safe on any thread (strerror_r into a buffer of the caller's
// stack; strerror's static buffer is shared by every thread). An unknown code gives the C
// library's "Unknown error <n>"; 0 gives "Success".
#pragma once

#include <QString>

QString ErrnoText(int code);
