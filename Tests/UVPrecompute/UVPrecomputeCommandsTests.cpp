// One screen's precompute end to end, seen through what the render commands did on the RHI (buffers and
// their contents, the pass, the draw and its bindings) and what they left in the capture; the mapping
// texture's size; the life cycle of mapping textures; the cases where nothing may happen.
#include "UVPrecomputeFixture.h"
#include "Engine/Engine.h"
#include "SysMgr_UVProcessor.h"
#include <cstring>

using namespace talmero::uvtest;
namespace gen = talmero::gen;
namespace mapref = talmero::mapref;

namespace
{
class UVPrecomputeCommands : public FUVPrecomputeTest
{
protected:
    void SetUp() override
    {
        FUVPrecomputeTest::SetUp();
        gen::GenOptions Options;
        Options.UserName = "CommandsCave";
        Options.Density = 2;
        Data = gen::Generate(Options);
        Pair = InstallAndLoad(Project, Data, OutUVID);
    }

    // An instance whose only active screen is the first (the others keep whatever they have).
    FString OneScreenInstance(int32 RenderMode, FIntPoint OutputSize = FIntPoint(64, 36))
    {
        const FString ID = MakeInstance(Pair, OutUVID, RenderMode, OutputSize);
        for (int32 I = 1; I < Record(ID).CaveCaptures.Num(); ++I)
            Record(ID).CaveCaptures[I].bIsActive = false;
        return ID;
    }

    static TArray<FString> Names(const TArray<FRHICommandRecord>& Records)
    {
        TArray<FString> Out;
        for (const FRHICommandRecord& R : Records)
            Out.Add(R.Name);
        return Out;
    }

    static const FRHICommandRecord* FindBuffer(const TArray<FRHICommandRecord>& Records, const TCHAR* Name)
    {
        return Records.FindByPredicate([Name](const FRHICommandRecord& R)
                                       { return R.Name == FString(Name); });
    }

    template <typename T> static TArray<T> ContentsAs(const FRHICommandRecord& R)
    {
        TArray<T> Out;
        Out.SetNum(R.Contents.Num() / int32(sizeof(T)));
        std::memcpy(Out.GetData(), R.Contents.GetData(), size_t(Out.Num()) * sizeof(T));
        return Out;
    }

    FTempProject Project;
    gen::DataSet Data;
    FConfigPair Pair;
    int32 OutUVID = 0;
};

struct FPassCase
{
    const char* Name;
    int32 RenderMode;
    bool bShowEdges;
    bool bVertex3D;  // "Vertex3DBuffer" made and bound
    bool bEdgeMade;  // "EdgeVertexBuffer" made and kept
    bool bEdgeBound; // and bound
};
} // namespace

