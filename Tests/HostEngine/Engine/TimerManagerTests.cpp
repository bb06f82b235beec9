#include "CoreMinimal.h"
#include "Editor/EditorEngine.h"
#include "Engine/TimerManager.h"
#include "Engine/World.h"
#include "EngineLoop.h"
#include <gtest/gtest.h>
#include <vector>

TEST(Timers, NextTickCallablesRunOnTheFollowingTickOnceEach)
{
    FTimerManager Timers;
    std::vector<int> Runs;
    int Value = 1;
    // Not merged: each call runs, reading the values current when it runs.
    Timers.SetTimerForNextTick([&] { Runs.push_back(Value); });
    Timers.SetTimerForNextTick([&] { Runs.push_back(Value * 10); });
    Value = 2;
    EXPECT_TRUE(Runs.empty());
    Timers.Tick(0.0f);
    EXPECT_EQ(Runs, (std::vector<int>{2, 20}));

    // Scheduled from inside a tick: runs on the next tick, not the current one.
    Runs.clear();
    Timers.SetTimerForNextTick(
        [&]
        {
            Runs.push_back(1);
            Timers.SetTimerForNextTick([&] { Runs.push_back(2); });
        });
    Timers.Tick(0.016f);
    EXPECT_EQ(Runs, (std::vector<int>{1}));
    Timers.Tick(0.016f);
    EXPECT_EQ(Runs, (std::vector<int>{1, 2}));
    Timers.Tick(0.016f);
    EXPECT_EQ(Runs.size(), 2u);
    EXPECT_EQ(Timers.GetNumTimers(), 0);
}

TEST(Timers, RateFirstDelayAndLooping)
{
    struct FCase
    {
        float Rate;
        bool bLoop;
        float FirstDelay;
        std::vector<float> Ticks;
        std::vector<int> CallsAfterEachTick;
    };
    const FCase Cases[] = {
        // A negative first delay means: first fire after Rate.
        {0.5f, false, -1.0f, {0.2f, 0.2f, 0.1f, 1.0f}, {0, 0, 1, 1}},
        {0.5f, false, 0.1f, {0.05f, 0.05f, 1.0f}, {0, 1, 1}},
        {0.5f, false, 0.0f, {0.0f, 0.0f}, {1, 1}},
        // Looping: one call per elapsed period, then every Rate.
        {0.25f, true, -1.0f, {0.25f, 0.6f, 0.1f, 0.05f}, {1, 3, 3, 4}},
        {1.0f, true, 0.5f, {0.5f, 0.5f, 0.9f, 0.1f}, {1, 1, 2, 2}},
    };
    for (const FCase& C : Cases)
    {
        FTimerManager Timers;
        FTimerHandle Handle;
        int Calls = 0;
        Timers.SetTimer(
            Handle, [&] { ++Calls; }, C.Rate, C.bLoop, C.FirstDelay);
        ASSERT_TRUE(Handle.IsValid());
        std::vector<int> Seen;
        for (float Dt : C.Ticks)
        {
            Timers.Tick(Dt);
            Seen.push_back(Calls);
        }
        EXPECT_EQ(Seen, C.CallsAfterEachTick)
            << "rate " << C.Rate << " loop " << C.bLoop << " delay " << C.FirstDelay;
        // A one-shot timer is forgotten once it fired; the handle itself stays as it was.
        EXPECT_EQ(Timers.TimerExists(Handle), C.bLoop);
        EXPECT_TRUE(Handle.IsValid());
    }
}

