#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "util/linux/UserNames.h"
#include "util/ProcessEvent.h"

// Turns the records of the process-event program's ring buffer
// (util/linux/bpf/ProcessEventRecord.h) into events: an exec with its facts
// (the path put together from its components, the arguments from the exec
// record and the ones sent before it), a fork, the end of a process. A
// record that is too short, or of a kind it does not know, is passed over.
class CEbpfRecordReader {
public:
    // One record, into the batch.
    void ReadRecord(const void* pData, size_t nSize);
    // Appends the batch's events in the order the kernel saw them (one
    // ring buffer serves every CPU, and two CPUs may reserve their records
    // in the other order) and empties it; the facts of its execs stay
    // until the next ClearBatch.
    void TakeBatch(std::vector<SProcessEvent>& vecEvents);
    void ClearBatch();

    // Past this many processes with arguments waiting for their exec
    // record, the waiting ones are dropped (the kernel sends the exec right
    // after its arguments, so only a lost exec leaves any).
    static constexpr size_t kMostPending = 256;

private:
    CUserNames m_userNames;
    // The arguments past an exec's inline ones, by process, until its exec
    // record comes.
    std::unordered_map<uint32_t, std::string> m_mapPendingArgs;
    // The batch: its execs' facts (a deque keeps their addresses) and each
    // event with its kernel time.
    std::deque<SExecFacts> m_deqExecs;
    std::vector<std::pair<uint64_t, SProcessEvent>> m_vecTimed;
};
