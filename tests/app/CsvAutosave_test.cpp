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

    CFakeThreadTimer m_fake;
    uint64_t m_nChanges = 0;
    int m_nSaves = 0;
    std::string m_strFailure;  // non-empty: the save fails with this reason
    std::vector<std::string> m_vecReported;
    CCsvAutosave m_autosave{
        [this] { return m_nChanges; },
        [this](std::string& strError) {
            ++m_nSaves;
            strError = m_strFailure;
            return m_strFailure.empty();
        },
        [this](const std::string& strError) { m_vecReported.push_back(strError); }};
};

TEST_F(CsvAutosaveTest, SavesAtAnEventOnlyWhenTheHistoryChanged) {
    std::string strError;
    ASSERT_TRUE(m_autosave.SaveNow(strError));
    ASSERT_TRUE(m_autosave.Start(1000, false));
    EXPECT_EQ(m_fake.m_vecCalls.back().nPeriodMs, 1000u);

    m_fake.FireAll();
    EXPECT_EQ(m_nSaves, 1);

    m_nChanges += 5;
    m_fake.FireAll();
    EXPECT_EQ(m_nSaves, 2);
    m_fake.FireAll();
    EXPECT_EQ(m_nSaves, 2);

    ++m_nChanges;
    EXPECT_TRUE(m_autosave.SaveIfChanged(strError));  // the save on exit
    EXPECT_EQ(m_nSaves, 3);
    EXPECT_TRUE(m_autosave.SaveIfChanged(strError));
    EXPECT_EQ(m_nSaves, 3);
    EXPECT_TRUE(m_vecReported.empty());
}

TEST_F(CsvAutosaveTest, NeverSavedMeansChanged) {
    std::string strError;
    EXPECT_TRUE(m_autosave.SaveIfChanged(strError));
    EXPECT_EQ(m_nSaves, 1);
}

TEST_F(CsvAutosaveTest, FailuresAreRetriedAndReportedOncePerReason) {
    std::string strError;
    ASSERT_TRUE(m_autosave.SaveNow(strError));
    ASSERT_TRUE(m_autosave.Start(1000, false));

    ++m_nChanges;
    m_strFailure = "No space left on device";
    m_fake.FireAll();
    m_fake.FireAll();
    m_strFailure = "Permission denied";
    m_fake.FireAll();
    EXPECT_EQ(m_nSaves, 4);
    EXPECT_EQ(m_vecReported,
              (std::vector<std::string>{"No space left on device", "Permission denied"}));

    m_strFailure.clear();
    m_fake.FireAll();
    EXPECT_EQ(m_nSaves, 5);
    m_fake.FireAll();
    EXPECT_EQ(m_nSaves, 5);

    // After a success the same reason is news again.
    ++m_nChanges;
    m_strFailure = "Permission denied";
    m_fake.FireAll();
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

}  // namespace
