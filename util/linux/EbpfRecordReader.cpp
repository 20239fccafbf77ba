/*
 * Turns raw ring buffer records into process events. ReadRecord checks each record's size against
 * the layout of its kind, copies out the fixed part and queues a timed event; TakeBatch sorts the
 * queue by time and hands it on. Records of further arguments make no event: they wait under their
 * pid until that pid's exec record collects them, and may wait across batches. Exec events point
 * into m_deqExecs, so they hold until the next ClearBatch.
 */
#include "util/linux/EbpfRecordReader.h"

#include <algorithm>
#include <cstddef>
#include <cstring>

#include "util/linux/bpf/ProcessEventRecord.h"

namespace {

// The components of a path as the program sends them, leaf first, each
// ended by a NUL: "true\0bin\0usr\0" is "/usr/bin/true".
std::string PathOfComponents(const char* pData, size_t nBytes) {
    std::vector<std::pair<const char*, size_t>> vecParts;
    size_t nStart = 0;
    while (nStart < nBytes) {
        const void* pEnd = std::memchr(pData + nStart, '\0', nBytes - nStart);
        const size_t nEnd =
            pEnd != nullptr ? static_cast<size_t>(static_cast<const char*>(pEnd) - pData) : nBytes;
        // The root's own name is "/", and says nothing more.
        if (nEnd > nStart && !(nEnd - nStart == 1 && pData[nStart] == '/')) {
            vecParts.emplace_back(pData + nStart, nEnd - nStart);
        }
        // Steps over the NUL. A last component without one ends at nBytes, and this step then ends
        // the loop.
        nStart = nEnd + 1;
    }
    std::string strPath;
    for (auto it = vecParts.rbegin(); it != vecParts.rend(); ++it) {
        strPath += '/';
        strPath.append(it->first, it->second);
    }
    // No parts are left when the path was the root itself, or when no bytes were sent.
    return strPath.empty() ? std::string("/") : strPath;
}

}  // namespace

void CEbpfRecordReader::ClearBatch() {
    m_deqExecs.clear();
    m_vecTimed.clear();
}

void CEbpfRecordReader::TakeBatch(std::vector<SProcessEvent>& vecEvents) {
    // One ring buffer for every CPU: records come in the order they were
    // reserved, which two CPUs may swap by a little.
    std::stable_sort(m_vecTimed.begin(), m_vecTimed.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });
    for (const auto& timed : m_vecTimed) {
        vecEvents.push_back(timed.second);
    }
    // Only the queue is emptied; m_deqExecs must stay, since the events just handed on point into
    // it.
    m_vecTimed.clear();
}

