// Another process's command line: through the system's command line class
// (scripted here, as Wine does not know it), through the process's memory
// where the class is unknown (for real, of a child with known arguments),
// and the split held to the system's own CommandLineToArgvW.
#include <windows.h>
// After windows.h, which it needs.
#include <shellapi.h>

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "support/WindowsArgsCases.h"
#include "util/ProcessDetails.h"
#include "util/win32/Win32CommandLine.h"
#include "util/win32/Win32ProcessFacts.h"
#include "Win32TestSupport.h"

namespace {

constexpr LONG kNtAccessDenied = static_cast<LONG>(0xC0000022);

std::string Utf8Of(const wchar_t* pszText) {
    const int cbText = ::WideCharToMultiByte(CP_UTF8, 0, pszText, -1, nullptr, 0, nullptr, nullptr);
    std::string strText(static_cast<size_t>(cbText), '\0');
    ::WideCharToMultiByte(CP_UTF8, 0, pszText, -1, strText.data(), cbText, nullptr, nullptr);
    strText.resize(strText.empty() ? 0 : strText.size() - 1);
    return strText;
}

// What the scripted system answers for the command line class: a status,
// or the line (with the text where the system puts it, after the header,
// unless it points elsewhere); every other class goes to the real system.
struct SScriptedQuery {
    LONG nStatus = 0;
    std::u16string strLine;
    bool bPointElsewhere = false;
    int nLineQueries = 0;
    int nOtherQueries = 0;
};
SScriptedQuery g_query;

LONG WINAPI ScriptedQuery(HANDLE hProcess, ULONG nClass, void* pBuffer, ULONG cbBuffer,
                          ULONG* pcbNeeded) {
    if (nClass != kNtProcessCommandLine) {
        ++g_query.nOtherQueries;
        return CWin32CommandLine::SystemQuery()(hProcess, nClass, pBuffer, cbBuffer, pcbNeeded);
    }
    ++g_query.nLineQueries;
    if (g_query.nStatus < 0) {
        return g_query.nStatus;
    }
    const ULONG cbText = static_cast<ULONG>(g_query.strLine.size() * sizeof(char16_t));
    const ULONG cbNeeded = sizeof(SNtCountedText) + cbText;
    if (pcbNeeded != nullptr) {
        *pcbNeeded = cbNeeded;
    }
    if (cbBuffer < cbNeeded) {
        return kNtInfoLengthMismatch;
    }
    auto* pText = static_cast<SNtCountedText*>(pBuffer);
    pText->cbLength = static_cast<USHORT>(cbText);
    pText->cbMaximumLength = static_cast<USHORT>(cbText);
    pText->pText = reinterpret_cast<WCHAR*>(pText + 1);
    std::memcpy(pText + 1, g_query.strLine.data(), cbText);
    if (g_query.bPointElsewhere) {
        static WCHAR s_szElsewhere[] = L"elsewhere";
        pText->pText = s_szElsewhere;
    }
    return 0;
}

class Win32CommandLineTest : public ::testing::Test {
protected:
    void SetUp() override { g_query = SScriptedQuery(); }

    bool Read(HANDLE hProcess, uint32_t dwProcessId) {
        return CWin32CommandLine::Read(hProcess, dwProcessId, m_strArgs, m_bCut, &ScriptedQuery);
    }

