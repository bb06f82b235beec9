#pragma once
#include "Containers/EngineString.h"
#include "Misc/DateTime.h"
#include <functional>

// An open file, read from any position.
class IFileHandle
{
public:
    virtual ~IFileHandle() = default;
    virtual int64 Tell() = 0;
    virtual bool Seek(int64 NewPosition) = 0;
    // Reads exactly BytesToRead bytes, or fails.
    virtual bool Read(uint8* Destination, int64 BytesToRead) = 0;
    virtual int64 Size() = 0;
};

// The engine's file-system interface. Virtual, so tests can wrap it to inject failures.
class IPlatformFile
{
public:
    virtual ~IPlatformFile() = default;
    virtual bool FileExists(const TCHAR* Filename) = 0;
    virtual bool DirectoryExists(const TCHAR* Directory) = 0;
    virtual int64 FileSize(const TCHAR* Filename) = 0;
    virtual bool DeleteFile(const TCHAR* Filename) = 0;
    virtual bool MoveFile(const TCHAR* To, const TCHAR* From) = 0;
    virtual bool CreateDirectory(const TCHAR* Directory) = 0;
    virtual bool DeleteDirectory(const TCHAR* Directory) = 0;
    virtual bool CreateDirectoryTree(const TCHAR* Directory) = 0;
    virtual bool DeleteDirectoryRecursively(const TCHAR* Directory) = 0;
    virtual bool CopyFile(const TCHAR* To, const TCHAR* From) = 0;
    // Calls Visitor(path, bIsDirectory) for every entry directly inside Directory; stops when it returns
    // false.
    virtual bool IterateDirectory(const TCHAR* Directory,
                                  const std::function<bool(const TCHAR*, bool)>& Visitor) = 0;
    virtual bool IsSymlink(const TCHAR* Filename) = 0;
    // Swaps the contents of two folders in one step: a reader sees either name with one of them, never
    // with none or a mix. Both must be folders, not links to one; otherwise fails with errno ENOENT (one is
    // missing) or ENOTDIR (one is something else).
    virtual bool ExchangeDirectories(const TCHAR* DirectoryA, const TCHAR* DirectoryB) = 0;
    // A handle for reading, owned by the caller; null when the file cannot be opened.
    virtual IFileHandle* OpenRead(const TCHAR* Filename) = 0;
};

// The real file system.
class FPhysicalPlatformFile : public IPlatformFile
{
public:
    bool FileExists(const TCHAR* Filename) override;
    bool DirectoryExists(const TCHAR* Directory) override;
    int64 FileSize(const TCHAR* Filename) override;
    bool DeleteFile(const TCHAR* Filename) override;
    bool MoveFile(const TCHAR* To, const TCHAR* From) override;
    bool CreateDirectory(const TCHAR* Directory) override;
    bool DeleteDirectory(const TCHAR* Directory) override;
    bool CreateDirectoryTree(const TCHAR* Directory) override;
    bool DeleteDirectoryRecursively(const TCHAR* Directory) override;
    bool CopyFile(const TCHAR* To, const TCHAR* From) override;
    bool IterateDirectory(const TCHAR* Directory,
                          const std::function<bool(const TCHAR*, bool)>& Visitor) override;
    bool IsSymlink(const TCHAR* Filename) override;
    bool ExchangeDirectories(const TCHAR* DirectoryA, const TCHAR* DirectoryB) override;
    IFileHandle* OpenRead(const TCHAR* Filename) override;
};