void CEbpfRecordReader::ReadRecord(const void* pData, size_t nSize) {
    trellow_record_head head;
    if (nSize < sizeof(head)) {
        return;
    }
    std::memcpy(&head, pData, sizeof(head));
    const char* pBytes = static_cast<const char*>(pData);
    switch (head.kind) {
        case TRELLOW_RECORD_ARGS: {
            if (nSize < offsetof(trellow_args_record, args)) {
                return;
            }
            trellow_args_record chunk;
            // Copies only the fields before args; the argument bytes are later appended straight
            // from the record, once their count has been checked.
            std::memcpy(&chunk, pData, offsetof(trellow_args_record, args));
            if (chunk.bytes > TRELLOW_ARGS_CHUNK ||
                offsetof(trellow_args_record, args) + chunk.bytes > nSize) {
                return;
            }
            // Keeps the map bounded when execs never arrive to claim their arguments. A pid that
            // already has an entry does not trigger the clearing. An exec whose pending bytes are
            // lost this way comes out marked as cut.
            if (m_mapPendingArgs.size() >= kMostPending && m_mapPendingArgs.count(head.pid) == 0) {
                m_mapPendingArgs.clear();
            }
            std::string& strPending = m_mapPendingArgs[head.pid];
            if (chunk.offset == TRELLOW_ARGS_INLINE) {
                strPending.clear();  // what a lost exec left
            }
            // Only bytes that follow on those held count; a gap ends them.
            if (chunk.offset == TRELLOW_ARGS_INLINE + strPending.size()) {
                // Offsets count from the start of all arguments, whose first TRELLOW_ARGS_INLINE
                // bytes travel in the exec record. With 100 bytes held, the next chunk must start
                // at TRELLOW_ARGS_INLINE + 100.
                strPending.append(pBytes + offsetof(trellow_args_record, args), chunk.bytes);
            }
            return;
        }
        case TRELLOW_RECORD_EXEC: {
            // The record ends after its path and inline arguments.
            constexpr size_t kFixed = offsetof(trellow_exec_record, data);
            if (nSize < kFixed) {
                return;
            }
            trellow_exec_record fixed;
            std::memcpy(&fixed, pData, kFixed);
            const char* pPath = pBytes + kFixed;
            const size_t nData = nSize - kFixed;
            // The order of the tests matters: path_bytes is known to fit before it is subtracted,
            // so the unsigned difference cannot wrap. With 100 data bytes and a path of 30, at
            // most 70 inline bytes pass.
            if (fixed.path_bytes > nData || fixed.inline_bytes > nData - fixed.path_bytes ||
                fixed.inline_bytes > TRELLOW_ARGS_INLINE) {
                return;
            }
            const trellow_exec_record* pExec = &fixed;
            SProcessEvent event{SProcessEvent::kStarted, head.pid};
            const auto itPending = m_mapPendingArgs.find(head.pid);
            std::string strMore;
            if (itPending != m_mapPendingArgs.end()) {
                // The pending bytes leave the map even if the path turns out to be cut, so a later
                // exec of the same pid cannot pick them up.
                strMore.swap(itPending->second);
                m_mapPendingArgs.erase(itPending);
            }
            // A path cut short names no file: the process is looked up as
            // without this source.
            if ((pExec->flags & TRELLOW_EXEC_PATH_CUT) == 0) {
                // Growing a deque at its end leaves references to its elements valid, so the pExec
                // pointers of earlier events survive; a vector could move the elements.
                m_deqExecs.emplace_back();
                SExecFacts& exec = m_deqExecs.back();
                exec.strPath = PathOfComponents(pPath, pExec->path_bytes);
                SProcessDetails& details = exec.details;
                details.eNameSource = ENameSource::kExe;
                details.bHasParent = true;
                details.dwParentId = pExec->parent_pid;
                details.bHasUser = true;
                details.dwUserId = pExec->uid;
                details.strUserName = m_userNames.Name(pExec->uid);
                details.bHasArgs = true;
                const size_t nInline = pExec->inline_bytes;
                details.strArgs.assign(pPath + pExec->path_bytes, nInline);
                // Further bytes can only follow a full inline part; behind a shorter one, whatever
                // was pending belongs to another exec and is dropped.
                if (nInline == TRELLOW_ARGS_INLINE) {
                    details.strArgs += strMore;
                }
                // Lost or refused chunks leave fewer bytes than the program counted, which marks
                // the arguments as incomplete.
                details.bArgsCut = details.strArgs.size() < pExec->args_bytes;
                event.pExec = &exec;
            }
            // An exec with a cut path is still queued, only without exec facts.
            m_vecTimed.emplace_back(head.time_ns, event);
            return;
        }
        case TRELLOW_RECORD_EXIT: {
            if (nSize < sizeof(trellow_exit_record)) {
                return;
            }
            trellow_exit_record exitRecord;
            std::memcpy(&exitRecord, pData, sizeof(exitRecord));
            // Arguments still waiting will not be claimed by this process, and its pid may be
            // reused.
            m_mapPendingArgs.erase(head.pid);
            SProcessEvent event{SProcessEvent::kExited, head.pid};
            event.bHasWaitStatus = true;
            event.nWaitStatus = static_cast<int>(exitRecord.wait_status);
            m_vecTimed.emplace_back(head.time_ns, event);
            return;
        }
        case TRELLOW_RECORD_FORK: {
            if (nSize < sizeof(trellow_fork_record)) {
                return;
            }
            trellow_fork_record fork;
            std::memcpy(&fork, pData, sizeof(fork));
            SProcessEvent event{SProcessEvent::kForked, head.pid};
            event.dwParentId = fork.parent_pid;
            m_vecTimed.emplace_back(head.time_ns, event);
            return;
        }
        default:
            return;
    }
}
