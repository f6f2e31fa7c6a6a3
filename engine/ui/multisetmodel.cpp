// The multi-set forms' parameter tree (see the header).
#include "engine/ui/multisetmodel.h"

QString MultiSetTypeWord(qint32 ValType)
{
    switch (ValType) {
    case 1: return QStringLiteral("integer");
    case 2: return QStringLiteral("string");
    case 3: return QStringLiteral("pointer");
    case 4: return QStringLiteral("bool");
    default: return QString();
    }
}
