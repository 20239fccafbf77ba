#pragma once

#include <fcntl.h>
#include <grp.h>
#include <pthread.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <iterator>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "util/linux/ProcFile.h"
#include "util/linux/ProcfsStat.h"

// A child process whose first thread ends (the exit system call of
// pthread_exit) while a second one
// runs on until Release, then ends the process with exit code 5. Killed and
// reaped at the latest when the object goes away.
class CLeaderlessChild {
public:
    static constexpr int kExitCode = 5;

    // As user uid (group gid) when uid is not -1; the caller is root then.
    explicit CLeaderlessChild(uid_t uid = static_cast<uid_t>(-1),
                              gid_t gid = static_cast<gid_t>(-1)) {
        int aPipe[2];
        if (pipe2(aPipe, O_CLOEXEC) != 0) {
            return;
        }
        m_pid = fork();
        if (m_pid == 0) {
            close(aPipe[1]);
            if (uid != static_cast<uid_t>(-1) &&
                (setgroups(0, nullptr) != 0 || setgid(gid) != 0 || setuid(uid) != 0 ||
                 prctl(PR_SET_DUMPABLE, 1) != 0)) {
                // Traceable by its user, as a program that user started is.
                _exit(120);
            }
            s_nReleaseFd = aPipe[0];
            pthread_t thread;
            if (pthread_create(&thread, nullptr, RunOn, nullptr) != 0) {
                _exit(121);
            }
            // What pthread_exit ends in, without its unwinding through the
            // test's frames (whose catch-all would abort it).
            syscall(SYS_exit, 0);
        }
        close(aPipe[0]);
        m_nReleaseFd = aPipe[1];
    }
    ~CLeaderlessChild() {
        Release();
        if (m_pid > 0) {
            kill(m_pid, SIGKILL);
            waitpid(m_pid, nullptr, 0);
        }
    }
    CLeaderlessChild(const CLeaderlessChild&) = delete;
    CLeaderlessChild& operator=(const CLeaderlessChild&) = delete;

    pid_t Pid() const { return m_pid; }
    uint32_t Id() const { return static_cast<uint32_t>(m_pid); }

    // Waits until the first thread has ended and the second runs, as
    // /proc/PID/stat tells (state Z, two threads); false past the deadline.
    bool WaitLeaderEnded() const {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (std::chrono::steady_clock::now() < deadline) {
            const std::string strStat = Stat();
            const size_t nClose = strStat.rfind(')');
            // After the name: the state (the 3rd field) ... num_threads (the 20th).
            std::istringstream fields(nClose != std::string::npos ? strStat.substr(nClose + 1)
                                                                  : std::string());
            std::vector<std::string> vecFields{std::istream_iterator<std::string>(fields),
                                               std::istream_iterator<std::string>()};
            if (vecFields.size() > 17 && vecFields[0] == "Z" && vecFields[17] == "2") {
                return true;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        return false;
    }
    // The second thread ends the process (exit code 5).
    void Release() {
        if (m_nReleaseFd >= 0) {
            // Other children of the test may hold the pipe open as well.
            const ssize_t nWritten = write(m_nReleaseFd, "x", 1);
            (void)nWritten;
            close(m_nReleaseFd);
            m_nReleaseFd = -1;
        }
    }
    // Waits for its end with code 5 without reaping it (the id stays
    // taken); false past the deadline or for another end.
    bool WaitExited() const {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (std::chrono::steady_clock::now() < deadline) {
            siginfo_t info{};
            if (waitid(P_PID, static_cast<id_t>(m_pid), &info, WEXITED | WNOWAIT | WNOHANG) != 0) {
                return false;
            }
            if (info.si_pid == m_pid) {
                return info.si_code == CLD_EXITED && info.si_status == kExitCode;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        return false;
    }
    // Reaps it; its wait status, or -1.
    int Reap() {
        int nStatus = -1;
        if (m_pid > 0 && waitpid(m_pid, &nStatus, 0) == m_pid) {
            m_pid = -1;
            return nStatus;
        }
        return -1;
    }

private:
    static void* RunOn(void*) {
        // A byte, or the end of the pipe once no process holds it open.
        char c;
        while (read(s_nReleaseFd, &c, 1) < 0 && errno == EINTR) {
        }
        _exit(kExitCode);
    }
    std::string Stat() const {
        char szPath[32];
        std::snprintf(szPath, sizeof(szPath), "/proc/%d/stat", static_cast<int>(m_pid));
        char szText[kProcStatMaxBytes];
        const ssize_t nRead = ReadProcFile(AT_FDCWD, szPath, szText, sizeof(szText));
        return nRead > 0 ? std::string(szText, static_cast<size_t>(nRead)) : std::string();
    }

    // In the child: the read end the second thread waits on.
    static inline int s_nReleaseFd = -1;
    pid_t m_pid = -1;
    int m_nReleaseFd = -1;
};
