#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "util/ProcessInfo.h"
#include "util/winproc/ProcessBindings.h"
#include "util/winproc/ProcessPlatform.h"

// A snapshot of the running processes, merged from the two sources: first
// every process whose executable path could be read (in the order the id
// source gave), then every other process under its image name.
class CProcessList {
public:
#if defined(_WIN32)
    // Binds through the system's platform and the process-wide table.
    CProcessList();
#endif
    CProcessList(IProcessPlatform& platform, CProcessBindings& bindings);
    CProcessList(const CProcessList&) = delete;
    CProcessList& operator=(const CProcessList&) = delete;

    // Takes a new snapshot; false (info unchanged) when it is empty.
    bool GetFirst(CProcessInfo& info);
    // The entry after the cursor; false (info unchanged) when there is none.
    bool GetNext(CProcessInfo& info);
    // The first entry with this id, in list order; does not move the cursor.
    bool FindById(uint32_t dwProcessId, CProcessInfo& info) const;

private:
    // The ids the snapshot holds so far, so that merging the second source
    // costs a lookup per process instead of a walk of the list.
    class CIdIndex;

    void AddPathEntries(CIdIndex& index);
    bool QueryPath(uint32_t dwProcessId, std::string& strPath) const;
    void AddImageNameEntries(CIdIndex& index);

    static constexpr size_t kNoCursor = static_cast<size_t>(-1);

    IProcessPlatform& m_platform;
    CProcessBindings& m_bindings;
    // Entries are only appended and walked from the front.
    std::vector<CProcessInfo> m_entries;
    size_t m_nCursor = kNoCursor;
};
