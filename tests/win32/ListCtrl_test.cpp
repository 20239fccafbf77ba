// The list control as the tracker's and the export's list: texts of any
// length come back whole, and rows that do not exist read as empty.
#include <windows.h>
// After windows.h, which it needs.
#include <commctrl.h>

#include <gtest/gtest.h>

#include <string>

#include "app/win32/ListCtrl.h"
#include "Win32TestSupport.h"

namespace {

class ListCtrlTest : public ::testing::Test {
protected:
    void SetUp() override {
        InitCommonControlClasses();
        // Without WS_VISIBLE the list never appears on the screen; messages work on it all the
        // same.
        m_hList = ::CreateWindowExA(0, WC_LISTVIEWA, "", WS_POPUP | LVS_REPORT, 0, 0, 300, 200,
                                    nullptr, nullptr, ::GetModuleHandleA(nullptr), nullptr);
        ASSERT_NE(m_hList, nullptr);
        m_list.Attach(m_hList);
        // Four columns, so the tests can use subitems 0 to 3.
        for (int i = 0; i < 4; ++i) {
            ASSERT_EQ(m_list.InsertColumn(i, "c", LVCFMT_LEFT, 50, -1), i);
        }
    }
    void TearDown() override { ::DestroyWindow(m_hList); }

    HWND m_hList = nullptr;
    CListCtrl m_list;
};

TEST_F(ListCtrlTest, CellsOfEveryLengthReadBackWhole) {
    // The lengths lie on both sides of 256 and 512, where a buffer of such a size would cut the
    // text, and 3000 is far beyond them.
    for (size_t nLength : {0u, 1u, 254u, 255u, 256u, 511u, 512u, 3000u}) {
        const std::string strText(nLength, 'x');
        // The ending shows that the tail survived: for 512 the name is 256 + 4 = 260 characters
        // long.
        const std::string strName = std::string(nLength / 2, 'y') + "\\end";
        const int nRow = m_list.InsertItem(m_list.GetItemCount(), strText.c_str());
        ASSERT_GE(nRow, 0);
        m_list.SetItemText(nRow, 1, strName.c_str());
        EXPECT_EQ(m_list.GetItemText(nRow, 0), strText) << nLength;
        EXPECT_EQ(m_list.GetItemText(nRow, 1), strName) << nLength;
        // Column 3 was never set, and the long texts beside it must not show up there.
        EXPECT_EQ(m_list.GetItemText(nRow, 3), "");
    }
}

TEST_F(ListCtrlTest, RowsAreAppendedInOrderAndMissingRowsReadEmpty) {
    EXPECT_EQ(m_list.GetItemCount(), 0);
    EXPECT_EQ(m_list.InsertItem(0, "first"), 0);
    EXPECT_EQ(m_list.InsertItem(1, "second"), 1);
    EXPECT_EQ(m_list.GetItemCount(), 2);
    EXPECT_EQ(m_list.GetItemText(0, 0), "first");
    EXPECT_EQ(m_list.GetItemText(1, 0), "second");

    // Setting a cell in a missing row must neither fail loudly nor add the row.
    m_list.SetItemText(5, 3, "nowhere");
    EXPECT_EQ(m_list.GetItemCount(), 2);
    EXPECT_EQ(m_list.GetItemText(5, 3), "");
    EXPECT_EQ(m_list.GetItemText(-1, 0), "");
}

}  // namespace
