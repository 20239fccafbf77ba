#include "util/FileReplace.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <string>

#include "support/ScratchDir.h"
#include "util/CsvFile.h"
#include "util/CsvRecord.h"

#if defined(_WIN32)
#include <windows.h>
#else
#include <fcntl.h>
#include <grp.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "support/NobodyUser.h"
#endif

namespace {

namespace fs = std::filesystem;

// Beyond the largest process id either system hands out.
constexpr unsigned long kDeadProcessId = 999999996;

unsigned long OwnProcessId() {
#if defined(_WIN32)
    return GetCurrentProcessId();
#else
    return static_cast<unsigned long>(getpid());
#endif
}

bool SaveOneRow(const std::string& strPath, int* pnError = nullptr) {
    CCsvFile table(false, ",");
    {
        CCsvRecord record = table.NextRecord();
        record.SetField("A", "1");
    }
    return table.Save(strPath.c_str(), true, pnError);
}

TEST(TempFileName, IsMadeAndRecognised) {
    EXPECT_EQ(MakeTempFileName("h.csv", 1234, 0x0123456789abcdefull),
              "h.csv.tmp-1234-0123456789abcdef");
    const struct {
        const char* pszName;
        bool bOurs;
        unsigned long nProcessId;
    } cases[] = {
        {"h.csv.tmp-1234-0123456789abcdef", true, 1234},
        {"h.csv.tmp-77-3", true, 77},  // the decimal counter of earlier versions
        {"h.csv.tmp-4294967295-a", true, 4294967295ul},
        {"h.csv.tmp-4294967296-a", false, 0},
        {"h.csv.tmp-1234-", false, 0},
        {"h.csv.tmp-1234", false, 0},
        {"h.csv.tmp--12", false, 0},
        {"h.csv.tmp-12x-ab", false, 0},
        {"h.csv.tmp-12-AB", false, 0},
        {"h.csv.tmp-12-ab.bak", false, 0},
        {"xh.csv.tmp-12-ab", false, 0},
        {"other.csv.tmp-12-ab", false, 0},
        {"h.csv", false, 0},
    };
    for (const auto& c : cases) {
        unsigned long nProcessId = 0;
        EXPECT_EQ(ParseTempFileName(c.pszName, "h.csv", nProcessId), c.bOurs) << c.pszName;
        if (c.bOurs) {
            EXPECT_EQ(nProcessId, c.nProcessId) << c.pszName;
        }
    }
}

TEST(FileReplace, TheFirstSaveRemovesLeftoversOfDeadProcessesOnly) {
    CScratchDir dir;
    const std::string strTarget = dir.Path("h.csv");
    WriteFileBytes(strTarget, "old");
    const std::string strDead = MakeTempFileName("h.csv", kDeadProcessId, 1);
    const std::string strDeadOldForm = "h.csv.tmp-" + std::to_string(kDeadProcessId) + "-3";
    const std::string strAlive = MakeTempFileName("h.csv", OwnProcessId(), 2);
    const std::string strOtherTarget = MakeTempFileName("other.csv", kDeadProcessId, 4);
    for (const std::string& strName :
         {strDead, strDeadOldForm, strAlive, strOtherTarget, std::string("h.csv.bak")}) {
        WriteFileBytes(dir.Path(strName), "partial");
    }
    ASSERT_TRUE(SaveOneRow(strTarget));
    EXPECT_EQ(ReadFileBytes(strTarget), "A\r\n1\r\n");
    EXPECT_EQ(dir.Listing(), "h.csv\nh.csv.bak\n" + strAlive + "\n" + strOtherTarget + "\n");
}

TEST(FileReplace, AbandonedReplacementLeavesTheTargetAndNoTemporaryFile) {
    for (const auto eKind : {CFileReplace::kTempUnnamedWherePossible, CFileReplace::kTempNamed}) {
        CScratchDir dir;
        const std::string strTarget = dir.Path("h.csv");
        WriteFileBytes(strTarget, "old");
        {
            CFileReplace replace;
            int nError = 0;
            ASSERT_TRUE(replace.Begin(strTarget.c_str(), nError, eKind)) << nError;
            ASSERT_NE(replace.File(), nullptr);
            fputs("new", replace.File());
        }
        EXPECT_EQ(ReadFileBytes(strTarget), "old");
        EXPECT_EQ(dir.Listing(), "h.csv\n");
    }
}

#if !defined(_WIN32)

std::string FolderListing(const std::string& strFolder) {
    std::string strNames;
    std::vector<std::string> vecNames;
    for (const auto& entry : fs::directory_iterator(strFolder)) {
        vecNames.push_back(entry.path().filename().string());
    }
    std::sort(vecNames.begin(), vecNames.end());
    for (const std::string& strName : vecNames) {
        strNames += strName + "\n";
    }
    return strNames;
}

mode_t ModeOf(const std::string& strPath) {
    struct stat st {};
    return stat(strPath.c_str(), &st) == 0 ? (st.st_mode & 07777) : 0;
}

// The scene of a planted link: a shared sticky folder (as /tmp), a private
// folder with a file only its owner may read, and links in the shared folder.
TEST(FileReplaceLinks, ALinkAnotherUserPlantedInASharedFolderIsNotFollowed) {
    uid_t uidOther = 0;
    gid_t gidOther = 0;
    if (!FindNobody(uidOther, gidOther)) {
        GTEST_SKIP() << "needs root and a user 'nobody' to own the planted links";
    }
    CScratchDir dir;
    const std::string strShared = dir.Path("shared");
    const std::string strPrivate = dir.Path("private");
    const std::string strSecret = dir.Path("private/secret.conf");
    fs::create_directory(strPrivate);
    chmod(strPrivate.c_str(), 0700);
    WriteFileBytes(strSecret, "secret");
    chmod(strSecret.c_str(), 0600);

    // nError 0: followed. Root never looks a name up in a folder that
    // another user owns, so the folder owner's exception is seen as root
    // only when the owner is root (then the caller's own link), and below
    // for an ordinary caller.
    const struct {
        const char* pszCase;
        mode_t nFolderMode;
        bool bFolderOwnedByOther;
        bool bLinkOwnedByOther;
        bool bLinkToFolder;  // the link names the private folder, the save a file in it
        int nError;
    } cases[] = {
        {"another user's link, sticky shared folder", 01777, false, true, false, kErrorForeignLink},
        {"another user's link to a folder, sticky shared folder", 01777, false, true, true,
         kErrorForeignLink},
        {"the caller's own link, sticky shared folder", 01777, false, false, false, 0},
        {"the folder owner's link, sticky shared folder", 01777, true, true, false,
         kErrorUnsafeFolder},
        {"another user's link, shared folder without the sticky bit", 0777, false, true, false,
         kErrorUnsafeFolder},
        {"another user's link, sticky folder only its owner writes", 01755, false, true, false, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.pszCase);
        fs::create_directory(strShared);
        ASSERT_EQ(chmod(strShared.c_str(), c.nFolderMode), 0);
        if (c.bFolderOwnedByOther) {
            ASSERT_EQ(chown(strShared.c_str(), uidOther, gidOther), 0);
        }
        const std::string strLink = strShared + "/shared.csv";
        ASSERT_EQ(symlink((c.bLinkToFolder ? strPrivate : strSecret).c_str(), strLink.c_str()), 0);
        if (c.bLinkOwnedByOther) {
            ASSERT_EQ(lchown(strLink.c_str(), uidOther, gidOther), 0);
        }
        const std::string strSave = c.bLinkToFolder ? strLink + "/new.csv" : strLink;

        int nError = 0;
        const bool bSaved = SaveOneRow(strSave, &nError);
        EXPECT_EQ(bSaved, c.nError == 0);
        EXPECT_TRUE(fs::is_symlink(strLink));
        EXPECT_EQ(FolderListing(strShared), "shared.csv\n");
        if (c.nError == 0) {
            EXPECT_EQ(ReadFileBytes(strSecret), "A\r\n1\r\n");
            EXPECT_EQ(ModeOf(strSecret), 0600u);  // the linked file keeps its mode
        } else {
            EXPECT_EQ(nError, c.nError);
            if (c.nError == kErrorForeignLink) {
                EXPECT_NE(DescribeFileError(nError).find("symbolic link"), std::string::npos);
            }
            EXPECT_EQ(ReadFileBytes(strSecret), "secret");
            EXPECT_EQ(FolderListing(strPrivate), "secret.conf\n");
        }
        WriteFileBytes(strSecret, "secret");
        fs::remove_all(strShared);
    }
}

// The temporary file is observed from outside while the save is under way:
// by its name (where it has one) and through another descriptor. A umask of
// 0 shows whether the mode was narrowed before anything was written.
TEST(FileReplace, TheTemporaryFileIsPrivateUntilItReplacesTheTarget) {
    const mode_t nOldMask = umask(0);
    for (const auto eKind : {CFileReplace::kTempUnnamedWherePossible, CFileReplace::kTempNamed}) {
        SCOPED_TRACE(eKind == CFileReplace::kTempNamed ? "named" : "unnamed");
        CScratchDir dir;
        const std::string strTarget = dir.Path("private.csv");
        WriteFileBytes(strTarget, "old");
        chmod(strTarget.c_str(), 0640);

        CFileReplace replace;
        int nError = 0;
        ASSERT_TRUE(replace.Begin(strTarget.c_str(), nError, eKind)) << nError;
        fputs("new content", replace.File());
        fflush(replace.File());

        const std::string strOther = "/proc/self/fd/" + std::to_string(fileno(replace.File()));
        const int fdOther = open(strOther.c_str(), O_RDONLY | O_CLOEXEC);
        ASSERT_GE(fdOther, 0);
        struct stat st {};
        ASSERT_EQ(fstat(fdOther, &st), 0);
        close(fdOther);
        EXPECT_EQ(st.st_mode & 07777, 0600u);
        if (eKind == CFileReplace::kTempNamed) {
            ASSERT_FALSE(replace.TempName().empty());
            EXPECT_EQ(ModeOf(dir.Path(replace.TempName())), 0600u);
            // An unguessable name: the 16 hex digits after the process id.
            EXPECT_EQ(replace.TempName().size(),
                      MakeTempFileName("private.csv", OwnProcessId(), 0).size());
        } else {
            EXPECT_EQ(dir.Listing(), "private.csv\n") << "the file has a name";
        }

        ASSERT_TRUE(replace.Commit(nError)) << nError;
        EXPECT_EQ(ReadFileBytes(strTarget), "new content");
        EXPECT_EQ(ModeOf(strTarget), 0640u);
        EXPECT_EQ(dir.Listing(), "private.csv\n");

        // A new file gets the usual mode, once it is in place.
        umask(027);
        ASSERT_TRUE(SaveOneRow(dir.Path("new.csv")));
        EXPECT_EQ(ModeOf(dir.Path("new.csv")), 0640u);
        umask(0);
    }
    umask(nOldMask);
}

// A save killed halfway: the child stops itself in the middle of writing and
// is killed there, as kill -9 would.
TEST(FileReplace, AKillDuringASaveLeavesNothingThatOutlivesTheNextStart) {
    for (const auto eKind : {CFileReplace::kTempUnnamedWherePossible, CFileReplace::kTempNamed}) {
        SCOPED_TRACE(eKind == CFileReplace::kTempNamed ? "named" : "unnamed");
        CScratchDir dir;
        const std::string strTarget = dir.Path("history.csv");
        WriteFileBytes(strTarget, "old");

        const pid_t pid = fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            CFileReplace replace;
            int nError = 0;
            if (!replace.Begin(strTarget.c_str(), nError, eKind)) {
                _exit(2);
            }
            fputs(std::string(100000, 'x').c_str(), replace.File());
            fflush(replace.File());
            raise(SIGSTOP);
            _exit(3);  // never reached: killed while stopped
        }
        int nStatus = 0;
        ASSERT_EQ(waitpid(pid, &nStatus, WUNTRACED), pid);
        ASSERT_TRUE(WIFSTOPPED(nStatus)) << "the child did not reach the middle of its save";
        ASSERT_EQ(kill(pid, SIGKILL), 0);
        ASSERT_EQ(waitpid(pid, &nStatus, 0), pid);
        ASSERT_TRUE(WIFSIGNALED(nStatus));

        EXPECT_EQ(ReadFileBytes(strTarget), "old");
        if (eKind == CFileReplace::kTempNamed) {
            // A name is left; the next program to save there removes it.
            EXPECT_NE(dir.Listing(), "history.csv\n");
            ASSERT_TRUE(SaveOneRow(strTarget));
        }
        EXPECT_EQ(dir.Listing(), "history.csv\n");
    }
}

