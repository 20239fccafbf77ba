#pragma once

#include "app/History.h"
#include "app/HistoryListMirror.h"
#include "tests/support/MemoryHistoryList.h"

// A history and, in the list it derives from, the texts a list control shows
// of it, written as the history changes: what tests of the tracker read.
template <class TList = CMemoryHistoryList>
class CMirroredList : public TList {
public:
    CMirroredList() : m_mirror(m_history, *this) {}

    CHistory& History() { return m_history; }
    const CHistory& History() const { return m_history; }

private:
    CHistory m_history;
    CHistoryListMirror m_mirror;
};
