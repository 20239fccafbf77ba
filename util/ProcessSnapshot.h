#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "util/ProcessInfo.h"

// The processes of one moment, in the order their source gave them. The
// slots outlive a Clear: the next snapshot writes into them again, and each
// name keeps the room it had, so a poll over a steady machine allocates
// nothing.
class CProcessSnapshot {
public:
    void Clear() { m_nSize = 0; }

    // The slot of a new last entry, holding whatever an earlier snapshot
    // left there: the source overwrites both fields.
    CProcessInfo& Append() {
        if (m_nSize == m_vecSlots.size()) {
            m_vecSlots.emplace_back();
        }
        return m_vecSlots[m_nSize++];
    }
    void Append(const char* pName, size_t nLength, uint32_t dwProcessId) {
        CProcessInfo& info = Append();
        info.m_strName.assign(pName, nLength);
        info.m_dwProcessId = dwProcessId;
    }

    size_t Size() const { return m_nSize; }
    bool Empty() const { return m_nSize == 0; }
    const CProcessInfo& operator[](size_t nIndex) const { return m_vecSlots[nIndex]; }
    const CProcessInfo* begin() const { return m_vecSlots.data(); }
    const CProcessInfo* end() const { return m_vecSlots.data() + m_nSize; }

private:
    std::vector<CProcessInfo> m_vecSlots;
    size_t m_nSize = 0;
};