// Root may link any descriptor into a folder; an ordinary user names the
// unnamed file through /proc instead. Both must end in the same file.
TEST(FileReplace, AnOrdinaryUserSavesThroughAnUnnamedFileToo) {
    uid_t uidOther = 0;
    gid_t gidOther = 0;
    if (!FindNobody(uidOther, gidOther)) {
        GTEST_SKIP() << "needs root and a user 'nobody' to save as (run as any other user, "
                        "the tests above already take this path)";
    }
    CScratchDir dir;
    ASSERT_EQ(chown(dir.Root().c_str(), uidOther, gidOther), 0);
    const std::string strTarget = dir.Path("theirs.csv");
    const pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        if (setgroups(0, nullptr) != 0 || setgid(gidOther) != 0 || setuid(uidOther) != 0) {
            _exit(2);
        }
        CFileReplace replace;
        int nError = 0;
        if (!replace.Begin(strTarget.c_str(), nError) || !replace.TempName().empty()) {
            _exit(3);
        }
        fputs("written by nobody", replace.File());
        _exit(replace.Commit(nError) ? 0 : 4);
    }
    int nStatus = 0;
    ASSERT_EQ(waitpid(pid, &nStatus, 0), pid);
    ASSERT_TRUE(WIFEXITED(nStatus));
    EXPECT_EQ(WEXITSTATUS(nStatus), 0);
    EXPECT_EQ(ReadFileBytes(strTarget), "written by nobody");
    struct stat st {};
    ASSERT_EQ(stat(strTarget.c_str(), &st), 0);
    EXPECT_EQ(st.st_uid, uidOther);
    EXPECT_EQ(dir.Listing(), "theirs.csv\n");
}

