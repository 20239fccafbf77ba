#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

// The systemd journal's native socket, written without ever holding the
// program: each message is one datagram in the journal's own protocol
// (NAME=value lines; a value with a line feed goes as NAME, a line feed, its
// length in 64 bits little-endian, the bytes and a line feed), sent without
// blocking. When the journal does not drain its socket, a send waits at
// most kMaxWaitMs for room, once; from then on messages that find no room
// are dropped and counted at once, until one is taken again.
class CJournalSocket {
public:
    static constexpr const char* kDefaultPath = "/run/systemd/journal/socket";
    static constexpr int kMaxWaitMs = 100;

    // Waits up to nTimeoutMs for room to send on fd; true when there is
    // some (the real one polls; tests give another).
    using WaitFn = std::function<bool(int fd, int nTimeoutMs)>;
    using Fields = std::vector<std::pair<std::string_view, std::string_view>>;

    enum EResult {
        kSent,
        kDropped,  // no room: counted in DroppedMessages
        kFailed,   // the journal refused it (not there, gone...): see strReason
    };

    explicit CJournalSocket(std::string strPath = kDefaultPath, WaitFn fnWait = nullptr);
    ~CJournalSocket();
    CJournalSocket(const CJournalSocket&) = delete;
    CJournalSocket& operator=(const CJournalSocket&) = delete;

    EResult Send(const Fields& fields, std::string& strReason);

    uint64_t DroppedMessages() const { return m_nDropped; }

    // One message in the journal's protocol.
    static std::string Encode(const Fields& fields);

private:
    int Connect();

    std::string m_strPath;
    WaitFn m_fnWait;
    int m_nFd = -1;
    bool m_bBacklogged = false;  // the last wait for room ran out
    uint64_t m_nDropped = 0;
};
