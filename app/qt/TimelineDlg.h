#pragma once

#include <functional>
#include <QDialog>
#include <string>

class CHistoryModel;
class CTimelineView;
class QAction;
class QComboBox;
class QMenu;

// The Timeline window: the history's processes as bars on a time axis
// (CTimelineView), a choice of what each line holds (one process under its
// parent, or the processes of a program or of a user), and the colours'
// legend. Its context menu shows everything or follows the present again,
// and saves the picture in view as a PNG file. A click on a bar asks for
// its row to be selected in the main list.
class CTimelineDlg : public QDialog {
    Q_OBJECT

public:
    // What the window asks of the world; empty members get the toolkit's
    // dialogs. Tests answer in their place.
    struct SSeams {
        // Runs a popup menu at a global position; the chosen action, or null.
        std::function<QAction*(QMenu& menu, const QPoint& posGlobal)> fnRunMenu;
        // The path to save the picture at, false when the user cancelled.
        std::function<bool(std::string& strPath)> fnAskPicturePath;
        std::function<void(const QString& strText)> fnShowError;
    };

    CTimelineDlg(CHistoryModel& history, SSeams seams, QWidget* pParent = nullptr);

    CTimelineView* View() const { return m_pView; }
    QComboBox* GroupingBox() const { return m_pGrouping; }
    // Saves the picture in view as a PNG file where the user chooses.
    void OnSavePicture();
    void ShowContextMenu(const QPoint& posGlobal);

    // Writes an image as a PNG file, replacing the file in one step; false
    // with the reason otherwise.
    static bool SavePng(const QImage& image, const std::string& strPath, std::string& strReason);

signals:
    void RowChosen(int nRow);

private:
    SSeams m_seams;
    CTimelineView* m_pView;
    QComboBox* m_pGrouping;
};