TEST(FileReplace, LeftoversOfOtherUsersAreKept) {
    uid_t uidOther = 0;
    gid_t gidOther = 0;
    if (!FindNobody(uidOther, gidOther)) {
        GTEST_SKIP() << "needs root and a user 'nobody' to own a leftover";
    }
    CScratchDir dir;
    const std::string strTheirs = MakeTempFileName("h.csv", kDeadProcessId, 5);
    const std::string strOurs = MakeTempFileName("h.csv", kDeadProcessId, 6);
    WriteFileBytes(dir.Path(strTheirs), "theirs");
    WriteFileBytes(dir.Path(strOurs), "ours");
    ASSERT_EQ(chown(dir.Path(strTheirs).c_str(), uidOther, gidOther), 0);
    ASSERT_TRUE(SaveOneRow(dir.Path("h.csv")));
    EXPECT_EQ(dir.Listing(), "h.csv\n" + strTheirs + "\n");
}

// An ordinary caller follows a link that the owner of the sticky shared
// folder made (root, as in /tmp), and not one of a third user.
TEST(FileReplaceLinks, AnOrdinaryCallerFollowsTheSharedFolderOwnersLinkOnly) {
    uid_t uidOther = 0;
    gid_t gidOther = 0;
    if (!FindNobody(uidOther, gidOther)) {
        GTEST_SKIP() << "needs root and a user 'nobody' to save as";
    }
    CScratchDir dir;
    chmod(dir.Root().c_str(), 0755);
    const std::string strShared = dir.Path("shared");
    fs::create_directory(strShared);
    ASSERT_EQ(chmod(strShared.c_str(), 01777), 0);
    fs::create_directory(dir.Path("mine"));
    ASSERT_EQ(chown(dir.Path("mine").c_str(), uidOther, gidOther), 0);
    const std::string strTheirs = dir.Path("mine/theirs.csv");
    WriteFileBytes(strTheirs, "old");
    ASSERT_EQ(chown(strTheirs.c_str(), uidOther, gidOther), 0);
    ASSERT_EQ(symlink(strTheirs.c_str(), (strShared + "/by-owner.csv").c_str()), 0);
    ASSERT_EQ(symlink(strTheirs.c_str(), (strShared + "/by-third.csv").c_str()), 0);
    // A user without an entry in the passwd file: neither caller nor owner.
    ASSERT_EQ(lchown((strShared + "/by-third.csv").c_str(), uidOther + 1, gidOther), 0);

    const int nStatus = RunAsUser(uidOther, gidOther, [&] {
        int nError = 0;
        if (SaveOneRow(strShared + "/by-third.csv", &nError) || nError != kErrorForeignLink) {
            return 1;
        }
        return SaveOneRow(strShared + "/by-owner.csv") ? 0 : 2;
    });
    EXPECT_EQ(nStatus, 0);
    EXPECT_EQ(ReadFileBytes(strTheirs), "A\r\n1\r\n");
}

