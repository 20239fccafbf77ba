#include "app/ColumnShare.h"

#include <algorithm>
#include <cstddef>
#include <map>

namespace {

// The tier's widths when its widest are cut to nLevel, none below its
// minimum.
long long TierWidth(const std::vector<SColumnNeed>& vecColumns, const std::vector<size_t>& vecTier,
                    const std::vector<int>& vecWidths, int nLevel) {
    long long nTotal = 0;
    for (const size_t n : vecTier) {
        nTotal += std::max(vecColumns[n].nMinimum, std::min(vecWidths[n], nLevel));
    }
    return nTotal;
}

}  // namespace

std::vector<int> ShareColumnWidths(const std::vector<SColumnNeed>& vecColumns, int nRoom) {
    std::vector<int> vecWidths;
    vecWidths.reserve(vecColumns.size());
    long long nTotal = 0;
    for (const SColumnNeed& need : vecColumns) {
        vecWidths.push_back(std::max(need.nMinimum, need.nWanted));
        nTotal += vecWidths.back();
    }
    std::map<int, std::vector<size_t>> mapTiers;
    for (size_t n = 0; n < vecColumns.size(); ++n) {
        mapTiers[vecColumns[n].nGiveWayRank].push_back(n);
    }
    for (const auto& [nRank, vecTier] : mapTiers) {
        if (nTotal <= nRoom) {
            break;
        }
        long long nTier = 0;
        int nWidest = 0;
        for (const size_t n : vecTier) {
            nTier += vecWidths[n];
            nWidest = std::max(nWidest, vecWidths[n]);
        }
        const long long nTierTarget = nTier - (nTotal - nRoom);
        // The highest level at which the tier fits its share of the room;
        // the width it takes only grows with the level.
        int nLow = 0;
        int nHigh = nWidest;
        while (nLow < nHigh) {
            const int nMid = nLow + (nHigh - nLow + 1) / 2;
            if (TierWidth(vecColumns, vecTier, vecWidths, nMid) <= nTierTarget) {
                nLow = nMid;
            } else {
                nHigh = nMid - 1;
            }
        }
        long long nLeft = nTierTarget - TierWidth(vecColumns, vecTier, vecWidths, nLow);
        for (const size_t n : vecTier) {
            const int nCut = std::max(vecColumns[n].nMinimum, std::min(vecWidths[n], nLow));
            // The pixels the level leaves over go one each to the columns it
            // cut, so that the tier fills its share exactly.
            const bool bExtra = nLeft > 0 && vecWidths[n] > nLow && nCut == nLow;
            nTotal -= vecWidths[n] - nCut - (bExtra ? 1 : 0);
            vecWidths[n] = nCut + (bExtra ? 1 : 0);
            nLeft -= bExtra ? 1 : 0;
        }
    }
    return vecWidths;
}
