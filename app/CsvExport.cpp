#include "app/CsvExport.h"

#include "app/HistoryColumns.h"
#include "util/CsvFile.h"
#include "util/FileReplace.h"

bool ExportHistoryCsv(const IHistoryList& list, const char* pszPath, std::string* pstrError) {
    CCsvFile table(false, ",");
    // The count is read once: the rows written are those present now.
    const int nCount = list.GetItemCount();
    for (int nRow = 0; nRow < nCount; ++nRow) {
        // The record commits its row to the table when it goes out of scope.
        CCsvRecord record = table.NextRecord();
        for (int nColumn = 0; nColumn < kHistoryColumnCount; ++nColumn) {
            record.SetField(kHistoryColumns[nColumn].pszCsvName,
                            list.GetItemText(nRow, nColumn).c_str());
        }
    }
    return table.Save(pszPath, true, nullptr, pstrError);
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