// A file planted with a mode of its own: the replacement never takes the
// set-user-ID, set-group-ID or sticky bits or others' write permission, and
// in a sticky shared folder another user's file is not replaced at all.
TEST(FileReplacePlanted, AReplacementTakesNoDangerousBitsAndLeavesOthersFilesInSharedFolders) {
    uid_t uidOther = 0;
    gid_t gidOther = 0;
    if (!FindNobody(uidOther, gidOther)) {
        GTEST_SKIP() << "needs root and a user 'nobody' to plant the files";
    }
    CScratchDir dir;
    chmod(dir.Root().c_str(), 0755);
    const std::string strShared = dir.Path("shared");
    const std::string strPlain = dir.Path("plain");
    const std::string strTheirs = dir.Path("theirs");
    for (const std::string& strFolder : {strShared, strPlain, strTheirs}) {
        fs::create_directory(strFolder);
        chmod(strFolder.c_str(), 0755);
    }
    ASSERT_EQ(chmod(strShared.c_str(), 01777), 0);
    ASSERT_EQ(chown(strTheirs.c_str(), uidOther, gidOther), 0);
    const auto plant = [&](const std::string& strPath, bool bByOther, mode_t nMode) {
        WriteFileBytes(strPath, "planted");
        if (bByOther) {
            EXPECT_EQ(chown(strPath.c_str(), uidOther, gidOther), 0);
        }
        EXPECT_EQ(chmod(strPath.c_str(), nMode), 0);
    };

    // As root.
    const struct {
        const char* pszCase;
        std::string strPath;
        bool bByOther;
        mode_t nMode;
        int nError;
        mode_t nFinalMode;
    } cases[] = {
        {"another user's file in a sticky shared folder", strShared + "/h.csv", true, 06777,
         kErrorForeignFile, 06777},
        {"root's own file in a sticky shared folder", strShared + "/own.csv", false, 06777, 0,
         0775},
        {"another user's file in root's folder", strPlain + "/h.csv", true, 07777, 0, 0775},
        {"a private file", strPlain + "/private.csv", false, 0640, 0, 0640},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.pszCase);
        plant(c.strPath, c.bByOther, c.nMode);
        int nError = 0;
        std::string strReason;
        CCsvFile table(false, ",");
        table.NextRecord().SetField("A", "1");
        EXPECT_EQ(table.Save(c.strPath.c_str(), true, &nError, &strReason), c.nError == 0);
        EXPECT_EQ(ModeOf(c.strPath), c.nFinalMode);
        if (c.nError != 0) {
            EXPECT_EQ(nError, c.nError);
            EXPECT_EQ(strReason,
                      "it is a file that another user owns in a shared folder; not replaced");
            EXPECT_EQ(ReadFileBytes(c.strPath), "planted");
        } else {
            EXPECT_EQ(ReadFileBytes(c.strPath), "A\r\n1\r\n");
        }
    }

    // The earlier version is not kept over another user's file either.
    plant(strShared + "/own.csv.2", true, 0600);
    int nKeepError = 0;
    std::string strRefused;
    EXPECT_FALSE(KeepPreviousVersion((strShared + "/own.csv").c_str(), 5, nKeepError, strRefused));
    EXPECT_EQ(nKeepError, kErrorForeignFile);
    EXPECT_EQ(ReadFileBytes(strShared + "/own.csv"), "A\r\n1\r\n");
    // Nor linked, and another user's file there is neither read nor kept.
    EXPECT_FALSE(
        KeepPreviousVersion((strShared + "/own.csv").c_str(), 5, nKeepError, strRefused, true));
    EXPECT_EQ(nKeepError, kErrorForeignFile);
    EXPECT_EQ(ReadFileBytes(strShared + "/own.csv.1"), "<missing>");
    EPreviousVersion eState = EPreviousVersion::kNone;
    std::string strContent;
    EXPECT_FALSE(InspectPreviousVersion((strShared + "/h.csv").c_str(), 1 << 20, eState, strContent,
                                        nKeepError, strRefused));
    EXPECT_EQ(nKeepError, kErrorForeignFile);
    EXPECT_EQ(strContent, "");

    // As an ordinary user: its own planted mode is dropped too, and a third
    // user's file in the shared folder is refused before anything is
    // written (the kernel would refuse only the final move).
    plant(strTheirs + "/own.csv", true, 06777);
    plant(strShared + "/third.csv", false, 0666);
    ASSERT_EQ(chown((strShared + "/third.csv").c_str(), uidOther + 1, gidOther), 0);
    const int nStatus = RunAsUser(uidOther, gidOther, [&] {
        int nError = 0;
        if (!SaveOneRow(strTheirs + "/own.csv") || ModeOf(strTheirs + "/own.csv") != 0775) {
            return 1;
        }
        if (SaveOneRow(strShared + "/third.csv", &nError) || nError != kErrorForeignFile) {
            return 2;
        }
        return 0;
    });
    EXPECT_EQ(nStatus, 0);
    EXPECT_EQ(ReadFileBytes(strShared + "/third.csv"), "planted");
}

