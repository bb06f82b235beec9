// Capturing the screens of a room of 200 boxes: the renderer capture path for six 1440 x 1080 screens with
// one and with four jittered samples and with the world-normal preview, the scene-capture pool path for the
// same six screens, and the stand-in renderer alone drawing one 1440 x 1080 view of the room. Every iteration
// waits for the GPU.
#include "CanvasTypes.h"
#include "Components/BoxComponent.h"
#include "Engine/Engine.h"
#include "Engine/TextureRenderTarget2D.h"
#include "Engine/World.h"
#include "GameFramework/Actor.h"
#include "RHI.h"
#include "RendererInterface.h"
#include "RenderingThread.h"
#include "SceneInterface.h"
#include "SceneView.h"
#include "ShaderCore.h"
#include "SysMgr_SystemManager.h"
#include "TextureResource.h"
#include "VRCameraComponent.h"
#include <benchmark/benchmark.h>
#include <cmath>

// The manager befriends this name for its tests; the benchmark drives the frame road's lock and the pool
// path the same way.
class FTalmeroSystemManagerTestAccess
{
public:
    // Lock and Unlock take the manager's CriticalSection directly; FCaptureRoom pairs each Lock
    // with an Unlock once the manager call it guards has returned.
    static void Lock() { FTalmeroSystemManager::Get().CriticalSection.Lock(); }
    static void Unlock() { FTalmeroSystemManager::Get().CriticalSection.Unlock(); }
    // CaptureIndex is 0-based here, as DirectSceneRender in FCaptureRoom passes 0 to 5, while the
    // screens' GetIDs run from 1 to 6.
    static void DirectSceneRender(UWorld* World, const FString& InstanceID, int32 CaptureIndex)
    {
        FTalmeroSystemManager::Get().DirectSceneRender(World, InstanceID, CaptureIndex);
    }
};

namespace
{
// Every screen and the single view share this size, so SetCounters counts 1440 x 1080 = 1,555,200
// pixels per view.
constexpr int32 CaptureW = 1440, CaptureH = 1080;
constexpr int32 NumScreens = 6;
constexpr int32 NumBoxes = 200;

// Built once by Room(); bReady is set only when the RHI starts, exactly six captures of the right
// size exist and the single-view target has a resource, and every benchmark skips otherwise.
struct FCaptureRoom
{
    UWorld* World = nullptr;
    UVRCameraComponent* Camera = nullptr;
    // The target only RenderOneView draws into, apart from the manager's own captures.
    UTextureRenderTarget2D* SingleView = nullptr;
    // The camera's InstanceID, the key of this room's record in the manager.
    FString ID;
    bool bReady = false;

