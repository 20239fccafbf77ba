#include "app/CsvExport.h"

#include <algorithm>
#include <string_view>
#include <utility>

#include "app/DetailsText.h"
#include "app/HistoryColumns.h"
#include "util/CsvFile.h"
#include "util/FileReplace.h"

namespace {

// A first character that makes a spreadsheet take the cell for a formula.
bool StartsAsFormula(std::string_view strText) {
    return !strText.empty() && std::string_view("=+-@\t\r").find(strText[0]) != strText.npos;
}

// A name or user of the details file that a spreadsheet would evaluate is
// written after a single quote, which spreadsheets show as text.
std::string AsSpreadsheetText(std::string strText) {
    if (StartsAsFormula(strText)) {
        strText.insert(0, 1, '\'');
    }
    return strText;
}

// A command line that would start as a formula has its first argument in
// single quotes: the same line for a shell, plain text for a spreadsheet.
// Such an argument was left unquoted, so it holds no space or quote.
std::string AsSpreadsheetCommandLine(std::string strLine) {
    if (StartsAsFormula(strLine)) {
        const size_t nEnd = std::min(strLine.find(' '), strLine.size());
        strLine.insert(nEnd, 1, '\'');
        strLine.insert(0, 1, '\'');
    }
    return strLine;
}

constexpr int kColumns = kHistoryColumnCount + kDetailColumnCount;

// Appends the row nRow of history to table; texts, row and buffer are the
// caller's, their buffers kept from row to row.
void AppendHistoryRow(const CHistory& history, int nRow, bool bDetails, CCsvFile& table,
                      std::string (&aTexts)[kColumns], SRowDetails& row,
                      CHistory::CellBuffer& buffer) {
    for (int nColumn = 0; nColumn < kHistoryColumnCount; ++nColumn) {
        std::string& strText = aTexts[nColumn];
        strText.assign(history.CellText(nRow, nColumn, buffer));
        if (bDetails && nColumn == CHistory::kColumnProcess && StartsAsFormula(strText)) {
            strText.insert(0, 1, '\'');
        }
    }
    if (bDetails) {
        history.Row(nRow, row);
        // A row without its Start lived as long as its source said; where
        // the source said nothing, its Start sits at its End.
        const bool bHasDuration = row.bEnded && (row.bStartKnown || row.DurationMs() != 0);
        std::string* pDetails = aTexts + kHistoryColumnCount;
        pDetails[0].clear();
        if (row.bHasParent) {
            pDetails[0] += std::to_string(row.dwParentId);
        }
        pDetails[1] = AsSpreadsheetText(UserText(row));
        pDetails[2] = AsSpreadsheetCommandLine(ShellQuotedArgs(row));
        pDetails[3] = ExitText(row.exit);
        pDetails[4].clear();
        if (bHasDuration) {
            pDetails[4] += std::to_string(row.DurationMs());
        }
    }
    const int nValues = bDetails ? kColumns : kHistoryColumnCount;
    const char* apszValues[kColumns] = {};
    for (int i = 0; i < nValues; ++i) {
        apszValues[i] = aTexts[i].c_str();
    }
    table.AppendRow(apszValues, static_cast<size_t>(nValues));
}

bool ExportTable(const CHistory& history, bool bDetails, const char* pszPath,
                 std::string* pstrError, std::string_view strCarried) {
    CCsvFile table(false, ",");
    // The count is read once: the rows written are those present now.
    const int nCount = history.Count();
    if (!strCarried.empty() || nCount > 0) {
        // The header, whether or not the list has rows.
        for (const auto& column : kHistoryColumns) {
            table.AddColumn(column.pszCsvName);
        }
        for (int i = 0; bDetails && i < kDetailColumnCount; ++i) {
            table.AddColumn(kDetailColumns[i].pszCsvName);
        }
        table.m_rows.Append(strCarried.data(), static_cast<uint32_t>(strCarried.size()));
    }
    std::string aTexts[kColumns];
    SRowDetails row;
    CHistory::CellBuffer buffer;
    // Rendered while the file is written, a piece at a time: memory holds a
    // piece of the text, never the file.
    constexpr uint32_t kPieceBytes = 1 << 20;
    int nRow = 0;
    const auto fnMoreRows = [&]() {
        for (; nRow < nCount && table.m_rows.m_nLength < kPieceBytes; ++nRow) {
            AppendHistoryRow(history, nRow, bDetails, table, aTexts, row, buffer);
        }
        return nRow < nCount;
    };
    return table.SaveStreamed(pszPath, true, fnMoreRows, nullptr, pstrError, bDetails);
}

}  // namespace

bool ExportHistoryCsv(const CHistory& history, const char* pszPath, std::string* pstrError,
                      std::string_view strCarried) {
    return ExportTable(history, false, pszPath, pstrError, strCarried);
}

bool ExportHistoryDetailsCsv(const CHistory& history, const char* pszPath, std::string* pstrError,
                             std::string_view strCarried) {
    return ExportTable(history, true, pszPath, pstrError, strCarried);
}

std::string HistoryCsvHeader(bool bDetails) {
    std::string strHeader;
    for (const auto& column : kHistoryColumns) {
        strHeader += (strHeader.empty() ? "" : ",") + std::string(column.pszCsvName);
    }
    for (int i = 0; bDetails && i < kDetailColumnCount; ++i) {
        strHeader += "," + std::string(kDetailColumns[i].pszCsvName);
    }
    return strHeader + "\r\n";
}

#if !defined(_WIN32)
namespace {

// The largest history continued, which the next run holds in memory until
// its own rows take the place of those continued: a million rows of long
// paths and command lines take less. A larger one is kept as FILE.1.
constexpr size_t kMostCarriedBytes = size_t{160} << 20;

bool Failed(const char* pszWhat, int nError, const std::string& strRefusedFolder,
            std::string* pstrError) {
    if (pstrError != nullptr) {
        *pstrError = pszWhat + DescribeFileError(nError, strRefusedFolder);
    }
    return false;
}

}  // namespace

bool TakePreviousHistoryCsv(const char* pszPath, const std::string& strHeader,
                            std::string& strCarried, std::string* pstrError) {
    strCarried.clear();
    int nError = 0;
    std::string strRefusedFolder;
    EPreviousVersion eState = EPreviousVersion::kNone;
    std::string strContent;
    if (!InspectPreviousVersion(pszPath, kMostCarriedBytes, eState, strContent, nError,
                                strRefusedFolder)) {
        return Failed("the earlier history could not be read: ", nError, strRefusedFolder,
                      pstrError);
    }
    if (eState != EPreviousVersion::kLeft) {
        return true;
    }
    if (!strContent.empty() && strContent.compare(0, strHeader.size(), strHeader) == 0) {
        strCarried = strContent.substr(strHeader.size());
        // A run killed during its first save left the header alone.
        return true;
    }
    if (KeepPreviousVersion(pszPath, kKeptHistories, nError, strRefusedFolder)) {
        return true;
    }
    return Failed("the earlier history could not be kept: ", nError, strRefusedFolder, pstrError);
}

bool KeepFinishedHistoryCsv(const char* pszPath, std::string* pstrError) {
    int nError = 0;
    std::string strRefusedFolder;
    if (KeepPreviousVersion(pszPath, kKeptHistories, nError, strRefusedFolder, true)) {
        return true;
    }
    return Failed("the history could not be kept: ", nError, strRefusedFolder, pstrError);
}
#endif