// Root looks no name up in a folder that another user controls: whoever
// does chooses where the save lands, one folder down from /tmp as well.
TEST(FileReplaceFolders, RootRefusesAPathThroughAFolderAnotherUserControls) {
    uid_t uidOther = 0;
    gid_t gidOther = 0;
    if (!FindNobody(uidOther, gidOther)) {
        GTEST_SKIP() << "needs root and a user 'nobody' to own the folders";
    }
    CScratchDir dir;
    chmod(dir.Root().c_str(), 0755);
    const std::string strImportant = dir.Path("important.conf");
    WriteFileBytes(strImportant, "important");
    chmod(strImportant.c_str(), 0600);
    const std::string strShared = dir.Path("shared");
    fs::create_directory(strShared);
    ASSERT_EQ(chmod(strShared.c_str(), 01777), 0);
    const std::string strTheirs = strShared + "/d";
    fs::create_directory(strTheirs);
    ASSERT_EQ(chown(strTheirs.c_str(), uidOther, gidOther), 0);
    ASSERT_EQ(symlink(strImportant.c_str(), (strTheirs + "/h.csv").c_str()), 0);
    ASSERT_EQ(lchown((strTheirs + "/h.csv").c_str(), uidOther, gidOther), 0);
    const auto folder = [&](const char* pszName, mode_t nMode, gid_t gid) {
        const std::string strFolder = dir.Path(pszName);
        fs::create_directory(strFolder);
        EXPECT_EQ(chown(strFolder.c_str(), 0, gid), 0);
        EXPECT_EQ(chmod(strFolder.c_str(), nMode), 0);
        return strFolder;
    };
    const std::string strWorld = folder("world", 0777, 0);
    const std::string strGroup = folder("group", 0775, gidOther);
    const std::string strRootGroup = folder("rootgroup", 0775, 0);
    const std::string strSticky = folder("sticky", 01777, 0);

    const struct {
        std::string strPath;
        std::string strRefused;  // empty: saved
    } cases[] = {
        {strTheirs + "/h.csv", strTheirs},
        {strTheirs + "/new.csv", strTheirs},
        {strTheirs + "/../through.csv", strTheirs},
        {strWorld + "/h.csv", strWorld},
        {strGroup + "/h.csv", strGroup},
        {strRootGroup + "/h.csv", ""},
        {strSticky + "/h.csv", ""},
        {strShared + "/h.csv", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.strPath);
        int nError = 0;
        std::string strReason;
        CCsvFile table(false, ",");
        table.NextRecord().SetField("A", "1");
        const bool bSaved = table.Save(c.strPath.c_str(), true, &nError, &strReason);
        EXPECT_EQ(bSaved, c.strRefused.empty());
        if (!c.strRefused.empty()) {
            EXPECT_EQ(nError, kErrorUnsafeFolder);
            EXPECT_EQ(strReason, "its path goes through the folder '" + c.strRefused +
                                     "', which another user owns or may write to; not used "
                                     "as root");
        }
    }
    EXPECT_EQ(ReadFileBytes(strImportant), "important");
    EXPECT_EQ(FolderListing(strTheirs), "h.csv\n");

    // The rule is root's: the folder's owner saves there as before.
    const int nStatus =
        RunAsUser(uidOther, gidOther, [&] { return SaveOneRow(strTheirs + "/new.csv") ? 0 : 1; });
    EXPECT_EQ(nStatus, 0);
    EXPECT_EQ(ReadFileBytes(strTheirs + "/new.csv"), "A\r\n1\r\n");
}

