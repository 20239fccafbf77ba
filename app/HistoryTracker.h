#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "app/History.h"
#include "app/HistoryDetails.h"
#include "app/ProcessEventSink.h"
#include "util/ProcessSnapshot.h"
#include "util/ProcessSource.h"

// Records which processes start and end: each Poll takes a snapshot, appends
// a row for every process not seen running before (Start = the poll's time)
// and writes the poll's time into the End cell of every row whose process
// has gone. A process is its id together with its name.
//
// Between polls, event sources may report single processes: a start (or an
// exec) writes a row at once, as a poll would on seeing the process, and an
// exit writes End at once; each with a time of its own.
//
// Rows go into a CHistory, with their Start and End to the millisecond and,
// where an event source tells it, how the process ended. With KeepDetails,
// each row also gets what the source can read or the events tell of its
// process (parent, user, command line, where its name came from).
class CHistoryTracker : public IProcessEventSink {
public:
    // How often the programs poll (trellow-cli's --interval changes it).
    static constexpr uint32_t kPollPeriodMs = 250;

    explicit CHistoryTracker(CHistory& history, IProcessSource& source = DefaultProcessSource());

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

    // Whether each new row gets the details of its process; off (the
    // default): only its times and how it ended.
    void KeepDetails(bool bKeep) { m_bKeepDetails = bKeep; }
    // Bounds the bytes of the command lines that the history keeps
    // (CHistoryDetails::LimitArgsBytes; 0: no bound). fnFirstDrop is told
    // the first time one goes.
    void LimitArgsBytes(size_t nMaxBytes, std::function<void()> fnFirstDrop = nullptr);
    // What the programs say the first time the bound drops a command line.
    static std::string ArgsLimitNote(size_t nMaxBytes);

    // Keeps the history within nMaxRows rows (0: no limit). Past it the
    // oldest ended rows are dropped from the history (CHistory::DropRows),
    // so they leave memory and every later save; running rows stay, however
    // old. The history is brought back to nMaxRows at the end of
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

    // The clock's reading.
    static SClockMs Now();

    // A start an event reported: a new row unless the running row has the
    // name already (bNewProgram: even then).
    void StartFromEvent(uint32_t dwProcessId, const char* pszSeenName, bool bNewProgram);
    // pKnown: details already known (a process gone before its look-up);
    // bPreexisting: a process running before the recording began.
    void StartRow(uint32_t dwProcessId, const std::string& strName, const SClockMs& time,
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
    RunningTable::iterator EndRow(RunningTable::iterator it, const SClockMs& time,
                                  const SExitStatus& exit = SExitStatus());
    void EndRunning(uint32_t dwProcessId, const SExitStatus& exit);

    CHistory& m_history;
    IProcessSource& m_source;
    RunningTable m_mapRunning;
    const CRunningNames m_runningNames{m_mapRunning};
    IRunningObserver* m_pObserver = nullptr;
    bool m_bKeepDetails = false;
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
