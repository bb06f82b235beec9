#pragma once
#include "Containers/EngineString.h"

// A point in time as 100-nanosecond ticks since 0001-01-01 00:00:00.
struct FDateTime
{
    FDateTime() = default;
    explicit FDateTime(int64 InTicks) : Ticks(InTicks) {}
    FDateTime(int32 Year, int32 Month, int32 Day, int32 Hour = 0, int32 Minute = 0, int32 Second = 0,
              int32 Millisecond = 0);
    static FDateTime Now();
    static FDateTime UtcNow();
    int64 GetTicks() const { return Ticks; }
    // The default text form, "YYYY.MM.DD-HH.MM.SS".
    FString ToString() const;
    // strftime-like: %Y %m %d %H %M %S %s (milliseconds) %%.
    FString ToString(const TCHAR* Format) const;
    static bool Parse(const FString& Text, FDateTime& Out);
    void GetDate(int32& Year, int32& Month, int32& Day) const;
    int32 GetHour() const;
    int32 GetMinute() const;
    int32 GetSecond() const;
    int32 GetMillisecond() const;
    bool operator==(const FDateTime& O) const { return Ticks == O.Ticks; }
    bool operator!=(const FDateTime& O) const { return Ticks != O.Ticks; }
    bool operator<(const FDateTime& O) const { return Ticks < O.Ticks; }
    bool operator>(const FDateTime& O) const { return Ticks > O.Ticks; }
    bool operator<=(const FDateTime& O) const { return Ticks <= O.Ticks; }
    bool operator>=(const FDateTime& O) const { return Ticks >= O.Ticks; }

    // Test hook: when set, Now() returns this function's value instead of the clock.
    static void SetNowOverride(FDateTime (*Fn)());

private:
    int64 Ticks = 0;
};
