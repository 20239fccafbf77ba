#include "app/CsvExport.h"

#include <cstring>

#include "util/CsvFile.h"

bool ExportHistoryCsv(const IHistoryList& list, const char* pszPath, std::string* pstrError) {
    CCsvFile table(false, ",");
    // The count is read once: the rows written are those present now.
    const int nCount = list.GetItemCount();
    for (int nRow = 0; nRow < nCount; ++nRow) {
        // The record commits its row to the table when it goes out of scope.
        CCsvRecord record = table.NextRecord();
        record.SetField("PID", list.GetItemText(nRow, IHistoryList::kColumnPid).c_str());
        record.SetField("Filename", list.GetItemText(nRow, IHistoryList::kColumnProcess).c_str());
        record.SetField("Start", list.GetItemText(nRow, IHistoryList::kColumnStart).c_str());
        record.SetField("End", list.GetItemText(nRow, IHistoryList::kColumnEnd).c_str());
    }
    int nError = 0;
    if (table.Save(pszPath, true, &nError)) {
        return true;
    }
    if (pstrError != nullptr) {
        *pstrError = strerror(nError);
    }
    return false;
}
