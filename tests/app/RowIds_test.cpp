/*
 * Checks a mapping between rows and lasting ids against hand-worked results and against a plain
 * list holding one id per row. The random test sends each insertion and deletion to both
 * containers with the same arguments, then compares them in both directions. The two must stay in
 * step, because the plain list makes its ids by counting its own insertions.
 */
#include "app/RowIds.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <vector>

namespace {

// The same rows kept the plain way: every row's id beside it.
struct SPlainIds {
    std::vector<uint64_t> vecIds;
    uint64_t nNext = 0;

    void Insert(int nRow) {
        // A row outside 0..size means append: with 4 rows, Insert(-1) and Insert(9) both land in
        // row 4.
        if (nRow < 0 || nRow > static_cast<int>(vecIds.size())) {
            nRow = static_cast<int>(vecIds.size());
        }
        vecIds.insert(vecIds.begin() + nRow, nNext++);
    }
    void Erase(int nFirst, int nCount) {
        const int nSize = static_cast<int>(vecIds.size());
        if (nFirst < 0 || nCount <= 0 || nFirst >= nSize) {
            return;
        }
        // Comparing with nSize - nFirst keeps a huge nCount from overflowing the sum. With 6 rows,
        // Erase(4, 5) ends at 6.
        const int nEnd = nCount > nSize - nFirst ? nSize : nFirst + nCount;
        vecIds.erase(vecIds.begin() + nFirst, vecIds.begin() + nEnd);
    }
};

void ExpectSame(const CRowIds& ids, const SPlainIds& plain) {
    ASSERT_EQ(ids.Count(), static_cast<int>(plain.vecIds.size()));
    std::vector<int> vecRowOfId(plain.nNext, -1);
    for (std::size_t nRow = 0; nRow < plain.vecIds.size(); ++nRow) {
        ASSERT_EQ(ids.IdOf(static_cast<int>(nRow)), plain.vecIds[nRow]) << "row " << nRow;
        vecRowOfId[plain.vecIds[nRow]] = static_cast<int>(nRow);
    }
    // Goes two past the last id given, so erased ids and ids not given yet must both answer -1.
    for (uint64_t nId = 0; nId < plain.nNext + 2; ++nId) {
        const int nExpected = nId < plain.nNext ? vecRowOfId[nId] : -1;
        ASSERT_EQ(ids.RowOf(nId), nExpected) << "id " << nId;
    }
    EXPECT_EQ(ids.IdOf(-1), CRowIds::kNoId);
    EXPECT_EQ(ids.IdOf(ids.Count()), CRowIds::kNoId);
}

}  // namespace

TEST(RowIdsTest, RowsKeepTheirIdsAsTheRowLimitDeletesAroundThem) {
    CRowIds ids;
    for (int i = 0; i < 10; ++i) {
        ids.Insert(ids.Count());
    }
    // The oldest ended rows go: two at the front, two between running rows.
    ids.Erase(0, 2);
    ids.Erase(3, 2);
    // Rows 0..5 are now the rows first given ids 2, 3, 4, 7, 8, 9.
    const uint64_t aExpected[] = {2, 3, 4, 7, 8, 9};
    for (int nRow = 0; nRow < 6; ++nRow) {
        EXPECT_EQ(ids.IdOf(nRow), aExpected[nRow]);
        EXPECT_EQ(ids.RowOf(aExpected[nRow]), nRow);
    }
    for (const uint64_t nGone : {0u, 1u, 5u, 6u, 10u}) {
        EXPECT_EQ(ids.RowOf(nGone), -1) << nGone;
    }
    // The last rows go and new ones come: no id is given twice.
    ids.Erase(4, 5);
    ids.Insert(ids.Count());
    EXPECT_EQ(ids.IdOf(4), 10u);
    EXPECT_EQ(ids.RowOf(8), -1);
    EXPECT_EQ(ids.RowOf(10), 4);
}

TEST(RowIdsTest, AHistoryAppendedAndDroppedAtTheFrontStaysOneRun) {
    CRowIds ids;
    for (int i = 0; i < 100000; ++i) {
        ids.Insert(ids.Count());
        // Reaching 1001 rows cuts them to 901. The last cut comes at i = 99900, and the 99 appends
        // after it leave 1000 rows with ids 99000 to 99999.
        if (ids.Count() > 1000) {
            ids.Erase(0, 100);
        }
    }
    EXPECT_EQ(ids.RunCount(), 1u);
    EXPECT_EQ(ids.Count(), 1000);
    EXPECT_EQ(ids.IdOf(0), 99000u);
    EXPECT_EQ(ids.RowOf(99999), 999);
    EXPECT_EQ(ids.RowOf(98999), -1);
}

TEST(RowIdsTest, AnySequenceOfInsertionsAndDeletionsAgreesWithOneIdPerRow) {
    // Appends and deletions as the row limit makes them, then insertions
    // anywhere as well, and deletions past the end.
    for (const bool bInsertAnywhere : {false, true}) {
        std::mt19937 random(bInsertAnywhere ? 7 : 3);
        CRowIds ids;
        SPlainIds plain;
        for (int nStep = 0; nStep < 400; ++nStep) {
            const int nCount = ids.Count();
            if (random() % 3 != 0) {
                const int nRow =
                    bInsertAnywhere ? static_cast<int>(random() % (nCount + 2)) - 1 : nCount;
                ids.Insert(nRow);
                plain.Insert(nRow);
            } else {
                // Ranges from -1 to nCount, so deletions starting just outside either end turn up
                // and must change nothing.
                const int nFirst = static_cast<int>(random() % (nCount + 2)) - 1;
                const int nDeleted = static_cast<int>(random() % 6);
                ids.Erase(nFirst, nDeleted);
                plain.Erase(nFirst, nDeleted);
            }
            ExpectSame(ids, plain);
            // A failed ASSERT in ExpectSame returns only from that helper, so the loop must look
            // for it to stop at the first step that differs.
            if (testing::Test::HasFatalFailure()) {
                FAIL() << "at step " << nStep << (bInsertAnywhere ? " inserting anywhere" : "");
            }
        }
    }
}
