/*
 * Checks the console variable registry held by IConsoleManager's singleton: engine variables and
 * their defaults, set-by priorities, parsing of text for each variable type, registration and
 * unregistration, and the history of writes. The registry is global to the process, so the tests
 * use their own test.* names, clear the write history before counting, and put changed engine
 * variables and test.StaticInit back to their start-up values.
 */
#include "CoreMinimal.h"
#include "HAL/IConsoleManager.h"
#include "TestSupport.h"
#include <gtest/gtest.h>

// Constructed during static initialisation, so the variable exists before any test runs; the
// default of 3 is what the auto-variable test expects and restores.
static TAutoConsoleVariable<int32> CVarStaticInit(TEXT("test.StaticInit"), 3,
                                                  TEXT("Registered before main."));

namespace
{
IConsoleVariable* Find(const TCHAR* Name)
{
    return IConsoleManager::Get().FindConsoleVariable(Name);
}
} // namespace

TEST(ConsoleVariables, EngineVariablesExistWithTheirDefaultsAndUnknownNamesAreNull)
{
    struct FCase
    {
        const TCHAR* Name;
        float Value;
    };
    // Defaults are listed as floats and read through GetFloat, so integer variables are compared
    // as floats too.
    const FCase Cases[] = {
        {TEXT("r.LumenScene.SurfaceCache.CardCaptureRefreshFraction"), 0.125f},
        {TEXT("r.LumenScene.DirectLighting.UpdateFactor"), 32},
        {TEXT("r.LumenScene.Radiosity.UpdateFactor"), 64},
        {TEXT("r.Lumen.Reflections.ScreenTraces"), 1},
        {TEXT("r.Lumen.ScreenProbeGather.ScreenTraces"), 1},
        {TEXT("r.Lumen.ScreenProbeGather.ShortRangeAO"), 1},
        {TEXT("r.Lumen.Reflections.SceneCapture"), 0},
        {TEXT("r.EyeAdaptation.PreExposureOverride"), 0},
        {TEXT("r.Color.Max"), 0},
    };
    for (const FCase& C : Cases)
    {
        IConsoleVariable* V = Find(C.Name);
        ASSERT_NE(V, nullptr) << FString(C.Name).ToUtf8();
        EXPECT_FLOAT_EQ(V->GetFloat(), C.Value) << FString(C.Name).ToUtf8();
    }
    // Lookup ignores case: the lowercase name finds the same object.
    EXPECT_EQ(Find(TEXT("r.lumen.reflections.screentraces")), Find(TEXT("r.Lumen.Reflections.ScreenTraces")));
    EXPECT_EQ(Find(TEXT("r.No.Such.Variable")), nullptr);
    EXPECT_EQ(IConsoleManager::Get().FindConsoleObject(TEXT("r.No.Such.Variable")), nullptr);
}