// What each render mode uploads, draws and binds, and what the capture keeps.
TEST_F(UVPrecomputeCommands, EachModeUploadsDrawsAndBindsWhatItNeeds)
{
    const FPassCase Cases[] = {
        {"flatten, outline switch on", 0, true, false, false, false},
        {"perspective, outlines off", 1, false, true, true, false},
        {"perspective, outlines on", 1, true, true, true, true},
        {"advanced", 3, true, false, false, false},
    };
    const FCaptureComponentConfig& Screen = Pair.InputConfigs[0];
    for (const FPassCase& Case : Cases)
    {
        SCOPED_TRACE(Case.Name);
        const FString ID = OneScreenInstance(Case.RenderMode);
        Record(ID).bShowEdges = Case.bShowEdges;
        // A turned preview camera, so that the bins show whose view they were made for.
        Record(ID).HorizontalAngle = 20.0f;
        Record(ID).VerticalAngle = -10.0f;
        FRHICommandRecorder Recorder;
        FLogCapture Log;
        Manager().CreateCaveUVs(ID);
        FlushRenderingCommands();
        const FTalmeroCapture& Capture = Record(ID).CaveCaptures[0];

        const TArray<FRHICommandRecord> Buffers = Recorder.GetRecords(FRHICommandRecord::EType::CreateBuffer);
        TArray<FString> Expected = {TEXT("UniqueVertexBuffer"), TEXT("TriangleIndexBuffer"),
                                    TEXT("SpatialGridBuffer"), TEXT("GridOffsetsBuffer")};
        if (Case.bVertex3D)
            Expected.Add(TEXT("Vertex3DBuffer"));
        if (Case.bEdgeMade)
            Expected.Add(TEXT("EdgeVertexBuffer"));
        EXPECT_EQ(Names(Buffers), Expected);

        // The vertex records: SourceUV, then the layout UV the grid is built over, then four zeros.
        const TArray<float> UVData = ContentsAs<float>(*FindBuffer(Buffers, TEXT("UniqueVertexBuffer")));
        ASSERT_EQ(UVData.Num(), 8 * Screen.UniqueVertices.Num());
        for (int32 V = 0; V < Screen.UniqueVertices.Num(); ++V)
        {
            const FUVVertex& Vert = Screen.UniqueVertices[V];
            const FVector2D& Layout = Case.RenderMode == 3 ? Vert.AdvUV : Vert.TargetUV;
            const float Want[8] = {
                float(Vert.SourceUV.X), float(Vert.SourceUV.Y), float(Layout.X), float(Layout.Y), 0, 0, 0, 0};
            for (int32 K = 0; K < 8; ++K)
                ASSERT_EQ(UVData[8 * V + K], Want[K]) << "vertex " << V << " float " << K;
        }
        const TArray<int32> Indices = ContentsAs<int32>(*FindBuffer(Buffers, TEXT("TriangleIndexBuffer")));
        ASSERT_EQ(Indices.Num(), 3 * Screen.Triangles.Num());
        EXPECT_EQ(Indices[3], Screen.Triangles[1].V0);
        EXPECT_EQ(Indices.Last(), Screen.Triangles.Last().V2);
        // The spatial grid exactly as built on its own, log lines included, followed in both buffers by the
        // bins: of the preview camera in perspective mode, of the layout otherwise.
        const TArray<FString> PrecomputeLog = Log.Messages();
        FSpatialPartitionData Grid;
        FLogCapture GridLog;
        Manager().BuildSpatialPartition(Screen.UniqueVertices, Screen.Triangles, Grid, Case.RenderMode);
        const TArray<FString> GridLines = GridLog.Messages();
        ASSERT_EQ(GridLines.Num(), 5);
        const int32 GridLogAt = PrecomputeLog.Find(GridLines[0]);
        ASSERT_NE(GridLogAt, INDEX_NONE);
        ASSERT_LE(GridLogAt + 5, PrecomputeLog.Num());
        for (int32 I = 0; I < 5; ++I)
            EXPECT_EQ(PrecomputeLog[GridLogAt + I], GridLines[I]);
        const TArray<int32> GridValues = ContentsAs<int32>(*FindBuffer(Buffers, TEXT("SpatialGridBuffer")));
        const TArray<int32> Offsets = ContentsAs<int32>(*FindBuffer(Buffers, TEXT("GridOffsetsBuffer")));
        ASSERT_GT(Offsets.Num(), Grid.GridOffsets.Num() + 3);
        ASSERT_GE(GridValues.Num(), Grid.CellTriangleIndices.Num());
        for (int32 I = 0; I < Grid.CellTriangleIndices.Num(); ++I)
            ASSERT_EQ(GridValues[I], Grid.CellTriangleIndices[I]) << I;
        for (int32 I = 0; I < Grid.GridOffsets.Num(); ++I)
            ASSERT_EQ(Offsets[I], Grid.GridOffsets[I]) << I;
        const int32 BinSize = Offsets[1025], BinsX = Offsets[1026], BinsY = Offsets[1027];
        EXPECT_EQ(BinsX, (64 + BinSize - 1) / BinSize);
        EXPECT_EQ(BinsY, (36 + BinSize - 1) / BinSize);
        // A perspective bin has two lists (triangles, then outline segments), a layout bin one.
        const int32 ListsPerBin = Case.RenderMode == 1 ? 2 : 1;
        ASSERT_EQ(Offsets.Num(), 1025 + 3 + ListsPerBin * BinsX * BinsY + 1);
        EXPECT_EQ(Offsets[1028], Grid.CellTriangleIndices.Num()) << "the bins start after the grid";
        EXPECT_EQ(Offsets.Last(), GridValues.Num()) << "and end with the buffer";
        if (Case.RenderMode == 1)
        {
            ASSERT_GT(GridValues.Num(), Grid.CellTriangleIndices.Num());
            // Outline segments are binned only when they are shown.
            int32 SegmentValues = 0;
            for (int32 Bin = 0; Bin < BinsX * BinsY; ++Bin)
                SegmentValues += Offsets[1030 + 2 * Bin] - Offsets[1029 + 2 * Bin];
            EXPECT_EQ(SegmentValues > 0, Case.bShowEdges);

            // The bins are those of the instance's camera and outline settings, made once, over what was
            // uploaded (the bins' own contents are checked against the CPU model elsewhere).
            FUVPrecomputeRequest Want;
            Want.CAVERenderMode = 1;
            Want.UVData = ContentsAs<float>(*FindBuffer(Buffers, TEXT("UniqueVertexBuffer")));
            Want.TriangleIndices = ContentsAs<int32>(*FindBuffer(Buffers, TEXT("TriangleIndexBuffer")));
            Want.Vertex3DData = ContentsAs<float>(*FindBuffer(Buffers, TEXT("Vertex3DBuffer")));
            Want.EdgeData = ContentsAs<float>(*FindBuffer(Buffers, TEXT("EdgeVertexBuffer")));
            Want.VertexCount = Screen.UniqueVertices.Num();
            Want.TriangleCount = Screen.Triangles.Num();
            Want.EdgeCount = Screen.EdgeSegments.Num();
            Want.MappingSize = FIntPoint(64, 36);
            Want.CameraPosition = Record(ID).CameraPosition;
            Want.CameraFOV = Record(ID).CameraFOV;
            Want.bShowEdges = Case.bShowEdges;
            Want.EdgeThickness = Record(ID).EdgeThickness;
            Want.CellTriangleIndices = Grid.CellTriangleIndices;
            Want.GridOffsets = Grid.GridOffsets;
            FUVPrecomputeRequest Straight = Want;
            Want.HorizontalAngle = 20.0f;
            Want.VerticalAngle = -10.0f;
            AppendPerspectiveBins(Want);
            AppendPerspectiveBins(Straight);
            EXPECT_EQ(GridValues, Want.CellTriangleIndices);
            EXPECT_EQ(Offsets, Want.GridOffsets);
            EXPECT_NE(Want.CellTriangleIndices, Straight.CellTriangleIndices) << "the turn changes the bins";
        }
        if (Case.bVertex3D)
        {
            const TArray<float> Positions = ContentsAs<float>(*FindBuffer(Buffers, TEXT("Vertex3DBuffer")));
            ASSERT_EQ(Positions.Num(), 3 * Screen.UniqueVertices.Num());
            EXPECT_EQ(Positions[5], float(Screen.UniqueVertices[1].VertexPosition.Z));
        }
        if (Case.bEdgeMade)
        {
            const TArray<float> Edges = ContentsAs<float>(*FindBuffer(Buffers, TEXT("EdgeVertexBuffer")));
            ASSERT_EQ(Edges.Num(), 6 * Screen.EdgeSegments.Num());
            EXPECT_EQ(Edges[3], float(Screen.EdgeSegments[0].EndPosition.X));
            EXPECT_EQ(Edges[6], float(Screen.EdgeSegments[1].StartPosition.X));
        }

        // The new texture's clear is a pass of its own; the precompute's is named.
        TArray<FRHICommandRecord> Passes = Recorder.GetRecords(FRHICommandRecord::EType::BeginRenderPass);
        Passes.RemoveAll([](const FRHICommandRecord& R)
                         { return R.Name != FString(TEXT("PrecomputeSceneUVPass_Indexed")); });
        ASSERT_EQ(Passes.Num(), 1);
        EXPECT_EQ(Passes[0].Name, FString(TEXT("PrecomputeSceneUVPass_Indexed")));
        EXPECT_EQ(Passes[0].Action, ERenderTargetActions::Clear_Store);
        EXPECT_EQ(Passes[0].Resource, Capture.PrecomputedUV->GameThread_GetRenderTargetResource()
                                          ->GetRenderTargetTexture()
                                          .GetReference());
        const TArray<FRHICommandRecord> Draws = Recorder.GetRecords(FRHICommandRecord::EType::Draw);
        ASSERT_EQ(Draws.Num(), 1);
        EXPECT_EQ(Draws[0].Name, FString(TEXT("PrecomputeVS")));
        EXPECT_EQ(Draws[0].PixelShaderEntry, FString(TEXT("PrecomputePS")));
        EXPECT_EQ(Draws[0].Viewport, FIntRect(0, 0, 64, 36));
        for (const TCHAR* Always :
             {TEXT("UVDataBuffer"), TEXT("TriangleIndexBuffer"), TEXT("SpatialGridBuffer"),
              TEXT("GridOffsetsBuffer"), TEXT("MappingResolution"), TEXT("EdgeCount")})
            EXPECT_TRUE(Draws[0].BoundParameters.Contains(FString(Always))) << FString(Always).ToUtf8();
        EXPECT_EQ(Draws[0].BoundParameters.Contains(FString(TEXT("Vertex3DDataBuffer"))), Case.bVertex3D);
        EXPECT_EQ(Draws[0].BoundParameters.Contains(FString(TEXT("EdgeDataBuffer"))), Case.bEdgeBound);

        // The capture keeps the four mesh buffers and, when one was made, the outline buffer; both flags set.
        EXPECT_EQ(Capture.UniqueVertexBuffer.GetReference(),
                  FindBuffer(Buffers, TEXT("UniqueVertexBuffer"))->Resource);
        EXPECT_EQ(Capture.GridOffsetsBuffer.GetReference(),
                  FindBuffer(Buffers, TEXT("GridOffsetsBuffer"))->Resource);
        EXPECT_TRUE(Capture.UniqueVertexBufferSRV && Capture.TriangleIndexBufferSRV &&
                    Capture.SpatialGridBufferSRV && Capture.GridOffsetsBufferSRV);
        EXPECT_EQ(Capture.EdgeVertexBuffer.IsValid(), Case.bEdgeMade);
        EXPECT_EQ(Capture.EdgeVertexBufferSRV.IsValid(), Case.bEdgeMade);
        EXPECT_TRUE(Capture.bIndexedDataUploaded);
        EXPECT_TRUE(Capture.bGPUPrecomputed);
        EXPECT_EQ(Capture.ValidityMask, nullptr);
    }
}

