// What a capture sets around itself: the automatic depth range of the depth preview, estimated from the
// actors' bounds, and the engine console variables the capture paths write (read back from the console
// manager's record of writes).
#include "CaptureTestSupport.h"

#include "HAL/IConsoleManager.h"

namespace
{
TArray<FString> WrittenValues(const TCHAR* Name)
{
    TArray<FString> Values;
    for (const FConsoleVariableWrite& Write : IConsoleManager::Get().GetWriteHistory(Name))
    {
        EXPECT_EQ(Write.SetBy, ECVF_SetByCode) << Write.Name.ToUtf8();
        Values.Add(Write.Value);
    }
    return Values;
}

FString ValueOf(const TCHAR* Name)
{
    IConsoleVariable* Variable = IConsoleManager::Get().FindConsoleVariable(Name);
    return Variable ? Variable->GetString() : FString(TEXT("<missing>"));
}
} // namespace

TEST_F(FCaptureTest, TheDepthPreviewEstimatesItsRangeOnceFromTheVisibleActors)
{
    MakeCaptures({{1, 16, 16}});
    const FVector Eye = Component->GetComponentLocation();
    struct FCase
    {
        const char* Name;
        TArray<double> Distances; // cube centres ahead along world X, centimetres
        float WantNear, WantFar;
    };
    // 2 m cubes: near = distance - 100 cm, far = distance + half the diagonal (173.2 cm); the results are
    // 80 % of the 1st-percentile near and 120 % of the 99.5th-percentile far, in metres (with three actors
    // the far sample is the middle one: index floor(2 x 0.995) = 1).
    const FCase Cases[] = {
        {"nothing visible", {}, 0.1f, 100.0f},
        {"one cube 10 m ahead", {1000}, 7.2f, (1000 + 173.20508f) * 0.012f},
        {"three cubes", {1000, 2000, 3000}, 7.2f, (2000 + 173.20508f) * 0.012f},
    };
    for (const FCase& Case : Cases)
    {
        SCOPED_TRACE(Case.Name);
        TArray<AActor*> Actors;
        for (const double D : Case.Distances)
            Actors.Add(
                SpawnBoxActor(World, Eye + FVector(D, 0, 0), FVector(100, 100, 100), FLinearColor::Red));
        // Hidden actors and actors without bounds do not count.
        AActor* Hidden =
            SpawnBoxActor(World, Eye + FVector(50, 0, 0), FVector(10, 10, 10), FLinearColor::Red);
        Hidden->SetActorHiddenInGame(true);
        AActor* Unbounded = World->SpawnActor<AActor>();

        FLogCapture Log;
        Record()->bAutoDepthRange = true;
        Record()->bDepthRangeInitialized = false;
        Record()->PreviewChannelIndex = 1;
        RenderViews();
        EXPECT_NEAR(Record()->DepthNearMeters, Case.WantNear, 1e-4f);
        EXPECT_NEAR(Record()->DepthFarMeters, Case.WantFar, 1e-3f);
        EXPECT_TRUE(Record()->bDepthRangeInitialized);
        EXPECT_TRUE(Log.HasSubstring(FString::Printf(TEXT("[GBuffer] 深度范围自动估算完成 %s: Near="), *ID)));

        // Estimated once: moving the actors changes nothing until the flag is cleared.
        for (AActor* Actor : Actors)
            Actor->SetActorLocation(Actor->GetActorLocation() + FVector(5000, 0, 0));
        const float Near = Record()->DepthNearMeters;
        RenderViews();
        EXPECT_EQ(Record()->DepthNearMeters, Near);

        for (AActor* Actor : Actors)
            Actor->Destroy();
        Hidden->Destroy();
        Unbounded->Destroy();
    }
}

// The estimate's rules, each in a scene where it changes the result: 201 cubes, so that the near and far
// percentiles pick neither end of their lists; a box on the camera's own actor, which must not count; and a
// cube without collision, which must.
TEST_F(FCaptureTest, TheDepthRangeEstimateTakesItsPercentilesAndLeavesOutOnlyWhatItShould)
{
    MakeCaptures({{1, 16, 16}});
    const FVector Eye = Component->GetComponentLocation();
    TArray<AActor*> Row;
    for (int32 K = 0; K < 201; ++K)
        Row.Add(SpawnBoxActor(World, Eye + FVector(1000.0 + 10.0 * K, 0, 0), FVector(100, 100, 100),
                              FLinearColor::Red));
    // Sorted near distances are d - 100 for d = 1000, 1010, ...: the 1st percentile of 201 is index 2; the
    // far distances d + 173.2: the 99.5th percentile is index 199 of 201.
    const float HalfDiagonal = 173.20508f;
    struct FCase
    {
        const char* Name;
        std::function<void()> Change;
        float WantNearCm, WantFarCm;
    };
    UBoxComponent* OnCamera = nullptr;
    AActor* Quiet = nullptr;
    const FCase Cases[] = {
        {"201 cubes", [] {}, 920.0f, 2990.0f + HalfDiagonal},
        {"a box around the eye on the camera's own actor",
         [&]
         {
             OnCamera = NewObject<UBoxComponent>(Camera);
             OnCamera->SetBoxExtent(FVector(50, 50, 50));
             OnCamera->RegisterComponent();
             OnCamera->SetWorldLocation(Eye);
         },
         920.0f, 2990.0f + HalfDiagonal},
        {"a cube without collision 3 m ahead",
         [&]
         {
             Quiet =
                 SpawnBoxActor(World, Eye + FVector(300, 0, 0), FVector(100, 100, 100), FLinearColor::Red);
             Cast<UBoxComponent>(Quiet->GetRootComponent())
                 ->SetCollisionEnabled(ECollisionEnabled::NoCollision);
         },
         910.0f, 2980.0f + HalfDiagonal},
    };
    for (const FCase& Case : Cases)
    {
        SCOPED_TRACE(Case.Name);
        Case.Change();
        Record()->bAutoDepthRange = true;
        Record()->bDepthRangeInitialized = false;
        Record()->PreviewChannelIndex = 1;
        RenderViews();
        EXPECT_NEAR(Record()->DepthNearMeters, Case.WantNearCm * 0.008f, 1e-4f);
        EXPECT_NEAR(Record()->DepthFarMeters, Case.WantFarCm * 0.012f, 1e-3f);
    }
    OnCamera->DestroyComponent();
    Quiet->Destroy();
    for (AActor* Actor : Row)
        Actor->Destroy();
}