TEST(Timers, ClearPauseAndHandleState)
{
    FTimerManager Timers;
    FTimerHandle Handle;
    int Calls = 0;
    bool bExistedDuringCall = true;
    Timers.SetTimer(Handle,
                    FTimerDelegate::CreateLambda(
                        [&]
                        {
                            ++Calls;
                            bExistedDuringCall = Timers.TimerExists(Handle);
                        }),
                    1.0f, false);
    EXPECT_TRUE(Timers.IsTimerActive(Handle));
    EXPECT_FALSE(Timers.IsTimerPaused(Handle));

    // Paused time does not count.
    Timers.Tick(0.5f);
    Timers.PauseTimer(Handle);
    EXPECT_TRUE(Timers.IsTimerPaused(Handle));
    EXPECT_FALSE(Timers.IsTimerActive(Handle));
    EXPECT_TRUE(Timers.TimerExists(Handle));
    Timers.Tick(5.0f);
    EXPECT_EQ(Calls, 0);
    Timers.UnPauseTimer(Handle);
    Timers.Tick(0.4f);
    EXPECT_EQ(Calls, 0);
    Timers.Tick(0.1f);
    EXPECT_EQ(Calls, 1);
    EXPECT_FALSE(bExistedDuringCall);
    EXPECT_FALSE(Timers.IsTimerPaused(Handle));

    // Clearing cancels and invalidates; unknown handles are harmless.
    Timers.SetTimer(
        Handle, [&] { ++Calls; }, 0.1f, true);
    FTimerHandle Copy = Handle;
    Timers.ClearTimer(Handle);
    EXPECT_FALSE(Handle.IsValid());
    EXPECT_FALSE(Timers.TimerExists(Copy));
    Timers.Tick(1.0f);
    EXPECT_EQ(Calls, 1);
    FTimerHandle Never;
    Timers.ClearTimer(Never);
    Timers.ClearTimer(Copy);

    // Setting a handle again replaces its timer; a handle is unknown to other managers.
    Timers.SetTimer(
        Handle, [&] { Calls += 10; }, 0.1f, false);
    Timers.SetTimer(
        Handle, [&] { Calls += 100; }, 0.1f, false);
    FTimerManager Other;
    EXPECT_FALSE(Other.TimerExists(Handle));
    Timers.Tick(0.2f);
    EXPECT_EQ(Calls, 101);
}

namespace
{
struct FCounterTarget
{
    int Calls = 0;
    void Fire() { ++Calls; }
};
} // namespace

TEST(Timers, EngineLoopTicksTheEditorAndEveryWorld)
{
    UEditorEngine* PreviousEditor = GEditor;
    GEditor = NewObject<UEditorEngine>();
    UWorld* A = UWorld::CreateWorld(EWorldType::Editor, true);
    UWorld* B = UWorld::CreateWorld(EWorldType::Game, false);
    std::vector<const char*> Order;
    FCounterTarget Target;
    FTimerHandle EditorHandle;
    GEditor->GetTimerManager()->SetTimer(EditorHandle, &Target, &FCounterTarget::Fire, 0.5f, false, -1.0f);
    A->GetTimerManager().SetTimerForNextTick([&] { Order.push_back("A"); });
    B->GetTimerManager().SetTimerForNextTick([&] { Order.push_back("B"); });
    // A timer of a destroyed world never runs.
    UWorld* Gone = UWorld::CreateWorld(EWorldType::Game, false);
    Gone->GetTimerManager().SetTimerForNextTick([&] { Order.push_back("Gone"); });
    Gone->DestroyWorld();

    const uint64 FrameBefore = GFrameCounter;
    GEngineLoop.Tick(0.25f);
    EXPECT_EQ(Order, (std::vector<const char*>{"A", "B"}));
    EXPECT_EQ(Target.Calls, 0);
    GEngineLoop.Tick(0.25f);
    EXPECT_EQ(Target.Calls, 1);
    EXPECT_FALSE(GEditor->GetTimerManager()->TimerExists(EditorHandle));
    EXPECT_EQ(GFrameCounter, FrameBefore + 2);
    EXPECT_DOUBLE_EQ(A->GetTimeSeconds(), 0.5);

    // Without an editor engine the loop still runs the worlds.
    GEditor = nullptr;
    A->GetTimerManager().SetTimerForNextTick([&] { Order.push_back("A2"); });
    GEngineLoop.Tick(0.1f);
    EXPECT_EQ(Order.back(), std::string("A2"));

    // A timer bound to an engine object dies with it.
    UWorld* Owner = UWorld::CreateWorld(EWorldType::Game, false);
    FTimerHandle Bound;
    A->GetTimerManager().SetTimer(Bound, Owner, &UWorld::BeginPlay, 0.1f, true);
    GEngineLoop.Tick(0.1f);
    EXPECT_TRUE(Owner->HasBegunPlay());
    Owner->DestroyWorld();
    GEngineLoop.Tick(0.1f);
    EXPECT_FALSE(A->GetTimerManager().TimerExists(Bound));

    A->DestroyWorld();
    B->DestroyWorld();
    GEditor = PreviousEditor;
    CollectGarbage();
}
