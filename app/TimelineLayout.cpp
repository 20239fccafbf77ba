/*
 * Gives each bar that has times a lane, either one lane per bar in process tree order or packed
 * lanes within groups by user or program. Both ways end in PlaceOnLanes, which stores the lanes as
 * one flat array of bar indexes plus the offset where each lane begins. The queries walk that
 * array, so they must be given the same bars that Build was given. The scale converts between
 * pixels and milliseconds, and the tick function picks round steps for the axis.
 */
#include "app/TimelineLayout.h"

#include <algorithm>
#include <cmath>
#include <functional>
#include <limits>
#include <queue>
#include <unordered_map>
#include <utility>

#include "app/ProcessForest.h"

namespace {

constexpr int64_t kNever = std::numeric_limits<int64_t>::max();

// Where a bar stops taking its line while lines are packed: a running bar
// keeps it.
int64_t PackedEnd(const STimelineBar& bar) {
    return bar.IsRunning() ? kNever : bar.EndAt(bar.nStartMs);
}

// Fills first/bars (count, then place) from each bar's line.
void PlaceOnLanes(const std::vector<int>& vecOrder, const std::vector<int>& vecLaneOfBar,
                  int nLanes, std::vector<int>& vecFirst, std::vector<int>& vecLaneBars) {
    // A counting sort: each count goes one slot past its lane, so the running sum turns counts
    // into offsets. Three bars on lanes 0, 2 and 0 give 0, 2, 0, 1 and then 0, 2, 2, 3, where lane
    // 1 is empty.
    vecFirst.assign(static_cast<size_t>(nLanes) + 1, 0);
    for (const int nBar : vecOrder) {
        ++vecFirst[static_cast<size_t>(vecLaneOfBar[static_cast<size_t>(nBar)]) + 1];
    }
    for (size_t i = 1; i < vecFirst.size(); ++i) {
        vecFirst[i] += vecFirst[i - 1];
    }
    vecLaneBars.assign(vecOrder.size(), 0);
    // A moving copy of the offsets, as vecFirst itself must stay intact. Bars keep the order of
    // vecOrder within their lane, which is how packed lanes come out sorted by start.
    std::vector<int> vecNext(vecFirst.begin(), vecFirst.end() - 1);
    for (const int nBar : vecOrder) {
        const size_t nLane = static_cast<size_t>(vecLaneOfBar[static_cast<size_t>(nBar)]);
        vecLaneBars[static_cast<size_t>(vecNext[nLane]++)] = nBar;
    }
}

}  // namespace

void CTimelineLayout::Build(const std::vector<STimelineBar>& vecBars, ETimelineGrouping eGrouping) {
    // Bars without times keep -1 here. The group starts stay empty when building by parent, so
    // IsGroupStart is then false for every lane.
    m_vecLaneOfBar.assign(vecBars.size(), -1);
    m_vecParents.assign(vecBars.size(), -1);
    m_vecGroupStarts.clear();
    if (eGrouping == ETimelineGrouping::kByParent) {
        BuildByParent(vecBars);
    } else {
        BuildGrouped(vecBars, eGrouping == ETimelineGrouping::kByUser);
    }
}

void CTimelineLayout::BuildByParent(const std::vector<STimelineBar>& vecBars) {
    // The parent of a bar is the latest row of its parent's PID, when that
    // ran at the child's start; rows come in the order first seen, so a
    // parent comes before its children.
    std::unordered_map<uint32_t, int> mapLatest;
    mapLatest.reserve(vecBars.size());
    for (size_t i = 0; i < vecBars.size(); ++i) {
        const STimelineBar& bar = vecBars[i];
        if (bar.bNoTimes) {
            continue;
        }
        if (bar.bHasParent) {
            const auto it = mapLatest.find(bar.dwParentId);
            if (it != mapLatest.end()) {
                const STimelineBar& parent = vecBars[static_cast<size_t>(it->second)];
                // The parent may end in the very millisecond the child starts. If the latest row
                // of the PID fails this test, no older row is tried and the bar stays without a
                // parent.
                if (parent.nStartMs <= bar.nStartMs &&
                    (parent.IsRunning() || parent.nEndMs >= bar.nStartMs)) {
                    m_vecParents[i] = it->second;
                }
            }
        }
        // Recorded after the lookup, so a bar never finds itself as its parent; a reused PID
        // replaces the earlier row.
        mapLatest[bar.dwPid] = static_cast<int>(i);
    }
    // Parents come before their children here, as Append wants them.
    CProcessForest forest;
    forest.Reserve(m_vecParents.size());
    // Bars without times are appended too, so that the forest's indexes stay equal to the bar
    // indexes; they are passed over when lanes are given out.
    for (const int nParent : m_vecParents) {
        forest.Append(nParent);
    }
    std::vector<int> vecOrder;
    vecOrder.reserve(vecBars.size());
    forest.AppendShownBelow(
        -1, [](int) { return true; }, vecOrder);
    std::vector<int> vecLanes;
    vecLanes.reserve(vecOrder.size());
    int nLanes = 0;
    for (const int nBar : vecOrder) {
        if (!vecBars[static_cast<size_t>(nBar)].bNoTimes) {
            m_vecLaneOfBar[static_cast<size_t>(nBar)] = nLanes++;
            vecLanes.push_back(nBar);
        }
    }
    PlaceOnLanes(vecLanes, m_vecLaneOfBar, nLanes, m_vecLaneFirst, m_vecLaneBars);
}

