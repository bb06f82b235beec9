// The UV mapping precompute of one screen, end to end (new mapping texture, mesh flattening, spatial grid,
// uploads and the full-screen draw, waited for): a 3840 x 2160 flatten mapping of a 20,000-triangle curved
// screen, and the advanced mapping of the same screen, beside the CPU model the tests judge them by, on the
// same input; and a 2048 x 1536 perspective mapping of a 2,048-triangle screen with its outlines, whose ray
// cast tries the triangles of the pixel's screen-space bin, beside the search without bins (every triangle a
// block of pixels may reach), which the shader keeps for comparisons. The precomputes are also measured with
// the shader as it was before the flatten and advanced search went through its own bins (Baseline/), so that
// a run shows before and after side by side. The CPU column is the whole process's (every thread, the CPU
// driver's included): beside the real time it shows how much of the machine the driver got, which other work
// on it may take.
#include "DataSetGen.h"
#include "BaselineShaders.h"
#include "Data_LoadData.h"
#include "Engine/TextureRenderTarget2D.h"
#include "Engine/World.h"
#include "MappingReference.h"
#include "Misc/Paths.h"
#include "RHI.h"
#include "RenderingThread.h"
#include "GlobalShader.h"
#include "ShaderCore.h"
#include "SysMgr_SystemManager.h"
#include "UVPrecomputeSupport.h"
#include "VRCameraComponent.h"
#include <benchmark/benchmark.h>
#include <filesystem>
#include <fstream>
#include <system_error>

namespace fs = std::filesystem;
namespace gen = talmero::gen;
namespace mapref = talmero::mapref;
using talmero::baseline::FBaselineShaders;

namespace
{
// One curved screen of Density x Density quads (2 x Density^2 triangles), installed in a scratch project and
// loaded, and an instance that shows it on an output of the given size.
struct FBenchScreen
{
    FConfigPair Pair;
    FString ID;
    UWorld* World = nullptr;
    int32 Triangles = 0;

    FBenchScreen(const std::string& Name, int Density, int32 RenderMode, FIntPoint Output)
    {
        std::string Templ = (fs::temp_directory_path() / "talmero-bench-XXXXXX").string();
        const fs::path Root = mkdtemp(Templ.data());
        const fs::path Plugin = Root / "Plugins" / "TALMERO";
        fs::create_directories(Plugin / "Content" / "Datas");
        std::ofstream(Plugin / "TALMERO.uplugin") << "{}";
        gen::GenOptions Options;
        Options.UserName = Name;
        Options.Box = false;
        Options.CylinderSegments = 1;
        Options.CylinderArcDeg = 100.0;
        Options.Density = Density;
        const gen::DataSet Data = gen::Generate(Options);
        gen::WriteDataSetFolder(Data, Plugin / "Content" / "Datas" / Name);
        FPaths::SetProjectDir(FString(Root.string()));
        FLogSink::Get().SetCapacity(20000);
        int32 OutUVID = 0;
        Pair = CreateAllConfig(FString(Name.c_str()), Options.SourceUvSet, OutUVID);
        std::error_code Ec;
        fs::remove_all(Root, Ec); // loaded: the files are no longer needed
        if (Pair.InputConfigs.Num() != 1)
            return;
        Triangles = Pair.InputConfigs[0].Triangles.Num();

        RHIInit();
        AddShaderSourceDirectoryMapping(TEXT("/Plugin/TALMERO"),
                                        FString(TALMERO_SOURCE_PLUGIN_DIR) + TEXT("/Shaders"));
        World = UWorld::CreateWorld(EWorldType::Editor, false);
        UVRCameraComponent* Component = NewObject<UVRCameraComponent>(World);
        Component->RegisterComponentWithWorld(World);
        ID = Component->InstanceID;
        FTalmeroSystemManager& Manager = FTalmeroSystemManager::Get();
        Manager.RegisterComponent(ID, Component);
        FTalmeroInstanceData& Record = *Manager.GetInstanceData(ID);
        Record.ConfigData = Pair;
        Record.bConfigDataLoaded = true;
        Record.OutUVID = OutUVID;
        Record.CAVERenderMode = RenderMode;
        Record.CameraPosition = Pair.CameraParams.CameraPosition;
        Record.CameraFOV = 100.0f;
        Record.bShowEdges = true; // outlines are tried in perspective mode only
        Record.ProcessedRenderTarget = NewObject<UTextureRenderTarget2D>();
        Record.ProcessedRenderTarget->AddToRoot();
        Record.ProcessedRenderTarget->InitAutoFormat(uint32(Output.X), uint32(Output.Y));
        Record.CaveCaptures.SetNum(1);
        Record.CaveCaptures[0].RenderTarget = NewObject<UTextureRenderTarget2D>();
        Record.CaveCaptures[0].RenderTarget->AddToRoot();
        Record.CaveCaptures[0].CropRegion = Pair.InputConfigs[0].CropRegion;
        // The first draw compiles the shaders and the pipeline; that is not what is measured.
        Precompute();
    }