// A file kept by a link reads as kept until a replacement gives the path a
// new file; a file left there is read, unless larger than asked.
TEST(FileReplace, APreviousVersionKeptByALinkIsToldFromOneLeft) {
    CScratchDir dir;
    const std::string strPath = dir.Path("history.csv");
    EPreviousVersion eState = EPreviousVersion::kLeft;
    std::string strContent = "x";
    int nError = 0;
    std::string strRefused;
    ASSERT_TRUE(
        InspectPreviousVersion(strPath.c_str(), 100, eState, strContent, nError, strRefused));
    EXPECT_EQ(eState, EPreviousVersion::kNone);
    EXPECT_EQ(strContent, "");

    WriteFileBytes(strPath, "run 1");
    ASSERT_TRUE(
        InspectPreviousVersion(strPath.c_str(), 100, eState, strContent, nError, strRefused));
    EXPECT_EQ(eState, EPreviousVersion::kLeft);
    EXPECT_EQ(strContent, "run 1");
    ASSERT_TRUE(InspectPreviousVersion(strPath.c_str(), 4, eState, strContent, nError, strRefused));
    EXPECT_EQ(eState, EPreviousVersion::kLeft);
    EXPECT_EQ(strContent, "") << "larger than asked";

    WriteFileBytes(strPath + ".1", "run 0");
    ASSERT_TRUE(KeepPreviousVersion(strPath.c_str(), 5, nError, strRefused, true));
    EXPECT_EQ(ReadFileBytes(strPath), "run 1");
    EXPECT_EQ(ReadFileBytes(strPath + ".1"), "run 1");
    EXPECT_EQ(ReadFileBytes(strPath + ".2"), "run 0");
    ASSERT_TRUE(
        InspectPreviousVersion(strPath.c_str(), 100, eState, strContent, nError, strRefused));
    EXPECT_EQ(eState, EPreviousVersion::kKept);
    // Kept already: a second keep moves nothing.
    ASSERT_TRUE(KeepPreviousVersion(strPath.c_str(), 5, nError, strRefused, true));
    EXPECT_EQ(ReadFileBytes(strPath + ".2"), "run 0");
    EXPECT_EQ(dir.Listing(), "history.csv\nhistory.csv.1\nhistory.csv.2\n");

    // A save gives the path a new file; the kept one stays.
    CCsvFile table(false, ",");
    table.NextRecord().SetField("A", "2");
    ASSERT_TRUE(table.Save(strPath.c_str(), true));
    EXPECT_EQ(ReadFileBytes(strPath + ".1"), "run 1");
    ASSERT_TRUE(
        InspectPreviousVersion(strPath.c_str(), 100, eState, strContent, nError, strRefused));
    EXPECT_EQ(eState, EPreviousVersion::kLeft);
    EXPECT_EQ(strContent, "A\r\n2\r\n");
}