    FCaptureRoom()
    {
        // Without an RHI the room stays empty with bReady false, so every benchmark reports an
        // error and skips.
        if (!RHIInit())
            return;
        AddShaderSourceDirectoryMapping(TEXT("/Plugin/TALMERO"),
                                        FString(TALMERO_SOURCE_PLUGIN_DIR) + TEXT("/Shaders"));
        GIsEditor = false;
        World = UWorld::CreateWorld(EWorldType::Game, true);
        AActor* CameraActor = World->SpawnActor<AActor>();
        Camera = NewObject<UVRCameraComponent>(CameraActor);
        CameraActor->SetRootComponent(Camera);
        Camera->RegisterComponent();
        // The viewer stands at height 170, the same height the box heights are centred on below.
        CameraActor->SetActorLocation(FVector(0, 0, 170));
        ID = Camera->InstanceID;
        FTalmeroSystemManager& Manager = FTalmeroSystemManager::Get();
        Manager.RegisterComponent(ID, Camera);

        // Boxes on a spiral around the viewer at every heading and height, so that each screen sees many.
        for (int32 K = 0; K < NumBoxes; ++K)
        {
            const double Yaw = K * 2.39996; // golden angle
            // The radius grows by 4 per box: box 0 stands 300 away, box 199 stands 1096 away.
            const double Distance = 300.0 + 4.0 * K;
            AActor* Actor = World->SpawnActor<AActor>();
            UBoxComponent* Box = NewObject<UBoxComponent>(Actor);
            // Each extent cycles with its own period; K = 41 gives (31, 36, 61).
            Box->SetBoxExtent(FVector(30 + K % 40, 25 + K % 30, 20 + K % 50));
            // Each channel steps through 0..1 with K modulo 7, 5 and 3; K = 10 gives (0.5, 0,
            // 0.5).
            Box->SetBaseColor(FLinearColor(float(K % 7) / 6.0f, float(K % 5) / 4.0f, float(K % 3) / 2.0f, 1));
            Actor->SetRootComponent(Box);
            Box->RegisterComponent();
            // The height offset is sin(0.7K) times 0.8 of the distance, so boxes sit up to about
            // 38.7 degrees above or below the viewer's eye level.
            Actor->SetActorLocation(FVector(std::cos(Yaw) * Distance, std::sin(Yaw) * Distance,
                                            170.0 + std::sin(K * 0.7) * 0.8 * Distance));
            Actor->SetActorRotation(FRotator(K * 7.0, K * 13.0, K * 3.0));
        }

        // Six screens: four walls, floor and ceiling.
        const FRotator Turns[NumScreens] = {FRotator(0, 0, 0),   FRotator(0, 90, 0),  FRotator(0, 180, 0),
                                            FRotator(0, 270, 0), FRotator(-90, 0, 0), FRotator(90, 0, 0)};
        FConfigPair Pair;
        TArray<int32> All;
        for (int32 S = 0; S < NumScreens; ++S)
        {
            FCaptureComponentConfig Input;
            // Screen IDs run 1 to 6, and All collects the same IDs so that the single output lists
            // every screen.
            Input.GetID = S + 1;
            Input.CaptureResolutionX = CaptureW;
            Input.CaptureResolutionY = CaptureH;
            Input.CropRegion = FCropRegion(0, 0, 1, 1);
            Input.RotationOffset = Turns[S];
            Input.FieldOfView = 90.0f;
            Pair.InputConfigs.Add(Input);
            All.Add(S + 1);
        }
        // One 1920 x 1080 output that draws on all six screens.
        Pair.OutputConfigs.Add(FOutputConfig(1920, 1080, FCropRegion(0, 0, 1, 1), All));
        FTalmeroInstanceData* Data = Manager.GetInstanceData(ID);
        // The config is written straight into the record and flagged as loaded before
        // CreateCaveComponents runs.
        Data->ConfigData = Pair;
        Data->bConfigDataLoaded = true;
        Data->OutUVID = 1;
        Manager.CreateCaveComponents(ID);
        // Exactly six captures are required, and each must be active with a 1440 x 1080 render
        // target.
        bReady = Data->CaveCaptures.Num() == NumScreens;
        for (const FTalmeroCapture& Capture : Data->CaveCaptures)
            bReady = bReady && Capture.bIsActive && Capture.RenderTarget &&
                     Capture.RenderTarget->SizeX == CaptureW && Capture.RenderTarget->SizeY == CaptureH;

        SingleView = NewObject<UTextureRenderTarget2D>();
        SingleView->AddToRoot();
        SingleView->InitCustomFormat(CaptureW, CaptureH, PF_FloatRGBA, true);
        SingleView->UpdateResourceImmediate(true);
        // A missing render target resource also clears bReady.
        bReady = bReady && SingleView->GameThread_GetRenderTargetResource();
    }

    // Returns the record by reference, so writes to AccumulationSampleCount and
    // PreviewChannelIndex persist into later calls.
    FTalmeroInstanceData& Record() const { return *FTalmeroSystemManager::Get().GetInstanceData(ID); }

    void RenderCaveViews(int32 Samples) const
    {
        // Set before the lock, so the manager's RenderCaveViews reads this sample count.
        Record().AccumulationSampleCount = Samples;
        FTalmeroSystemManagerTestAccess::Lock();
        FTalmeroSystemManager::Get().RenderCaveViews(World, ID);
        FTalmeroSystemManagerTestAccess::Unlock();
        // Flushing after the unlock makes the call return only once the enqueued render commands
        // have run.
        FlushRenderingCommands();
    }

    void DirectSceneRender() const
    {
        FTalmeroSystemManagerTestAccess::Lock();
        // All six screens render under one lock and share one flush.
        for (int32 S = 0; S < NumScreens; ++S)
            FTalmeroSystemManagerTestAccess::DirectSceneRender(World, ID, S);
        FTalmeroSystemManagerTestAccess::Unlock();
        FlushRenderingCommands();
    }

