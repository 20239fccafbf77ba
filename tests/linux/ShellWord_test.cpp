// Command lines written with AppendShellWord, read back by a real shell.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <vector>

#include "util/TerminalText.h"

namespace {

// Runs bash -c strScript and gives its standard output; false when it
// could not run, failed, or had not ended by the deadline (then killed).
bool RunBash(const std::string& strScript, std::string& strOut) {
    if (access("/bin/bash", X_OK) != 0) {
        return false;
    }
    int aPipe[2];
    if (pipe2(aPipe, O_CLOEXEC) != 0) {
        return false;
    }
    const pid_t pid = fork();
    if (pid == 0) {
        dup2(aPipe[1], STDOUT_FILENO);
        execl("/bin/bash", "bash", "--norc", "--noprofile", "-c", strScript.c_str(),
              static_cast<char*>(nullptr));
        _exit(127);
    }
    close(aPipe[1]);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    bool bEnded = false;
    while (pid > 0 && std::chrono::steady_clock::now() < deadline) {
        pollfd wait{aPipe[0], POLLIN, 0};
        if (poll(&wait, 1, 1000) <= 0) {
            continue;
        }
        char aBuffer[4096];
        const ssize_t nRead = read(aPipe[0], aBuffer, sizeof aBuffer);
        if (nRead <= 0) {
            bEnded = true;
            break;
        }
        strOut.append(aBuffer, static_cast<size_t>(nRead));
    }
    close(aPipe[0]);
    if (pid <= 0) {
        return false;
    }
    if (!bEnded) {
        kill(pid, SIGKILL);
    }
    int nStatus = 0;
    waitpid(pid, &nStatus, 0);
    return bEnded && WIFEXITED(nStatus) && WEXITSTATUS(nStatus) == 0;
}

// Every argument vector, quoted word by word and joined by spaces, gives
// bash the same bytes back; one bash runs every case.
TEST(ShellWordTest, BashReadsEveryQuotedLineBackAsTheSameBytes) {
    const std::vector<std::vector<std::string>> kCases = {
        {"ls", "-l", "/tmp"},
        {"echo", "two words", "  spaces  "},
        {"sh", "-c", "echo 'quoted' \"double\" $HOME `id` !x *"},
        {"printf", "a\\b", "\\", "\\'", "C:\\dir\\"},
        {"line", "one\ntwo", "tab\there", "cr\r", "\x1b[31mred"},
        {"utf8", "caf\xc3\xa9", "\xe6\x97\xa5\xe6\x9c\xac",
         "\xe2\x80\xae"
         "evil"},
        {"bytes", "\xff\xfe", "a\x80z", "\xc3", "\xc2\x85", "\x7f"},
        {"empty", "", "''", "$'x'", "-"},
        {"hex",
         "\x01"
         "0f",
         "\n9",
         "\xff"
         "ab"},
    };
    std::string strScript;
    std::string strExpected;
    for (const std::vector<std::string>& vecArgs : kCases) {
        std::string strLine;
        for (const std::string& strArg : vecArgs) {
            if (!strLine.empty()) {
                strLine += ' ';
            }
            AppendShellWord(strLine, strArg);
            strExpected += strArg;
            strExpected += '\0';
        }
        // A line safe to show as it is: nothing the terminal style escapes
        // but the backslashes it doubles.
        const std::string strShown = EscapeForTerminal(strLine);
        std::string strUndoubled;
        for (size_t i = 0; i < strShown.size(); ++i) {
            strUndoubled += strShown[i];
            if (strShown[i] == '\\' && i + 1 < strShown.size() && strShown[i + 1] == '\\') {
                ++i;
            }
        }
        EXPECT_EQ(strUndoubled, strLine) << strLine;
        strScript += "printf '%s\\0' " + strLine + "\n";
        strExpected += '\n';
        strScript += "echo\n";
    }
    std::string strOut;
    if (access("/bin/bash", X_OK) != 0) {
        GTEST_SKIP() << "no /bin/bash";
    }
    ASSERT_TRUE(RunBash(strScript, strOut)) << strScript;
    EXPECT_EQ(strOut, strExpected) << strScript;
}

}  // namespace
