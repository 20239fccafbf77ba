#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "app/HistoryDetails.h"
#include "app/HistoryList.h"
#include "app/ProcessEventSink.h"
#include "util/PlainStr.h"
#include "util/ProcessSnapshot.h"
#include "util/ProcessSource.h"

// Records which processes start and end: each Poll takes a snapshot, appends
// a row for every process not seen running before (Start = the poll's time)
// and writes the poll's time into the End cell of every row whose process
// has gone. A process is its id together with its name.
//
// Between polls, event sources may report single processes: a start (or an
// exec) writes a row at once, as a poll would on seeing the process, and an
// exit writes End at once; each with a time text of its own.
//
// With a details store, each row also gets what the source can read of its
// process (parent, user, command line), its Start and End to the
// millisecond and, where an event source tells it, how it ended. They are
// stored before the row's Start or End cell is written, so a list that
// reports its cells finds them there.
class CHistoryTracker : public IProcessEventSink {
public:
    // How often the programs poll (trellow-cli's --interval changes it).
    static constexpr uint32_t kPollPeriodMs = 250;

    explicit CHistoryTracker(IHistoryList& list, IProcessSource& source = DefaultProcessSource());

    void Poll();

    // A process started or replaced its program: its name is looked up now;
    // a new id, or a known id under another name (an exec), gets a new row,
    // the old row ending. Where the process has already gone, pszSeenName
    // (when given) names it. Nothing for a process already recorded under
    // that name, or gone without a name.
    void ProcessStarted(uint32_t dwProcessId, const char* pszSeenName) override;
    void ProcessExecedAfterFork(uint32_t dwProcessId) override;
    // As ProcessStarted, with the name and details the kernel told at the
    // exec instead of a look-up; the command line is kept up to
    // SProcessDetails::kMaxArgsBytes, as a read would.
    void ProcessExecRecorded(uint32_t dwProcessId, const SExecFacts& exec,
                             bool bAfterForkCopy) override;
    // A process ended: its row gets End now. Nothing for an id that has no
    // running row (a poll ended it already, or it was never recorded).
    void ProcessExited(uint32_t dwProcessId) override;
    void ProcessExitedWith(uint32_t dwProcessId, const SExitStatus& status) override;
    // The parent of a forked process, kept for the row its exec (or a
    // poll) makes.
    void ProcessForked(uint32_t dwProcessId, uint32_t dwParentId) override;

    // Where the details of each row go, under the list's row indexes;
    // null: none are read. They take the bound of LimitArgsBytes.
    void SetDetails(CHistoryDetails* pDetails);
    // Bounds the bytes of the command lines that the details keep
    // (CHistoryDetails::LimitArgsBytes; 0: no bound), those set now and
    // later. fnFirstDrop is told the first time one goes.
    void LimitArgsBytes(size_t nMaxBytes, std::function<void()> fnFirstDrop = nullptr);
    // What the programs say the first time the bound drops a command line.
    static std::string ArgsLimitNote(size_t nMaxBytes);

    // Keeps the history within nMaxRows rows (0: no limit). Past it the
    // oldest ended rows are deleted from the list (IHistoryList::
    // DeleteItems), so they leave memory and every later save; running rows
    // stay, however old. The list is brought back to nMaxRows at the end of
    // each poll, and between polls once events have added a batch of rows
    // (a hundredth of the limit, at most 10,000) past it. fnFirstDrop is
    // told the first time rows go.
    void LimitRows(int nMaxRows, std::function<void()> fnFirstDrop = nullptr);
    // What the programs say the first time the limit drops rows.
    static std::string RowLimitNote(int nMaxRows);

    // Told of every id entering or leaving the running table, and asked at
    // each poll which listing it needs; null: nobody (every poll lists
    // every name).
    void SetRunningObserver(IRunningObserver* pObserver) { m_pObserver = pObserver; }

    // Process id -> (row index, name) of every row that has a Start and no End.
    using RunningTable = std::map<uint32_t, std::pair<int, std::string>>;
    const RunningTable& Running() const { return m_mapRunning; }

    // Rows started or ended by listings that came while the events were
    // believed complete: what the events missed (0 while they miss nothing).
    size_t MissedByEvents() const { return m_nMissedByEvents; }

private:
    // The running table's names, for a snapshot that need not read them.
    class CRunningNames : public IKnownNames {
    public:
        explicit CRunningNames(const RunningTable& running) : m_running(running) {}
        const std::string* KnownName(uint32_t dwProcessId) const override;

    private:
        const RunningTable& m_running;
    };

    // A time of the clock, as cell text and to the millisecond.
    struct STime {
        CPlainStr strText;
        SClockMs ms;
    };
    static STime Now();

    // A start an event reported: a new row unless the running row has the
    // name already (bNewProgram: even then).
    void StartFromEvent(uint32_t dwProcessId, const char* pszSeenName, bool bNewProgram);
    // pKnown: details already known (a process gone before its look-up);
    // bPreexisting: a process running before the recording began.
    void StartRow(uint32_t dwProcessId, const std::string& strName, const STime& time,
                  const SProcessDetails* pKnown = nullptr, bool bPreexisting = false);
    // Deletes the oldest ended rows (and their details) until nTarget rows
    // remain (or only running rows are left), and moves the running table's
    // row indexes with the rows.
    void DropOldestEnded(int nTarget);
    // The running row's process runs another program now: the same process
    // keeps its parent, whatever /proc says once that parent has ended, so
    // the row the new program gets has the old row's parent.
    void KeepParentAcrossExec(RunningTable::iterator it);
    // Whether the process read into details (its start time asked for) had
    // started by the time of row nRow's Start: the row's own process.
    bool StartedByRow(int nRow, const SProcessDetails& details);
    RunningTable::iterator EndRow(RunningTable::iterator it, const STime& time,
                                  const SExitStatus& exit = SExitStatus());
    void EndRunning(uint32_t dwProcessId, const SExitStatus& exit);

    IHistoryList& m_list;
    IProcessSource& m_source;
    RunningTable m_mapRunning;
    const CRunningNames m_runningNames{m_mapRunning};
    IRunningObserver* m_pObserver = nullptr;
    CHistoryDetails* m_pDetails = nullptr;
    // The rows of the first listing are of processes already running when
    // the recording began.
    bool m_bFirstListing = true;
    // Forked processes not yet given a row -> their parent.
    std::unordered_map<uint32_t, uint32_t> m_mapForkParents;
    SProcessDetails m_details;
    SProcessDetails m_renamed;
    SProcessDetails m_recorded;
    SRowDetails m_rowDetails;
    std::string m_strLookedUp;
    int m_nMaxRows = 0;
    int m_nDropBatch = 1;
    size_t m_nMaxArgsBytes = 0;
    std::function<void()> m_fnFirstArgsDrop;
    std::function<void()> m_fnFirstDrop;
    bool m_bDropped = false;
    // Kept for their room only.
    std::vector<int> m_vecRunningRows;
    std::vector<std::pair<int, int>> m_vecDropRanges;  // first row, count
    // Rows started and ended so far.
    size_t m_nChanges = 0;
    size_t m_nMissedByEvents = 0;
    // Kept from poll to poll for their room only.
    CProcessSnapshot m_snapshot;
    std::vector<uint32_t> m_vecSeen;
};