TEST(ConsoleVariables, LowerSetByPrioritiesDoNotOverrideHigherOnes)
{
    // A fresh variable (registering again after unregistering resets it).
    IConsoleManager::Get().UnregisterConsoleObject(TEXT("test.Priority"));
    IConsoleVariable* V = IConsoleManager::Get().RegisterConsoleVariable(TEXT("test.Priority"), 5, TEXT(""));
    struct FStep
    {
        const TCHAR* Text;
        EConsoleVariableFlags SetBy;
        int32 Expected;
        bool bIgnored;
    };
    // Traced: the project setting sets 7; code overrides it with 1; a second code write applies 2
    // because equal priority is accepted; scalability is below code, so 3 is ignored with a "was
    // ignored" log; the console sets 4; code 5 is then below the console and is ignored.
    const FStep Steps[] = {
        {TEXT("7"), ECVF_SetByProjectSetting, 7, false}, {TEXT("1"), ECVF_SetByCode, 1, false},
        {TEXT("2"), ECVF_SetByCode, 2, false},           {TEXT("3"), ECVF_SetByScalability, 2, true},
        {TEXT("4"), ECVF_SetByConsole, 4, false},        {TEXT("5"), ECVF_SetByCode, 4, true},
    };
    for (const FStep& S : Steps)
    {
        FLogCapture Log;
        V->Set(S.Text, S.SetBy);
        EXPECT_EQ(V->GetInt(), S.Expected) << FString(S.Text).ToUtf8();
        EXPECT_EQ(Log.HasSubstring(TEXT("was ignored")), S.bIgnored) << FString(S.Text).ToUtf8();
    }
    EXPECT_EQ(V->GetSetBy(), ECVF_SetByConsole);
    // This is the raw value of ECVF_SetByCode, the same value the write-history test reads back.
    EXPECT_EQ(static_cast<uint32>(ECVF_SetByCode), 0x0D000000u);

    // Text is parsed for the variable's type.
    IConsoleVariable* F = IConsoleManager::Get().RegisterConsoleVariable(TEXT("test.Float"), 0.5f, TEXT(""));
    // "%g" prints 1.0 as "1", and GetString on the float variable returns "1" as well.
    F->Set(*FString::Printf(TEXT("%g"), 1.0), ECVF_SetByCode);
    EXPECT_FLOAT_EQ(F->GetFloat(), 1.0f);
    EXPECT_EQ(F->GetString(), FString(TEXT("1")));
    F->Set(TEXT("0.125"), ECVF_SetByCode);
    // The integer view of 0.125 is 0.
    EXPECT_EQ(F->GetInt(), 0);
    IConsoleVariable* I = IConsoleManager::Get().RegisterConsoleVariable(TEXT("test.Int"), 0, TEXT(""));
    // The text "true" sets an integer variable to 1.
    I->Set(TEXT("true"), ECVF_SetByCode);
    EXPECT_EQ(I->GetInt(), 1);
    // Set from a float with no set-by argument; the integer's string form is "2".
    I->Set(2.0f);
    EXPECT_EQ(I->GetString(), FString(TEXT("2")));
}

TEST(ConsoleVariables, AutoVariablesRegisterAtStartAndUnregisteredOnesVanishFromLookups)
{
    IConsoleVariable* Handle = Find(TEXT("test.StaticInit"));
    ASSERT_NE(Handle, nullptr);
    // The auto variable and a lookup by name give the same object, so writes through either one
    // are seen by both.
    EXPECT_EQ(Handle, CVarStaticInit.AsVariable());
    EXPECT_EQ(CVarStaticInit.GetValueOnGameThread(), 3);
    Handle->Set(TEXT("9"), ECVF_SetByConsole);
    EXPECT_EQ(CVarStaticInit.GetValueOnGameThread(), 9);

    // Registering an existing name keeps the variable as it is.
    EXPECT_EQ(IConsoleManager::Get().RegisterConsoleVariable(TEXT("test.StaticInit"), 0, TEXT("")), Handle);
    EXPECT_EQ(Handle->GetInt(), 9);

    // A test can make an engine variable absent; handles kept elsewhere stay usable.
    IConsoleVariable* Engine = Find(TEXT("r.Lumen.Reflections.SceneCapture"));
    ASSERT_NE(Engine, nullptr);
    IConsoleManager::Get().UnregisterConsoleObject(TEXT("r.Lumen.Reflections.SceneCapture"));
    EXPECT_EQ(Find(TEXT("r.Lumen.Reflections.SceneCapture")), nullptr);
    Engine->Set(TEXT("1"), ECVF_SetByCode);
    // Unregistering only removes the name from lookups; the object still takes writes.
    EXPECT_EQ(Engine->GetInt(), 1);
    // Registered again, it comes back fresh: the new default at the lowest priority.
    IConsoleVariable* Back =
        IConsoleManager::Get().RegisterConsoleVariable(TEXT("r.Lumen.Reflections.SceneCapture"), 0, TEXT(""));
    // The same object is reused, so a handle held elsewhere sees the reset value and priority.
    EXPECT_EQ(Back, Engine);
    EXPECT_EQ(Back->GetInt(), 0);
    EXPECT_EQ(Back->GetSetBy(), ECVF_SetByConstructor);

    // Back to the start-up state.
    IConsoleManager::Get().UnregisterConsoleObject(Handle);
    IConsoleManager::Get().RegisterConsoleVariable(TEXT("test.StaticInit"), 3,
                                                   TEXT("Registered before main."));
}

