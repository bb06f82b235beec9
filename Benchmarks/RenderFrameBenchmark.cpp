// One whole frame of an instance of the generated sample CAVE (the data set the build bundles): every screen
// captured by the renderer, then the composition into the processed render target, waited for on the GPU.
// The instance is built once, as the camera component builds it; only RenderFrame is timed.
#include "DataSetGen.h"
#include "Engine/Engine.h"
#include "Engine/TextureRenderTarget2D.h"
#include "Engine/World.h"
#include "GameFramework/Actor.h"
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

namespace
{
struct FSampleFrame
{
    FString ID;
    int32 Screens = 0;
    FIntPoint Output = FIntPoint(0, 0);
    bool bReady = false;

    FSampleFrame()
    {
        if (!RHIInit())
            return;
        GIsEditor = false;
        if (!talmero::bench::SetUpSampleProject())
            return;

        UWorld* World = UWorld::CreateWorld(EWorldType::Game, true);
        AActor* Actor = World ? World->SpawnActor<AActor>() : nullptr;
        if (!Actor)
            return;
        UVRCameraComponent* Component = NewObject<UVRCameraComponent>(Actor);
        Actor->SetRootComponent(Component);
        Component->RegisterComponent();
        Actor->SetActorLocation(FVector(0, 0, 150));

        FTalmeroSystemManager& Manager = FTalmeroSystemManager::Get();
        ID = Component->InstanceID;
        Manager.RegisterComponent(ID, Component);
        Manager.SetUserName(ID, TEXT("SampleCave"));
        Manager.UpdateMode(ID);
        FlushRenderingCommands();
        Manager.ApplyPendingUVResults();
        World->GetTimerManager().Tick(1.0f / 60.0f);
        // The first frame compiles the shaders and pipelines.
        Frame();

        const FTalmeroInstanceData* Record = Manager.GetInstanceData(ID);
        if (!Record || !Record->ProcessedRenderTarget)
            return;
        for (const FTalmeroCapture& Capture : Record->CaveCaptures)
            Screens += Capture.RenderTarget && Capture.bIsActive && Capture.bGPUPrecomputed;
        Output = FIntPoint(Record->ProcessedRenderTarget->SizeX, Record->ProcessedRenderTarget->SizeY);
        bReady = Screens > 0;
    }

    // One frame; every render command is submitted and waited for before the flush returns.
    void Frame() const
    {
        FTalmeroSystemManager::Get().RenderFrame(ID);
        FlushRenderingCommands();
    }
};

// Made once and kept for the process's life, so nothing of it runs after the render thread has gone at exit.
const FSampleFrame& Sample()
{
    static const FSampleFrame* Made = new FSampleFrame();
    return *Made;
}
} // namespace

static void BM_RenderFrame_Sample(benchmark::State& State)
{
    const FSampleFrame& In = Sample();
    if (!In.bReady)
        return State.SkipWithError("no GPU device or the sample did not build");
    State.counters["Screens"] = In.Screens;
    State.counters["OutputW"] = In.Output.X;
    State.counters["OutputH"] = In.Output.Y;
    talmero::bench::RunCounted(State, [&In] { In.Frame(); });
}
BENCHMARK(BM_RenderFrame_Sample)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(3.0);

BENCHMARK_MAIN();
