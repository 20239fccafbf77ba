/*
 * Hands out the lines of a file as views into one buffer. Next searches the unread bytes for a
 * line feed and calls Fill for more when there is none; Fill may move or reallocate the buffer,
 * which is why a view lasts only until the next call. Open must succeed before the first Next.
 */
#include "app/saved/SavedLineReader.h"

#include <cerrno>
#include <cstring>

namespace {

constexpr size_t kChunkBytes = size_t{1} << 20;

}  // namespace

CSavedLineReader::~CSavedLineReader() {
    if (m_pFile != nullptr) {
        std::fclose(m_pFile);
    }
}

bool CSavedLineReader::Open(const std::string& strPath, std::string& strReason) {
    m_pFile = std::fopen(strPath.c_str(), "rb");
    if (m_pFile == nullptr) {
        strReason = std::strerror(errno);
        return false;
    }
    // The reads go straight into the buffer here.
    std::setvbuf(m_pFile, nullptr, _IONBF, 0);
    m_vecBuffer.resize(kChunkBytes);
    return true;
}

bool CSavedLineReader::Fill() {
    if (m_bAtEnd || m_pFile == nullptr) {
        return false;
    }
    // What is left moves to the front; the buffer grows only for a line
    // longer than it.
    if (m_nBegin > 0) {
        std::memmove(m_vecBuffer.data(), m_vecBuffer.data() + m_nBegin, m_nEnd - m_nBegin);
        m_nEnd -= m_nBegin;
        m_nBegin = 0;
    }
    // At least half a chunk is kept free for the read. With 600 KiB of an unfinished line in a 1
    // MiB buffer only 424 KiB are free, so it doubles to 2 MiB.
    if (m_vecBuffer.size() - m_nEnd < kChunkBytes / 2) {
        m_vecBuffer.resize(m_vecBuffer.size() * 2);
    }
    const size_t nRead =
        std::fread(m_vecBuffer.data() + m_nEnd, 1, m_vecBuffer.size() - m_nEnd, m_pFile);
    m_nEnd += nRead;
    if (nRead == 0) {
        if (std::ferror(m_pFile)) {
            m_nError = errno != 0 ? errno : EIO;
        }
        m_bAtEnd = true;
        return false;
    }
    return true;
}

CSavedLineReader::EStatus CSavedLineReader::Next(std::string_view& strLine, bool& bEnded,
                                                 std::string& strReason) {
    // How far from the line's beginning no line feed was found.
    size_t nSearched = 0;
    for (;;) {
        const char* pBegin = m_vecBuffer.data() + m_nBegin;
        const void* pFeed = std::memchr(pBegin + nSearched, '\n', m_nEnd - m_nBegin - nSearched);
        if (pFeed != nullptr) {
            const size_t nLength = static_cast<size_t>(static_cast<const char*>(pFeed) - pBegin);
            if (nLength > kMaxLineBytes) {
                ++m_nLine;
                return kTooLong;
            }
            strLine = std::string_view(pBegin, nLength);
            m_nBegin += nLength + 1;
            bEnded = true;
            ++m_nLine;
            return kLine;
        }
        // Stops an endless line before the buffer grows further. m_nBegin stays, so the long line
        // is not skipped.
        if (m_nEnd - m_nBegin > kMaxLineBytes) {
            ++m_nLine;
            return kTooLong;
        }
        // Counted from the line's beginning, not the buffer's, so it still holds after Fill has
        // moved the bytes.
        nSearched = m_nEnd - m_nBegin;
        if (!Fill()) {
            if (m_nError != 0) {
                strReason = std::strerror(m_nError);
                return kReadError;
            }
            if (m_nBegin == m_nEnd) {
                return kEnd;
            }
            // The file ended without a line feed; the rest is given once, and the next call
            // returns kEnd.
            strLine = std::string_view(m_vecBuffer.data() + m_nBegin, m_nEnd - m_nBegin);
            m_nBegin = m_nEnd;
            bEnded = false;
            ++m_nLine;
            return kLine;
        }
    }
}
