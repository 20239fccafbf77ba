#pragma once

#include <string>

#include "app/HistoryList.h"

// Writes every row of the list, oldest first, to a CSV file with the header
// "PID,Filename,Start,End". The file is replaced only when everything was
// written. On failure returns false and, when pstrError is given, puts a
// short reason there (such as "Permission denied").
bool ExportHistoryCsv(const IHistoryList& list, const char* pszPath,
                      std::string* pstrError = nullptr);
