#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>

// Replaces a file whole or not at all: Begin makes a temporary file in the
// target's folder, the caller writes the new content into File(), and Commit
// forces it to the disk and moves it over the target in one step, so a
// failed or interrupted write never leaves a short file where a good one
// was. Destroying an uncommitted replacement removes its temporary file and
// leaves the target as it was. The steps on the file system are the
// platform's (util/linux, util/win32); the rest is shared (util/).
//
// What nobody else can do to a save:
// - redirect it: a symbolic link is followed (the file it names is updated
//   and keeps its mode), except a link in a sticky, world-writable folder
//   (such as /tmp) that neither the caller nor the folder's owner made,
//   which is refused with kErrorForeignLink; the target's folder is held
//   open from then on, so the final move cannot be sent elsewhere either;
// - plant a file for it: a file in such a folder that belongs neither to
//   the caller nor to the folder's owner is not replaced (kErrorForeignFile),
//   and a replacement never takes the set-user-ID, set-group-ID or sticky
//   bits or others' write permission from the file it replaces;
// - steer root: running as root, a save refuses a path that goes through a
//   folder that another user owns or may write to without the sticky bit
//   (kErrorUnsafeFolder; RefusedFolder names it);
// - read or guess the temporary file: it is created readable by its owner
//   only (mode 0600), with no name at all where the file system allows it
//   (Linux O_TMPFILE) or else an unguessable one, and gets its final mode
//   (the replaced file's, or the usual mode of a new file) only just before
//   it takes the target's place;
// - find our leftovers: the first Begin for a target in a process removes
//   the temporary files that dead processes of the same user left beside it
//   (see ParseTempFileName).
class CFileReplace {
public:
    enum ETempKind {
        kTempUnnamedWherePossible,
        kTempNamed,  // always a named temporary file (tests use it)
    };

    CFileReplace();
    ~CFileReplace();
    CFileReplace(const CFileReplace&) = delete;
    CFileReplace& operator=(const CFileReplace&) = delete;

    // Resolves pszPath, refuses a target that could not be replaced (a
    // folder, a device, a read-only file, an unsafe link) and creates the
    // temporary file. False with an error code (an errno value or
    // one of the kError* codes below) in nError; nothing is then made or
    // changed.
    bool Begin(const char* pszPath, int& nError, ETempKind eKind = kTempUnnamedWherePossible);

    // Before Begin: the file will be readable and writable by its owner
    // alone (its mode masked with 0600; on Windows an access list that
    // grants the current user alone), for content that others must not
    // read, whatever mode or access the replaced file had.
    void KeepToOwner() { m_bOwnerOnly = true; }

    // The temporary file, open for writing in binary mode, between a
    // successful Begin and Commit; null otherwise.
    FILE* File() const;

    // The name of the temporary file in the target's folder, empty while it
    // has none.
    const std::string& TempName() const;

    // Flushes and syncs the temporary file, gives it its final mode and moves
    // it over the target. False with an errno value in nError; the target is
    // then unchanged and the temporary file gone.
    bool Commit(int& nError);

    // The folder that made the last Begin fail with kErrorUnsafeFolder.
    const std::string& RefusedFolder() const { return m_strRefusedFolder; }

private:
    // A replacement under way: the target's name in its folder, the
    // temporary file's name (empty while it has none) and the file open on
    // it. Each platform's SState adds where the folder is and removes the
    // file it leaves.
    struct STempFile {
        virtual ~STempFile() = default;
        std::string strName;
        std::string strTemp;
        FILE* pFile = nullptr;
    };
    struct SState;  // per platform

    // Drawn names that may all be taken before a save gives up.
    static constexpr int kTempNameAttempts = 16;

    // Per platform: Begin after the check of the path, and Commit of the
    // replacement under way (whose state Commit then drops).
    bool BeginReplace(const char* pszPath, int& nError, ETempKind eKind);
    bool CommitReplace(int& nError);

    std::unique_ptr<STempFile> m_pState;
    std::string m_strRefusedFolder;
    bool m_bOwnerOnly = false;
};

// The error of a save refused because its path goes through a symbolic link
// that another user made in a shared folder. Outside the range of errno.
constexpr int kErrorForeignLink = 100001;
// A save refused because its target is a file that another user owns in a
// shared, sticky folder.
constexpr int kErrorForeignFile = 100002;
// A save as root refused because its path goes through a folder that
// another user owns or may write to.
constexpr int kErrorUnsafeFolder = 100003;

#if !defined(_WIN32)
// Keeps the file at pszPath as the previous version before a program first
// replaces it: a regular file that is not empty becomes pszPath.1, an
// existing .1 becomes
// .2 and so on up to .nKeep, whose file is dropped. The path is resolved
// and judged as Begin does (the numbered files are beside the file a link
// leads to); another user's numbered file in a shared sticky folder stops
// it before anything moves. True when nothing needed keeping or it was
// kept; false with an error code in nError (and the refused folder in
// strRefusedFolder for kErrorUnsafeFolder).
// With bLink the file stays where it is and pszPath.1 becomes a second
// name of it (a hard link): kept as a previous version, until the next
// replacement gives pszPath a new file.
bool KeepPreviousVersion(const char* pszPath, int nKeep, int& nError, std::string& strRefusedFolder,
                         bool bLink = false);

// What a program finds at pszPath before it first replaces it.
enum class EPreviousVersion {
    kNone,  // no file, or an empty one: nothing to keep
    kKept,  // the file is pszPath.1 as well (KeepPreviousVersion with bLink)
    kLeft,  // a file not kept yet: its content is read
};
// Looks at pszPath, resolved and judged as KeepPreviousVersion does, and
// reads the content of a file left there (kLeft) into strContent, up to
// nMaxBytes (a longer file is kLeft with strContent empty). False with an
// error code in nError, as KeepPreviousVersion.
bool InspectPreviousVersion(const char* pszPath, size_t nMaxBytes, EPreviousVersion& eState,
                            std::string& strContent, int& nError, std::string& strRefusedFolder);
#endif

// A short reason for an error code of CFileReplace: the system's text for an
// errno value, or our own for the codes above; strFolder is the refused
// folder of kErrorUnsafeFolder (escaped for the terminal).
std::string DescribeFileError(int nError, const std::string& strFolder = std::string());

// Temporary files are named "<target name>.tmp-<process id>-<16 hex digits>";
// the random part makes them unguessable, the process id tells a leftover
// of a dead process from the file of a save in progress.
std::string MakeTempFileName(const std::string& strTargetName, unsigned long nProcessId,
                             uint64_t nRandom);
// True when strName is a temporary file of strTargetName in that form (or in
// the decimal form that earlier versions used); its process id goes to
// nProcessId.
bool ParseTempFileName(const std::string& strName, const std::string& strTargetName,
                       unsigned long& nProcessId);
