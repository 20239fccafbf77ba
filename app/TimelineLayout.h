#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

// How a process ended, as the timeline colours its bar.
enum class ETimelineStatus : uint8_t {
    kExitZero,
    kExitNonZero,
    kSignal,
    kRunning,
    kUnknown,  // ended, how is not known
};

// What a timeline puts on each line.
enum class ETimelineGrouping : uint8_t {
    kByParent,   // one process a line, each under its parent's subtree
    kByProgram,  // the processes of a program on its lines, packed
    kByUser,     // the same by user
};

// One history row as the timeline takes it. Times are UTC milliseconds, so
// that a change of the UTC offset does not move a bar.
struct STimelineBar {
    int64_t nStartMs = 0;
    int64_t nEndMs = 0;  // not used while running
    ETimelineStatus eStatus = ETimelineStatus::kUnknown;
    // Start is not known: the row has no bar.
    bool bNoTimes = false;
    uint32_t dwPid = 0;
    bool bHasParent = false;
    uint32_t dwParentId = 0;
    // Keys of the program and user texts, equal keys for equal texts.
    uint32_t nProgram = 0;
    uint32_t nUser = 0;

    bool IsRunning() const { return eStatus == ETimelineStatus::kRunning; }
    // End, or nNowMs while the process runs (never before Start).
    int64_t EndAt(int64_t nNowMs) const {
        const int64_t nAtMs = IsRunning() ? nNowMs : nEndMs;
        return nAtMs < nStartMs ? nStartMs : nAtMs;
    }
};

// The lines of a timeline and which bars each holds, with the searches a
// paint and a click need. Bars are indexed as the history's rows.
//
// By parent, each bar has a line of its own, its children's lines below it
// (the parent being the row of the parent's PID that ran when the child
// started); grouped, each program's (user's) bars are packed on as few lines
// as keep them apart, the groups in the order they first appear. On a line
// bars never overlap and come in time order, so the bars in view are found
// by a binary search per line: a paint costs the lines in view times the
// pixels across, never every row.
class CTimelineLayout {
public:
    void Build(const std::vector<STimelineBar>& vecBars, ETimelineGrouping eGrouping);

    int LaneCount() const { return static_cast<int>(m_vecLaneFirst.size()) - 1; }
    // The bars of a line, in time order.
    const int* LaneBegin(int nLane) const;
    const int* LaneEnd(int nLane) const;
    // The line of a bar, -1 for a row without one.
    int LaneOf(int nBar) const;
    // By parent: the parent's bar (-1 for none).
    int ParentBar(int nBar) const { return m_vecParents[static_cast<size_t>(nBar)]; }
    // Grouped: whether the line is its group's first.
    bool IsGroupStart(int nLane) const;
    // The earliest Start and the latest End (nNowMs for a running bar); false
    // without any bar.
    bool TimeRange(const std::vector<STimelineBar>& vecBars, int64_t nNowMs, int64_t& nFromMs,
                   int64_t& nToMs) const;

    // Calls fnVisit(nLane, nBar) for the bars of lines nFirstLane..nLastLane
    // that reach into [nFromMs, nToMs], in time order on each line. Of bars
    // that end less than nPixelMs after the last one visited, only the first
    // is visited: they would share its last pixel. Returns the bars visited.
    template <typename FnVisit>
    size_t VisitInView(const std::vector<STimelineBar>& vecBars, int nFirstLane, int nLastLane,
                       int64_t nFromMs, int64_t nToMs, int64_t nPixelMs, int64_t nNowMs,
                       FnVisit fnVisit) const;

    // The bar on line nLane at nAtMs, or within nSlackMs of it (the nearest
    // then); -1 for none.
    int BarAt(const std::vector<STimelineBar>& vecBars, int nLane, int64_t nAtMs, int64_t nSlackMs,
              int64_t nNowMs) const;

private:
    // The first bar of the line from nBegin on that ends at nFromMs or later.
    const int* FirstEndingFrom(const std::vector<STimelineBar>& vecBars, const int* pBegin,
                               const int* pEnd, int64_t nFromMs, int64_t nNowMs) const;
    void BuildByParent(const std::vector<STimelineBar>& vecBars);
    void BuildGrouped(const std::vector<STimelineBar>& vecBars, bool bByUser);

