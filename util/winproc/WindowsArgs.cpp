/*
 * Splits a UTF-16 command line in one forward pass into NUL-terminated UTF-8 arguments, all
 * appended to one string. The program name is read first under its own simpler rule, then a loop
 * tracks the quoting state and the backslashes just written. Both parts pass ordinary characters
 * to AppendCharAt, which moves the shared index. The size limit is applied last, to the finished
 * string.
 */
#include "util/winproc/WindowsArgs.h"

#include "util/ProcessDetails.h"
#include "util/Utf8.h"

namespace {

constexpr uint16_t kSpace = ' ';
constexpr uint16_t kTab = '\t';
constexpr uint16_t kQuote = '"';
constexpr uint16_t kBackslash = '\\';
constexpr uint32_t kReplacement = 0xFFFD;

bool IsBlank(uint16_t nUnit) {
    return nUnit == kSpace || nUnit == kTab;
}

// Appends the character at nIndex in UTF-8 and steps past it (two units
// for a surrogate pair).
void AppendCharAt(const uint16_t* pText, size_t nUnits, size_t& nIndex, std::string& strOut) {
    // Needs nIndex < nUnits.
    const uint32_t nUnit = pText[nIndex++];
    if (nUnit >= 0xD800 && nUnit <= 0xDBFF && nIndex < nUnits && pText[nIndex] >= 0xDC00 &&
        pText[nIndex] <= 0xDFFF) {
        // D83D DE00 gives 0x10000 + 0xF400 + 0x200 = U+1F600.
        const uint32_t nLow = pText[nIndex++];
        AppendUtf8(0x10000 + ((nUnit - 0xD800) << 10) + (nLow - 0xDC00), strOut);
    } else if (nUnit >= 0xD800 && nUnit <= 0xDFFF) {
        AppendUtf8(kReplacement, strOut);
    } else {
        AppendUtf8(nUnit, strOut);
    }
}

}  // namespace

bool WindowsArgsToUtf8(const uint16_t* pText, size_t nUnits, std::string& strArgs) {
    strArgs.clear();
    if (nUnits == 0) {
        return false;
    }
    size_t nIndex = 0;
    // The program name takes no escapes: a path cannot hold a quote.
    if (pText[0] == kQuote) {
        ++nIndex;
        while (nIndex < nUnits && pText[nIndex] != kQuote) {
            AppendCharAt(pText, nUnits, nIndex, strArgs);
        }
        // Without a closing quote the name runs to the end of the text.
        if (nIndex < nUnits) {
            ++nIndex;
        }
    } else {
        while (nIndex < nUnits && !IsBlank(pText[nIndex])) {
            AppendCharAt(pText, nUnits, nIndex, strArgs);
        }
    }
    strArgs += '\0';

    while (nIndex < nUnits && IsBlank(pText[nIndex])) {
        ++nIndex;
    }
    bool bInArg = nIndex < nUnits;
    // nQuotes: 1 within quotes, 0 outside; 2 and 3 only while a run of
    // quotes is read.
    int nQuotes = 0;
    size_t nBackslashes = 0;
    while (nIndex < nUnits) {
        const uint16_t nUnit = pText[nIndex];
        if (IsBlank(nUnit) && nQuotes == 0) {
            strArgs += '\0';
            // Otherwise a quote opening the next argument would count this one's trailing
            // backslashes as its own.
            nBackslashes = 0;
            while (nIndex < nUnits && IsBlank(pText[nIndex])) {
                ++nIndex;
            }
            bInArg = nIndex < nUnits;
        } else if (nUnit == kBackslash) {
            // Written at once and counted, since only a following quote decides how many stay.
            strArgs += '\\';
            ++nBackslashes;
            ++nIndex;
        } else if (nUnit == kQuote) {
            if (nBackslashes % 2 == 0) {
                strArgs.resize(strArgs.size() - nBackslashes / 2);
                ++nQuotes;
            } else {
                // Three backslashes and a quote: two are removed, leaving one and a literal quote.
                strArgs.resize(strArgs.size() - (nBackslashes + 1) / 2);
                strArgs += '"';
            }
            nBackslashes = 0;
            ++nIndex;
            while (nIndex < nUnits && pText[nIndex] == kQuote) {
                // In "a""b the second quote makes 2 and the third 3: one quote is written and
                // quoting ends.
                if (++nQuotes == 3) {
                    strArgs += '"';
                    nQuotes = 0;
                }
                ++nIndex;
            }
            // A run ending at 2 has opened and closed quoting, so a lone "" yields an empty
            // argument.
            if (nQuotes == 2) {
                nQuotes = 0;
            }
        } else {
            AppendCharAt(pText, nUnits, nIndex, strArgs);
            nBackslashes = 0;
        }
    }
    if (bInArg) {
        strArgs += '\0';
    }

    if (strArgs.size() <= SProcessDetails::kMaxArgsBytes) {
        return false;
    }
    // Never half a character: back to the start of the one the cut falls in.
    size_t nCut = SProcessDetails::kMaxArgsBytes;
    // strArgs[nCut] is the first byte dropped; the last argument kept may lose its NUL.
    while (nCut > 0 && (static_cast<unsigned char>(strArgs[nCut]) & 0xC0) == 0x80) {
        --nCut;
    }
    strArgs.resize(nCut);
    return true;
}