    std::string m_strArgs = "left from before";
    bool m_bCut = true;
};

// Arguments that take every rule of the split, and a character beyond ASCII.
const char kChildArguments[] = "alpha \"two words\" \"quote\\\"inside\" caf\xc3\xa9 \"\"";
std::string ChildPath() {
    return FolderOf(ModulePath()) + "\\trellow_test_child.exe";
}
std::string ChildArgs() {
    return JoinArgs({ChildPath(), "alpha", "two words", "quote\"inside", "caf\xc3\xa9", ""});
}

TEST_F(Win32CommandLineTest, TheCommandLineClassAnswersWithoutAnyReadOfMemory) {
    // Longer than the first buffer: asked again with the size it needs.
    g_query.strLine = u"\"C:\\Program Files\\p.exe\" --name \"a b\" " + std::u16string(800, u'x');
    ASSERT_TRUE(Read(::GetCurrentProcess(), ::GetCurrentProcessId()));
    EXPECT_EQ(m_strArgs,
              JoinArgs({"C:\\Program Files\\p.exe", "--name", "a b", std::string(800, 'x')}));
    EXPECT_FALSE(m_bCut);
    EXPECT_EQ(g_query.nLineQueries, 2);
    EXPECT_EQ(g_query.nOtherQueries, 0) << "no PEB asked for";
}

TEST_F(Win32CommandLineTest, ALineOverTheLimitIsCutAndMarked) {
    g_query.strLine = u"p " + std::u16string(SProcessDetails::kMaxArgsBytes, u'y');
    ASSERT_TRUE(Read(::GetCurrentProcess(), ::GetCurrentProcessId()));
    EXPECT_TRUE(m_bCut);
    EXPECT_EQ(m_strArgs.size(), SProcessDetails::kMaxArgsBytes);
}

TEST_F(Win32CommandLineTest, AnAnswerThatPointsOutsideItsBufferIsNotRead) {
    g_query.strLine = u"p a";
    g_query.bPointElsewhere = true;
    EXPECT_FALSE(Read(::GetCurrentProcess(), ::GetCurrentProcessId()));
    EXPECT_EQ(m_strArgs, "");
    EXPECT_FALSE(m_bCut);
}

TEST_F(Win32CommandLineTest, ARefusalLeavesItUnknownWithoutReadingMemory) {
    CChildProcess child(ChildPath(), kChildArguments);
    ASSERT_TRUE(child.m_bStarted);
    g_query.nStatus = kNtAccessDenied;
    EXPECT_FALSE(Read(child.m_info.hProcess, child.m_info.dwProcessId));
    EXPECT_EQ(m_strArgs, "");
    EXPECT_EQ(g_query.nOtherQueries, 0);
}

TEST_F(Win32CommandLineTest, WithoutTheClassTheProcessMemoryGivesTheSameArguments) {
    CChildProcess child(ChildPath(), kChildArguments);
    ASSERT_TRUE(child.m_bStarted);
    g_query.nStatus = kNtInvalidInfoClass;
    ASSERT_TRUE(Read(child.m_info.hProcess, child.m_info.dwProcessId));
    EXPECT_EQ(m_strArgs, ChildArgs());
    EXPECT_FALSE(m_bCut);
    EXPECT_GE(g_query.nOtherQueries, 1) << "the PEB was asked for";
}

TEST_F(Win32CommandLineTest, TheSystemsOwnPathReadsAChildsArgumentsExactly) {
    CChildProcess child(ChildPath(), kChildArguments);
    ASSERT_TRUE(child.m_bStarted);
    SWin32ProcessFacts facts;
    CWin32ProcessFacts::Read(child.m_info.dwProcessId, facts);
    ASSERT_TRUE(facts.bHasArgs);
    EXPECT_EQ(facts.strArgs, ChildArgs());
    EXPECT_FALSE(facts.bArgsCut);
}

TEST(Win32CommandLineSplitTest, TheSplitIsTheSystemsOwn) {
    for (const SWindowsArgsCase& line : WindowsArgsCases()) {
        const std::wstring strWide(line.strLine.begin(), line.strLine.end());
        int nArgs = 0;
        LPWSTR* apszArgs = ::CommandLineToArgvW(strWide.c_str(), &nArgs);
        ASSERT_NE(apszArgs, nullptr);
        std::vector<std::string> vecSystem;
        for (int nArg = 0; nArg < nArgs; ++nArg) {
            vecSystem.push_back(Utf8Of(apszArgs[nArg]));
        }
        ::LocalFree(apszArgs);
        EXPECT_EQ(vecSystem, line.vecArgs) << "line: " << ToUtf8ForMessage(line.strLine);
    }
}

}  // namespace
