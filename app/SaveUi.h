#pragma once

#include <string>

// The file types the Save dialogs offer, in every front end: the four
// columns, and the same with each row's details; on the desktop also the
// JSON lines of trellow-cli, with the details.
inline constexpr const char* kCsvFileType = "CSV Files (*.csv)";
inline constexpr const char* kCsvDetailsFileType = "CSV Files with details, owner only (*.csv)";
inline constexpr const char* kJsonLinesFileType = "JSON Lines with details, owner only (*.jsonl)";
enum class ESaveFileType { kCsv, kCsvDetails, kJsonLines };

// What the Save command asks of the user: the file to write, and a word when
// the writing failed. Each front end shows its toolkit's dialogs over its own
// window; tests answer in their place.
class ISaveUi {
public:
    virtual ~ISaveUi() = default;
    // The chosen path, or false when the user cancelled.
    virtual bool AskSavePath(std::string& strPath) = 0;
    // The same, and whether the file should hold each row's details too
    // (a second file type); a front end without that choice asks for the
    // plain file.
    virtual bool AskSavePathAndKind(std::string& strPath, bool& bWithDetails) {
        bWithDetails = false;
        return AskSavePath(strPath);
    }
    // The same with every file type the front end offers; one that offers
    // only the CSV files answers through AskSavePathAndKind.
    virtual bool AskSavePathAndType(std::string& strPath, ESaveFileType& eType) {
        bool bWithDetails = false;
        const bool bChosen = AskSavePathAndKind(strPath, bWithDetails);
        eType = bWithDetails ? ESaveFileType::kCsvDetails : ESaveFileType::kCsv;
        return bChosen;
    }
    virtual void ShowError(const std::string& strCaption, const std::string& strText) = 0;
};