    FTalmeroInstanceData& Record() const { return *FTalmeroSystemManager::Get().GetInstanceData(ID); }

    // One full precompute, waited for.
    bool Precompute() const
    {
        FTalmeroSystemManager::Get().CreateCaveUVs(ID);
        FlushRenderingCommands();
        FTalmeroSystemManager::Get().ApplyPendingUVResults();
        return Record().CaveCaptures[0].bGPUPrecomputed;
    }

    mapref::FMappingContract Contract() const
    {
        const FTalmeroInstanceData& R = Record();
        return talmero::uvtest::ContractOf(R, 0, R.ProcessedRenderTarget->SizeX,
                                           R.ProcessedRenderTarget->SizeY);
    }
};

// The screens are made once and live as long as the process (the benchmarks of one size share their input);
// they are never torn down, so nothing of them runs after the render thread has gone at exit.
const FBenchScreen& LargeFlatten()
{
    static const FBenchScreen* Screen = new FBenchScreen("BenchFlatten", 100, 0, FIntPoint(3840, 2160));
    return *Screen;
}

// The same screen in advanced mode: the search of the whole advanced layout.
const FBenchScreen& LargeAdvanced()
{
    static const FBenchScreen* Screen = new FBenchScreen("BenchAdvanced", 100, 3, FIntPoint(3840, 2160));
    return *Screen;
}

const FBenchScreen& Perspective()
{
    static const FBenchScreen* Screen = new FBenchScreen("BenchPerspective", 32, 1, FIntPoint(2048, 1536));
    return *Screen;
}

void Describe(benchmark::State& State, const FBenchScreen& Screen)
{
    State.counters["Triangles"] = Screen.Triangles;
    State.counters["Pixels"] = double(Screen.Record().ProcessedRenderTarget->SizeX) *
                               double(Screen.Record().ProcessedRenderTarget->SizeY);
}

// One full precompute per iteration; MinTriangles tells a screen that did not load from one that did.
void RunGpuPrecompute(benchmark::State& State, const FBenchScreen& Screen, int32 MinTriangles)
{
    if (Screen.Triangles < MinTriangles)
        return State.SkipWithError("screen did not load");
    Describe(State, Screen);
    for (auto _ : State)
    {
        if (!Screen.Precompute())
            State.SkipWithError("the mapping was not drawn");
    }
}

// RunGpuPrecompute with the baseline shader.
void RunBaselinePrecompute(benchmark::State& State, const FBenchScreen& Screen, int32 MinTriangles)
{
    FBaselineShaders Baseline("Sdr_PrecomputeShader.usf");
    if (!Baseline.IsReady())
        return State.SkipWithError("the baseline shader could not be set up");
    Screen.Precompute(); // compiles the baseline; not measured
    RunGpuPrecompute(State, Screen, MinTriangles);
}

// The CPU model of the same mapping, on the same input.
void RunCpuModel(benchmark::State& State, const FBenchScreen& Screen, int32 MinTriangles)
{
    if (Screen.Triangles < MinTriangles)
        return State.SkipWithError("screen did not load");
    Describe(State, Screen);
    const mapref::FMappingContract Contract = Screen.Contract();
    for (auto _ : State)
    {
        mapref::FMappingReference Ref = mapref::ComputeMappingReference(Contract);
        benchmark::DoNotOptimize(Ref);
    }
}
} // namespace