TEST_F(FCaptureTest, ConsoleVariablesFollowTheMaskAndReturnToTheirFirstSeenValues)
{
    MakeCaptures({{1, 16, 16}});
    IConsoleManager& Console = IConsoleManager::Get();
    const TCHAR* Refresh = TEXT("r.LumenScene.SurfaceCache.CardCaptureRefreshFraction");
    const TCHAR* Direct = TEXT("r.LumenScene.DirectLighting.UpdateFactor");
    const TCHAR* Radiosity = TEXT("r.LumenScene.Radiosity.UpdateFactor");
    const TCHAR* Traces = TEXT("r.Lumen.Reflections.ScreenTraces");
    const TCHAR* ProbeTraces = TEXT("r.Lumen.ScreenProbeGather.ScreenTraces");
    const TCHAR* ShortRangeAO = TEXT("r.Lumen.ScreenProbeGather.ShortRangeAO");
    const TCHAR* SceneCapture = TEXT("r.Lumen.Reflections.SceneCapture");
    const TCHAR* PreExposure = TEXT("r.EyeAdaptation.PreExposureOverride");

    // A first frame: every variable at the value it had when first seen (the engine defaults here).
    RenderViews();
    EXPECT_EQ(ValueOf(Refresh), TEXT("0.125"));
    EXPECT_EQ(ValueOf(Direct), TEXT("32"));
    EXPECT_EQ(ValueOf(Radiosity), TEXT("64"));
    EXPECT_EQ(ValueOf(Traces), TEXT("1"));
    // Forced on by the default mask (0x4000) and by every capture.
    EXPECT_EQ(Console.FindConsoleVariable(PreExposure)->GetFloat(), 1.0f);
    EXPECT_EQ(Console.FindConsoleVariable(SceneCapture)->GetInt(), 1);

    // Same state: nothing is written again.
    Console.ClearWriteHistory();
    RenderViews();
    EXPECT_TRUE(Console.GetWriteHistory().IsEmpty());

    // Full Lumen update with mask bit 0x40000000, once; back when it is cleared.
    Manager().SetPostProcessOverrideMask(ID, 0x8000C193 | 0x40000000);
    RenderViews();
    RenderViews();
    EXPECT_EQ(WrittenValues(Refresh), TArray<FString>({TEXT("1")}));
    EXPECT_EQ(WrittenValues(Direct), TArray<FString>({TEXT("1")}));
    EXPECT_EQ(WrittenValues(Radiosity), TArray<FString>({TEXT("1")}));
    Console.ClearWriteHistory();
    Manager().SetPostProcessOverrideMask(ID, 0x8000C193);
    RenderViews();
    EXPECT_EQ(WrittenValues(Refresh), TArray<FString>({TEXT("0.125")}));
    EXPECT_EQ(WrittenValues(Direct), TArray<FString>({TEXT("32")}));
    EXPECT_EQ(WrittenValues(Radiosity), TArray<FString>({TEXT("64")}));

    // Changed by someone else: a capture without preview returns each to its first-seen value.
    for (const TCHAR* Name : {Traces, ProbeTraces, ShortRangeAO})
        Console.FindConsoleVariable(Name)->Set(TEXT("0"), ECVF_SetByCode);
    Console.FindConsoleVariable(PreExposure)->Set(TEXT("0.5"), ECVF_SetByCode);
    Console.ClearWriteHistory();
    RenderViews();
    for (const TCHAR* Name : {Traces, ProbeTraces, ShortRangeAO})
        EXPECT_EQ(WrittenValues(Name), TArray<FString>({TEXT("1")})) << FString(Name).ToUtf8();
    EXPECT_EQ(WrittenValues(PreExposure), TArray<FString>({TEXT("1")}));

    // A capture with a preview leaves the six restorable variables alone.
    for (const TCHAR* Name : {Traces, ProbeTraces, ShortRangeAO})
        Console.FindConsoleVariable(Name)->Set(TEXT("0"), ECVF_SetByCode);
    Console.ClearWriteHistory();
    Record()->PreviewChannelIndex = 2;
    RenderViews();
    for (const TCHAR* Name : {Traces, ProbeTraces, ShortRangeAO, Refresh, Direct, Radiosity})
        EXPECT_TRUE(WrittenValues(Name).IsEmpty()) << FString(Name).ToUtf8();
    Record()->PreviewChannelIndex = 0;
    RenderViews();

    // The pool path forces the pre-exposure override before every capture, and nothing else.
    Console.FindConsoleVariable(PreExposure)->Set(TEXT("0"), ECVF_SetByCode);
    Console.ClearWriteHistory();
    RenderPooled(0);
    TArray<FConsoleVariableWrite> Writes = Console.GetWriteHistory();
    ASSERT_EQ(Writes.Num(), 1);
    EXPECT_TRUE(Writes[0].Name.Equals(PreExposure, ESearchCase::IgnoreCase));
    EXPECT_EQ(Writes[0].Value, TEXT("1"));
}
