#pragma once

#include <cstdint>
#include <functional>
#include <QWidget>
#include <string>

#include "app/CaptureStatus.h"

class QLabel;
class QMessageBox;
class QPushButton;

// The main window's status line: how the recording captures, the programs a
// second, the rows, and once events were lost a warning with their count
// that tells what that means when clicked. Its tooltip names the sources.
class CStatusLine : public QWidget {
    Q_OBJECT

public:
    explicit CStatusLine(QWidget* pParent = nullptr);

    // Shows the status: a text that did not change is not set again, so an
    // update at each poll costs a comparison.
    void Show(const SRecordingStatus& status, const std::string& strSources, uint64_t nLost);

    // Runs the message box of the warning modally (tests replace it).
    void SetMessageRunner(std::function<void(QMessageBox& box)> fnRun) {
        m_fnRunMessage = std::move(fnRun);
    }
    // The warning was clicked.
    void OnLostClicked();

    QLabel* TextLabel() const { return m_pText; }
    QPushButton* LostButton() const { return m_pLost; }

private:
    QLabel* m_pText;
    QPushButton* m_pLost;
    uint64_t m_nLost = 0;
    std::function<void(QMessageBox& box)> m_fnRunMessage;
};
