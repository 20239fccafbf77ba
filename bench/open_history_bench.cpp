// A saved history of 1,000,000 rows with their details opened in the
// desktop program, on Qt's offscreen platform: the reader alone (its events
// thrown away), the reader filling the typed history (and so the loading on
// its own, the difference), the list's model and view told of the rows, and
// the whole, from the call to the window shown with its rows painted; then
// the heap a row costs, opened and live.
//
//   open_history_bench [ROWS]
#include <malloc.h>
#include <time.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <QApplication>
#include <QSettings>
#include <QStandardPaths>
#include <QTableView>
#include <QTemporaryDir>
#include <string>
#include <vector>

#include "app/CsvExport.h"
#include "app/History.h"
#include "app/OpenedHistory.h"
#include "app/qt/HistoryModel.h"
#include "app/qt/OpenHistory.h"
#include "app/qt/TrellowDlg.h"
#include "util/TimeStamp.h"

namespace {

std::size_t HeapInUse() {
    const struct mallinfo2 info = mallinfo2();
    return info.uordblks + info.hblkhd;
}

double CpuSeconds() {
    timespec now{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) / 1e9;
}

// Wall and CPU seconds: the machine may be shared.
struct STimes {
    double dWall = 0;
    double dCpu = 0;
};

STimes TimesOf(const std::function<void()>& fnRun) {
    const auto start = std::chrono::steady_clock::now();
    const double dCpu = CpuSeconds();
    fnRun();
    return {std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count(),
            CpuSeconds() - dCpu};
}

// What a busy machine's history holds: 300 programs, their command lines
// from a pool of 2,000, a few users, ids counting up, a row a quarter
// second, two rows in three ended with a status.
void FillRealistic(CHistory& history, int nRows) {
    std::vector<std::string> vecPaths;
    for (int i = 0; i < 300; ++i) {
        vecPaths.push_back((i % 3 == 0 ? "/usr/bin/" : "/usr/lib/x86_64-linux-gnu/libexec/") +
                           std::string("program-") + std::to_string(i));
    }
    std::vector<std::string> vecArgs;
    for (int i = 0; i < 2000; ++i) {
        vecArgs.push_back("program-" + std::to_string(i % 300) + '\0' +
                          "--option=" + std::to_string(i) + '\0' + "/home/ann/work/file-" +
                          std::to_string(i) + ".txt" + '\0');
    }
    const int64_t nT0 = LocalTimeMs(CTimeStamp(2026, 12, 16, 4, 30, 0, 0));
    SProcessDetails details;
    details.bHasParent = true;
    details.bHasUser = true;
    details.bHasArgs = true;
    details.eNameSource = ENameSource::kExe;
    for (int i = 0; i < nRows; ++i) {
        details.dwParentId = 1000 + static_cast<uint32_t>(i / 7 % 5000);
        details.dwUserId = i % 5 == 0 ? 0 : 1000 + static_cast<uint32_t>(i % 3);
        details.strUserName = details.dwUserId == 0 ? "root" : "user" + std::to_string(i % 3);
        details.strArgs = vecArgs[static_cast<std::size_t>(i) * 7919 % vecArgs.size()];
        const SClockMs start{nT0 + int64_t{i} * 250 + i % 1000, 3600000};
        const int nRow =
            history.AddRow(1000 + static_cast<uint32_t>(i % 4000000),
                           vecPaths[static_cast<std::size_t>(i) * 31 % 300], details, start, false);
        if (i % 3 != 2) {
            history.EndRow(nRow, SClockMs{start.nLocalMs + 10 + i % 5000, 3600000},
                           SExitStatus{SExitStatus::kCode, i % 11 == 0 ? 1 : 0});
        }
    }
}

}  // namespace

int main(int argc, char** argv) {
    const int nRows = argc > 1 ? std::atoi(argv[1]) : 1000000;
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
    }
    QStandardPaths::setTestModeEnabled(true);
    QTemporaryDir dir;
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, dir.path());
    QApplication app(argc, argv);
    const std::string strPath = dir.filePath(QStringLiteral("history.csv")).toStdString();

    std::size_t nLiveBytes = 0;
    {
        const std::size_t nBefore = HeapInUse();
        CHistory live;
        FillRealistic(live, nRows);
        nLiveBytes = HeapInUse() - nBefore;
        std::string strError;
        if (!ExportHistoryDetailsCsv(live, strPath.c_str(), &strError)) {
            std::fprintf(stderr, "cannot write %s: %s\n", strPath.c_str(), strError.c_str());
            return 1;
        }
    }
    std::FILE* pFile = std::fopen(strPath.c_str(), "rb");
    std::fseek(pFile, 0, SEEK_END);
    const long nFileBytes = std::ftell(pFile);
    std::fclose(pFile);
    std::printf("%d rows with details, a CSV of %.1f MiB\n", nRows, nFileBytes / 1048576.0);

    SSavedError error;
    const STimes read = TimesOf([&] {
        ReadSavedHistory(
            strPath, [](const SSavedRow&, ESavedEvent) { return true; }, error);
    });
    std::size_t nOpenedBytes = 0;
    const STimes load = TimesOf([&] {
        const std::size_t nBefore = HeapInUse();
        CHistory history;
        CRowMachines machines;
        LoadSavedHistory(strPath, history, machines, error);
        nOpenedBytes = HeapInUse() - nBefore;
    });
    std::printf("reader alone               %6.3f s wall, %6.3f s CPU\n", read.dWall, read.dCpu);
    std::printf("reader into CHistory       %6.3f s wall, %6.3f s CPU\n", load.dWall, load.dCpu);
    std::printf("the loading alone          %6.3f s wall, %6.3f s CPU\n", load.dWall - read.dWall,
                load.dCpu - read.dCpu);

    // The list's part alone: a model told of the loaded rows in one go, and
    // a shown view laying them out and painting.
    STimes listed;
    {
        CHistory history;
        CRowMachines machines;
        LoadSavedHistory(strPath, history, machines, error);
        CHistoryModel model(history);
        QTableView view;
        view.setModel(&model);
        view.resize(800, 600);
        view.show();
        listed = TimesOf([&] {
            model.ShowChanges();
            QApplication::processEvents();
            view.repaint();
        });
    }
    std::printf("the model and view alone   %6.3f s wall, %6.3f s CPU\n", listed.dWall,
                listed.dCpu);

    STrellowDlgSeams seams;
    CTrellowDlg* pDlg = nullptr;
    std::string strError;
    const STimes whole = TimesOf([&] {
        pDlg = COpenHistory::OpenWindow(strPath, seams, strError);
        // Laid out and painted.
        QApplication::processEvents();
        if (pDlg != nullptr) {
            pDlg->repaint();
        }
    });
    if (pDlg == nullptr) {
        std::fprintf(stderr, "cannot open: %s\n", strError.c_str());
        return 1;
    }
    std::printf("whole, to the rows shown   %6.3f s wall, %6.3f s CPU (%d rows listed)\n",
                whole.dWall, whole.dCpu, pDlg->Model().rowCount());
    std::printf("heap a row: live %.1f B, opened %.1f B\n", static_cast<double>(nLiveBytes) / nRows,
                static_cast<double>(nOpenedBytes) / nRows);
    delete pDlg;
    return 0;
}
