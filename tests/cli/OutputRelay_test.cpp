#include "app/cli/OutputRelay.h"

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <string>

namespace {

using Clock = std::chrono::steady_clock;
constexpr auto kDeadline = std::chrono::seconds(10);

// A pipe standing for standard output: the relay writes to its write end,
// the test reads (or does not read) its read end.
struct SPipe {
    int nReadFd = -1;
    int nWriteFd = -1;
    SPipe() {
        int aFds[2];
        if (pipe2(aFds, O_CLOEXEC) == 0) {
            nReadFd = aFds[0];
            nWriteFd = aFds[1];
        }
    }
    ~SPipe() {
        CloseRead();
        if (nWriteFd >= 0) {
            close(nWriteFd);
        }
    }
    void CloseRead() {
        if (nReadFd >= 0) {
            close(nReadFd);
            nReadFd = -1;
        }
    }
    // Reads until nSize bytes came or the deadline passed.
    std::string ReadBytes(size_t nSize) const {
        std::string strRead;
        const auto deadline = Clock::now() + kDeadline;
        char aBuffer[4096];
        while (strRead.size() < nSize && Clock::now() < deadline) {
            pollfd readable{nReadFd, POLLIN, 0};
            if (poll(&readable, 1, 100) == 1) {
                const ssize_t n = read(nReadFd, aBuffer, sizeof aBuffer);
                if (n <= 0) {
                    break;
                }
                strRead.append(aBuffer, static_cast<size_t>(n));
            }
        }
        return strRead;
    }
};

std::string Line(int n) {
    return "2026/01/02 10:00:00\tSTART\t" + std::to_string(n) + "\t/usr/bin/x\n";
}

// Writes the line whole, waiting for room in the private pipe; false with
// errno when the relay refuses it or the deadline passes.
bool WriteLine(COutputRelay& relay, const std::string& strLine) {
    const auto deadline = Clock::now() + kDeadline;
    size_t nSent = 0;
    while (nSent < strLine.size()) {
        const long n = relay.Write(strLine.data() + nSent, strLine.size() - nSent);
        if (n > 0) {
            nSent += static_cast<size_t>(n);
            continue;
        }
        if (errno != EAGAIN || Clock::now() >= deadline) {
            return false;
        }
        pollfd writable{relay.InputFd(), POLLOUT, 0};
        poll(&writable, 1, 100);
    }
    return true;
}

class OutputRelayTest : public testing::Test {
protected:
    void SetUp() override { m_previous = std::signal(SIGPIPE, SIG_IGN); }
    void TearDown() override { std::signal(SIGPIPE, m_previous); }

    void (*m_previous)(int) = SIG_DFL;
};

TEST_F(OutputRelayTest, TextReachesTheTargetInOrderAndItsFlagsStayAsGiven) {
    SPipe target;
    ASSERT_GE(target.nReadFd, 0);
    const int nFlags = fcntl(target.nWriteFd, F_GETFL);
    std::string strExpected;
    {
        COutputRelay relay(target.nWriteFd);
        ASSERT_TRUE(relay.IsReady());
        EXPECT_EQ(fcntl(target.nWriteFd, F_GETFL), nFlags);
        for (int i = 0; i < 3000; ++i) {  // well past a pipe's capacity
            ASSERT_TRUE(WriteLine(relay, Line(i))) << errno;
            strExpected += Line(i);
            if (i == 1000) {
                EXPECT_EQ(target.ReadBytes(strExpected.size()).size(), strExpected.size());
                strExpected.clear();
            }
        }
        EXPECT_EQ(fcntl(target.nWriteFd, F_GETFL), nFlags);
        EXPECT_EQ(target.ReadBytes(strExpected.size()), strExpected);
        EXPECT_TRUE(relay.Finish(10000));
        EXPECT_EQ(relay.UnwrittenLines(), 0u);
    }
    EXPECT_EQ(fcntl(target.nWriteFd, F_GETFL), nFlags);
}

// Nobody reads the target: writes stop being taken at once instead of
// blocking, the lines held back are counted, and the target is untouched.
TEST_F(OutputRelayTest, AStuckReaderBlocksOnlyTheRelaysThread) {
    SPipe target;
    ASSERT_GE(target.nReadFd, 0);
    const int nFlags = fcntl(target.nWriteFd, F_GETFL);
    // The target is full from the start, filled through an open of its own
    // (a descriptor of the same pipe with flags of its own).
    const int fdFill = open(("/proc/self/fd/" + std::to_string(target.nWriteFd)).c_str(),
                            O_WRONLY | O_NONBLOCK | O_CLOEXEC);
    ASSERT_GE(fdFill, 0);
    const std::string strFill(4096, 'x');
    while (write(fdFill, strFill.data(), strFill.size()) > 0) {
    }
    close(fdFill);
    {
        COutputRelay relay(target.nWriteFd);
        ASSERT_TRUE(relay.IsReady());
        // The private pipe fills up; the call that finds no room returns
        // EAGAIN.
        long nResult = 0;
        int nLines = 0;
        for (; nLines < 100000; ++nLines) {
            const std::string strLine = Line(nLines);
            nResult = relay.Write(strLine.data(), strLine.size());
            if (nResult < 0) {
                break;
            }
            ASSERT_EQ(static_cast<size_t>(nResult), strLine.size());  // room for whole lines
        }
        ASSERT_EQ(nResult, -1);
        EXPECT_EQ(errno, EAGAIN);
        EXPECT_EQ(fcntl(target.nWriteFd, F_GETFL), nFlags);
        EXPECT_GT(nLines, 0);
        EXPECT_FALSE(relay.Finish(0));
        EXPECT_EQ(relay.UnwrittenLines(), static_cast<uint64_t>(nLines));
    }
    // The thread, still blocked on the target, ends when its reader goes.
    target.CloseRead();
    EXPECT_EQ(fcntl(target.nWriteFd, F_GETFL), nFlags);
}

TEST_F(OutputRelayTest, TheTargetsOwnErrorComesBack) {
    {
        SPipe target;
        ASSERT_GE(target.nReadFd, 0);
        target.CloseRead();
        COutputRelay relay(target.nWriteFd);
        ASSERT_TRUE(relay.IsReady());
        // The first lines may still be taken before the thread finds out.
        const auto deadline = Clock::now() + kDeadline;
        while (WriteLine(relay, Line(1)) && Clock::now() < deadline) {
            pollfd gone{relay.InputFd(), POLLOUT, 0};
            poll(&gone, 1, 10);
        }
        EXPECT_EQ(errno, EPIPE);
    }
    {
        const int fdFull = open("/dev/full", O_WRONLY | O_CLOEXEC);
        if (fdFull < 0) {
            GTEST_SKIP() << "no /dev/full here";
        }
        COutputRelay relay(fdFull);
        const auto deadline = Clock::now() + kDeadline;
        while (WriteLine(relay, Line(1)) && Clock::now() < deadline) {
            pollfd full{relay.InputFd(), POLLOUT, 0};
            poll(&full, 1, 10);
        }
        EXPECT_EQ(errno, ENOSPC);
        relay.Finish(10000);
        close(fdFull);
    }
}

}  // namespace
