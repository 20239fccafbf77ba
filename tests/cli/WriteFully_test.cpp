/*
 * Checks WriteFully against real pipes: a payload must arrive whole although the pipe is full at
 * first, a write that cannot succeed must fail with its errno, and a time limit must end the wait.
 * Each test brings an SPipe's write end into the state it needs. Only the first has a thread
 * draining the other end.
 */
#include "app/cli/WriteFully.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <string>
#include <thread>

namespace {

struct SPipe {
    int m_nReadFd = -1;
    int m_nWriteFd = -1;
    SPipe() {
        int aFds[2];
        if (pipe2(aFds, O_CLOEXEC) == 0) {
            m_nReadFd = aFds[0];
            m_nWriteFd = aFds[1];
        }
    }
    ~SPipe() {
        CloseRead();
        CloseWrite();
    }
    void CloseRead() { Close(m_nReadFd); }
    void CloseWrite() { Close(m_nWriteFd); }
    // Resetting the descriptor to -1 lets a test close an end early without the destructor closing
    // that number again.
    static void Close(int& fd) {
        if (fd != -1) {
            close(fd);
            fd = -1;
        }
    }
};

std::string ReadAll(int fd) {
    std::string strAll;
    char aBuffer[4096];
    ssize_t n;
    while ((n = read(fd, aBuffer, sizeof aBuffer)) > 0) {
        strAll.append(aBuffer, static_cast<size_t>(n));
    }
    return strAll;
}

TEST(WriteFullyTest, WaitsOnAFullNonBlockingPipeAndLosesNothing) {
    SPipe pipe;
    ASSERT_NE(pipe.m_nWriteFd, -1);
    ASSERT_EQ(fcntl(pipe.m_nWriteFd, F_SETFL, O_NONBLOCK), 0);
    // Fill the pipe first, so that the payload starts with a write that
    // cannot go through.
    const std::string strFill(4096, 'f');
    while (write(pipe.m_nWriteFd, strFill.data(), strFill.size()) > 0) {
    }
    ASSERT_TRUE(errno == EAGAIN || errno == EWOULDBLOCK);

    std::string strPayload;
    for (int i = 0; strPayload.size() < (1u << 20); ++i) {
        strPayload += "line " + std::to_string(i) + "\n";
    }
    std::string strRead;
    // The reader starts first, since nothing else makes room in the full pipe. It stops at end of
    // file, so the write end must be closed before join().
    std::thread reader([&] { strRead = ReadAll(pipe.m_nReadFd); });
    const bool bWritten = WriteFully(pipe.m_nWriteFd, strPayload.data(), strPayload.size());
    pipe.CloseWrite();
    reader.join();

    EXPECT_TRUE(bWritten);
    const size_t nFill = strRead.find_first_not_of('f');
    ASSERT_NE(nFill, std::string::npos);
    // The fill went in by atomic blocks of 4096 bytes, so a remainder means lost bytes. The
    // payload's first 'l' marks where the fill ends.
    EXPECT_EQ(nFill % strFill.size(), 0u);
    EXPECT_EQ(strRead.size() - nFill, strPayload.size());
    EXPECT_TRUE(strRead.compare(nFill, std::string::npos, strPayload) == 0)
        << "the payload arrived altered";
}

TEST(WriteFullyTest, FailsWhenTheReaderIsGoneOrTheDescriptorIsBad) {
    // By default SIGPIPE would end the test process before EPIPE could be seen.
    std::signal(SIGPIPE, SIG_IGN);
    SPipe pipe;
    ASSERT_NE(pipe.m_nWriteFd, -1);
    pipe.CloseRead();
    errno = 0;
    EXPECT_FALSE(WriteFully(pipe.m_nWriteFd, "x\n", 2));
    EXPECT_EQ(errno, EPIPE);

    errno = 0;
    EXPECT_FALSE(WriteFully(-1, "x\n", 2));
    EXPECT_EQ(errno, EBADF);
}

// A reader that never reads holds a write with a time limit no longer than
// that, whether the descriptor is blocking or not.
TEST(WriteFullyTest, GivesUpOnAStuckReaderWhenTimed) {
    for (const bool bNonBlocking : {false, true}) {
        SCOPED_TRACE(bNonBlocking ? "non-blocking" : "blocking");
        SPipe pipe;
        ASSERT_NE(pipe.m_nWriteFd, -1);
        ASSERT_EQ(fcntl(pipe.m_nWriteFd, F_SETFL, O_NONBLOCK), 0);
        const std::string strFill(4096, 'f');
        while (write(pipe.m_nWriteFd, strFill.data(), strFill.size()) > 0) {
        }
        if (!bNonBlocking) {
            // Blocking mode returns only after the fill, whose last write would otherwise hang.
            ASSERT_EQ(fcntl(pipe.m_nWriteFd, F_SETFL, 0), 0);
        }
        errno = 0;
        EXPECT_FALSE(WriteFully(pipe.m_nWriteFd, "message\n", 8, 0));
        EXPECT_EQ(errno, EAGAIN);
    }
}

}  // namespace
