/*
 * Averages the most recent numbers, held as union values in a ring buffer. Both public add methods
 * check the mode and then go through add(), which fills the vector and afterwards overwrites
 * entries in turn. A change of mode empties the buffer, because the stored bits cannot be read as
 * the other type.
 */
#include "core/AvgCtr.h"

void TAverageCounter::SetMode(TAverageCounterType mode)
{
    if (mode == m_mode)
        return;
    m_mode = mode;
    Clear();
}

void TAverageCounter::SetSize(qint32 size)
{
    if (size < 0)
        size = 0;
    if (size < qint32(m_values.size()))
        Clear();
    m_size = size;
}

void TAverageCounter::add(Value v, bool zero)
{
    if (m_size <= 0)
        return;
    // Leading zeros do not enter the average.
    if (m_writeIndex == -1 && zero)
        return;
    // With size 3 the values 5, 0, 7 fill indexes 0 to 2 and 9 wraps to index 0, so the average
    // becomes (9 + 0 + 7) / 3 = 5.33.
    m_writeIndex = (m_writeIndex + 1) % m_size;
    if (qint32(m_values.size()) < m_size)
        m_values.push_back(v);
    else
        m_values[size_t(m_writeIndex)] = v;
}

bool TAverageCounter::AddInteger(qint32 value)
{
    if (m_mode != actInteger) {
        // The message is the one the counter has always given for this misuse.
        m_lastError = QStringLiteral("AverageCounter operates in Integer Mode");
        return false;
    }
    Value v;
    v.i = value;
    add(v, value == 0);
    return true;
}

bool TAverageCounter::AddSingle(float value)
{
    if (m_mode != actSingle) {
        m_lastError = QStringLiteral("AverageCounter operates in Single Mode");
        return false;
    }
    Value v;
    v.f = value;
    add(v, value == 0.0f);
    return true;
}

float TAverageCounter::GetAverage() const
{
    if (m_size <= 0 || m_values.empty())
        return 0.0f;
    double sum = 0.0;
    for (const Value &v : m_values)
        sum += m_mode == actInteger ? double(v.i) : double(v.f);
    return float(sum / double(m_values.size()));
}

void TAverageCounter::Clear()
{
    m_values.clear();
    m_writeIndex = -1;
}