TEST(FileReplace, WhatCannotBeReplacedIsRefused) {
    CScratchDir dir;
    fs::create_directory(dir.Root() / "folder");
    fs::create_symlink("/dev/null", dir.Root() / "to-device");
    fs::create_symlink(dir.Path("missing/x.csv"), dir.Root() / "dangling");
    const struct {
        std::string strPath;
        int nError;
    } cases[] = {
        {dir.Path("folder"), EISDIR},
        {dir.Path("folder/"), EISDIR},
        {dir.Path("folder/.."), EISDIR},
        {"/dev/null", EINVAL},
        {dir.Path("to-device"), EINVAL},
        {dir.Path("missing/x.csv"), ENOENT},
        {dir.Path("folder/../missing/x.csv"), ENOENT},
    };
    for (const auto& c : cases) {
        int nError = 0;
        EXPECT_FALSE(SaveOneRow(c.strPath, &nError)) << c.strPath;
        EXPECT_EQ(nError, c.nError) << c.strPath;
    }
    // A link that leads nowhere is replaced by the file, as it always was.
    ASSERT_TRUE(SaveOneRow(dir.Path("dangling")));
    EXPECT_FALSE(fs::is_symlink(dir.Root() / "dangling"));
    EXPECT_EQ(ReadFileBytes(dir.Path("dangling")), "A\r\n1\r\n");
    // ".." and "." are taken as the kernel takes them, and a relative path
    // starts from the current folder.
    ASSERT_TRUE(SaveOneRow(dir.Path("folder/../folder/./in.csv")));
    EXPECT_EQ(ReadFileBytes(dir.Path("folder/in.csv")), "A\r\n1\r\n");
    const fs::path previous = fs::current_path();
    fs::current_path(dir.Root() / "folder");
    const bool bRelativeSaved = SaveOneRow("../relative.csv");
    fs::current_path(previous);
    ASSERT_TRUE(bRelativeSaved);
    EXPECT_EQ(ReadFileBytes(dir.Path("relative.csv")), "A\r\n1\r\n");
}

#endif  // !_WIN32

}  // namespace
