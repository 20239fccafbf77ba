// The resources of Trellow.exe as the resource compiler built them: both
// dialog templates control by control, the About item's text, the icon
// images, the link cursor, the version block and the manifest.
#include <windows.h>
// After windows.h, which they need.
#include <commctrl.h>
#include <winver.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "DialogTemplate.h"
#include "res/Resource.h"
#include "TrellowLinks.h"
#include "TrellowVersion.h"
#include "Win32TestSupport.h"

namespace {

// The expected styles below are compared as whole values, so each one has to include the two bits
// the resource compiler gives a control by default.
constexpr DWORD kChild = WS_CHILD | WS_VISIBLE;

// Trellow.exe, built beside the tests, opened for its resources only.
class ResourcesTest : public ::testing::Test {
protected:
    // Runs once for the suite. Three calls of FolderOf drop the file name and two folders: from
    // B\tests\win32\t.exe they leave B, under which the program lies in app\win32.
    static void SetUpTestSuite() {
        s_strExe = FolderOf(FolderOf(FolderOf(ModulePath()))) + "\\app\\win32\\Trellow.exe";
        // Mapped as data, the program runs no startup code and loads no imports. The image flag
        // lays it out by section, as the resource functions expect. The handle serves resource
        // calls, not GetProcAddress.
        s_hExe = ::LoadLibraryExA(s_strExe.c_str(), nullptr,
                                  LOAD_LIBRARY_AS_DATAFILE | LOAD_LIBRARY_AS_IMAGE_RESOURCE);
    }
    static void TearDownTestSuite() {
        // After a failed load there is nothing to free.
        if (s_hExe != nullptr) {
            ::FreeLibrary(s_hExe);
        }
    }
    // A fatal failure here makes GoogleTest skip the test's body, so the tests use the handle
    // without checking it; the message names the path that was tried.
    void SetUp() override { ASSERT_NE(s_hExe, nullptr) << s_strExe; }