// The mapping texture has the output's size (1920 x 1080 without a processed target), scaled and rounded
// half up, never under 32 a side; it is an RGBA16F target, rooted and registered, owned by the transient
// package when there is no engine object, and the draw covers it exactly.
TEST_F(UVPrecomputeCommands, MappingTextureTakesTheOutputsSize)
{
    struct FSizeCase
    {
        FIntPoint Output; // zero: no processed target
        float Scale;
        FIntPoint Want;
    };
    const FSizeCase Cases[] = {
        {FIntPoint(0, 0), 1.0f, FIntPoint(1920, 1080)},    {FIntPoint(640, 360), 1.0f, FIntPoint(640, 360)},
        {FIntPoint(20, 10), 1.0f, FIntPoint(32, 32)},      {FIntPoint(1000, 20), 1.0f, FIntPoint(1000, 32)},
        {FIntPoint(1001, 333), 0.5f, FIntPoint(501, 167)}, {FIntPoint(0, 0), 0.01f, FIntPoint(32, 32)},
    };
    ASSERT_EQ(GEngine, nullptr) << "the outer below assumes no engine object";
    for (const FSizeCase& Case : Cases)
    {
        SCOPED_TRACE(testing::Message() << Case.Output.X << "x" << Case.Output.Y << " scale " << Case.Scale);
        const FString ID = OneScreenInstance(0, Case.Output);
        Record(ID).PrecomputedUVScale = Case.Scale;
        FRHICommandRecorder Recorder;
        Manager().CreateCaveUVs(ID);
        FlushRenderingCommands();
        UTextureRenderTarget2D* Mapping = Record(ID).CaveCaptures[0].PrecomputedUV;
        ASSERT_NE(Mapping, nullptr);
        EXPECT_EQ(FIntPoint(Mapping->SizeX, Mapping->SizeY), Case.Want);
        EXPECT_EQ(Mapping->RenderTargetFormat, RTF_RGBA16f);
        EXPECT_TRUE(Mapping->IsRooted());
        EXPECT_TRUE(Manager().IsTextureRegistered(Mapping));
        EXPECT_EQ(Mapping->GetOuter(), GetTransientPackage());
        const TArray<FRHICommandRecord> Draws = Recorder.GetRecords(FRHICommandRecord::EType::Draw);
        ASSERT_EQ(Draws.Num(), 1);
        EXPECT_EQ(Draws[0].Viewport, FIntRect(FIntPoint(0, 0), Case.Want));
    }
}

