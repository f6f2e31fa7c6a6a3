// TUniqueID, the one allocator that numbers racks and rack clients of the rack program. Numbers
// start at 0; Alloc hands out the lowest free number, Reserve marks a given one (the list file
// keeps its stored numbers). Numbers are never handed back while the program runs, so a deleted
// rack or client keeps its number until the next start, and a rack and a client never share
// one. The numbers in use are kept as a set, so the memory follows the racks and clients that
// exist, not the largest number (a stored ID of 2147483647 costs one entry). InitialCount (the
// stored "UniqueID") reserves nothing: the free numbers below it are handed out as well.
// NextFree is what the main window stores as "UniqueID" at close. GUI thread only.
#pragma once

#include <QtGlobal>
#include <set>

class TUniqueID {
public:
    explicit TUniqueID(qint32 InitialCount = 0);
    ~TUniqueID() = default;

    // Marks the lowest free number as used and returns it.
    qint32 Alloc();
    // Marks Number as used; a negative Number changes nothing.
    void Reserve(qint32 Number);
    // The lowest free number (what the next Alloc returns).
    qint32 NextFree() const { return m_nextFree; }
    // How many numbers are in use.
    qint32 UsedCount() const { return qint32(m_used.size()); }
    bool IsUsed(qint32 Number) const;

private:
    void findNextFree();
    std::set<qint32> m_used;
    qint32 m_nextFree = 0;
};
