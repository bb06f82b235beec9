#include "Engine/TimerManager.h"
#include <algorithm>
#include <atomic>
#include <vector>

namespace
{
// Handles are unique across managers, so a handle of one manager is unknown to every other.
std::atomic<uint64> GNextTimerHandle{1};

// Deltas arrive as floats and are summed in double; a microsecond of slack keeps such sums from missing
// a deadline they reach on paper.
constexpr double TimeSlack = 1e-6;
} // namespace

void FTimerManager::SetTimer(FTimerHandle& InOutHandle, const FTimerDelegate& Delegate, float InRate,
                             bool bInLoop, float InFirstDelay)
{
    FBound B;
    B.Callback = [Delegate]() { Delegate.ExecuteIfBound(); };
    SetTimer(InOutHandle, std::move(B), InRate, bInLoop, InFirstDelay);
}

void FTimerManager::SetTimer(FTimerHandle& InOutHandle, std::function<void()>&& Callback, float InRate,
                             bool bInLoop, float InFirstDelay)
{
    FBound B;
    B.Callback = std::move(Callback);
    SetTimer(InOutHandle, std::move(B), InRate, bInLoop, InFirstDelay);
}

void FTimerManager::SetTimer(FTimerHandle& InOutHandle, FBound&& Bound, float InRate, bool bInLoop,
                             float InFirstDelay)
{
    // Setting a handle again replaces its timer.
    if (InOutHandle.IsValid())
        ClearTimer(InOutHandle);
    if (InRate <= 0.0f || !Bound.Callback)
        return;
    FTimer T;
    T.Callback = std::move(Bound.Callback);
    T.ObjectSerial = Bound.ObjectSerial;
    T.Rate = InRate;
    T.bLoop = bInLoop;
    T.ExpireTime = InternalTime + (InFirstDelay >= 0.0f ? InFirstDelay : InRate);
    InOutHandle = AddTimer(std::move(T));
}

FTimerHandle FTimerManager::SetTimerForNextTick(const FTimerDelegate& Delegate)
{
    FBound B;
    B.Callback = [Delegate]() { Delegate.ExecuteIfBound(); };
    return SetTimerForNextTick(std::move(B));
}

FTimerHandle FTimerManager::SetTimerForNextTick(std::function<void()>&& Callback)
{
    FBound B;
    B.Callback = std::move(Callback);
    return SetTimerForNextTick(std::move(B));
}

FTimerHandle FTimerManager::SetTimerForNextTick(FBound&& Bound)
{
    if (!Bound.Callback)
        return FTimerHandle();
    FTimer T;
    T.Callback = std::move(Bound.Callback);
    T.ObjectSerial = Bound.ObjectSerial;
    T.bNextTick = true;
    T.ExpireTime = InternalTime;
    return AddTimer(std::move(T));
}

FTimerHandle FTimerManager::AddTimer(FTimer&& Timer)
{
    FTimerHandle H;
    H.Handle = GNextTimerHandle++;
    Timer.SetAtTick = TickCount;
    Timer.Order = NextOrder++;
    Timers.emplace(H.Handle, std::move(Timer));
    return H;
}

void FTimerManager::ClearTimer(FTimerHandle& InOutHandle)
{
    Timers.erase(InOutHandle.Handle);
    InOutHandle.Invalidate();
}

void FTimerManager::ClearAllTimers()
{
    Timers.clear();
}

void FTimerManager::PauseTimer(FTimerHandle Handle)
{
    auto It = Timers.find(Handle.Handle);
    if (It == Timers.end() || It->second.bPaused)
        return;
    It->second.bPaused = true;
    It->second.PausedRemaining = std::max(0.0, It->second.ExpireTime - InternalTime);
}

void FTimerManager::UnPauseTimer(FTimerHandle Handle)
{
    auto It = Timers.find(Handle.Handle);
    if (It == Timers.end() || !It->second.bPaused)
        return;
    It->second.bPaused = false;
    It->second.ExpireTime = InternalTime + It->second.PausedRemaining;
    // The time before un-pausing does not count.
    It->second.SetAtTick = TickCount;
}

