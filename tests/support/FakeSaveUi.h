#pragma once

#include <string>
#include <utility>
#include <vector>

#include "app/SaveUi.h"

// Answers the Save command in the user's place: chooses m_strPath (or
// cancels) and records every error it is shown.
class CFakeSaveUi : public ISaveUi {
public:
    bool AskSavePath(std::string& strPath) override {
        ++m_nAsked;
        if (!m_bChooses) {
            return false;
        }
        strPath = m_strPath;
        return true;
    }
    bool AskSavePathAndKind(std::string& strPath, bool& bWithDetails) override {
        bWithDetails = m_bWithDetails;
        return AskSavePath(strPath);
    }
    bool AskSavePathAndType(std::string& strPath, ESaveFileType& eType) override {
        if (!m_bJsonLines) {
            return ISaveUi::AskSavePathAndType(strPath, eType);
        }
        eType = ESaveFileType::kJsonLines;
        return AskSavePath(strPath);
    }
    void ShowError(const std::string& strCaption, const std::string& strText) override {
        m_vecErrors.emplace_back(strCaption, strText);
    }

    bool m_bChooses = true;
    bool m_bWithDetails = false;  // the file type with the details
    bool m_bJsonLines = false;    // the JSON lines' file type
    std::string m_strPath;
    int m_nAsked = 0;
    std::vector<std::pair<std::string, std::string>> m_vecErrors;  // caption, text
};
