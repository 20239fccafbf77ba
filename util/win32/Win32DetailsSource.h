#pragma once

#include <cstdint>
#include <map>
#include <string>

#include "util/ProcessSource.h"
#include "util/win32/Win32ProcessFacts.h"

// The build's process source with the details Windows can tell: the
// listing comes from the source it wraps, the parent from one Toolhelp
// snapshot per poll (taken at the first new row of a poll, none for a poll
// without new rows), the user, the system's start time and the command line
// from the process itself (CWin32ProcessFacts), each read once, at the
// row's start.
//
// Windows has no numeric user id: a known user is its account name
// (DOMAIN\name, or the SID's text where the account has no name here), and
// dwUserId stays 0, which means nothing there.
class CWin32DetailsSource : public IProcessSource {
public:
    using FnReadParents = bool (*)(std::map<uint32_t, uint32_t>& mapParents);
    using FnReadFacts = void (*)(uint32_t dwProcessId, SWin32ProcessFacts& facts);

    // The readers are the system's unless a test gives its own.
    explicit CWin32DetailsSource(IProcessSource& listing,
                                 FnReadParents pfnReadParents = &CWin32ProcessFacts::ReadParents,
                                 FnReadFacts pfnReadFacts = &CWin32ProcessFacts::Read)
        : m_listing(listing), m_pfnReadParents(pfnReadParents), m_pfnReadFacts(pfnReadFacts) {}

    bool TakeSnapshot(CProcessSnapshot& snapshot) override;
    bool TakeSnapshotKnowing(CProcessSnapshot& snapshot, const IKnownNames& known) override;
    bool LookUp(uint32_t dwProcessId, std::string& strName) override;
    void ReadDetails(uint32_t dwProcessId, const std::string& strName,
                     const SDetailsRequest& request, SProcessDetails& details) override;

private:
    IProcessSource& m_listing;
    FnReadParents m_pfnReadParents;
    FnReadFacts m_pfnReadFacts;
    // Every process's parent as the poll's Toolhelp snapshot gave it;
    // stale from each listing until the first new row asks.
    std::map<uint32_t, uint32_t> m_mapParents;
    bool m_bParentsStale = true;
    bool m_bHasParents = false;
    SWin32ProcessFacts m_facts;
};