static void BM_GpuPrecompute_Flatten_3840x2160_20kTriangles(benchmark::State& State)
{
    RunGpuPrecompute(State, LargeFlatten(), 20000);
}
BENCHMARK(BM_GpuPrecompute_Flatten_3840x2160_20kTriangles)
    ->Unit(benchmark::kMillisecond)
    ->MeasureProcessCPUTime()
    ->UseRealTime()
    ->MinTime(3.0);

static void BM_GpuPrecompute_Flatten_3840x2160_20kTriangles_Before(benchmark::State& State)
{
    RunBaselinePrecompute(State, LargeFlatten(), 20000);
}
BENCHMARK(BM_GpuPrecompute_Flatten_3840x2160_20kTriangles_Before)
    ->Unit(benchmark::kMillisecond)
    ->MeasureProcessCPUTime()
    ->UseRealTime()
    ->MinTime(3.0);

static void BM_CpuModel_Flatten_3840x2160_20kTriangles(benchmark::State& State)
{
    RunCpuModel(State, LargeFlatten(), 20000);
}
BENCHMARK(BM_CpuModel_Flatten_3840x2160_20kTriangles)
    ->Unit(benchmark::kMillisecond)
    ->MeasureProcessCPUTime()
    ->UseRealTime()
    ->MinTime(3.0);

static void BM_GpuPrecompute_Advanced_3840x2160_20kTriangles(benchmark::State& State)
{
    RunGpuPrecompute(State, LargeAdvanced(), 20000);
}
BENCHMARK(BM_GpuPrecompute_Advanced_3840x2160_20kTriangles)
    ->Unit(benchmark::kMillisecond)
    ->MeasureProcessCPUTime()
    ->UseRealTime()
    ->MinTime(3.0);

static void BM_GpuPrecompute_Advanced_3840x2160_20kTriangles_Before(benchmark::State& State)
{
    RunBaselinePrecompute(State, LargeAdvanced(), 20000);
}
BENCHMARK(BM_GpuPrecompute_Advanced_3840x2160_20kTriangles_Before)
    ->Unit(benchmark::kMillisecond)
    ->MeasureProcessCPUTime()
    ->UseRealTime()
    ->MinTime(3.0);

static void BM_CpuModel_Advanced_3840x2160_20kTriangles(benchmark::State& State)
{
    RunCpuModel(State, LargeAdvanced(), 20000);
}
BENCHMARK(BM_CpuModel_Advanced_3840x2160_20kTriangles)
    ->Unit(benchmark::kMillisecond)
    ->MeasureProcessCPUTime()
    ->UseRealTime()
    ->MinTime(3.0);

static void BM_BuildSpatialPartition_20kTriangles(benchmark::State& State)
{
    const FBenchScreen& Screen = LargeFlatten();
    if (Screen.Triangles < 20000)
        return State.SkipWithError("screen did not load");
    const FCaptureComponentConfig& In = Screen.Record().ConfigData.InputConfigs[0];
    for (auto _ : State)
    {
        FSpatialPartitionData Grid;
        FTalmeroSystemManager::Get().BuildSpatialPartition(In.UniqueVertices, In.Triangles, Grid, 0);
        benchmark::DoNotOptimize(Grid);
    }
}
BENCHMARK(BM_BuildSpatialPartition_20kTriangles)->Unit(benchmark::kMillisecond);

