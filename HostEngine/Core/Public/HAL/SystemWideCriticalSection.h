#pragma once
// A lock shared by every process of the machine, named by a lock file. It is the operating system's
// advisory lock on that file, so the system drops it when the holder ends, also when it is killed: a
// crashed process never leaves the others waiting. The lock file itself is made if need be and left in
// place (removing it would let two processes lock two different files of one name). An existing folder
// may serve as the lock file: it is locked as it is.
#include "Containers/EngineString.h"

class FSystemWideCriticalSection
{
public:
    // Waits until the lock is had, or fails (IsValid false) when the lock file can be neither made nor
    // opened.
    explicit FSystemWideCriticalSection(const FString& LockFilename);
    ~FSystemWideCriticalSection() { Release(); }
    FSystemWideCriticalSection(const FSystemWideCriticalSection&) = delete;
    FSystemWideCriticalSection& operator=(const FSystemWideCriticalSection&) = delete;

    bool IsValid() const { return Fd >= 0; }
    // Why the lock could not be had (the system's message), empty when it is held.
    const FString& GetError() const { return Error; }
    void Release();

private:
    int Fd = -1;
    FString Error;
};
