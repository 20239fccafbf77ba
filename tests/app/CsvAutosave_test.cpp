#include "app/CsvAutosave.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/FakeThreadTimer.h"

namespace {

class CsvAutosaveTest : public testing::Test {
protected:
    void SetUp() override { CWinTimer::UseThreadTimer(&m_fake); }
    void TearDown() override {
        EXPECT_TRUE(m_autosave.Stop());
        CWinTimer::UseThreadTimer(nullptr);
    }

    // One round of the event loop, after nMs of the fake clock.
    void Tick(int64_t nMs = CCsvAutosave::kMinGapMs) {
        m_nNowMs += nMs;
        m_fake.FireAll();
    }
    uint32_t ArmedPeriodMs() const { return m_fake.m_vecCalls.back().nPeriodMs; }

    CFakeThreadTimer m_fake;
    int64_t m_nNowMs = 1000000;
    int64_t m_nSaveCostMs = 0;  // what each save takes on the fake clock
    uint64_t m_nChanges = 0;
    int m_nSaves = 0;
    std::string m_strFailure;  // non-empty: the save fails with this reason
    std::vector<std::string> m_vecReported;
    CCsvAutosave m_autosave{
        [this] { return m_nChanges; },
        [this](std::string& strError) {
            ++m_nSaves;
            m_nNowMs += m_nSaveCostMs;
            strError = m_strFailure;
            return m_strFailure.empty();
        },
        [this](const std::string& strError) { m_vecReported.push_back(strError); },
        [this] { return m_nNowMs; }};
};

TEST_F(CsvAutosaveTest, SavesAtAnEventOnlyWhenTheHistoryChanged) {
    std::string strError;
    ASSERT_TRUE(m_autosave.SaveNow(strError));
    ASSERT_TRUE(m_autosave.Start());
    EXPECT_EQ(m_fake.m_vecCalls.back().nPeriodMs, 1000u);

    Tick();
    EXPECT_EQ(m_nSaves, 1);

    m_nChanges += 5;
    Tick();
    EXPECT_EQ(m_nSaves, 2);
    Tick();
    EXPECT_EQ(m_nSaves, 2);

    ++m_nChanges;
    EXPECT_TRUE(m_autosave.SaveIfChanged(strError));  // the save on exit
    EXPECT_EQ(m_nSaves, 3);
    EXPECT_TRUE(m_autosave.SaveIfChanged(strError));
    EXPECT_EQ(m_nSaves, 3);
    EXPECT_TRUE(m_vecReported.empty());
}

// The earlier file is kept once, before the first save that writes; the
// save waits for it and fails while it cannot be done.
TEST_F(CsvAutosaveTest, TheStepBeforeTheFirstSaveRunsOnceAndGuardsIt) {
    std::vector<std::string> vecSteps;
    std::string strKeepFailure = "the earlier history could not be kept: Permission denied";
    m_autosave.SetBeforeFirstSave([&](std::string& strError) {
        vecSteps.push_back("keep");
        strError = strKeepFailure;
        return strKeepFailure.empty();
    });
    std::string strError;
    EXPECT_FALSE(m_autosave.SaveNow(strError));
    EXPECT_EQ(strError, strKeepFailure);
    EXPECT_EQ(m_nSaves, 0);

    strKeepFailure.clear();
    EXPECT_TRUE(m_autosave.SaveNow(strError));
    EXPECT_EQ(m_nSaves, 1);
    ++m_nChanges;
    EXPECT_TRUE(m_autosave.SaveIfChanged(strError));
    EXPECT_EQ(m_nSaves, 2);
    EXPECT_EQ(vecSteps, std::vector<std::string>({"keep", "keep"}));
}

TEST_F(CsvAutosaveTest, NeverSavedMeansChanged) {
    std::string strError;
    EXPECT_TRUE(m_autosave.SaveIfChanged(strError));
    EXPECT_EQ(m_nSaves, 1);
}

TEST_F(CsvAutosaveTest, FailuresAreRetriedAndReportedOncePerReason) {
    std::string strError;
    ASSERT_TRUE(m_autosave.SaveNow(strError));
    ASSERT_TRUE(m_autosave.Start());

    ++m_nChanges;
    m_strFailure = "No space left on device";
    Tick();
    Tick();
    m_strFailure = "Permission denied";
    Tick();
    EXPECT_EQ(m_nSaves, 4);
    EXPECT_EQ(m_vecReported,
              (std::vector<std::string>{"No space left on device", "Permission denied"}));

    m_strFailure.clear();
    Tick();
    EXPECT_EQ(m_nSaves, 5);
    Tick();
    EXPECT_EQ(m_nSaves, 5);

    // After a success the same reason is news again.
    ++m_nChanges;
    m_strFailure = "Permission denied";
    Tick();
    EXPECT_EQ(m_vecReported.size(), 3u);
    EXPECT_FALSE(m_autosave.SaveIfChanged(strError));
    EXPECT_EQ(strError, "Permission denied");
}

TEST_F(CsvAutosaveTest, AFailureWithoutAReasonStillSaysSomething) {
    std::string strError;
    CCsvAutosave autosave([] { return uint64_t{0}; }, [](std::string&) { return false; }, nullptr);
    EXPECT_FALSE(autosave.SaveNow(strError));
    EXPECT_FALSE(strError.empty());
}

TEST_F(CsvAutosaveTest, AChangeDuringTheSaveIsSavedNextTime) {
    CCsvAutosave autosave([this] { return m_nChanges; },
                          [this](std::string&) {
                              ++m_nSaves;
                              ++m_nChanges;  // a row written while saving
                              return true;
                          },
                          nullptr);
    std::string strError;
    ASSERT_TRUE(autosave.SaveNow(strError));
    ASSERT_TRUE(autosave.SaveIfChanged(strError));
    EXPECT_EQ(m_nSaves, 2);
}

TEST_F(CsvAutosaveTest, ASlowSaveDelaysTheNextByFiftyTimesItsDuration) {
    std::string strError;
    m_nSaveCostMs = 10;
    ASSERT_TRUE(m_autosave.SaveNow(strError));
    ASSERT_TRUE(m_autosave.Start());
    EXPECT_EQ(ArmedPeriodMs(), 1000u);  // 50 x 10 ms is less than the floor

    m_nSaveCostMs = 200;
    ++m_nChanges;
    Tick();
    EXPECT_EQ(m_nSaves, 2);
    EXPECT_EQ(m_autosave.GapMs(), 10000u);
    EXPECT_EQ(ArmedPeriodMs(), 10000u);

    // An event before its time saves nothing and waits for the rest.
    ++m_nChanges;
    Tick(4000);
    EXPECT_EQ(m_nSaves, 2);
    EXPECT_EQ(ArmedPeriodMs(), 6000u);
    Tick(6000);
    EXPECT_EQ(m_nSaves, 3);

    // A quick save brings the period back to the floor.
    m_nSaveCostMs = 1;
    ++m_nChanges;
    Tick(10000);
    EXPECT_EQ(m_nSaves, 4);
    EXPECT_EQ(ArmedPeriodMs(), 1000u);

    // A failed save costs its time too.
    m_nSaveCostMs = 100;
    m_strFailure = "No space left on device";
    ++m_nChanges;
    Tick();
    EXPECT_EQ(m_nSaves, 5);
    EXPECT_EQ(ArmedPeriodMs(), 5000u);
}

// A history that changes all the time and whose saves grow from 5 ms to 4 s,
// as a week-long history would: saving stays at about 2% of the time (1/51
// for saves of equal length; a hair more here, as each wait is measured on
// the save before, which was shorter), and every event that is due saves.
TEST_F(CsvAutosaveTest, SavingTakesAtMostAboutTwoPercentOfTheTime) {
    std::string strError;
    ASSERT_TRUE(m_autosave.SaveNow(strError));
    ASSERT_TRUE(m_autosave.Start());
    const int64_t nStartMs = m_nNowMs;
    int64_t nSavingMs = 0;
    for (int i = 0; i < 200; ++i) {
        m_nSaveCostMs = 5 + i * 20;
        ++m_nChanges;
        Tick(ArmedPeriodMs());
        nSavingMs += m_nSaveCostMs;
    }
    EXPECT_EQ(m_nSaves, 201);
    const double dShare = static_cast<double>(nSavingMs) / static_cast<double>(m_nNowMs - nStartMs);
    EXPECT_LE(dShare, 0.02) << "saving took " << nSavingMs << " ms of " << m_nNowMs - nStartMs;
    EXPECT_GT(dShare, 0.015);  // and not much less: the file stays as fresh as the bound allows
}

}  // namespace
