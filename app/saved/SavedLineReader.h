#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

// Reads a file one line at a time through a buffer of its own, so that a
// file of any size costs the longest line, never the file.
class CSavedLineReader {
public:
    // The longest line taken; a longer one stops the reading.
    static constexpr size_t kMaxLineBytes = size_t{16} << 20;

    enum EStatus { kLine, kEnd, kTooLong, kReadError };

    CSavedLineReader() = default;
    ~CSavedLineReader();
    CSavedLineReader(const CSavedLineReader&) = delete;
    CSavedLineReader& operator=(const CSavedLineReader&) = delete;

    // Opens strPath for reading; false with errno's text in strReason.
    bool Open(const std::string& strPath, std::string& strReason);

    // The next line without its line feed (a CR before it is kept), valid
    // until the next call. bEnded: the line had its line feed (only the
    // last line of a file can lack one). kReadError leaves errno's text in
    // strReason.
    EStatus Next(std::string_view& strLine, bool& bEnded, std::string& strReason);

    // The number of the line Next gave last, from 1.
    uint64_t LineNumber() const { return m_nLine; }

private:
    // Reads more of the file after what is buffered; false at its end or
    // on an error (m_nError).
    bool Fill();

    FILE* m_pFile = nullptr;
    std::vector<char> m_vecBuffer;
    size_t m_nBegin = 0;  // the unread bytes are [m_nBegin, m_nEnd)
    size_t m_nEnd = 0;
    uint64_t m_nLine = 0;
    int m_nError = 0;
    bool m_bAtEnd = false;
};
