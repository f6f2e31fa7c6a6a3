// The index allocator (see the header).
#include "rack/cl_Id.h"

TUniqueID::TUniqueID(qint32 InitialCount)
{
    m_used.assign(size_t(qMax(InitialCount, 0)) + 1, false);
    findNextFree();
}

qint32 TUniqueID::Alloc()
{
    const qint32 n = m_nextFree;
    m_used[size_t(n)] = true;
    findNextFree();
    return n;
}

void TUniqueID::Reserve(qint32 Number)
{
    if (Number < 0)
        return;
    if (m_used.size() < size_t(Number) + 1)
        m_used.resize(size_t(Number) + 1, false);
    m_used[size_t(Number)] = true;
    findNextFree();
}

bool TUniqueID::IsUsed(qint32 Number) const
{
    return Number >= 0 && size_t(Number) < m_used.size() && m_used[size_t(Number)];
}

void TUniqueID::findNextFree()
{
    for (size_t i = 0; i < m_used.size(); ++i) {
        if (!m_used[i]) {
            m_nextFree = qint32(i);
            return;
        }
    }
    m_used.push_back(false);
    m_nextFree = qint32(m_used.size() - 1);
}