void CTimelineLayout::BuildGrouped(const std::vector<STimelineBar>& vecBars, bool bByUser) {
    std::vector<int> vecOrder;
    vecOrder.reserve(vecBars.size());
    for (size_t i = 0; i < vecBars.size(); ++i) {
        if (!vecBars[i].bNoTimes) {
            vecOrder.push_back(static_cast<int>(i));
        }
    }
    // Rows come nearly in Start order already; a clock set back is the
    // exception.
    std::stable_sort(vecOrder.begin(), vecOrder.end(), [&vecBars](int a, int b) {
        return vecBars[static_cast<size_t>(a)].nStartMs < vecBars[static_cast<size_t>(b)].nStartMs;
    });
    // Each group's lines as a heap of (the time a line is free, the line
    // within the group): a bar takes the line that was free first, a new
    // one where none is yet.
    using SFree = std::pair<int64_t, int>;
    struct SGroup {
        int nIndex = 0;
        // std::greater puts the smallest pair on top: the earliest free time and, among equal
        // times, the lowest line.
        std::priority_queue<SFree, std::vector<SFree>, std::greater<SFree>> heapFree;
        int nLanes = 0;
    };
    std::unordered_map<uint32_t, SGroup> mapGroups;
    std::vector<int> vecGroupOfBar(vecBars.size(), -1);
    std::vector<int> vecLaneInGroup(vecBars.size(), 0);
    for (const int nBar : vecOrder) {
        const STimelineBar& bar = vecBars[static_cast<size_t>(nBar)];
        const auto itGroup =
            mapGroups.try_emplace(bByUser ? bar.nUser : bar.nProgram, SGroup()).first;
        SGroup& group = itGroup->second;
        // No lanes yet means the group was just added, as its first bar always opens one. The
        // map's size already counts it, hence the minus one.
        if (group.nLanes == 0) {
            group.nIndex = static_cast<int>(mapGroups.size()) - 1;
        }
        int nLane = 0;
        if (!group.heapFree.empty() && group.heapFree.top().first <= bar.nStartMs) {
            nLane = group.heapFree.top().second;
            group.heapFree.pop();
        } else {
            nLane = group.nLanes++;
        }
        group.heapFree.emplace(PackedEnd(bar), nLane);
        vecGroupOfBar[static_cast<size_t>(nBar)] = group.nIndex;
        vecLaneInGroup[static_cast<size_t>(nBar)] = nLane;
    }
    // The groups' first lines, in the order the groups first appear.
    std::vector<int> vecGroupFirst(mapGroups.size() + 1, 0);
    for (const auto& itGroup : mapGroups) {
        vecGroupFirst[static_cast<size_t>(itGroup.second.nIndex) + 1] = itGroup.second.nLanes;
    }
    for (size_t i = 1; i < vecGroupFirst.size(); ++i) {
        vecGroupFirst[i] += vecGroupFirst[i - 1];
    }
    const int nLanes = vecGroupFirst.back();
    m_vecGroupStarts.assign(static_cast<size_t>(nLanes), false);
    for (size_t i = 0; i + 1 < vecGroupFirst.size(); ++i) {
        m_vecGroupStarts[static_cast<size_t>(vecGroupFirst[i])] = true;
    }
    for (const int nBar : vecOrder) {
        const size_t n = static_cast<size_t>(nBar);
        m_vecLaneOfBar[n] =
            vecGroupFirst[static_cast<size_t>(vecGroupOfBar[n])] + vecLaneInGroup[n];
    }
    PlaceOnLanes(vecOrder, m_vecLaneOfBar, nLanes, m_vecLaneFirst, m_vecLaneBars);
}

