/*
 * Finds out what kind of saved history a path holds, passes it to the reader for that kind, and
 * parses the small texts that readers share, such as numbers, times and quoted command lines.
 * DetectSavedKind looks at the path and the first bytes, and ReadSavedHistory then calls the
 * matching reader with the caller's callback. The overload that fills a vector wraps the first one
 * with a callback that joins each row's start and end. The time parser works through TakeDigits
 * and TakeChar, which move a position along the text only on a match.
 */
#include "app/saved/SavedHistory.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <unordered_map>
#include <utility>

#include "app/HistoryDetails.h"
#include "app/saved/SavedReaders.h"
#include "util/TerminalText.h"

namespace {

bool IsDigit(char c) {
    return c >= '0' && c <= '9';
}

// nCount digits at nPos of strText, as a number.
bool TakeDigits(std::string_view strText, size_t& nPos, size_t nCount, uint32_t& nValue) {
    // nPos moves only on success, but nValue may already hold the digits before a bad character.
    if (nPos + nCount > strText.size()) {
        return false;
    }
    nValue = 0;
    for (size_t i = 0; i < nCount; ++i) {
        const char c = strText[nPos + i];
        if (!IsDigit(c)) {
            return false;
        }
        nValue = nValue * 10 + static_cast<uint32_t>(c - '0');
    }
    nPos += nCount;
    return true;
}

bool TakeChar(std::string_view strText, size_t& nPos, char c) {
    if (nPos < strText.size() && strText[nPos] == c) {
        ++nPos;
        return true;
    }
    return false;
}

bool ValidDate(uint32_t nYear, uint32_t nMonth, uint32_t nDay) {
    static const uint32_t s_aDays[] = {31, 29, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    // The month is checked before it indexes the table. The table lets 29 February through for any
    // year, and the last line refuses it outside leap years: 2023-02-29 passes here and fails
    // there.
    if (nYear < 1970 || nMonth < 1 || nMonth > 12 || nDay < 1 || nDay > s_aDays[nMonth - 1]) {
        return false;
    }
    return nMonth != 2 || nDay < 29 || CTimeStamp::IsLeapYear(nYear);
}

// The offset after an ISO time: Z, +HH:MM, +HHMM or +HH.
bool TakeOffset(std::string_view strText, size_t& nPos, int32_t& nOffsetMs) {
    if (TakeChar(strText, nPos, 'Z')) {
        nOffsetMs = 0;
        return true;
    }
    const bool bMinus = nPos < strText.size() && strText[nPos] == '-';
    if (!TakeChar(strText, nPos, '+') && !TakeChar(strText, nPos, '-')) {
        return false;
    }
    uint32_t nHours = 0;
    uint32_t nMinutes = 0;
    if (!TakeDigits(strText, nPos, 2, nHours)) {
        return false;
    }
    // +05:30 and +0530 both give 330 minutes, 19800000 ms; +05 alone means full hours. After a
    // colon the minutes must follow, so +05: fails.
    if (nPos < strText.size()) {
        TakeChar(strText, nPos, ':');
        if (!TakeDigits(strText, nPos, 2, nMinutes)) {
            return false;
        }
    }
    if (nHours > 23 || nMinutes > 59) {
        return false;
    }
    const int32_t nMs = static_cast<int32_t>((nHours * 60 + nMinutes) * 60000);
    nOffsetMs = bMinus ? -nMs : nMs;
    return true;
}

}  // namespace

bool ParseSavedNumber(std::string_view strText, uint64_t& nValue, size_t nMaxDigits) {
    // An empty text is no number, and the digit limit, if at most 19, keeps the sum below from
    // overflowing 64 bits.
    if (strText.empty() || strText.size() > nMaxDigits) {
        return false;
    }
    nValue = 0;
    for (const char c : strText) {
        if (!IsDigit(c)) {
            return false;
        }
        nValue = nValue * 10 + static_cast<uint64_t>(c - '0');
    }
    return true;
}

bool ParseSavedId(std::string_view strText, uint32_t& dwValue) {
    uint64_t nValue = 0;
    // Checked before the cast, which would turn 4294967296 into 0. dwValue is written only on
    // success.
    if (!ParseSavedNumber(strText, nValue) || nValue > UINT32_MAX) {
        return false;
    }
    dwValue = static_cast<uint32_t>(nValue);
    return true;
}

bool ParseShellQuotedArgs(std::string_view strLine, std::string& strArgs, bool& bCut) {
    constexpr std::string_view kCut = " [cut]";
    // The mark is taken off before the words are split, otherwise it would become an argument. The
    // size check keeps the subtraction from wrapping, on which substr would throw.
    bCut = strLine.size() >= kCut.size() && strLine.substr(strLine.size() - kCut.size()) == kCut;
    if (bCut) {
        strLine.remove_suffix(kCut.size());
    }
    strArgs.clear();
    bool bInWord = false;
    size_t nPos = 0;
    while (nPos < strLine.size()) {
        const char c = strLine[nPos++];
        if (c == ' ') {
            if (bInWord) {
                strArgs += '\0';
                bInWord = false;
            }
            continue;
        }
        // Set before the character is looked at, so that '' makes an empty argument, while several
        // spaces in a row make none.
        bInWord = true;
        // Parts of a word without a space between them join: 'it'\''s' gives it, then a quote,
        // then s, hence it's followed by a NUL. Nothing is escaped inside quotes.
        if (c == '\'') {
            const size_t nClose = strLine.find('\'', nPos);
            if (nClose == std::string_view::npos) {
                return false;
            }
            strArgs.append(strLine.substr(nPos, nClose - nPos));
            nPos = nClose + 1;
        } else if (c == '\\') {
            if (nPos == strLine.size()) {
                return false;
            }
            strArgs += strLine[nPos++];
        } else {
            strArgs += c;
        }
    }
    if (bInWord) {
        strArgs += '\0';
    }
    return true;
}

ENameSource ParseNameSource(std::string_view strWord) {
    for (const ENameSource eSource :
         {ENameSource::kExe, ENameSource::kArgv0, ENameSource::kCommand}) {
        if (strWord == NameSourceWord(eSource)) {
            return eSource;
        }
    }
    return ENameSource::kUnknown;
}

bool ParseExitText(std::string_view strText, SExitStatus& exit) {
    exit = SExitStatus();
    if (strText.empty()) {
        return true;
    }
    const bool bSignal = strText.substr(0, 7) == "signal ";
    if (!bSignal && strText.substr(0, 5) != "exit ") {
        return false;
    }
    std::string_view strValue = strText.substr(bSignal ? 7 : 5);
    const bool bNegative = !strValue.empty() && strValue[0] == '-';
    uint64_t nValue = 0;
    // The limit holds for the digits without the sign, so both casts fit: exit -1 gives kCode with
    // -1, signal 9 gives kSignal with 9, and exit -2147483648 is refused.
    if (!ParseSavedNumber(strValue.substr(bNegative ? 1 : 0), nValue) || nValue > INT32_MAX) {
        return false;
    }
    exit.eKind = bSignal ? SExitStatus::kSignal : SExitStatus::kCode;
    exit.nValue = bNegative ? -static_cast<int32_t>(nValue) : static_cast<int32_t>(nValue);
    return true;
}

bool ParseSavedTime(std::string_view strText, SSavedTime& time) {
    time = SSavedTime();
    uint32_t nYear = 0, nMonth = 0, nDay = 0, nHour = 0, nMinute = 0, nSecond = 0;
    size_t nPos = 0;
    if (!TakeDigits(strText, nPos, 4, nYear)) {
        return false;
    }
    // The character after the year picks the form, and both date separators must agree with it.
    // Only the form with dashes may leave out the time of day or add a T, a fraction or an offset.
    const bool bIso = nPos < strText.size() && strText[nPos] == '-';
    const char cDate = bIso ? '-' : '/';
    if (!TakeChar(strText, nPos, cDate) || !TakeDigits(strText, nPos, 2, nMonth) ||
        !TakeChar(strText, nPos, cDate) || !TakeDigits(strText, nPos, 2, nDay) ||
        !ValidDate(nYear, nMonth, nDay)) {
        return false;
    }
    uint32_t nMillisecond = 0;
    if (nPos == strText.size() && bIso) {
        // A date alone: its midnight.
    } else {
        if (!(bIso && TakeChar(strText, nPos, 'T')) && !TakeChar(strText, nPos, ' ')) {
            return false;
        }
        if (!TakeDigits(strText, nPos, 2, nHour) || !TakeChar(strText, nPos, ':') ||
            !TakeDigits(strText, nPos, 2, nMinute) || !TakeChar(strText, nPos, ':') ||
            !TakeDigits(strText, nPos, 2, nSecond) || nHour > 23 || nMinute > 59 || nSecond > 59) {
            return false;
        }
        if (bIso && TakeChar(strText, nPos, '.')) {
            size_t nDigits = 0;
            while (nPos < strText.size() && IsDigit(strText[nPos])) {
                // Digits past the third are read but dropped, not rounded, and missing ones are
                // filled with zeros below: .1239 gives 123 ms and .5 gives 500 ms.
                if (nDigits < 3) {
                    nMillisecond = nMillisecond * 10 + static_cast<uint32_t>(strText[nPos] - '0');
                }
                ++nDigits;
                ++nPos;
            }
            if (nDigits == 0) {
                return false;
            }
            for (size_t i = nDigits; i < 3; ++i) {
                nMillisecond *= 10;
            }
            time.bHasMillisecond = true;
        }
        if (bIso && nPos < strText.size()) {
            if (!TakeOffset(strText, nPos, time.nOffsetMs)) {
                return false;
            }
            time.bHasOffset = true;
        }
    }
    if (nPos != strText.size()) {
        return false;
    }
    const int64_t nLocalMs =
        LocalTimeMs(CTimeStamp(nYear, nMonth, nDay, nHour, nMinute, nSecond, nMillisecond));
    time.bKnown = true;
    // Local time minus offset is UTC: 04:30:12+01:00 is stored as 03:30:12, and LocalMs() adds the
    // offset again.
    time.nMs = time.bHasOffset ? nLocalMs - time.nOffsetMs : nLocalMs;
    return true;
}

std::string SSavedError::Message() const {
    std::string strMessage = EscapeForTerminal(strSource);
    if (nLine != 0) {
        strMessage += (bEntry ? ": entry " : ": line ") + std::to_string(nLine);
    }
    return strMessage + ": " + strReason;
}

bool DetectSavedKind(const std::string& strPath, ESavedKind& eKind, SSavedError& error) {
    error = SSavedError();
    error.strSource = strPath;
    struct stat info {};
    if (stat(strPath.c_str(), &info) != 0) {
        error.strReason = std::strerror(errno);
        return false;
    }
    if (S_ISDIR(info.st_mode)) {
        eKind = ESavedKind::kJournal;
        return true;
    }
    FILE* pFile = std::fopen(strPath.c_str(), "rb");
    if (pFile == nullptr) {
        error.strReason = std::strerror(errno);
        return false;
    }
    char aHead[8] = {};
    // A file shorter than 8 bytes gives a shorter strHead, which cannot equal the signature; an
    // empty one counts as CSV, whose reader reports the missing header.
    const size_t nRead = std::fread(aHead, 1, sizeof aHead, pFile);
    std::fclose(pFile);
    const std::string_view strHead(aHead, nRead);
    // A journal file's signature.
    if (strHead == std::string_view("LPKSHHRH", 8)) {
        eKind = ESavedKind::kJournal;
    } else if (!strHead.empty() && strHead[0] == '{') {
        eKind = ESavedKind::kJsonLines;
    } else {
        eKind = ESavedKind::kCsv;
    }
    return true;
}

bool ReadSavedHistory(const std::string& strPath, const SavedEventFn& fnEvent, SSavedError& error) {
    ESavedKind eKind = ESavedKind::kCsv;
    if (!DetectSavedKind(strPath, eKind, error)) {
        return false;
    }
    switch (eKind) {
        case ESavedKind::kJsonLines:
            return ReadSavedJsonLines(strPath, fnEvent, error);
        case ESavedKind::kJournal: {
#if defined(__linux__)
            // kJournal does not tell a folder from a file, and the journal reader opens them
            // differently, so the path is looked at again.
            struct stat info {};
            const bool bFolder = stat(strPath.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
            return ReadSavedJournal(strPath, bFolder, fnEvent, error);
#else
            error.strReason = "a systemd journal, which this system cannot read";
            return false;
#endif
        }
        case ESavedKind::kCsv:
            break;
    }
    return ReadSavedCsv(strPath, fnEvent, error);
}

// Appends to vecRows without clearing it, and rows read before a fault stay in it.
bool ReadSavedHistory(const std::string& strPath, std::vector<SSavedRow>& vecRows,
                      SSavedError& error) {
    // Where each row that still runs sits in vecRows.
    std::unordered_map<uint64_t, size_t> mapRunning;
    return ReadSavedHistory(
        strPath,
        [&](const SSavedRow& row, ESavedEvent eEvent) {
            if (eEvent == ESavedEvent::kStarted) {
                // An index is kept because push_back may move the rows in memory, which would
                // break pointers.
                mapRunning.emplace(row.nRowId, vecRows.size());
                vecRows.push_back(row);
                return true;
            }
            const auto it = mapRunning.find(row.nRowId);
            if (it == mapRunning.end()) {
                vecRows.push_back(row);
                return true;
            }
            // The complete row replaces the one stored at its start, so vecRows keeps the order of
            // the starts.
            vecRows[it->second] = row;
            mapRunning.erase(it);
            return true;
        },
        error);
}
