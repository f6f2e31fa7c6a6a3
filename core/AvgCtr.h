// Moving average over the last Size values, in integer or single-precision mode.
#pragma once

#include <QString>
#include <QtGlobal>
#include <vector>

enum TAverageCounterType { actInteger = 0, actSingle = 1 };

class TAverageCounter {
public:
    void SetMode(TAverageCounterType mode);
    void SetSize(qint32 size);
    // Adds a value by the ring rule. A value of the other mode is refused: the call answers
    // false, LastError() holds the reason and the counter is unchanged.
    bool AddInteger(qint32 value);
    bool AddSingle(float value);
    float GetAverage() const;
    void Clear();

    TAverageCounterType Mode() const { return m_mode; }
    qint32 Size() const { return m_size; }
    qint32 WriteIndex() const { return m_writeIndex; }
    qint32 ValueCount() const { return qint32(m_values.size()); }
    QString LastError() const { return m_lastError; }

private:
    union Value {
        qint32 i;
        float f;
    };
    void add(Value v, bool zero);

    std::vector<Value> m_values;
    qint32 m_size = 0;
    qint32 m_writeIndex = -1;
    TAverageCounterType m_mode = actInteger;
    QString m_lastError;
};
