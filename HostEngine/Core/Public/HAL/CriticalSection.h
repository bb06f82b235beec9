#pragma once
#include "HAL/Platform.h"
#include <mutex>

// Recursive lock: one thread may take it several times and must release it as often.
class FCriticalSection
{
public:
    void Lock() { Mutex.lock(); }
    bool TryLock() { return Mutex.try_lock(); }
    void Unlock() { Mutex.unlock(); }
    // Spin count is a performance hint of the engine's main platform; no effect here.
    void SetSpinCount(uint32) {}

private:
    std::recursive_mutex Mutex;
};

class FScopeLock
{
public:
    explicit FScopeLock(FCriticalSection* InLock) : Lock(InLock) { Lock->Lock(); }
    ~FScopeLock()
    {
        if (Lock)
            Lock->Unlock();
    }
    void Unlock()
    {
        if (Lock)
        {
            Lock->Unlock();
            Lock = nullptr;
        }
    }
    FScopeLock(const FScopeLock&) = delete;
    FScopeLock& operator=(const FScopeLock&) = delete;

private:
    FCriticalSection* Lock;
};
using FTransactionallySafeCriticalSection = FCriticalSection;
