#include "app/cli/OutputQueue.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <string>
#include <vector>

namespace {

// The reader at the other end: takes up to m_nBudget bytes, at most
// m_nPerCall at a time, then answers EAGAIN (or fails with m_nError).
struct SFakeReader {
    std::string m_strTaken;
    size_t m_nBudget = 0;
    size_t m_nPerCall = 1 << 30;
    int m_nError = 0;
    int m_nInterruptions = 0;  // EINTR answers before anything is taken
    int m_nCalls = 0;

    long Write(const char* pData, size_t nSize) {
        ++m_nCalls;
        if (m_nInterruptions > 0) {
            --m_nInterruptions;
            errno = EINTR;
            return -1;
        }
        if (m_nError != 0) {
            errno = m_nError;
            return -1;
        }
        const size_t nTaken = std::min({nSize, m_nBudget, m_nPerCall});
        if (nTaken == 0) {
            errno = EAGAIN;
            return -1;
        }
        m_strTaken.append(pData, nTaken);
        m_nBudget -= nTaken;
        return static_cast<long>(nTaken);
    }
};

std::string Line(int n) {
    return "2026/01/02 10:00:00\tSTART\t" + std::to_string(n) + "\t/usr/bin/x\n";
}

COutputQueue MakeQueue(SFakeReader& reader, size_t nMaxBytes) {
    return COutputQueue(
        [&reader](const char* pData, size_t nSize) { return reader.Write(pData, nSize); },
        nMaxBytes);
}

TEST(OutputQueue, AStuckReaderNeverBlocksAndLosesOnlyWhatPassesTheBound) {
    SFakeReader reader;
    const size_t nLineSize = Line(0).size();
    COutputQueue queue = MakeQueue(reader, nLineSize * 10);
    std::string strExpected;
    for (int i = 0; i < 25; ++i) {
        queue.Push(Line(i));  // returns at once: the reader takes nothing
        if (i < 10) {
            strExpected += Line(i);
        }
    }
    EXPECT_TRUE(queue.HasPending());
    EXPECT_EQ(queue.DroppedLines(), 15u);
    EXPECT_EQ(queue.State(), COutputQueue::kOpen);

    // The reader wakes up, now and then a few bytes at a time.
    reader.m_nPerCall = 7;
    reader.m_nBudget = 100;
    queue.Flush();
    EXPECT_EQ(reader.m_strTaken, strExpected.substr(0, 100));
    reader.m_nBudget = 1 << 20;
    queue.Flush();
    // Room again: new lines go out after the queued ones.
    queue.Push(Line(99));
    EXPECT_EQ(reader.m_strTaken, strExpected + Line(99));
    EXPECT_FALSE(queue.HasPending());
    EXPECT_EQ(queue.DroppedLines(), 15u);
}

TEST(OutputQueue, WaitingLinesLeftAtTheEndCountAsDropped) {
    SFakeReader reader;
    reader.m_nBudget = 5;  // part of the first line
    COutputQueue queue = MakeQueue(reader, COutputQueue::kMaxBytes);
    for (int i = 0; i < 3; ++i) {
        queue.Push(Line(i));
    }
    queue.DropPending();
    EXPECT_FALSE(queue.HasPending());
    EXPECT_EQ(queue.DroppedLines(), 3u);
}

TEST(OutputQueue, HowTheOutputEnds) {
    const struct {
        int nError;
        COutputQueue::EState eState;
    } cases[] = {
        {EPIPE, COutputQueue::kReaderGone},
        {ENOSPC, COutputQueue::kFailed},
        {EIO, COutputQueue::kFailed},
        {EBADF, COutputQueue::kFailed},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.nError);
        SFakeReader reader;
        reader.m_nBudget = 1 << 20;
        COutputQueue queue = MakeQueue(reader, COutputQueue::kMaxBytes);
        queue.Push(Line(1));
        reader.m_nError = c.nError;
        queue.Push(Line(2));
        EXPECT_EQ(queue.State(), c.eState);
        EXPECT_EQ(queue.Error(), c.nError);
        EXPECT_FALSE(queue.HasPending());
        const int nCalls = reader.m_nCalls;
        queue.Push(Line(3));  // the output has ended: nothing more is tried
        EXPECT_EQ(reader.m_nCalls, nCalls);
        EXPECT_EQ(reader.m_strTaken, Line(1));
        EXPECT_EQ(queue.DroppedLines(), 0u);  // not the reader's slowness
    }
}

TEST(OutputQueue, AnInterruptedWriteIsResumed) {
    SFakeReader reader;
    reader.m_nBudget = 1 << 20;
    reader.m_nInterruptions = 2;
    COutputQueue queue = MakeQueue(reader, COutputQueue::kMaxBytes);
    queue.Push(Line(1));
    EXPECT_EQ(reader.m_strTaken, Line(1));
    EXPECT_EQ(queue.State(), COutputQueue::kOpen);
}

}  // namespace
