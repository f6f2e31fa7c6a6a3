// The index allocator (see the header).
#include "rack/cl_Id.h"

TUniqueID::TUniqueID(qint32 InitialCount)
{
    Q_UNUSED(InitialCount);
    findNextFree();
}

qint32 TUniqueID::Alloc()
{
    const qint32 n = m_nextFree;
    m_used.insert(n);
    findNextFree();
    return n;
}

void TUniqueID::Reserve(qint32 Number)
{
    if (Number < 0)
        return;
    m_used.insert(Number);
    if (Number == m_nextFree)
        findNextFree();
}

bool TUniqueID::IsUsed(qint32 Number) const
{
    return Number >= 0 && m_used.count(Number) > 0;
}

void TUniqueID::findNextFree()
{
    // The used numbers from the current candidate on are walked in order until a gap.
    auto it = m_used.lower_bound(m_nextFree);
    while (it != m_used.end() && *it == m_nextFree) {
        ++m_nextFree;
        ++it;
    }
}