    // One plain view of the room straight through the renderer, post-processing off.
    void RenderOneView() const
    {
        FTextureRenderTargetResource* Resource = SingleView->GameThread_GetRenderTargetResource();
        FEngineShowFlags Flags(ESFIM_Game);
        Flags.SetSingleFlag(EShowFlagIndex::SF_PostProcessing, false);
        // The family draws into SingleView with game show flags and post-processing off.
        FSceneViewFamilyContext Family(
            FSceneViewFamily::ConstructionValues(Resource, World->GetScene(), Flags)
                .SetTime(FGameTime::GetTimeSinceAppStart()));
        FSceneViewInitOptions Options;
        Options.ViewFamily = &Family;
        Options.SetViewRectangle(FIntRect(0, 0, CaptureW, CaptureH));
        Options.ViewOrigin = Camera->GetComponentLocation();
        // A zero rotation looks along the first screen's heading; the axis swap turns the world
        // basis into view space.
        Options.ViewRotationMatrix = FInverseRotationMatrix(FRotator(0, 0, 0)) * FViewAxisSwapMatrix();
        // The first argument is the half angle, so pi/4 gives the same 90-degree field of view as
        // the screens.
        Options.ProjectionMatrix = FReversedZPerspectiveMatrix(DOUBLE_PI / 4.0, double(CaptureW),
                                                               double(CaptureH), double(GNearClippingPlane));
        // The family context takes ownership of the view and deletes it when the family goes out
        // of scope.
        Family.Views.Add(new FSceneView(Options));
        {
            // The canvas exists only for the BeginRenderingViewFamily call.
            FCanvas Canvas(Resource, nullptr, FGameTime::GetTimeSinceAppStart(),
                           World->GetScene()->GetFeatureLevel());
            GetRendererModule().BeginRenderingViewFamily(&Canvas, &Family);
        }
        FlushRenderingCommands();
    }
};

const FCaptureRoom& Room()
{
    // Allocated once on first use and never deleted, so every benchmark shares the same world,
    // captures and targets.
    static const FCaptureRoom* Made = []
    {
        auto* R = new FCaptureRoom();
        if (R->bReady)
        {
            // The first frames compile the shaders and pipelines and make the accumulation targets.
            R->RenderCaveViews(4);
            // The warm-up ends on a single sample, leaving the record at its plain setting.
            R->RenderCaveViews(1);
            R->DirectSceneRender();
            R->RenderOneView();
        }
        return R;
    }();
    return *Made;
}

void SetCounters(benchmark::State& State, int32 Views)
{
    State.counters["Views"] = Views;
    State.counters["Boxes"] = NumBoxes;
    // The invariant rate divides the pixels of one iteration by the time per iteration; six
    // screens at four samples count 24 views, or 37,324,800 pixels.
    State.counters["Pixels/s"] = benchmark::Counter(double(CaptureW) * CaptureH * Views,
                                                    benchmark::Counter::kIsIterationInvariantRate);
}
} // namespace

static void BM_RenderCaveViews_SixScreens_1440x1080(benchmark::State& State)
{
    const FCaptureRoom& R = Room();
    if (!R.bReady)
        return State.SkipWithError("no GPU device or captures");
    // The Arg value, either 1 or 4.
    const int32 Samples = int32(State.range(0));
    // With accumulation every sample is a view of its own.
    SetCounters(State, NumScreens * Samples);
    for (auto _ : State)
        R.RenderCaveViews(Samples);
    // One untimed single-sample render resets AccumulationSampleCount to 1 for the benchmarks that
    // run after this one.
    R.RenderCaveViews(1);
}
// Wall time is reported because most of the work runs on the render thread and the GPU; MinTime
// keeps each case running for at least 2 seconds.
BENCHMARK(BM_RenderCaveViews_SixScreens_1440x1080)
    ->ArgName("Samples")
    ->Arg(1)
    ->Arg(4)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->MinTime(2.0);

static void BM_RenderCaveViews_SixScreens_1440x1080_NormalPreview(benchmark::State& State)
{
    const FCaptureRoom& R = Room();
    if (!R.bReady)
        return State.SkipWithError("no GPU device or captures");
    SetCounters(State, NumScreens);
    // The preview channel is set only for the timed loop and is put back to 0 afterwards, so later
    // benchmarks render channel 0.
    R.Record().PreviewChannelIndex = 2;
    for (auto _ : State)
        R.RenderCaveViews(1);
    R.Record().PreviewChannelIndex = 0;
}
BENCHMARK(BM_RenderCaveViews_SixScreens_1440x1080_NormalPreview)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->MinTime(2.0);

static void BM_DirectSceneRender_SixScreens_1440x1080(benchmark::State& State)
{
    const FCaptureRoom& R = Room();
    if (!R.bReady)
        return State.SkipWithError("no GPU device or captures");
    SetCounters(State, NumScreens);
    for (auto _ : State)
        R.DirectSceneRender();
}
BENCHMARK(BM_DirectSceneRender_SixScreens_1440x1080)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->MinTime(2.0);

static void BM_Renderer_OneView_1440x1080(benchmark::State& State)
{
    const FCaptureRoom& R = Room();
    if (!R.bReady)
        return State.SkipWithError("no GPU device or captures");
    // Only one view is counted here, against six for the capture paths.
    SetCounters(State, 1);
    for (auto _ : State)
        R.RenderOneView();
}
BENCHMARK(BM_Renderer_OneView_1440x1080)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);

BENCHMARK_MAIN();
