// What a steady frame of the main job costs the process: the generated sample CAVE in the sample room level,
// driven as `talmero render` drives it (a camera actor whose tick renders the instance's frame, the game
// viewport drawn at the end of every engine-loop frame, then a flush). Frames 1 to 3 warm up (shaders,
// pipelines, pools); frames 4 to 10 are measured: minor page faults per frame, the share of the process's CPU
// time spent in the kernel, and the process's CPU per frame beside the wall time.
#include "Camera/CameraActor.h"
#include "CameraViewport.h"
#include "DataSetGen.h"
#include "Engine/Engine.h"
#include "Engine/TextureRenderTarget2D.h"
#include "Engine/World.h"
#include "EngineLoop.h"
#include "Level.h"
#include "LevelSpawn.h"
#include "Misc/Paths.h"
#include "RHI.h"
#include "RenderingThread.h"
#include "ShaderCore.h"
#include "SysMgr_SystemManager.h"
#include "VRCameraComponent.h"
#include "BenchmarkSupport.h"
#include <benchmark/benchmark.h>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <sys/resource.h>

// The camera a level designer places: its tick renders the instance's frame while the instance is on.
class AFrameMemoryCamera : public ACameraActor
{
    DECLARE_HOST_CLASS(AFrameMemoryCamera, ACameraActor, "TalmeroBenchmarks", "", CLASS_Native)
public:
    explicit AFrameMemoryCamera(const FObjectInitializer& ObjectInitializer)
        : ACameraActor(
              ObjectInitializer.SetDefaultSubobjectClass<UVRCameraComponent>(TEXT("CameraComponent")))
    {
        PrimaryActorTick.bCanEverTick = true;
    }
    UVRCameraComponent* GetVRCamera() const { return Cast<UVRCameraComponent>(GetCameraComponent()); }
    void Tick(float DeltaSeconds) override
    {
        Super::Tick(DeltaSeconds);
        UVRCameraComponent* Camera = GetVRCamera();
        if (Camera && FTalmeroSystemManager::Get().IsActivated(Camera->InstanceID))
            FTalmeroSystemManager::Get().RenderFrame(Camera->InstanceID);
    }
};

namespace
{
constexpr int32 WarmUpFrames = 3;
constexpr int32 MeasuredFrames = 7;

struct FUsage
{
    double UserSeconds = 0;
    double SystemSeconds = 0;
    long MinorFaults = 0;

    static FUsage Now()
    {
        rusage U{};
        getrusage(RUSAGE_SELF, &U);
        auto Seconds = [](const timeval& T) { return double(T.tv_sec) + double(T.tv_usec) * 1e-6; };
        return {Seconds(U.ru_utime), Seconds(U.ru_stime), U.ru_minflt};
    }
};

struct FSampleRoomRun
{
    FIntPoint Output = FIntPoint(0, 0);
    int32 Screens = 0;
    bool bReady = false;

    FSampleRoomRun()
    {
        if (!RHIInit())
            return;
        GIsEditor = false;
        if (!talmero::bench::SetUpSampleProject())
            return;

        talmero::cli::FLevelDescription Level;
        std::string Error;
        if (!talmero::cli::ReadLevelFile(TALMERO_SAMPLE_LEVEL, Level, Error))
            return;
        StartRenderingThread();
        UWorld* World = UWorld::CreateWorld(EWorldType::Game, true);
        if (!World || !talmero::cli::SpawnLevel(*World, Level, Error))
            return;
        AFrameMemoryCamera* Camera = World->SpawnActor<AFrameMemoryCamera>(
            FVector(Level.Camera.Location[0], Level.Camera.Location[1], Level.Camera.Location[2]),
            FRotator(Level.Camera.Rotation[0], Level.Camera.Rotation[1], Level.Camera.Rotation[2]));
        UVRCameraComponent* Component = Camera ? Camera->GetVRCamera() : nullptr;
        if (!Component)
            return;

        FTalmeroSystemManager& Manager = FTalmeroSystemManager::Get();
        const FString ID = Component->InstanceID;
        Manager.RegisterComponent(ID, Component);
        Manager.SetUserName(ID, TEXT("SampleCave"));
        if (!Manager.LoadConfigData(ID))
            return;
        Manager.SetOutUVID(ID, 1);
        Manager.UpdateMode(ID);
        FlushRenderingCommands();
        Manager.ApplyPendingUVResults();
        const FTalmeroInstanceData* Record = Manager.GetInstanceData(ID);
        if (!Record || !Record->ProcessedRenderTarget)
            return;
        for (const FTalmeroCapture& Capture : Record->CaveCaptures)
            Screens += Capture.RenderTarget && Capture.bIsActive && Capture.bGPUPrecomputed;
        Output = FIntPoint(Record->ProcessedRenderTarget->SizeX, Record->ProcessedRenderTarget->SizeY);
        // Kept for the process's life, as the program keeps its viewport for the run.
        static TSharedPtr<FCameraViewport> Viewport;
        Viewport = MakeShared<FCameraViewport>(Camera, Output.X, Output.Y);
        FCameraViewports::Register(Viewport.ToSharedRef());
        bReady = Screens > 0;
    }

    static void Frame()
    {
        GEngineLoop.Tick(1.0f / 60.0f);
        FlushRenderingCommands();
    }
};

// Made once and kept for the process's life, so nothing of it runs after the render thread has gone at exit.
const FSampleRoomRun& Run()
{
    static const FSampleRoomRun* Made = new FSampleRoomRun();
    return *Made;
}
} // namespace

static void BM_SteadyFrame_SampleRoom(benchmark::State& State)
{
    const FSampleRoomRun& In = Run();
    if (!In.bReady)
        return State.SkipWithError("no GPU device or the sample did not build");
    for (int32 Frame = 0; Frame < WarmUpFrames; ++Frame)
        FSampleRoomRun::Frame();

    const FUsage Start = FUsage::Now();
    for (auto _ : State)
        FSampleRoomRun::Frame();
    const FUsage End = FUsage::Now();

    const double Frames = double(State.iterations());
    const double User = End.UserSeconds - Start.UserSeconds;
    const double System = End.SystemSeconds - Start.SystemSeconds;
    State.counters["Screens"] = In.Screens;
    State.counters["OutputW"] = In.Output.X;
    State.counters["OutputH"] = In.Output.Y;
    State.counters["MinorFaultsPerFrame"] = double(End.MinorFaults - Start.MinorFaults) / Frames;
    State.counters["SystemCPUPercent"] = User + System > 0 ? 100.0 * System / (User + System) : 0.0;
    State.counters["ProcessCPUms"] = (User + System) * 1000.0 / Frames;
}
// One run of exactly frames 4 to 10: the counters describe those frames and no others.
BENCHMARK(BM_SteadyFrame_SampleRoom)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(MeasuredFrames)
    ->Repetitions(1);

BENCHMARK_MAIN();