// The smallest mapping is still a faithful one: the resolution the shader is given is the texture's own.
TEST_F(UVPrecomputeCommands, SmallestMappingMatchesTheModel)
{
    const FString ID = OneScreenInstance(0, FIntPoint(8, 8));
    Manager().CreateCaveUVs(ID);
    FlushRenderingCommands();
    const mapref::FMappingReference Ref = mapref::ComputeMappingReference(ContractOf(ID, 0));
    ASSERT_EQ(Ref.Width, 32);
    const mapref::FMappingComparison Cmp =
        mapref::CompareMapping(Ref, ReadPixels(Record(ID).CaveCaptures[0].PrecomputedUV));
    EXPECT_GT(Ref.NumCovered, 0);
    EXPECT_EQ(Cmp.KindMismatches + Cmp.UncoveredNotZero + Cmp.ValueMismatches + Cmp.AmbiguousDiffering, 0)
        << Cmp.FirstProblem.ToUtf8();
}

// Every precompute starts over: the second releases the first one's texture (out of the registry and the
// root set, destroyed) and cleans the old buffers up ahead of its own request (an outline buffer of the
// first, perspective, precompute does not survive a flatten one), leaving the capture with new buffers.
// Inactive screens keep what they had.
TEST_F(UVPrecomputeCommands, APrecomputeReplacesTheLastAndLeavesInactiveScreensAlone)
{
    const FString ID = OneScreenInstance(1);
    FTalmeroCapture& Inactive = Record(ID).CaveCaptures[1];
    UTextureRenderTarget2D* Untouched = MakeTarget(4, 4);
    Inactive.PrecomputedUV = Untouched;
    Inactive.bGPUPrecomputed = true;

    Manager().CreateCaveUVs(ID);
    FlushRenderingCommands();
    FTalmeroCapture& Capture = Record(ID).CaveCaptures[0];
    UTextureRenderTarget2D* First = Capture.PrecomputedUV;
    const TRefCountPtr<FRHIBuffer> FirstBuffer = Capture.UniqueVertexBuffer;
    ASSERT_TRUE(First && FirstBuffer && Capture.EdgeVertexBuffer);

    Record(ID).CAVERenderMode = 0;
    Manager().CreateCaveUVs(ID);
    EXPECT_FALSE(Manager().IsTextureRegistered(First));
    EXPECT_FALSE(First->IsRooted());
    EXPECT_TRUE(First->IsGarbage());
    EXPECT_EQ(First->GetResource(), nullptr);
    FlushRenderingCommands();
    EXPECT_NE(Capture.PrecomputedUV, First);
    EXPECT_TRUE(Capture.UniqueVertexBuffer.IsValid());
    EXPECT_NE(Capture.UniqueVertexBuffer.GetReference(), FirstBuffer.GetReference());
    EXPECT_FALSE(Capture.EdgeVertexBuffer.IsValid());
    EXPECT_FALSE(Capture.EdgeVertexBufferSRV.IsValid());
    EXPECT_TRUE(Capture.bGPUPrecomputed);

    EXPECT_EQ(Inactive.PrecomputedUV, Untouched);
    EXPECT_TRUE(Inactive.bGPUPrecomputed);
    EXPECT_FALSE(Inactive.UniqueVertexBuffer.IsValid());
}

