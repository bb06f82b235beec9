/*
 * Checks two platform folder operations against the real file system: swapping the contents of two
 * directories, and taking a system-wide lock named by a folder. Both tests take Listing snapshots
 * before and after, so any file or folder that is created, moved or left behind shows up as a
 * changed string. CanLockNow probes the lock from outside through a fresh descriptor and a
 * non-blocking flock, so it never waits.
 */
#include "CoreMinimal.h"
#include "HAL/PlatformFileManager.h"
#include "HAL/SystemWideCriticalSection.h"
#include "TestSupport.h"
#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace
{
// The names directly inside Dir with their text, links shown as where they point.
std::string Listing(const fs::path& Dir)
{
    std::vector<std::string> Names;
    for (const auto& E : fs::directory_iterator(Dir))
    {
        const std::string Name = E.path().filename().string();
        Names.push_back(E.is_symlink()
                            ? Name + "->" + fs::read_symlink(E.path()).string()
                            : Name + "=" + (E.is_regular_file() ? ReadFileBytes(E.path()) : "dir"));
    }
    // Sorting makes the string independent of directory iteration order; for example, a folder
    // holding one.txt and a subfolder inner gives "inner=dir;one.txt=from a;".
    std::sort(Names.begin(), Names.end());
    std::string Out;
    for (const std::string& N : Names)
        Out += N + ";";
    return Out;
}

// Whether another open of Path could take the lock now.
bool CanLockNow(const fs::path& Path)
{
    // flock locks belong to the open file description, so this separate open contends with a lock
    // held through any other description, including one held in this process.
    const int Fd = ::open(Path.c_str(), O_RDONLY | O_CLOEXEC);
    EXPECT_GE(Fd, 0) << Path;
    const bool bLocked = ::flock(Fd, LOCK_EX | LOCK_NB) == 0;
    // errno is read only when flock failed; EWOULDBLOCK means another holder, and any other error,
    // such as EBADF after a failed open, fails the check below.
    const bool bHeldElsewhere = !bLocked && errno == EWOULDBLOCK;
    EXPECT_TRUE(bLocked || bHeldElsewhere) << std::strerror(errno);
    ::close(Fd);
    return bLocked;
}
} // namespace

TEST(CoreFiles, ExchangeDirectoriesSwapsTwoFoldersAndNothingElse)
{
    FTempProject Project;
    const fs::path Root(Project.Scratch(TEXT("exchange")).ToUtf8());
    const fs::path A = Root / "a", B = Root / "b", Outside = Root / "outside";
    fs::create_directories(A / "inner");
    fs::create_directories(B);
    fs::create_directories(Outside);
    std::ofstream(A / "one.txt") << "from a";
    std::ofstream(B / "two.txt") << "from b";
    std::ofstream(Outside / "keep.txt") << "outside";
    // The link points at Outside so that the link cases can show Outside's contents stayed where
    // they were.
    fs::create_directory_symlink(Outside, Root / "link");
    std::ofstream(Root / "file") << "a file";
    IPlatformFile& PF = FPlatformFileManager::Get().GetPlatformFile();
    auto Exchange = [&](const fs::path& X, const fs::path& Y)
    { return PF.ExchangeDirectories(*FString(X.string()), *FString(Y.string())); };

    ASSERT_TRUE(Exchange(A, B));
    EXPECT_EQ(Listing(A), "two.txt=from b;");
    EXPECT_EQ(Listing(B), "inner=dir;one.txt=from a;");

    // Anything but two folders is left as it was: a link would move the link, not the folder it names.
    struct FCase
    {
        const char* Label;
        fs::path First, Second;
        int Error;
    };
    const FCase Cases[] = {{"second missing", A, Root / "none", ENOENT},
                           {"first missing", Root / "none", A, ENOENT},
                           {"second a file", A, Root / "file", ENOTDIR},
                           {"second a link to a folder", A, Root / "link", ENOTDIR},
                           {"first a link to a folder", Root / "link", A, ENOTDIR}};
    // One snapshot of the root, A and Outside; each failing case must leave it unchanged, so a
    // half-done move fails the comparison.
    const std::string Before = Listing(Root) + Listing(A) + Listing(Outside);
    for (const FCase& C : Cases)
    {
        SCOPED_TRACE(C.Label);
        // Cleared first so that a value left by an earlier call cannot satisfy the errno check.
        errno = 0;
        EXPECT_FALSE(Exchange(C.First, C.Second));
        EXPECT_EQ(errno, C.Error);
        EXPECT_EQ(Listing(Root) + Listing(A) + Listing(Outside), Before);
    }
}

TEST(CoreLocks, AFolderIsLockedAsItIsWithoutAFileAdded)
{
    FTempProject Project;
    const fs::path Dir(Project.Scratch(TEXT("locked")).ToUtf8());
    std::ofstream(Dir / "set.txt") << "x";
    const std::string Before = Listing(Dir) + Listing(Dir.parent_path());
    {
        // The listings compared after the block require the lock to add no file inside the folder
        // or beside it.
        FSystemWideCriticalSection Lock(FString(Dir.string()));
        ASSERT_TRUE(Lock.IsValid()) << Lock.GetError().ToUtf8();
        EXPECT_TRUE(Lock.GetError().IsEmpty());
        EXPECT_FALSE(CanLockNow(Dir));
        Lock.Release();
        // Release frees the lock while the object is still in scope.
        EXPECT_TRUE(CanLockNow(Dir));
    }
    EXPECT_EQ(Listing(Dir) + Listing(Dir.parent_path()), Before);
}
