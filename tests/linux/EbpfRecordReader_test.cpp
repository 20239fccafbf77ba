/*
 * Feeds hand-built records to CEbpfRecordReader and checks the events it makes of them, with no
 * kernel program involved. Head, Exec and Args lay out the bytes; ReadRecord takes them one at a
 * time, and TakeBatch hands over the events gathered so far. Argument chunks yield no event of
 * their own: the reader holds them by process id until that process's exec record arrives. The
 * tests cover paths, joined arguments, time order and malformed records.
 */
#include "util/linux/EbpfRecordReader.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "util/linux/bpf/ProcessEventRecord.h"

namespace {

trellow_record_head Head(uint32_t dwKind, uint32_t dwProcessId, uint64_t nTimeNs) {
    trellow_record_head head{};
    head.kind = dwKind;
    head.pid = dwProcessId;
    head.time_ns = nTimeNs;
    return head;
}

// An exec record as the program writes it: the path's components leaf
// first, then the first arguments, the record cut after them; args_bytes
// the whole area's length.
struct SExecRecord {
    std::vector<char> vecBytes;
    const void* Data() const { return vecBytes.data(); }
    size_t Size() const { return vecBytes.size(); }
    // The pointer is good only until vecBytes is resized. Once Exec has cut the record, the type's
    // unused tail lies outside the vector, so only the fixed fields and the data that was kept may
    // be touched.
    trellow_exec_record* Fixed() { return reinterpret_cast<trellow_exec_record*>(vecBytes.data()); }
};

// The components and the inline arguments lie back to back in data, told apart by path_bytes and
// inline_bytes. For "true\0bin\0usr\0" and "a\0" these are 13 and 2, and the record ends 15 bytes
// after the fixed part. A dwArgsBytes above the inline length says that more arguments exist than
// this record holds.
SExecRecord Exec(uint32_t dwProcessId, uint64_t nTimeNs, const std::string& strComponents,
                 const std::string& strInline, uint32_t dwArgsBytes) {
    constexpr size_t kFixed = offsetof(trellow_exec_record, data);
    SExecRecord record;
    // Room for the whole type, so that its fields can be written; the
    // record is then cut to its length.
    record.vecBytes.assign(sizeof(trellow_exec_record), '\0');
    trellow_exec_record* pRecord = record.Fixed();
    pRecord->head = Head(TRELLOW_RECORD_EXEC, dwProcessId, nTimeNs);
    pRecord->parent_pid = 1;
    pRecord->uid = 0;
    std::memcpy(pRecord->data, strComponents.data(), strComponents.size());
    pRecord->path_bytes = static_cast<uint32_t>(strComponents.size());
    std::memcpy(pRecord->data + strComponents.size(), strInline.data(), strInline.size());
    pRecord->inline_bytes = static_cast<uint32_t>(strInline.size());
    pRecord->args_bytes = dwArgsBytes;
    record.vecBytes.resize(kFixed + strComponents.size() + strInline.size());
    return record;
}

// Builds one chunk of a process's arguments, where dwOffset counts from the start of the whole
// area, inline part included. The record keeps its full size however few bytes it holds; the bytes
// field says how many of them count. strBytes must fit into args.
std::unique_ptr<trellow_args_record> Args(uint32_t dwProcessId, uint32_t dwOffset,
                                          const std::string& strBytes) {
    auto pRecord = std::make_unique<trellow_args_record>();
    std::memset(pRecord.get(), 0, sizeof(*pRecord));
    pRecord->head = Head(TRELLOW_RECORD_ARGS, dwProcessId, 0);
    pRecord->offset = dwOffset;
    pRecord->bytes = static_cast<uint32_t>(strBytes.size());
    std::memcpy(pRecord->args, strBytes.data(), strBytes.size());
    return pRecord;
}

TEST(EbpfRecordReader, PutsThePathTogetherFromItsComponents) {
    struct SCase {
        std::string strComponents;
        std::string strPath;
    };
    // The lengths are written out because a string built from the bare literal would end at its
    // first NUL. 13 is "true", "bin" and "usr" with a NUL each: 5 + 4 + 4.
    const std::vector<SCase> vecCases = {
        {std::string("true\0bin\0usr\0", 13), "/usr/bin/true"},
        // A mount's root comes as "/" where the walk crosses it.
        {std::string("tool\0/\0mnt\0", 11), "/mnt/tool"},
        // A memfd's file is the root of a tree mounted nowhere.
        {std::string("memfd:x\0", 8), "/memfd:x"},
        // The file system's root itself.
        {std::string(), "/"},
    };
    for (const SCase& test : vecCases) {
        SCOPED_TRACE(test.strPath);
        CEbpfRecordReader reader;
        const auto exec = Exec(9, 1, test.strComponents, std::string("a\0", 2), 2);
        reader.ReadRecord(exec.Data(), exec.Size());
        std::vector<SProcessEvent> vecEvents;
        reader.TakeBatch(vecEvents);
        ASSERT_EQ(vecEvents.size(), 1u);
        ASSERT_NE(vecEvents[0].pExec, nullptr);
        EXPECT_EQ(vecEvents[0].pExec->strPath, test.strPath);
    }
}

// The start is still told, but without facts: read as a whole path, the one component "deep" would
// give "/deep", which is not where the program lies.
TEST(EbpfRecordReader, APathCutShortNamesNothingAndLeavesTheLookUpToTheTracker) {
    CEbpfRecordReader reader;
    auto exec = Exec(9, 1, std::string("deep\0", 5), std::string("a\0", 2), 2);
    exec.Fixed()->flags = TRELLOW_EXEC_PATH_CUT;
    reader.ReadRecord(exec.Data(), exec.Size());
    std::vector<SProcessEvent> vecEvents;
    reader.TakeBatch(vecEvents);
    ASSERT_EQ(vecEvents.size(), 1u);
    EXPECT_EQ(vecEvents[0].eKind, SProcessEvent::kStarted);
    EXPECT_EQ(vecEvents[0].pExec, nullptr);
}

// A chunk may be joined only where the bytes so far end, that is, when its offset equals their
// count. The result is marked as cut whenever fewer bytes were joined than args_bytes announces.
TEST(EbpfRecordReader, JoinsTheArgumentsSentBeforeTheExecAndMarksWhatIsMissing) {
    const std::string strInline(TRELLOW_ARGS_INLINE, 'i');
    const std::string strFirst(TRELLOW_ARGS_CHUNK, 'f');
    const std::string strSecond(100, 's');
    struct SCase {
        const char* pszName;
        std::vector<std::pair<uint32_t, std::string>> vecChunks;  // offset, bytes
        uint32_t dwArgsBytes;
        std::string strArgs;
        bool bCut;
    };
    const uint32_t dwAfterInline = TRELLOW_ARGS_INLINE;
    const uint32_t dwAfterFirst = TRELLOW_ARGS_INLINE + TRELLOW_ARGS_CHUNK;
    const uint32_t dwWhole = dwAfterFirst + static_cast<uint32_t>(strSecond.size());
    // The first case announces exactly the bytes that arrive. The second announces 500100 more
    // than it sends. In the third the 100 bytes at dwAfterFirst arrive without the chunk before
    // them; joined straight to the inline part they would stand in the wrong place.
    const std::vector<SCase> vecCases = {
        {"whole",
         {{dwAfterInline, strFirst}, {dwAfterFirst, strSecond}},
         dwWhole,
         strInline + strFirst + strSecond,
         false},
        {"past the bound",
         {{dwAfterInline, strFirst}},
         dwWhole + 500000,
         strInline + strFirst,
         true},
        {"a chunk lost: what follows the gap is left out",
         {{dwAfterFirst, strSecond}},
         dwWhole,
         strInline,
         true},
    };
    for (const SCase& test : vecCases) {
        SCOPED_TRACE(test.pszName);
        CEbpfRecordReader reader;
        // Another process's chunk in between belongs to that process.
        const auto pOther = Args(8, dwAfterInline, "other");
        // This chunk has the very offset at which process 9's arguments go on, so a reader that
        // did not keep processes apart would join "other" to them.
        reader.ReadRecord(pOther.get(), sizeof(*pOther));
        for (const auto& chunk : test.vecChunks) {
            const auto pChunk = Args(9, chunk.first, chunk.second);
            reader.ReadRecord(pChunk.get(), sizeof(*pChunk));
        }
        const auto exec = Exec(9, 1, std::string("true\0", 5), strInline, test.dwArgsBytes);
        reader.ReadRecord(exec.Data(), exec.Size());
        std::vector<SProcessEvent> vecEvents;
        reader.TakeBatch(vecEvents);
        ASSERT_EQ(vecEvents.size(), 1u);
        ASSERT_NE(vecEvents[0].pExec, nullptr);
        EXPECT_EQ(vecEvents[0].pExec->details.strArgs, test.strArgs);
        EXPECT_EQ(vecEvents[0].pExec->details.bArgsCut, test.bCut);
        // The chunks were the exec's: its next exec starts afresh.
        const auto again = Exec(9, 2, std::string("true\0", 5), std::string("b\0", 2), 2);
        reader.ReadRecord(again.Data(), again.Size());
        vecEvents.clear();
        reader.TakeBatch(vecEvents);
        ASSERT_EQ(vecEvents.size(), 1u);
        EXPECT_EQ(vecEvents[0].pExec->details.strArgs, std::string("b\0", 2));
        EXPECT_FALSE(vecEvents[0].pExec->details.bArgsCut);
    }
}

TEST(EbpfRecordReader, HandsTheBatchOnInTheKernelsTimeOrderWithTheExitStatus) {
    CEbpfRecordReader reader;
    trellow_exit_record exitRecord{};
    exitRecord.head = Head(TRELLOW_RECORD_EXIT, 9, 300);
    // A wait status carries the exit code in its second byte, so this is exit code 7, or 1792 as a
    // number. The reader must pass it on undecoded.
    exitRecord.wait_status = 7 << 8;
    trellow_fork_record fork{};
    fork.head = Head(TRELLOW_RECORD_FORK, 9, 100);
    fork.parent_pid = 4;
    const auto exec = Exec(9, 200, std::string("true\0", 5), std::string("a\0", 2), 2);
    // Reserved by two CPUs in another order than they happened.
    reader.ReadRecord(&exitRecord, sizeof(exitRecord));
    reader.ReadRecord(exec.Data(), exec.Size());
    reader.ReadRecord(&fork, sizeof(fork));
    std::vector<SProcessEvent> vecEvents;
    reader.TakeBatch(vecEvents);
    // The records went in with the times 300, 200 and 100 and must come out as 100, 200 and 300.
    // Otherwise a consumer would hear of the exit of a process before its fork.
    ASSERT_EQ(vecEvents.size(), 3u);
    EXPECT_EQ(vecEvents[0].eKind, SProcessEvent::kForked);
    EXPECT_EQ(vecEvents[0].dwParentId, 4u);
    EXPECT_EQ(vecEvents[1].eKind, SProcessEvent::kStarted);
    EXPECT_EQ(vecEvents[2].eKind, SProcessEvent::kExited);
    EXPECT_TRUE(vecEvents[2].bHasWaitStatus);
    EXPECT_EQ(vecEvents[2].nWaitStatus, 7 << 8);
}

TEST(EbpfRecordReader, PassesOverShortRecordsAndUnknownKinds) {
    CEbpfRecordReader reader;
    const auto exec = Exec(9, 1, std::string("true\0", 5), std::string("a\0", 2), 2);
    // One byte less than the record's own length fields add up to: 5 for the path and 2 for the
    // arguments, with 6 present.
    reader.ReadRecord(exec.Data(), exec.Size() - 1);
    trellow_exit_record exitRecord{};
    exitRecord.head = Head(TRELLOW_RECORD_EXIT, 9, 3);
    // Only the head is given, so the wait status would have to be read from beyond the record's
    // end.
    reader.ReadRecord(&exitRecord, sizeof(exitRecord.head));
    exitRecord.head.kind = 99;
    reader.ReadRecord(&exitRecord, sizeof(exitRecord));
    // A chunk that says it holds more than it does.
    auto pChunk = Args(9, TRELLOW_ARGS_INLINE, "abc");
    pChunk->bytes = TRELLOW_ARGS_CHUNK + 1;
    reader.ReadRecord(pChunk.get(), sizeof(*pChunk));
    // Three bytes are less than the head alone, so not even the kind may be read.
    reader.ReadRecord(pChunk.get(), 3);
    std::vector<SProcessEvent> vecEvents;
    reader.TakeBatch(vecEvents);
    EXPECT_TRUE(vecEvents.empty());
    // The bad chunk left nothing behind for the next exec.
    const auto longExec = Exec(9, 4, std::string("true\0", 5),
                               std::string(TRELLOW_ARGS_INLINE, 'i'), TRELLOW_ARGS_INLINE + 3);
    // The announced length is the inline part plus 3, precisely the size of the rejected "abc".
    // Had that chunk been kept, it would fill the gap and the arguments would pass as whole; the
    // expected result is the inline part alone, marked as cut.
    reader.ReadRecord(longExec.Data(), longExec.Size());
    reader.TakeBatch(vecEvents);
    ASSERT_EQ(vecEvents.size(), 1u);
    EXPECT_EQ(vecEvents[0].pExec->details.strArgs, std::string(TRELLOW_ARGS_INLINE, 'i'));
    EXPECT_TRUE(vecEvents[0].pExec->details.bArgsCut);
}

}  // namespace