const int* CTimelineLayout::LaneBegin(int nLane) const {
    // nLane is not checked here; callers stay below LaneCount().
    return m_vecLaneBars.data() + m_vecLaneFirst[static_cast<size_t>(nLane)];
}

const int* CTimelineLayout::LaneEnd(int nLane) const {
    // The offsets hold one entry more than there are lanes, so this also works for the last lane.
    return m_vecLaneBars.data() + m_vecLaneFirst[static_cast<size_t>(nLane) + 1];
}

int CTimelineLayout::LaneOf(int nBar) const {
    return nBar >= 0 && static_cast<size_t>(nBar) < m_vecLaneOfBar.size()
               ? m_vecLaneOfBar[static_cast<size_t>(nBar)]
               : -1;
}

bool CTimelineLayout::IsGroupStart(int nLane) const {
    return nLane >= 0 && static_cast<size_t>(nLane) < m_vecGroupStarts.size() &&
           m_vecGroupStarts[static_cast<size_t>(nLane)];
}

bool CTimelineLayout::TimeRange(const std::vector<STimelineBar>& vecBars, int64_t nNowMs,
                                int64_t& nFromMs, int64_t& nToMs) const {
    // While no bar was seen, the first one overwrites whatever the caller passed in; without any
    // bar, both outputs are left untouched.
    bool bAny = false;
    for (int nLane = 0; nLane < LaneCount(); ++nLane) {
        for (const int* pBar = LaneBegin(nLane); pBar != LaneEnd(nLane); ++pBar) {
            const STimelineBar& bar = vecBars[static_cast<size_t>(*pBar)];
            const int64_t nEndMs = bar.EndAt(nNowMs);
            nFromMs = bAny ? std::min(nFromMs, bar.nStartMs) : bar.nStartMs;
            nToMs = bAny ? std::max(nToMs, nEndMs) : nEndMs;
            bAny = true;
        }
    }
    return bAny;
}

const int* CTimelineLayout::FirstEndingFrom(const std::vector<STimelineBar>& vecBars,
                                            const int* pBegin, const int* pEnd, int64_t nFromMs,
                                            int64_t nNowMs) const {
    // The binary search needs ends that ascend along the lane. They do because a packed bar starts
    // no earlier than the one before it ends, and a running bar is the last on its line.
    return std::partition_point(pBegin, pEnd, [&](int nBar) {
        return vecBars[static_cast<size_t>(nBar)].EndAt(nNowMs) < nFromMs;
    });
}

int CTimelineLayout::BarAt(const std::vector<STimelineBar>& vecBars, int nLane, int64_t nAtMs,
                           int64_t nSlackMs, int64_t nNowMs) const {
    if (nLane < 0 || nLane >= LaneCount()) {
        return -1;
    }
    const int* pEnd = LaneEnd(nLane);
    int nBest = -1;
    int64_t nBestDistance = 0;
    // Skips bars that ended more than nSlackMs before the asked time.
    for (const int* pBar =
             FirstEndingFrom(vecBars, LaneBegin(nLane), pEnd, nAtMs - nSlackMs, nNowMs);
         pBar != pEnd; ++pBar) {
        const STimelineBar& bar = vecBars[static_cast<size_t>(*pBar)];
        // Starts ascend along the lane, so no later bar can be in reach either.
        if (bar.nStartMs > nAtMs + nSlackMs) {
            break;
        }
        const int64_t nEndMs = bar.EndAt(nNowMs);
        // Zero inside the bar, else the gap to its nearer end. With bars 100-200 and 206-300, time
        // 202 and slack 5, the distances are 2 and 4, so the first bar wins; a tie also goes to
        // the earlier bar.
        const int64_t nDistance = nAtMs < bar.nStartMs ? bar.nStartMs - nAtMs
                                  : nAtMs > nEndMs     ? nAtMs - nEndMs
                                                       : 0;
        if (nBest < 0 || nDistance < nBestDistance) {
            nBest = *pBar;
            nBestDistance = nDistance;
        }
    }
    return nBest;
}

CTimelineScale::CTimelineScale(double dOriginMs, double dMsPerPixel)
    : m_dOriginMs(dOriginMs),
      m_dMsPerPixel(std::clamp(dMsPerPixel, kMinMsPerPixel, kMaxMsPerPixel)) {}

int64_t CTimelineScale::ToMs(double dPixel) const {
    // floor rather than a plain cast, which would round negative times up towards zero: -0.5
    // becomes -1.
    return static_cast<int64_t>(std::floor(m_dOriginMs + dPixel * m_dMsPerPixel));
}