    // Where each line's bars begin in m_vecLaneBars; one more at the end.
    std::vector<int> m_vecLaneFirst{0};
    std::vector<int> m_vecLaneBars;
    std::vector<int> m_vecLaneOfBar;
    std::vector<int> m_vecParents;
    std::vector<bool> m_vecGroupStarts;
};

template <typename FnVisit>
size_t CTimelineLayout::VisitInView(const std::vector<STimelineBar>& vecBars, int nFirstLane,
                                    int nLastLane, int64_t nFromMs, int64_t nToMs, int64_t nPixelMs,
                                    int64_t nNowMs, FnVisit fnVisit) const {
    size_t nVisited = 0;
    if (nFirstLane < 0) {
        nFirstLane = 0;
    }
    if (nLastLane >= LaneCount()) {
        nLastLane = LaneCount() - 1;
    }
    if (nPixelMs < 1) {
        nPixelMs = 1;
    }
    for (int nLane = nFirstLane; nLane <= nLastLane; ++nLane) {
        const int* pEnd = LaneEnd(nLane);
        const int* pBar = FirstEndingFrom(vecBars, LaneBegin(nLane), pEnd, nFromMs, nNowMs);
        while (pBar != pEnd && vecBars[static_cast<size_t>(*pBar)].nStartMs <= nToMs) {
            fnVisit(nLane, *pBar);
            ++nVisited;
            const int64_t nEndMs = vecBars[static_cast<size_t>(*pBar)].EndAt(nNowMs);
            pBar = FirstEndingFrom(vecBars, pBar + 1, pEnd, nEndMs + nPixelMs, nNowMs);
        }
    }
    return nVisited;
}

// Maps time to pixels across: the time at pixel 0 and the milliseconds a
// pixel spans, within [kMinMsPerPixel, kMaxMsPerPixel].
class CTimelineScale {
public:
    static constexpr double kMinMsPerPixel = 0.01;
    static constexpr double kMaxMsPerPixel = 86400000.0;

    CTimelineScale() = default;
    CTimelineScale(double dOriginMs, double dMsPerPixel);

    double OriginMs() const { return m_dOriginMs; }
    double MsPerPixel() const { return m_dMsPerPixel; }
    double ToPixel(int64_t nMs) const {
        return (static_cast<double>(nMs) - m_dOriginMs) / m_dMsPerPixel;
    }
    int64_t ToMs(double dPixel) const;

    // Spans [nFromMs, nToMs] over nWidth pixels (a zero span as a second).
    void Fit(int64_t nFromMs, int64_t nToMs, int nWidth);
    // Multiplies the time a pixel spans by dFactor (less than 1 zooms in),
    // the time under dPixel staying where it is.
    void ZoomAt(double dPixel, double dFactor);
    // Moves the picture dPixels to the right (earlier times come into view).
    void Pan(double dPixels) { m_dOriginMs -= dPixels * m_dMsPerPixel; }
    // Moves the picture so that nMs is at dPixel.
    void Place(int64_t nMs, double dPixel);

private:
    double m_dOriginMs = 0;
    double m_dMsPerPixel = 1000;
};

// How a ruler's times are written: with milliseconds, seconds, minutes, or
// as a date.
enum class ETickLabel : uint8_t { kMillis, kSeconds, kMinutes, kDate };

struct STimelineTicks {
    int64_t nStepMs = 0;
    ETickLabel eLabel = ETickLabel::kSeconds;
    // UTC times of the ticks from the first at or after From to To.
    std::vector<int64_t> vecTicksMs;
};

// The ticks of a ruler over [nFromMs, nToMs]: the shortest round step (1, 2,
// 5 ms ... 1 s, 2, 5, 10, 15, 30 s, 1 min ... 1 h, 2, 3, 6, 12 h, days)
// that keeps ticks at least nMinSpacingPx apart, on round local times
// (nUtcOffsetMs: local time less UTC).
STimelineTicks TimelineTicks(int64_t nFromMs, int64_t nToMs, double dMsPerPixel, int nMinSpacingPx,
                             int64_t nUtcOffsetMs);
