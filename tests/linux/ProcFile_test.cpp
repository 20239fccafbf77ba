/*
 * Checks that a file is read into a caller's buffer, up to its size, with the name taken relative
 * to an open folder or as an absolute path. Plain files cover the lengths and the failure, the
 * process's own stat file covers procfs, and a fifo holds a reader thread inside read so that a
 * signal can interrupt it there.
 */
#include "util/linux/ProcFile.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <pthread.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <string>
#include <thread>

#include "tests/support/ScratchDir.h"
#include "util/linux/ProcfsStat.h"

namespace {

TEST(ProcFileTest, ReadsUpToTheBufferRelativeToTheFolder) {
    CScratchDir dir;
    // O_PATH is enough, as the descriptor serves only as the base of relative opens.
    const int nDirFd = open(dir.Root().c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    ASSERT_GE(nDirFd, 0);
    struct SCase {
        const char* pszName;
        std::string strContent;
        ssize_t nExpected;
    };
    const std::string strLong(40, 'x');
    const SCase cases[] = {
        {"empty", "", 0},
        {"short", "abc\n", 4},
        {"exact", std::string(16, 'e'), 16},
        {"long", strLong, 16},  // the rest stays unread
    };
    for (const SCase& c : cases) {
        SCOPED_TRACE(c.pszName);
        std::ofstream(dir.Path(c.pszName), std::ios::binary) << c.strContent;
        char aBuffer[16];
        const ssize_t nRead = ReadProcFile(nDirFd, c.pszName, aBuffer, sizeof aBuffer);
        ASSERT_EQ(nRead, c.nExpected);
        // The returned length bounds the text: 16 bytes fill the buffer and leave no room for a
        // terminator.
        EXPECT_EQ(std::string(aBuffer, static_cast<size_t>(nRead)),
                  c.strContent.substr(0, static_cast<size_t>(nRead)));
    }
    char aBuffer[16];
    EXPECT_EQ(ReadProcFile(nDirFd, "missing", aBuffer, sizeof aBuffer), -1);
    // Relative to the folder, not to the working one.
    EXPECT_EQ(ReadProcFile(AT_FDCWD, "short", aBuffer, sizeof aBuffer), -1);
    close(nDirFd);
}

TEST(ProcFileTest, ReadsTheProcessesOwnStatByAbsolutePathAndFromProc) {
    char szText[kProcStatMaxBytes];
    const ssize_t nAbsolute = ReadProcFile(AT_FDCWD, "/proc/self/stat", szText, sizeof szText);
    ASSERT_GT(nAbsolute, 0);
    SProcStat stat;
    ASSERT_TRUE(ParseProcStat(szText, static_cast<size_t>(nAbsolute), stat));
    EXPECT_EQ(stat.m_dwProcessId, static_cast<uint32_t>(getpid()));

    const int nProcFd = open("/proc", O_PATH | O_DIRECTORY | O_CLOEXEC);
    ASSERT_GE(nProcFd, 0);
    const std::string strId = std::to_string(getpid());
    const ssize_t nRelative =
        ReadProcFile(nProcFd, (strId + "/stat").c_str(), szText, sizeof szText);
    close(nProcFd);
    ASSERT_GT(nRelative, 0);
    ASSERT_TRUE(ParseProcStat(szText, static_cast<size_t>(nRelative), stat));
    EXPECT_EQ(stat.m_dwProcessId, static_cast<uint32_t>(getpid()));
}

// Raised in the reader thread's signal handler and polled by the main thread, hence atomic.
std::atomic<int> g_nSignals{0};

void CountSignal(int) {
    g_nSignals.fetch_add(1);
}

// The system call a thread of this process waits in, as /proc shows it
// ("0 0x..." while in read on x86_64); empty when it runs.
std::string WaitingSyscall(pid_t tid) {
    char szPath[64];
    std::snprintf(szPath, sizeof szPath, "/proc/self/task/%d/syscall", static_cast<int>(tid));
    char szText[256];
    const ssize_t nRead = ReadProcFile(AT_FDCWD, szPath, szText, sizeof szText);
    return nRead > 0 ? std::string(szText, static_cast<size_t>(nRead)) : std::string();
}

// Waits until the thread sits in read again after nSignals signals; false
// after the deadline.
bool AwaitInRead(pid_t tid, int nSignals) {
    // The space ends the number; without it a longer call number beginning with the same digits
    // would match too.
    const std::string strRead = std::to_string(SYS_read) + " ";
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (std::chrono::steady_clock::now() < deadline) {
        // The count tells a read asked again from the first one: until the handler has run, the
        // thread may still be shown in the old read.
        if (g_nSignals.load() == nSignals && WaitingSyscall(tid).rfind(strRead, 0) == 0) {
            return true;
        }
        std::this_thread::yield();
    }
    return false;
}

// A signal that interrupts the read (a handler without SA_RESTART, as a
// program may install) does not end the file: the read is asked again.
TEST(ProcFileTest, AnInterruptedReadIsAskedAgain) {
    CScratchDir dir;
    const std::string strFifo = dir.Path("fifo");
    ASSERT_EQ(mkfifo(strFifo.c_str(), 0600), 0);
    // Held open for writing, so that the reader's open does not wait.
    const int nWriteFd = open(strFifo.c_str(), O_RDWR | O_CLOEXEC);
    ASSERT_GE(nWriteFd, 0);
    struct sigaction action {};
    action.sa_handler = CountSignal;
    sigemptyset(&action.sa_mask);
    // Keeps the handler in place before, which is put back at the end for the tests that follow.
    struct sigaction previous {};
    ASSERT_EQ(sigaction(SIGUSR1, &action, &previous), 0);
    g_nSignals = 0;

    std::atomic<pid_t> tid{0};
    // Neither a byte count nor the -1 of a failure, so an untouched value shows. It is read only
    // after the join.
    ssize_t nRead = -2;
    char aBuffer[16];
    std::thread reader([&] {
        // The kernel's thread id, which the path under /proc/self/task needs; 0 means the thread
        // has not got this far.
        tid = static_cast<pid_t>(syscall(SYS_gettid));
        nRead = ReadProcFile(AT_FDCWD, strFifo.c_str(), aBuffer, sizeof aBuffer);
    });
    while (tid.load() == 0) {
        std::this_thread::yield();
    }
    const bool bWaited = AwaitInRead(tid, 0);
    // Sent only once the reader is seen in read: a signal that came earlier would interrupt
    // nothing and prove nothing.
    if (bWaited) {
        pthread_kill(reader.native_handle(), SIGUSR1);
    }
    const bool bReadAgain = bWaited && AwaitInRead(tid, 1);
    // Written whatever the waits gave, as these bytes let the reader's read return; without them
    // the join could wait forever.
    EXPECT_EQ(write(nWriteFd, "abc", 3), 3);
    reader.join();
    close(nWriteFd);
    sigaction(SIGUSR1, &previous, nullptr);
    // Asserted only after the join: a failed ASSERT returns from the test, and destroying a thread
    // that is still joinable ends the whole program.
    ASSERT_TRUE(bWaited) << "the reader never waited in read";
    EXPECT_TRUE(bReadAgain) << "the interrupted read was not asked again";
    ASSERT_EQ(nRead, 3);
    EXPECT_EQ(std::string(aBuffer, 3), "abc");
}

}  // namespace
