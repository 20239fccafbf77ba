#pragma once

#include <cstdint>
#include <unordered_map>
#include <utility>

#include "app/saved/SavedHistory.h"

// Joins the START and END events of a source that keeps each change as its
// own record (JSON lines, the journal) into rows: an END belongs to the
// last START of its key (the PID, or the machine and the PID) that has not
// ended. Rows get their ids in the order they start; a row whose START is
// missing (an END alone, or a second END) is delivered at its end only.
// Memory holds the rows still running.
template <class Key>
class CSavedRowPairs {
public:
    // A START: facts hold the row, its time in start. The row is delivered
    // and kept (facts is taken). False when fnEvent ended the reading.
    bool Started(const Key& key, SSavedRow& facts, const SavedEventFn& fnEvent) {
        facts.exit = SExitStatus();
        facts.bHasDuration = false;
        facts.nRowId = m_nNextRowId++;
        if (!fnEvent(facts, ESavedEvent::kStarted)) {
            return false;
        }
        // A START again before an END: the earlier row never ends.
        m_mapRunning[key] = std::move(facts);
        return true;
    }

    // An END: facts hold its time in start, its exit, duration and name
    // source. False when fnEvent ended the reading.
    bool Ended(const Key& key, SSavedRow& facts, const SavedEventFn& fnEvent) {
        const auto it = m_mapRunning.find(key);
        if (it == m_mapRunning.end()) {
            facts.end = facts.start;
            facts.start = SSavedTime();
            facts.nRowId = m_nNextRowId++;
            return fnEvent(facts, ESavedEvent::kEnded);
        }
        SSavedRow& row = it->second;
        row.end = facts.start;
        row.exit = facts.exit;
        row.bHasDuration = facts.bHasDuration;
        row.nDurationMs = facts.nDurationMs;
        if (facts.eNameSource != ENameSource::kUnknown) {
            row.eNameSource = facts.eNameSource;
        }
        if (!fnEvent(row, ESavedEvent::kEnded)) {
            return false;
        }
        m_mapRunning.erase(it);
        return true;
    }

    size_t RunningCount() const { return m_mapRunning.size(); }

private:
    std::unordered_map<Key, SSavedRow> m_mapRunning;
    uint64_t m_nNextRowId = 0;
};
