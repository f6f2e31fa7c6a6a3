// TUniqueID, the one allocator that numbers racks and rack clients of the rack program. Numbers
// are indices of a flag array (true = in use) starting at 0; Alloc hands out the lowest free
// number, Reserve marks a given one (the list file keeps its stored numbers). Numbers are never
// handed back while the program runs, so a deleted rack or client keeps its number until the
// next start, and a rack and a client never share one. The array always holds at least one
// free entry, so Alloc never scans past its end. NextFree is what the main window stores as
// "UniqueID" at close. GUI thread only.
#pragma once

#include <QtGlobal>
#include <vector>

class TUniqueID {
public:
    // InitialCount + 1 free entries (at least one).
    explicit TUniqueID(qint32 InitialCount = 0);
    ~TUniqueID() = default;

    // Marks the lowest free number as used and returns it.
    qint32 Alloc();
    // Grows the array to Number + 1 entries when shorter and marks Number as used; a negative
    // Number changes nothing.
    void Reserve(qint32 Number);
    // The lowest free number (what the next Alloc returns).
    qint32 NextFree() const { return m_nextFree; }
    qint32 Size() const { return qint32(m_used.size()); }
    bool IsUsed(qint32 Number) const;

private:
    void findNextFree();
    std::vector<bool> m_used;
    qint32 m_nextFree = 0;
};
