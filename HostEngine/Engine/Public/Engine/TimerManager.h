#pragma once
// Timers of a world or of the editor, driven by the owner's Tick(DeltaTime).
// - A timer fires from Tick once the time elapsed since it was set reaches its first delay (a negative
//   first delay means: the rate). A looping timer then fires every Rate seconds; a one-shot timer is
//   forgotten by the manager right before its callback runs.
// - SetTimerForNextTick runs its callable on the next Tick, never within the Tick in which it was set.
//   Calls are not merged: n calls give n runs.
// - Nothing set during a Tick fires in that same Tick. Callbacks run from Tick with no lock of the
//   manager held, so they may set and clear timers.
#include "CoreMinimal.h"
#include "UObject/Object.h"
#include <functional>
#include <map>
#include <type_traits>

DECLARE_DELEGATE(FTimerDelegate);

class FTimerHandle
{
public:
    FTimerHandle() = default;
    bool IsValid() const { return Handle != 0; }
    void Invalidate() { Handle = 0; }
    bool operator==(const FTimerHandle& O) const { return Handle == O.Handle; }
    bool operator!=(const FTimerHandle& O) const { return Handle != O.Handle; }
    FString ToString() const
    {
        return FString::Printf(TEXT("%llu"), static_cast<unsigned long long>(Handle));
    }
    friend uint32 GetTypeHash(const FTimerHandle& H) { return GetTypeHash(H.Handle); }

private:
    friend class FTimerManager;
    uint64 Handle = 0;
};

class FTimerManager
{
public:
    FTimerManager() = default;
    FTimerManager(const FTimerManager&) = delete;
    FTimerManager& operator=(const FTimerManager&) = delete;

    // Sets (or replaces) the timer of InOutHandle. A rate of 0 or less clears it instead.
    void SetTimer(FTimerHandle& InOutHandle, const FTimerDelegate& Delegate, float InRate, bool bInLoop,
                  float InFirstDelay = -1.0f);
    void SetTimer(FTimerHandle& InOutHandle, std::function<void()>&& Callback, float InRate, bool bInLoop,
                  float InFirstDelay = -1.0f);
    // A member function; when the object is an engine object the timer dies with it.
    template <typename UserClass>
    void SetTimer(FTimerHandle& InOutHandle, UserClass* Object, void (UserClass::*Method)(), float InRate,
                  bool bInLoop = false, float InFirstDelay = -1.0f)
    {
        SetTimer(InOutHandle, Bind(Object, Method), InRate, bInLoop, InFirstDelay);
    }

    FTimerHandle SetTimerForNextTick(const FTimerDelegate& Delegate);
    FTimerHandle SetTimerForNextTick(std::function<void()>&& Callback);
    template <typename F, typename = std::enable_if_t<
                              std::is_invocable_v<F&> && !std::is_same_v<std::decay_t<F>, FTimerDelegate> &&
                              !std::is_same_v<std::decay_t<F>, std::function<void()>>>>
    FTimerHandle SetTimerForNextTick(F&& Callable)
    {
        return SetTimerForNextTick(std::function<void()>(std::forward<F>(Callable)));
    }
    template <typename UserClass>
    FTimerHandle SetTimerForNextTick(UserClass* Object, void (UserClass::*Method)())
    {
        return SetTimerForNextTick(Bind(Object, Method));
    }

    // Removes the timer (unknown handles are ignored) and invalidates the handle.
    void ClearTimer(FTimerHandle& InOutHandle);
    void ClearAllTimers();
    void PauseTimer(FTimerHandle Handle);
    void UnPauseTimer(FTimerHandle Handle);

    bool TimerExists(FTimerHandle Handle) const;
    // Exists and is not paused.
    bool IsTimerActive(FTimerHandle Handle) const;
    bool IsTimerPaused(FTimerHandle Handle) const;
    // Set since the last Tick began: the next Tick is the first that may fire it.
    bool IsTimerPending(FTimerHandle Handle) const;
    float GetTimerRate(FTimerHandle Handle) const;
    // -1 for unknown handles.
    float GetTimerElapsed(FTimerHandle Handle) const;
    float GetTimerRemaining(FTimerHandle Handle) const;
    int32 GetNumTimers() const { return static_cast<int32>(Timers.size()); }

    void Tick(float DeltaTime);
    // Seconds accumulated by Tick.
    double GetTime() const { return InternalTime; }
    uint64 GetTickCount() const { return TickCount; }

private:
    struct FTimer
    {
        std::function<void()> Callback;
        // Engine object the callback belongs to; the timer is dropped once it is gone.
        uint64 ObjectSerial = 0;
        double Rate = 0;
        double ExpireTime = 0;
        double PausedRemaining = 0;
        bool bLoop = false;
        bool bPaused = false;
        bool bNextTick = false;
        // Number of Tick calls started when the timer was set: it may fire from the next one on.
        uint64 SetAtTick = 0;
        uint64 Order = 0;
    };
    struct FBound
    {
        std::function<void()> Callback;
        uint64 ObjectSerial = 0;
    };

    template <typename UserClass> static FBound Bind(UserClass* Object, void (UserClass::*Method)())
    {
        FBound B;
        B.Callback = [Object, Method]() { (Object->*Method)(); };
        if constexpr (std::is_base_of_v<UObject, UserClass>)
            B.ObjectSerial = Object ? static_cast<const UObject*>(Object)->GetSerialNumber() : 0;
        return B;
    }
    void SetTimer(FTimerHandle& InOutHandle, FBound&& Bound, float InRate, bool bInLoop, float InFirstDelay);
    FTimerHandle SetTimerForNextTick(FBound&& Bound);
    FTimerHandle AddTimer(FTimer&& Timer);
    const FTimer* Find(FTimerHandle Handle) const;
    bool IsBoundObjectGone(const FTimer& Timer) const;

    std::map<uint64, FTimer> Timers;
    double InternalTime = 0;
    uint64 TickCount = 0;
    uint64 NextOrder = 1;
};
