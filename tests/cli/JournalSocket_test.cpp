/*
 * Tests sending to the journal over a Unix datagram socket, with CFakeJournal as the receiving end
 * at a scratch path. Messages stay queued in the kernel until Drain() reads them, so a test can
 * fill the socket by not reading. Closing and opening the fake journal again at the same path
 * plays a journal that stops and restarts. Send() must tell three outcomes apart: sent, dropped
 * for lack of room, and failed with a reason.
 */
#include "app/cli/JournalSocket.h"

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "support/ScratchDir.h"

namespace {

// The journal's end: a datagram socket bound at a path of the test's, read
// only when the test says so.
class CFakeJournal {
public:
    explicit CFakeJournal(const std::string& strPath) : m_strPath(strPath) { Open(); }
    ~CFakeJournal() { Close(); }
    void Open() {
        // Close() leaves the socket's file behind, and bind() fails on a path that exists, so the
        // old file must go before a second Open().
        unlink(m_strPath.c_str());
        m_nFd = socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        // The address starts zeroed and one byte is held back, so the path stays terminated; a
        // longer path would be cut.
        std::strncpy(address.sun_path, m_strPath.c_str(), sizeof address.sun_path - 1);
        // A failure here shows as IsOpen() being false, which the tests assert before they use the
        // journal. A failed socket() ends here too, since bind() refuses -1.
        if (bind(m_nFd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
            Close();
        }
    }
    // The socket's file stays: a send is then refused.
    void Close() {
        if (m_nFd >= 0) {
            close(m_nFd);
            m_nFd = -1;
        }
    }
    bool IsOpen() const { return m_nFd >= 0; }
    // Every message waiting.
    std::vector<std::string> Drain() const {
        std::vector<std::string> vecMessages;
        char aBuffer[1 << 16];
        ssize_t n;
        // MSG_DONTWAIT makes recv return -1 once the queue is empty, which ends the loop instead
        // of blocking. One call takes one datagram, so message borders are kept.
        while ((n = recv(m_nFd, aBuffer, sizeof aBuffer, MSG_DONTWAIT)) >= 0) {
            vecMessages.emplace_back(aBuffer, static_cast<size_t>(n));
        }
        return vecMessages;
    }

private:
    std::string m_strPath;
    int m_nFd = -1;
};

const CJournalSocket::Fields kFields = {{"MESSAGE", "START 42 /usr/bin/x"}, {"TRELLOW_PID", "42"}};

TEST(JournalSocket, MessagesAreInTheJournalsProtocol) {
    // The value has 9 bytes, hence the length byte 09 and seven zeros. No blank line closes the
    // message, unlike an export entry: the datagram's end does that.
    const std::string strLineFeed("two\nlines", 9);
    const std::string strExpected = std::string("MESSAGE=START 42 /usr/bin/x\nTRELLOW_EXE\n") +
                                    std::string("\x09\0\0\0\0\0\0\0", 8) + "two\nlines\n" +
                                    "EMPTY=\n";
    EXPECT_EQ(
        CJournalSocket::Encode(
            {{"MESSAGE", "START 42 /usr/bin/x"}, {"TRELLOW_EXE", strLineFeed}, {"EMPTY", ""}}),
        strExpected);

    CScratchDir dir;
    CFakeJournal journal(dir.Path("socket"));
    ASSERT_TRUE(journal.IsOpen());
    CJournalSocket socket(dir.Path("socket"));
    std::string strReason;
    ASSERT_EQ(socket.Send(kFields, strReason), CJournalSocket::kSent) << strReason;
    EXPECT_EQ(journal.Drain(), std::vector<std::string>{CJournalSocket::Encode(kFields)});
}

// A journal that stops reading: the wait for room happens once, bounded;
// then messages without room are dropped at once and counted, until the
// journal reads again.
TEST(JournalSocket, AJournalThatDoesNotReadCostsOneBoundedWait) {
    CScratchDir dir;
    CFakeJournal journal(dir.Path("socket"));
    ASSERT_TRUE(journal.IsOpen());
    std::vector<int> vecWaits;
    // Stands in for the real wait: it notes the timeout it was given and reports no room, so the
    // test does not sleep.
    CJournalSocket socket(dir.Path("socket"), [&vecWaits](int, int nTimeoutMs) {
        vecWaits.push_back(nTimeoutMs);
        return false;  // no room came
    });
    std::string strReason;
    int nSent = 0;
    // The send that ends this loop is itself the first dropped message; with the ten below that
    // makes 11. The limit keeps the test from running on if the socket does not fill.
    while (nSent < 100000 && socket.Send(kFields, strReason) == CJournalSocket::kSent) {
        ++nSent;
    }
    ASSERT_LT(nSent, 100000) << "the socket never filled";
    EXPECT_EQ(vecWaits, std::vector<int>{CJournalSocket::kMaxWaitMs});
    for (int i = 0; i < 10; ++i) {
        EXPECT_EQ(socket.Send(kFields, strReason), CJournalSocket::kDropped);
    }
    EXPECT_EQ(vecWaits.size(), 1u);
    EXPECT_EQ(socket.DroppedMessages(), 11u);

    // Just the messages reported as sent arrive. Reading them also makes room, so the next send
    // works and the wait is allowed again.
    EXPECT_EQ(journal.Drain().size(), static_cast<size_t>(nSent));
    EXPECT_EQ(socket.Send(kFields, strReason), CJournalSocket::kSent);
    // A new jam: one more wait.
    while (socket.Send(kFields, strReason) == CJournalSocket::kSent) {
    }
    EXPECT_EQ(vecWaits.size(), 2u);
    // The send that ended the loop is the twelfth drop.
    EXPECT_EQ(socket.DroppedMessages(), 12u);
}

TEST(JournalSocket, AJournalThatIsGoneFailsAndOneThatRestartedIsFound) {
    CScratchDir dir;
    std::string strReason;
    CJournalSocket missing(dir.Path("missing"));
    EXPECT_EQ(missing.Send(kFields, strReason), CJournalSocket::kFailed);
    // No file at the path gives ENOENT; a file whose socket was closed gives ECONNREFUSED below.
    EXPECT_EQ(strReason, std::strerror(ENOENT));

    CFakeJournal journal(dir.Path("socket"));
    ASSERT_TRUE(journal.IsOpen());
    CJournalSocket socket(dir.Path("socket"));
    ASSERT_EQ(socket.Send(kFields, strReason), CJournalSocket::kSent);
    journal.Close();
    EXPECT_EQ(socket.Send(kFields, strReason), CJournalSocket::kFailed);
    EXPECT_EQ(strReason, std::strerror(ECONNREFUSED));
    journal.Open();  // a new socket at the same path
    ASSERT_TRUE(journal.IsOpen());
    // The same CJournalSocket must reach the new socket without being rebuilt. The one message
    // drained next is this one: the refused message is not sent again.
    EXPECT_EQ(socket.Send(kFields, strReason), CJournalSocket::kSent) << strReason;
    EXPECT_EQ(journal.Drain().size(), 1u);
}

}  // namespace