// The layout bins of the large flatten mapping, which the game thread builds for every precompute after the
// grid.
static void BM_AppendLayoutBins_3840x2160_20kTriangles(benchmark::State& State)
{
    const FBenchScreen& Screen = LargeFlatten();
    if (Screen.Triangles < 20000)
        return State.SkipWithError("screen did not load");
    const FTalmeroInstanceData& Record = Screen.Record();
    const FCaptureComponentConfig& In = Record.ConfigData.InputConfigs[0];
    FUVPrecomputeRequest Request;
    for (const FUVVertex& Vertex : In.UniqueVertices)
    {
        for (const double Value :
             {Vertex.SourceUV.X, Vertex.SourceUV.Y, Vertex.TargetUV.X, Vertex.TargetUV.Y})
            Request.UVData.Add(static_cast<float>(Value));
        for (int32 Reserved = 0; Reserved < 4; ++Reserved)
            Request.UVData.Add(0.0f);
    }
    for (const FIndexedTriangle& Triangle : In.Triangles)
    {
        Request.TriangleIndices.Add(Triangle.V0);
        Request.TriangleIndices.Add(Triangle.V1);
        Request.TriangleIndices.Add(Triangle.V2);
    }
    Request.VertexCount = In.UniqueVertices.Num();
    Request.TriangleCount = In.Triangles.Num();
    Request.MappingSize = FIntPoint(Record.ProcessedRenderTarget->SizeX, Record.ProcessedRenderTarget->SizeY);
    if (Record.ConfigData.OutputConfigs.IsValidIndex(Record.OutUVID - 1))
        Request.OutputCropRegion = Record.ConfigData.OutputConfigs[Record.OutUVID - 1].OutputCropRegion;
    FSpatialPartitionData Grid;
    FTalmeroSystemManager::Get().BuildSpatialPartition(In.UniqueVertices, In.Triangles, Grid, 0);
    const int32 GridEntries = Grid.CellTriangleIndices.Num();
    for (auto _ : State)
    {
        State.PauseTiming();
        Request.CellTriangleIndices = Grid.CellTriangleIndices;
        Request.GridOffsets = Grid.GridOffsets;
        State.ResumeTiming();
        AppendLayoutBins(Request);
        benchmark::DoNotOptimize(Request.CellTriangleIndices.GetData());
    }
    if (Request.CellTriangleIndices.Num() == GridEntries)
        State.SkipWithError("no bins were appended");
    State.counters["BinValues"] = Request.CellTriangleIndices.Num() - GridEntries;
}
BENCHMARK(BM_AppendLayoutBins_3840x2160_20kTriangles)->Unit(benchmark::kMillisecond);

static void BM_GpuPrecompute_Perspective_2048x1536_2kTriangles(benchmark::State& State)
{
    RunGpuPrecompute(State, Perspective(), 2000);
}
BENCHMARK(BM_GpuPrecompute_Perspective_2048x1536_2kTriangles)
    ->Unit(benchmark::kMillisecond)
    ->MeasureProcessCPUTime()
    ->UseRealTime()
    ->MinTime(3.0);

// The same precompute with the shader's search that does without the bins.
static void BM_GpuPrecompute_Perspective_2048x1536_2kTriangles_Unbinned(benchmark::State& State)
{
    const FBenchScreen& Screen = Perspective();
    GlobalShaderTestHooks::SetExtraDefine(TEXT("FUVPrecomputePS"), TEXT("CAVE_PERSPECTIVE_UNBINNED"),
                                          TEXT("1"));
    Screen.Precompute(); // compiles that variant; not measured
    RunGpuPrecompute(State, Screen, 2000);
    GlobalShaderTestHooks::ResetExtraDefines();
}
BENCHMARK(BM_GpuPrecompute_Perspective_2048x1536_2kTriangles_Unbinned)
    ->Unit(benchmark::kMillisecond)
    ->MeasureProcessCPUTime()
    ->UseRealTime()
    ->MinTime(3.0);

static void BM_GpuPrecompute_Perspective_2048x1536_2kTriangles_Before(benchmark::State& State)
{
    RunBaselinePrecompute(State, Perspective(), 2000);
}
BENCHMARK(BM_GpuPrecompute_Perspective_2048x1536_2kTriangles_Before)
    ->Unit(benchmark::kMillisecond)
    ->MeasureProcessCPUTime()
    ->UseRealTime()
    ->MinTime(3.0);

static void BM_CpuModel_Perspective_2048x1536_2kTriangles(benchmark::State& State)
{
    RunCpuModel(State, Perspective(), 2000);
}
BENCHMARK(BM_CpuModel_Perspective_2048x1536_2kTriangles)
    ->Unit(benchmark::kMillisecond)
    ->MeasureProcessCPUTime()
    ->UseRealTime()
    ->MinTime(3.0);

BENCHMARK_MAIN();