// Without a clean-up in between (the texture was already gone), an outline-less request leaves the older
// outline buffer in the capture but does not bind it.
TEST_F(UVPrecomputeCommands, AnOlderOutlineBufferStaysButIsNotBound)
{
    const FString ID = OneScreenInstance(1);
    Manager().CreateCaveUVs(ID);
    FlushRenderingCommands();
    FTalmeroCapture& Capture = Record(ID).CaveCaptures[0];
    const TRefCountPtr<FRHIBuffer> Outline = Capture.EdgeVertexBuffer;
    ASSERT_TRUE(Outline.IsValid());
    Manager().UnregisterTexture(Capture.PrecomputedUV);
    Capture.PrecomputedUV->ReleaseResource();
    Capture.PrecomputedUV->RemoveFromRoot();
    Capture.PrecomputedUV = nullptr;

    Record(ID).CAVERenderMode = 0;
    FRHICommandRecorder Recorder;
    Manager().CreateCaveUVs(ID);
    FlushRenderingCommands();
    EXPECT_EQ(Capture.EdgeVertexBuffer.GetReference(), Outline.GetReference());
    const TArray<FRHICommandRecord> Draws = Recorder.GetRecords(FRHICommandRecord::EType::Draw);
    ASSERT_EQ(Draws.Num(), 1);
    EXPECT_FALSE(Draws[0].BoundParameters.Contains(FString(TEXT("EdgeDataBuffer"))));
    EXPECT_FALSE(
        FindBuffer(Recorder.GetRecords(FRHICommandRecord::EType::CreateBuffer), TEXT("EdgeVertexBuffer")));
}

