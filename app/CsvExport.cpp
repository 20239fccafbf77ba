#include "app/CsvExport.h"

#include "app/DetailsText.h"
#include "app/HistoryColumns.h"
#include "util/CsvFile.h"
#include "util/FileReplace.h"

namespace {

bool ExportTable(const IHistoryList& list, const CHistoryDetails* pDetails, const char* pszPath,
                 std::string* pstrError) {
    CCsvFile table(false, ",");
    SRowDetails row;
    // The count is read once: the rows written are those present now.
    const int nCount = list.GetItemCount();
    for (int nRow = 0; nRow < nCount; ++nRow) {
        // The record commits its row to the table when it goes out of scope.
        CCsvRecord record = table.NextRecord();
        for (int nColumn = 0; nColumn < kHistoryColumnCount; ++nColumn) {
            record.SetField(kHistoryColumns[nColumn].pszCsvName,
                            list.GetItemText(nRow, nColumn).c_str());
        }
        if (pDetails == nullptr) {
            continue;
        }
        pDetails->Row(nRow, row);
        const std::string aTexts[kDetailColumnCount] = {
            row.bHasParent ? std::to_string(row.dwParentId) : std::string(), UserText(row),
            ShellQuotedArgs(row), ExitText(row.exit),
            row.bEnded ? std::to_string(row.DurationMs()) : std::string()};
        for (int i = 0; i < kDetailColumnCount; ++i) {
            record.SetField(kDetailColumns[i].pszCsvName, aTexts[i].c_str());
        }
    }
    return table.Save(pszPath, true, nullptr, pstrError, pDetails != nullptr);
}

}  // namespace

bool ExportHistoryCsv(const IHistoryList& list, const char* pszPath, std::string* pstrError) {
    return ExportTable(list, nullptr, pszPath, pstrError);
}

bool ExportHistoryDetailsCsv(const IHistoryList& list, const CHistoryDetails& details,
                             const char* pszPath, std::string* pstrError) {
    return ExportTable(list, &details, pszPath, pstrError);
}

#if !defined(_WIN32)
bool KeepPreviousHistoryCsv(const char* pszPath, std::string* pstrError) {
    int nError = 0;
    std::string strRefusedFolder;
    if (KeepPreviousVersion(pszPath, kKeptHistories, nError, strRefusedFolder)) {
        return true;
    }
    if (pstrError != nullptr) {
        *pstrError =
            "the earlier history could not be kept: " + DescribeFileError(nError, strRefusedFolder);
    }
    return false;
}
#endif