TEST(ConsoleVariables, WritesAreRecordedWithTheirPriorityIncludingIgnoredOnes)
{
    IConsoleManager& Manager = IConsoleManager::Get();
    IConsoleVariable* V = Manager.RegisterConsoleVariable(TEXT("test.History"), 1, TEXT("History test."));
    // Cleared so that only this test's writes are counted.
    Manager.ClearWriteHistory();
    V->Set(TEXT("2"), ECVF_SetByCode);
    V->Set(TEXT("3"), ECVF_SetByConsole);
    V->Set(TEXT("4"), ECVF_SetByCode); // lower than the console's write: ignored, still recorded
    // A write to another variable, which the name filter has to leave out.
    Find(TEXT("r.EyeAdaptation.PreExposureOverride"))->Set(TEXT("1"), ECVF_SetByCode);

    // The filter name ignores case.
    const TArray<FConsoleVariableWrite> Mine = Manager.GetWriteHistory(TEXT("TEST.history"));
    ASSERT_EQ(Mine.Num(), 3);
    struct FExpected
    {
        const TCHAR* Value;
        uint32 SetBy;
        bool bApplied;
    };
    const FExpected Expected[] = {
        {TEXT("2"), 0x0D000000u, true}, {TEXT("3"), 0x0E000000u, true}, {TEXT("4"), 0x0D000000u, false}};
    for (int32 I = 0; I < 3; ++I)
    {
        EXPECT_EQ(Mine[I].Name, FString(TEXT("test.History")));
        EXPECT_EQ(Mine[I].Value, FString(Expected[I].Value));
        EXPECT_EQ(uint32(Mine[I].SetBy), Expected[I].SetBy);
        EXPECT_EQ(Mine[I].bApplied, Expected[I].bApplied);
    }
    EXPECT_EQ(V->GetInt(), 3);
    const TArray<FConsoleVariableWrite> All = Manager.GetWriteHistory();
    // The unfiltered history holds all four writes in order, with the engine variable last.
    ASSERT_EQ(All.Num(), 4);
    EXPECT_EQ(All[3].Name, FString(TEXT("r.EyeAdaptation.PreExposureOverride")));
    // Puts the engine variable back to its listed default of 0.
    Find(TEXT("r.EyeAdaptation.PreExposureOverride"))->Set(TEXT("0"), ECVF_SetByConsole);
    Manager.ClearWriteHistory();
    EXPECT_TRUE(Manager.GetWriteHistory().IsEmpty());
}

// A variable set on every frame of a long run: the history keeps the latest writes, in order, and stays
// bounded.
TEST(ConsoleVariables, TheWriteHistoryKeepsTheLatestWritesWithinItsBound)
{
    IConsoleManager& Manager = IConsoleManager::Get();
    IConsoleVariable* V = Manager.RegisterConsoleVariable(TEXT("test.LongHistory"), 0, TEXT("Bound test."));
    Manager.ClearWriteHistory();
    // 250000 writes run well past the bound checked below.
    constexpr int32 Writes = 250000;
    for (int32 I = 1; I <= Writes; ++I)
        V->Set(I, ECVF_SetByCode);
    const TArray<FConsoleVariableWrite> All = Manager.GetWriteHistory();
    ASSERT_GT(All.Num(), 0);
    EXPECT_LE(All.Num(), 100000);
    EXPECT_GE(All.Num(), 90000);
    for (int32 I = 0; I < All.Num(); ++I)
        ASSERT_EQ(All[I].Value, FString::FromInt(Writes - All.Num() + 1 + I)) << I;
    EXPECT_EQ(V->GetInt(), Writes);
    Manager.ClearWriteHistory();
}