// A missing precompute shader: the buffers still go up, but nothing is drawn and the screen stays out.
TEST_F(UVPrecomputeCommands, MissingShaderUploadsButDoesNotMarkTheMappingDone)
{
    for (const TCHAR* Shader : {TEXT("FUVPrecomputePS"), TEXT("FUVPrecomputeVS")})
    {
        SCOPED_TRACE(FString(Shader).ToUtf8());
        GlobalShaderTestHooks::SetShaderTypeDisabled(Shader, true);
        const FString ID = OneScreenInstance(0);
        FRHICommandRecorder Recorder;
        Manager().CreateCaveUVs(ID);
        FlushRenderingCommands();
        const FTalmeroCapture& Capture = Record(ID).CaveCaptures[0];
        EXPECT_TRUE(Capture.bIndexedDataUploaded);
        EXPECT_TRUE(Capture.UniqueVertexBuffer.IsValid());
        EXPECT_FALSE(Capture.bGPUPrecomputed);
        EXPECT_TRUE(Recorder.GetRecords(FRHICommandRecord::EType::Draw).IsEmpty());
        GlobalShaderTestHooks::ResetDisabledShaderTypes();
    }
}

// The cases in which a precompute does nothing beyond its first log line.
TEST_F(UVPrecomputeCommands, NothingHappensWithoutDataTargetsOrALiveComponent)
{
    struct FNoOpCase
    {
        const char* Name;
        std::function<void(FTalmeroInstanceData&)> Spoil;
        const TCHAR* Error; // an error line is expected, with %s the ID, when set
    };
    const FNoOpCase Cases[] = {
        {"data set not loaded", [](FTalmeroInstanceData& R) { R.bConfigDataLoaded = false; }, nullptr},
        {"no input configurations", [](FTalmeroInstanceData& R) { R.ConfigData.InputConfigs.Empty(); },
         nullptr},
        {"no capture target", [](FTalmeroInstanceData& R) { R.CaveCaptures[0].RenderTarget = nullptr; },
         nullptr},
        {"component gone", [](FTalmeroInstanceData& R) { R.OwnerComponent.Get()->MarkAsGarbage(); }, nullptr},
        {"component in no world",
         [](FTalmeroInstanceData& R) { R.OwnerComponent = NewObject<UVRCameraComponent>(); }, nullptr},
        {"captures and inputs differ in number", [](FTalmeroInstanceData& R) { R.CaveCaptures.Pop(); },
         TEXT("预计算UV: 数组大小不匹配 for %s! 预期: 6, 实际: 5")},
    };
    for (const FNoOpCase& Case : Cases)
    {
        SCOPED_TRACE(Case.Name);
        const FString ID = OneScreenInstance(0);
        Case.Spoil(Record(ID));
        FLogCapture Log;
        const uint64 Before = GetNumRenderCommandsEnqueued();
        Manager().CreateCaveUVs(ID);
        EXPECT_EQ(GetNumRenderCommandsEnqueued(), Before);
        EXPECT_EQ(Record(ID).CaveCaptures[0].PrecomputedUV, nullptr);
        EXPECT_TRUE(
            Log.Has(TEXT("LogTemp"), ELogVerbosity::Warning, FString::Printf(TEXT("预计算UV for %s"), *ID)));
        if (Case.Error)
        {
            EXPECT_TRUE(Log.Has(TEXT("LogTemp"), ELogVerbosity::Error, FString::Printf(Case.Error, *ID)))
                << Log.Dump().ToUtf8();
        }
        EXPECT_EQ(Log.Lines().Num(), Case.Error ? 2 : 1) << Log.Dump().ToUtf8();
    }

    // An unknown instance gets a default record and nothing else.
    const FString Unknown = NewID();
    FLogCapture Log;
    const uint64 Before = GetNumRenderCommandsEnqueued();
    Manager().CreateCaveUVs(Unknown);
    EXPECT_TRUE(Manager().HasInstance(Unknown));
    EXPECT_EQ(GetNumRenderCommandsEnqueued(), Before);
    EXPECT_EQ(Log.Messages(), TArray<FString>{FString::Printf(TEXT("预计算UV for %s"), *Unknown)});
}

// A mapping texture that cannot be made leaves the capture without a mapping and sends no request.
TEST_F(UVPrecomputeCommands, NoMappingTextureMeansNoRequest)
{
    const FString ID = OneScreenInstance(0);
    UTextureRenderTarget2D::FailNextCreations(1);
    FLogCapture Log;
    const uint64 Before = GetNumRenderCommandsEnqueued();
    Manager().CreateCaveUVs(ID);
    EXPECT_EQ(GetNumRenderCommandsEnqueued(), Before);
    const FTalmeroCapture& Capture = Record(ID).CaveCaptures[0];
    EXPECT_EQ(Capture.PrecomputedUV, nullptr);
    EXPECT_FALSE(Capture.bGPUPrecomputed);
    EXPECT_TRUE(Log.HasSubstring(TEXT("无法创建UV映射纹理")));
}