const FTimerManager::FTimer* FTimerManager::Find(FTimerHandle Handle) const
{
    auto It = Timers.find(Handle.Handle);
    return It == Timers.end() ? nullptr : &It->second;
}

bool FTimerManager::TimerExists(FTimerHandle Handle) const
{
    return Find(Handle) != nullptr;
}
bool FTimerManager::IsTimerActive(FTimerHandle Handle) const
{
    const FTimer* T = Find(Handle);
    return T && !T->bPaused;
}
bool FTimerManager::IsTimerPaused(FTimerHandle Handle) const
{
    const FTimer* T = Find(Handle);
    return T && T->bPaused;
}
bool FTimerManager::IsTimerPending(FTimerHandle Handle) const
{
    const FTimer* T = Find(Handle);
    return T && T->SetAtTick == TickCount;
}
float FTimerManager::GetTimerRate(FTimerHandle Handle) const
{
    const FTimer* T = Find(Handle);
    return T ? static_cast<float>(T->Rate) : -1.0f;
}
float FTimerManager::GetTimerElapsed(FTimerHandle Handle) const
{
    const FTimer* T = Find(Handle);
    if (!T)
        return -1.0f;
    const double Remaining = T->bPaused ? T->PausedRemaining : T->ExpireTime - InternalTime;
    return static_cast<float>(T->Rate - Remaining);
}
float FTimerManager::GetTimerRemaining(FTimerHandle Handle) const
{
    const FTimer* T = Find(Handle);
    if (!T)
        return -1.0f;
    return static_cast<float>(T->bPaused ? T->PausedRemaining : T->ExpireTime - InternalTime);
}

bool FTimerManager::IsBoundObjectGone(const FTimer& Timer) const
{
    if (Timer.ObjectSerial == 0)
        return false;
    UObject* O = FUObjectRegistry::Resolve(Timer.ObjectSerial);
    return !O || O->IsGarbage();
}

void FTimerManager::Tick(float DeltaTime)
{
    const uint64 ThisTick = ++TickCount;
    InternalTime += std::max(0.0f, DeltaTime);

    // Due timers, in deadline order (then in the order they were set). The list is taken before any
    // callback runs, so timers set by callbacks wait for the next Tick.
    struct FDue
    {
        double ExpireTime;
        uint64 Order;
        uint64 Handle;
    };
    std::vector<FDue> Due;
    for (auto& [Handle, T] : Timers)
    {
        if (T.bPaused)
            continue;
        if (T.bNextTick || T.ExpireTime <= InternalTime + TimeSlack)
            Due.push_back({T.ExpireTime, T.Order, Handle});
    }
    std::sort(Due.begin(), Due.end(),
              [](const FDue& A, const FDue& B)
              { return A.ExpireTime != B.ExpireTime ? A.ExpireTime < B.ExpireTime : A.Order < B.Order; });

    for (const FDue& D : Due)
    {
        // An earlier callback may have cleared, paused or replaced it (or paused and resumed it).
        auto It = Timers.find(D.Handle);
        if (It == Timers.end() || It->second.bPaused || It->second.SetAtTick >= ThisTick)
            continue;
        if (IsBoundObjectGone(It->second))
        {
            Timers.erase(It);
            continue;
        }
        if (!It->second.bLoop)
        {
            // One-shot: forgotten before the call, so the callback (and everyone after) no longer finds it.
            std::function<void()> Callback = std::move(It->second.Callback);
            Timers.erase(It);
            Callback();
            continue;
        }
        // Looping: one call per elapsed period.
        FTimer& T = It->second;
        const int32 Calls =
            std::max(1, static_cast<int32>((InternalTime + TimeSlack - T.ExpireTime) / T.Rate) + 1);
        T.ExpireTime += Calls * T.Rate;
        const std::function<void()> Callback = T.Callback;
        for (int32 I = 0; I < Calls; ++I)
        {
            Callback();
            // Stop when a call cleared or paused it.
            auto Again = Timers.find(D.Handle);
            if (Again == Timers.end() || Again->second.bPaused || Again->second.SetAtTick >= ThisTick)
                break;
        }
    }
}