void CTimelineScale::Fit(int64_t nFromMs, int64_t nToMs, int nWidth) {
    // An empty or reversed range is shown as one second, and a width below 1 counts as 1, so
    // neither leads to a zero scale or a division by zero. 10000 ms over 500 pixels asks for 20 ms
    // per pixel; where the clamp acts, the range no longer fills the width exactly.
    const double dSpan = nToMs > nFromMs ? static_cast<double>(nToMs - nFromMs) : 1000.0;
    m_dMsPerPixel = std::clamp(dSpan / std::max(nWidth, 1), kMinMsPerPixel, kMaxMsPerPixel);
    m_dOriginMs = static_cast<double>(nFromMs);
}

void CTimelineScale::ZoomAt(double dPixel, double dFactor) {
    // The time under dPixel is taken before the scale changes, and the origin is then solved from
    // the clamped scale, so that time stays under the pixel even at a zoom limit. From origin 0 at
    // 10 ms per pixel, factor 0.5 at pixel 100 keeps 1000 ms there and moves the origin to 500.
    const double dAtMs = m_dOriginMs + dPixel * m_dMsPerPixel;
    m_dMsPerPixel = std::clamp(m_dMsPerPixel * dFactor, kMinMsPerPixel, kMaxMsPerPixel);
    m_dOriginMs = dAtMs - dPixel * m_dMsPerPixel;
}

void CTimelineScale::Place(int64_t nMs, double dPixel) {
    // Moves the origin only, so that nMs falls on dPixel at the present scale.
    m_dOriginMs = static_cast<double>(nMs) - dPixel * m_dMsPerPixel;
}

STimelineTicks TimelineTicks(int64_t nFromMs, int64_t nToMs, double dMsPerPixel, int nMinSpacingPx,
                             int64_t nUtcOffsetMs) {
    constexpr int64_t kSecond = 1000;
    constexpr int64_t kMinute = 60 * kSecond;
    constexpr int64_t kHour = 60 * kMinute;
    constexpr int64_t kDay = 24 * kHour;
    static constexpr int64_t kSteps[] = {1,
                                         2,
                                         5,
                                         10,
                                         20,
                                         50,
                                         100,
                                         200,
                                         500,
                                         kSecond,
                                         2 * kSecond,
                                         5 * kSecond,
                                         10 * kSecond,
                                         15 * kSecond,
                                         30 * kSecond,
                                         kMinute,
                                         2 * kMinute,
                                         5 * kMinute,
                                         10 * kMinute,
                                         15 * kMinute,
                                         30 * kMinute,
                                         kHour,
                                         2 * kHour,
                                         3 * kHour,
                                         6 * kHour,
                                         12 * kHour,
                                         kDay,
                                         2 * kDay,
                                         7 * kDay};
    STimelineTicks ticks;
    const double dMinMs = dMsPerPixel * std::max(nMinSpacingPx, 1);
    // The steps ascend, so the first wide enough is the smallest: 20 ms per pixel and 80 pixels
    // need 1600 ms, which gives 2 seconds.
    for (const int64_t nStep : kSteps) {
        if (static_cast<double>(nStep) >= dMinMs) {
            ticks.nStepMs = nStep;
            break;
        }
    }
    if (ticks.nStepMs == 0) {
        // Wider than the largest step: rounded up to whole weeks, so a need of 10 days gives 14.
        ticks.nStepMs = static_cast<int64_t>(std::ceil(dMinMs / (7 * kDay))) * 7 * kDay;
    }
    ticks.eLabel = ticks.nStepMs < kSecond   ? ETickLabel::kMillis
                   : ticks.nStepMs < kMinute ? ETickLabel::kSeconds
                   : ticks.nStepMs < kDay    ? ETickLabel::kMinutes
                                             : ETickLabel::kDate;
    // A reversed range still gets its step and label, but no ticks.
    if (nToMs < nFromMs) {
        return ticks;
    }
    // Round in local time: the first multiple of the step at or after From.
    const int64_t nLocalFrom = nFromMs + nUtcOffsetMs;
    int64_t nFirst = nLocalFrom / ticks.nStepMs * ticks.nStepMs;
    // Integer division cuts towards zero, so only positive times can land too early: with a step
    // of 1000, 2500 gives 2000 and moves on to 3000, while -2500 gives -2000 at once.
    if (nFirst < nLocalFrom) {
        nFirst += ticks.nStepMs;
    }
    // Steps in local time but stores UTC; a tick exactly at nToMs is included.
    for (int64_t nLocal = nFirst; nLocal - nUtcOffsetMs <= nToMs; nLocal += ticks.nStepMs) {
        ticks.vecTicksMs.push_back(nLocal - nUtcOffsetMs);
    }
    return ticks;
}
