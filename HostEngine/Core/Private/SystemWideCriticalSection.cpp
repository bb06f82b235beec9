#include "HAL/SystemWideCriticalSection.h"

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <string>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

FSystemWideCriticalSection::FSystemWideCriticalSection(const FString& LockFilename)
{
    const std::filesystem::path Path(LockFilename.ToUtf8());
    std::error_code Ec;
    if (Path.has_parent_path())
        std::filesystem::create_directories(Path.parent_path(), Ec);
    Fd = ::open(Path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0666);
    // A lock file that exists in a folder this process may not write still locks.
    if (Fd < 0 && (errno == EACCES || errno == EROFS || errno == EPERM))
        Fd = ::open(Path.c_str(), O_RDONLY | O_CLOEXEC);
    // An existing folder is locked as it is, so that the lock adds no file to it or beside it.
    else if (Fd < 0 && errno == EISDIR)
        Fd = ::open(Path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (Fd < 0)
    {
        Error = FString(std::string(std::strerror(errno)));
        return;
    }
    while (::flock(Fd, LOCK_EX) != 0)
    {
        if (errno == EINTR)
            continue;
        Error = FString(std::string(std::strerror(errno)));
        ::close(Fd);
        Fd = -1;
        return;
    }
}

void FSystemWideCriticalSection::Release()
{
    if (Fd < 0)
        return;
    ::flock(Fd, LOCK_UN);
    ::close(Fd);
    Fd = -1;
}