    // Kept beside the handle because the version functions in VersionBlock take a path.
    static std::string s_strExe;
    static HMODULE s_hExe;
};

std::string ResourcesTest::s_strExe;
HMODULE ResourcesTest::s_hExe = nullptr;

// Compares by position, so the order in the template counts; it is also the tab order. A failed
// size check leaves this function, not the calling test, which goes on.
void ExpectItems(const SDialogTemplate& dlg, const std::vector<SDialogItem>& vecExpected) {
    ASSERT_EQ(dlg.vecItems.size(), vecExpected.size());
    for (size_t i = 0; i < vecExpected.size(); ++i) {
        const SDialogItem& item = dlg.vecItems[i];
        const SDialogItem& want = vecExpected[i];
        // The position and expected text go with every failure below, since several controls share
        // an id or have no text.
        SCOPED_TRACE("control " + std::to_string(i) + " \"" + want.strText + "\"");
        EXPECT_EQ(item.nId, want.nId);
        // Windows ignores case in class names, so "BUTTON" and "Button" are the same class.
        EXPECT_EQ(::lstrcmpiA(item.strClass.c_str(), want.strClass.c_str()), 0) << item.strClass;
        // An expected empty text accepts whatever the control holds: the About box's notice is
        // listed as "" and passes here. An expected "OK" against an empty text is still compared,
        // and fails.
        if (!want.strText.empty() || item.strText.empty()) {
            EXPECT_EQ(item.strText, want.strText);
        }
        // An extra bit fails as well as a lost one; the value is printed in hex to be read against
        // the flags.
        EXPECT_EQ(item.dwStyle, want.dwStyle) << std::hex << item.dwStyle;
        EXPECT_EQ(item.dwExStyle, 0u);
        EXPECT_EQ(item.x, want.x);
        EXPECT_EQ(item.y, want.y);
        EXPECT_EQ(item.cx, want.cx);
        EXPECT_EQ(item.cy, want.cy);
    }
}

// The face is a logical name that the system maps to a real font. Face and size set the dialog
// base units, and with them the pixel size of the whole layout.
void ExpectDialogFont(const SDialogTemplate& dlg) {
    EXPECT_EQ(dlg.strFace, "MS Shell Dlg");
    EXPECT_EQ(dlg.wPointSize, 8);
    EXPECT_EQ(dlg.wWeight, 0);
    EXPECT_EQ(dlg.bItalic, 0);
    EXPECT_EQ(dlg.bCharSet, DEFAULT_CHARSET);
}

// Place and size are in dialog units. No extended style is set here, as ExpectItems demands 0 of
// the control itself.
SDialogItem Item(int nId, const char* pszClass, const char* pszText, short x, short y, short cx,
                 short cy, DWORD dwStyle) {
    SDialogItem item;
    item.nId = nId;
    item.strClass = pszClass;
    item.strText = pszText;
    item.x = x;
    item.y = y;
    item.cx = cx;
    item.cy = cy;
    item.dwStyle = dwStyle;
    return item;
}

TEST_F(ResourcesTest, MainDialogTemplate) {
    const SDialogTemplate dlg = LoadDialogTemplate(s_hExe, IDD_TRELLOW_DIALOG);
    ASSERT_TRUE(dlg.bValid);
    EXPECT_EQ(dlg.strCaption, "Trellow");
    // There is no WS_THICKFRAME here, though the running dialog has a sizing frame: that one is
    // added after the template is loaded.
    EXPECT_EQ(dlg.dwStyle, static_cast<DWORD>(DS_SETFONT | DS_FIXEDSYS | DS_MODALFRAME | WS_POPUP |
                                              WS_VISIBLE | WS_CAPTION | WS_SYSMENU));
    EXPECT_EQ(dlg.dwExStyle, static_cast<DWORD>(WS_EX_APPWINDOW));
    EXPECT_EQ(dlg.x, 0);
    EXPECT_EQ(dlg.y, 0);
    // TemplateWindowSize in TrellowDlg_test.cpp repeats this 320 by 200, so a new size has to be
    // entered there too.
    EXPECT_EQ(dlg.cx, 320);
    EXPECT_EQ(dlg.cy, 200);
    ExpectDialogFont(dlg);
    // LVS_OWNERDATA has to be in the template because a list cannot take on that style after its
    // creation. Close ends at 264 + 50 = 314, which leaves a right margin of 6 units.
    ExpectItems(
        dlg,
        {
            Item(IDC_HISTORY, "SysListView32", "", 6, 6, 306, 168,
                 kChild | WS_BORDER | WS_TABSTOP | LVS_REPORT | LVS_OWNERDATA | LVS_ALIGNLEFT),
            Item(IDC_STARTSTOP, "Button", "Stop", 6, 180, 50, 14,
                 kChild | WS_TABSTOP | BS_PUSHBUTTON),
            Item(IDC_SAVE, "Button", "Save", 60, 180, 50, 14, kChild | WS_TABSTOP | BS_PUSHBUTTON),
            Item(IDOK, "Button", "Close", 264, 180, 50, 14, kChild | WS_TABSTOP | BS_DEFPUSHBUTTON),
        });
}

TEST_F(ResourcesTest, AboutDialogTemplate) {
    const SDialogTemplate dlg = LoadDialogTemplate(s_hExe, IDD_ABOUTBOX);
    ASSERT_TRUE(dlg.bValid);
    EXPECT_EQ(dlg.strCaption, "About Trellow");
    EXPECT_EQ(dlg.dwStyle, static_cast<DWORD>(DS_SETFONT | DS_FIXEDSYS | DS_MODALFRAME | WS_POPUP |
                                              WS_CAPTION | WS_SYSMENU));
    EXPECT_EQ(dlg.dwExStyle, 0u);
    EXPECT_EQ(dlg.cx, 212);
    EXPECT_EQ(dlg.cy, 101);
    ExpectDialogFont(dlg);
    // What an LTEXT statement gives a control when no style is written.
    const DWORD kText = kChild | SS_LEFT | WS_GROUP;
    ExpectItems(dlg, {
                         Item(IDOK, "Button", "OK", 155, 7, 50, 14,
                              kChild | BS_DEFPUSHBUTTON | WS_GROUP | WS_TABSTOP),
                         Item(IDC_STATIC, "Static", "Trellow Version 1.0\nNovember 2008", 40, 10,
                              100, 20, kText | SS_NOPREFIX),
                         Item(IDC_STATIC, "Static", "", 40, 45, 119, 25, kText),
                         Item(IDC_STATIC, "Static", "Web:", 40, 75, 18, 8, kText),
                         Item(IDC_STATIC, "Static", "e-mail:", 40, 85, 21, 8, kText),
                         Item(IDC_WEB_LINK, "Static", TRELLOW_WEB_URL, 65, 75, 127, 8, kText),
                         Item(IDC_MAIL_LINK, "Static", TRELLOW_MAIL_ADDRESS, 65, 85, 127, 8, kText),
                         Item(IDC_STATIC, "Static", "", 40, 35, 155, 1, kChild | SS_BLACKFRAME),
                         Item(IDC_STATIC, "Static", "#128", 10, 45, 20, 20, kChild | SS_ICON),
                     });
    // The notice: three lines.
    const std::string& strNotice = dlg.vecItems.at(2).strText;
    // Two breaks separate three lines. This runs even when ExpectItems stopped at a wrong count,
    // hence at() above, which throws on a short list where [] would read past its end.
    EXPECT_EQ(std::count(strNotice.begin(), strNotice.end(), '\n'), 2) << strNotice;
}

TEST_F(ResourcesTest, AboutItemText) {
    char szText[64] = {};
    // LoadStringA returns the length copied, and 0 when the string is absent.
    ASSERT_GT(::LoadStringA(s_hExe, IDS_ABOUTBOX, szText, sizeof(szText)), 0);
    EXPECT_STREQ(szText, "&About Trellow...");
}

// Walks the group's directory by hand: a header of three words, then 14 bytes for an image, read
// field by field in file order. Leaving out one read would shift the fields after it.
TEST_F(ResourcesTest, IconGroupHoldsThirteenImages) {
    HRSRC hGroup = ::FindResourceA(s_hExe, MAKEINTRESOURCEA(IDR_MAINFRAME), RT_GROUP_ICON);
    ASSERT_NE(hGroup, nullptr);
    // The pointer leads into the mapped file and stays good until the suite frees the module; it
    // needs no release of its own.
    const BYTE* pData = static_cast<const BYTE*>(::LockResource(::LoadResource(s_hExe, hGroup)));
    CTemplateReader reader(pData, ::SizeofResource(s_hExe, hGroup));
    reader.Read<WORD>();
    // Type 1 is an icon group; a cursor group has 2.
    EXPECT_EQ(reader.Read<WORD>(), 1) << "an icon group";
    const WORD wCount = reader.Read<WORD>();

    struct SImage {
        int nSize;
        int nBits;
    };
    std::vector<SImage> vecImages;
    for (WORD i = 0; i < wCount; ++i) {
        const BYTE bWidth = reader.Read<BYTE>();
        reader.Skip(3);       // height, colour count, reserved
        reader.Read<WORD>();  // planes
        const WORD wBits = reader.Read<WORD>();
        reader.Read<DWORD>();
        const WORD wId = reader.Read<WORD>();
        // The width is a single byte, which cannot hold 256, so the format writes 0 for it. The
        // entry {256, 32} below comes from such a 0.
        vecImages.push_back({bWidth == 0 ? 256 : bWidth, wBits});
        // The group holds just the number of an image; the picture is a separate resource that has
        // to exist too.
        EXPECT_NE(::FindResourceA(s_hExe, MAKEINTRESOURCEA(wId), RT_ICON), nullptr);
    }
    // Checked before the images are compared, so that a directory cut short is reported as such
    // and not as wrong sizes.
    ASSERT_FALSE(reader.Overrun());
    // In the group's own order: four images of 4 bits, four of 8 and five of 32, thirteen
    // together.
    const std::vector<std::pair<int, int>> vecExpected = {
        {48, 4}, {32, 4},   {24, 4},  {16, 4},  {48, 8},  {32, 8}, {24, 8},
        {16, 8}, {256, 32}, {48, 32}, {32, 32}, {24, 32}, {16, 32}};
    ASSERT_EQ(vecImages.size(), vecExpected.size());
    for (size_t i = 0; i < vecExpected.size(); ++i) {
        EXPECT_EQ(vecImages[i].nSize, vecExpected[i].first) << "image " << i;
        EXPECT_EQ(vecImages[i].nBits, vecExpected[i].second) << "image " << i;
    }
}

TEST_F(ResourcesTest, HandCursorIsThirtyTwoPixelsWithItsHotSpotOnTheFingerTip) {
    HCURSOR hCursor = ::LoadCursorA(s_hExe, MAKEINTRESOURCEA(IDC_HAND_CURSOR));
    ASSERT_NE(hCursor, nullptr);
    ICONINFO info = {};
    // GetIconInfo makes copies of the bitmaps that belong to the caller, which is why both are
    // deleted below.
    ASSERT_TRUE(::GetIconInfo(hCursor, &info));
    EXPECT_FALSE(info.fIcon);
    EXPECT_EQ(info.xHotspot, 8u);
    EXPECT_EQ(info.yHotspot, 3u);
    BITMAP bitmap = {};
    ::GetObjectA(info.hbmColor != nullptr ? info.hbmColor : info.hbmMask, sizeof(bitmap), &bitmap);
    // Height is left out: a cursor without a colour bitmap has a mask of double height.
    EXPECT_EQ(bitmap.bmWidth, 32);
    if (info.hbmColor != nullptr) {
        ::DeleteObject(info.hbmColor);
    }
    ::DeleteObject(info.hbmMask);

    // The file image itself: one 32x32 picture of 16 colours.
    HRSRC hImage = ::FindResourceA(s_hExe, MAKEINTRESOURCEA(1), RT_CURSOR);
    // The 1 is the number the resource compiler gave the image. IDC_HAND_CURSOR names the group
    // that refers to it.
    ASSERT_NE(hImage, nullptr);
    const BYTE* pData = static_cast<const BYTE*>(::LockResource(::LoadResource(s_hExe, hImage)));
    CTemplateReader reader(pData, ::SizeofResource(s_hExe, hImage));
    // A cursor image starts with its hot spot in two words, ahead of the bitmap header; an icon
    // image does not.
    EXPECT_EQ(reader.Read<WORD>(), 8) << "hot spot x";
    EXPECT_EQ(reader.Read<WORD>(), 3) << "hot spot y";
    const BITMAPINFOHEADER header = reader.Read<BITMAPINFOHEADER>();
    EXPECT_EQ(header.biWidth, 32);
    // The header counts 32 rows of colour and 32 of mask.
    EXPECT_EQ(header.biHeight, 64) << "colour and mask";
    // Four bits give 2^4 = 16 colours.
    EXPECT_EQ(header.biBitCount, 4);
}

// The key joins language 0409 and code page 04e4, which is 1252, the pair VersionBlock finds under
// Translation. An absent entry returns a visible marker, so the failed comparison shows what
// happened.
std::string VersionString(const std::vector<char>& vecBlock, const char* pszName) {
    char* pszValue = nullptr;
    UINT nLength = 0;
    const std::string strKey = std::string("\\StringFileInfo\\040904e4\\") + pszName;
    if (!::VerQueryValueA(vecBlock.data(), strKey.c_str(), reinterpret_cast<void**>(&pszValue),
                          &nLength) ||
        pszValue == nullptr) {
        return "<missing>";
    }
    return pszValue;
}

TEST_F(ResourcesTest, VersionBlock) {
    const DWORD dwSize = ::GetFileVersionInfoSizeA(s_strExe.c_str(), nullptr);
    ASSERT_GT(dwSize, 0u);
    std::vector<char> vecBlock(dwSize);
    ASSERT_TRUE(::GetFileVersionInfoA(s_strExe.c_str(), 0, dwSize, vecBlock.data()));

    VS_FIXEDFILEINFO* pFixed = nullptr;
    UINT nLength = 0;
    // The backslash asks for the root, the fixed part. The pointer leads into vecBlock, which has
    // to outlive its use.
    ASSERT_TRUE(
        ::VerQueryValueA(vecBlock.data(), "\\", reinterpret_cast<void**>(&pFixed), &nLength));
    // The macro expands to four numbers with commas between them, hence its use as an initializer.
    const DWORD aVersion[] = {TRELLOW_VERSION_COMMAS};
    // Two 16-bit numbers share a DWORD: 1, 2, 3, 4 would give 0x00010002 and 0x00030004.
    const DWORD dwVersionMS = (aVersion[0] << 16) | aVersion[1];
    const DWORD dwVersionLS = (aVersion[2] << 16) | aVersion[3];
    EXPECT_EQ(pFixed->dwFileVersionMS, dwVersionMS);
    EXPECT_EQ(pFixed->dwFileVersionLS, dwVersionLS);
    EXPECT_EQ(pFixed->dwProductVersionMS, dwVersionMS);
    EXPECT_EQ(pFixed->dwProductVersionLS, dwVersionLS);
    // Holds the dotted and the comma form of the version together; changing one macro alone fails
    // here.
    EXPECT_EQ(std::to_string(aVersion[0]) + "." + std::to_string(aVersion[1]) + "." +
                  std::to_string(aVersion[2]) + "." + std::to_string(aVersion[3]),
              TRELLOW_VERSION);
    // The mask tells which flag bits mean something, so the others are cleared before the
    // comparison.
    EXPECT_EQ(pFixed->dwFileFlags & pFixed->dwFileFlagsMask,
              static_cast<DWORD>(VS_FF_PRIVATEBUILD));
    EXPECT_EQ(pFixed->dwFileOS, static_cast<DWORD>(VOS__WINDOWS32));
    EXPECT_EQ(pFixed->dwFileType, static_cast<DWORD>(VFT_APP));

    const std::pair<const char*, const char*> kStrings[] = {
        {"FileDescription", "Trellow"},   {"ProductName", "Trellow"},
        {"InternalName", "Trellow.exe"},  {"OriginalFilename", "Trellow.exe"},
        {"FileVersion", TRELLOW_VERSION}, {"ProductVersion", TRELLOW_VERSION},
        {"PrivateBuild", "2008.11.19"},   {"CompanyName", "The Trellow developers"}};
    for (const auto& entry : kStrings) {
        EXPECT_EQ(VersionString(vecBlock, entry.first), entry.second) << entry.first;
    }
    // Just the holder is looked for, which leaves the wording around it free.
    EXPECT_NE(VersionString(vecBlock, "LegalCopyright").find("The Trellow developers"),
              std::string::npos);

    WORD* pTranslation = nullptr;
    ASSERT_TRUE(::VerQueryValueA(vecBlock.data(), "\\VarFileInfo\\Translation",
                                 reinterpret_cast<void**>(&pTranslation), &nLength));
    // One pair of language and code page is two words, 4 bytes; the length has to cover both reads
    // below.
    ASSERT_GE(nLength, 4u);
    EXPECT_EQ(pTranslation[0], 0x0409) << "US English";
    EXPECT_EQ(pTranslation[1], 1252) << "Windows-1252";
}

TEST_F(ResourcesTest, ManifestRunsAsInvokerPerMonitorDpiAwareWithCommonControlsSix) {
    // Windows reads a program's own manifest from number 1.
    HRSRC hManifest = ::FindResourceA(s_hExe, MAKEINTRESOURCEA(1), RT_MANIFEST);
    ASSERT_NE(hManifest, nullptr);
    const char* pText = static_cast<const char*>(::LockResource(::LoadResource(s_hExe, hManifest)));
    // The text has no terminating null, so its length comes from the resource.
    const std::string strManifest(pText, ::SizeofResource(s_hExe, hManifest));
    // Searched as plain text and not parsed: quotes and spelling have to match exactly, while
    // order does not matter.
    for (const char* pszPart :
         {"level=\"asInvoker\"", "uiAccess=\"false\"", "name=\"Microsoft.Windows.Common-Controls\"",
          "version=\"6.0.0.0\"", "publicKeyToken=\"6595b64144ccf1df\"", "language=\"*\"",
          // Scaled by the program itself on every monitor, not stretched as
          // a bitmap by the system.
          ">true/pm</dpiAware>", ">PerMonitorV2, PerMonitor</dpiAwareness>",
#ifdef _WIN64
          "processorArchitecture=\"amd64\""
#else
          "processorArchitecture=\"x86\""
#endif
         }) {
        EXPECT_NE(strManifest.find(pszPart), std::string::npos) << pszPart;
    }
}

}  // namespace
