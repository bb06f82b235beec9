// The pool behind the render graph's textures and buffers: memory reused by description across graphs, a new
// RHI object for every use (so a released one is freed as without the pool), entries held while something
// still references them, aged out after a few frames, and flushed for leak checks.
#include "RenderGraphBuilder.h"
#include "RenderGraphUtils.h"
#include "RenderTargetPool.h"
#include "RenderingTestSupport.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>
#include <vector>

using namespace RenderingTest;

namespace
{
class RenderTargetPoolTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(InitInlineRendering());
        GRenderTargetPool.FreeUnusedResources();
        Baseline = RHIGetMemoryCounters();
        LiveTextures = FRHIResource::GetNumLive(RRT_Texture);
        LiveBuffers = FRHIResource::GetNumLive(RRT_Buffer);
        Allocations = GRenderTargetPool.GetStats().Allocations;
    }
    void TearDown() override
    {
        Submit();
        GRenderTargetPool.FreeUnusedResources();
        EXPECT_EQ(RHIGetMemoryCounters().TextureBytes, Baseline.TextureBytes);
        EXPECT_EQ(RHIGetMemoryCounters().BufferBytes, Baseline.BufferBytes);
    }

    // Runs the recorded work: until then the command list holds what it uses (and its memory).
    static void Submit()
    {
        FRHICommandListImmediate::Get().ImmediateFlush(EImmediateFlushType::FlushRHIThread);
    }

    static FRDGTextureDesc TargetDesc(FIntPoint Extent, EPixelFormat Format = PF_FloatRGBA,
                                      FClearValueBinding Clear = FClearValueBinding::Black)
    {
        return FRDGTextureDesc::Create2D(Extent, Format, Clear, TexCreate_RenderTargetable);
    }

    // What one graph's texture was: its object and the memory behind it.
    struct FMade
    {
        const void* Memory = nullptr;
        FString Name;
        FLinearColor ClearColor;
    };
    static FMade MakeInGraph(const FRDGTextureDesc& Desc, const TCHAR* Name,
                             TRefCountPtr<IPooledRenderTarget>* Extract = nullptr)
    {
        FRDGBuilder GraphBuilder(FRHICommandListImmediate::Get());
        FRDGTextureRef Texture = GraphBuilder.CreateTexture(Desc, Name);
        EXPECT_NE(Texture, nullptr);
        if (!Texture)
            return {};
        AddClearRenderTargetPass(GraphBuilder, Texture, FLinearColor(0.25f, 0.5f, 0.75f, 1.0f));
        if (Extract)
            GraphBuilder.QueueTextureExtraction(Texture, Extract);
        GraphBuilder.Execute();
        Submit();
        return {Texture->GetRHI()->GetImpl().get(), Texture->GetRHI()->GetName(),
                Texture->GetRHI()->GetClearColor()};
    }

    uint64 NewAllocations() const { return GRenderTargetPool.GetStats().Allocations - Allocations; }

    FRHIMemoryCounters Baseline;
    int32 LiveTextures = 0;
    int32 LiveBuffers = 0;
    uint64 Allocations = 0;
};
} // namespace

TEST_F(RenderTargetPoolTest, AGraphsTexturesAreFreedObjectsOverMemoryTheNextGraphReuses)
{
    const FMade First = MakeInGraph(TargetDesc(FIntPoint(64, 32)), TEXT("First"));
    // The graph is gone: its texture object with it, its memory kept by the pool.
    EXPECT_EQ(FRHIResource::GetNumLive(RRT_Texture), LiveTextures);
    EXPECT_EQ(RHIGetMemoryCounters().TextureBytes, Baseline.TextureBytes + 64u * 32u * 8u);
    FRenderTargetPool::FStats Stats = GRenderTargetPool.GetStats();
    EXPECT_EQ(Stats.Textures, 1);
    EXPECT_EQ(Stats.TexturesInUse, 0);

    // The same size, format and flags reuse the memory under the new graph's name and clear value.
    const FMade Second =
        MakeInGraph(TargetDesc(FIntPoint(64, 32), PF_FloatRGBA, FClearValueBinding::White), TEXT("Second"));
    EXPECT_EQ(Second.Memory, First.Memory);
    EXPECT_EQ(Second.Name, FString(TEXT("Second")));
    EXPECT_EQ(Second.ClearColor, FLinearColor(1, 1, 1, 1));
    EXPECT_EQ(NewAllocations(), 1u);

    // Any other size, format or flags is other memory.
    const FRDGTextureDesc Others[] = {
        TargetDesc(FIntPoint(32, 64)),
        TargetDesc(FIntPoint(64, 32), PF_B8G8R8A8),
        FRDGTextureDesc::Create2D(FIntPoint(64, 32), PF_FloatRGBA, FClearValueBinding::Black,
                                  TexCreate_RenderTargetable | TexCreate_UAV),
    };
    for (const FRDGTextureDesc& Desc : Others)
        EXPECT_NE(MakeInGraph(Desc, TEXT("Other")).Memory, First.Memory);
    EXPECT_EQ(NewAllocations(), 4u);
    EXPECT_EQ(FRHIResource::GetNumLive(RRT_Texture), LiveTextures);

    GRenderTargetPool.FreeUnusedResources();
    EXPECT_EQ(GRenderTargetPool.GetStats().Textures, 0);
    EXPECT_EQ(RHIGetMemoryCounters().TextureBytes, Baseline.TextureBytes);
}

TEST_F(RenderTargetPoolTest, AnExtractedTextureKeepsItsMemoryUntilItsLastHolderLetsGo)
{
    TRefCountPtr<IPooledRenderTarget> Kept;
    const FMade Extracted = MakeInGraph(TargetDesc(FIntPoint(16, 16)), TEXT("Extracted"), &Kept);
    ASSERT_TRUE(Kept.IsValid());
    EXPECT_EQ(GRenderTargetPool.GetStats().TexturesInUse, 1);
    // What the next graph gets is other memory, so the extracted picture stays what its graph drew.
    const FMade Next = MakeInGraph(TargetDesc(FIntPoint(16, 16)), TEXT("Next"));
    EXPECT_NE(Next.Memory, Extracted.Memory);
    const TArray<FLinearColor> Pixels = ReadPixels(Kept->GetRHI());
    ASSERT_EQ(Pixels.Num(), 16 * 16);
    EXPECT_TRUE(Near(Pixels[0], FLinearColor(0.25f, 0.5f, 0.75f, 1.0f), 1e-3f));

    // A flush frees only what nothing holds.
    GRenderTargetPool.FreeUnusedResources();
    EXPECT_EQ(GRenderTargetPool.GetStats().Textures, 1);
    Kept = nullptr;
    EXPECT_EQ(FRHIResource::GetNumLive(RRT_Texture), LiveTextures);
    EXPECT_EQ(GRenderTargetPool.GetStats().TexturesInUse, 0);
    EXPECT_EQ(MakeInGraph(TargetDesc(FIntPoint(16, 16)), TEXT("Again")).Memory, Extracted.Memory);
}

TEST_F(RenderTargetPoolTest, EntriesUnusedForMoreThanAFewFramesAreFreed)
{
    MakeInGraph(TargetDesc(FIntPoint(40, 20)), TEXT("Old"));
    for (uint32 Frame = 0; Frame < FRenderTargetPool::FramesToKeep; ++Frame)
    {
        // Used every other frame, the small target stays; the old one ages.
        GRenderTargetPool.TickPoolElements();
        MakeInGraph(TargetDesc(FIntPoint(8, 8)), TEXT("Steady"));
        EXPECT_EQ(GRenderTargetPool.GetStats().Textures, 2) << "frame " << Frame;
    }
    GRenderTargetPool.TickPoolElements();
    const FRenderTargetPool::FStats Stats = GRenderTargetPool.GetStats();
    EXPECT_EQ(Stats.Textures, 1);
    EXPECT_EQ(Stats.Bytes, 8u * 8u * 8u);
    EXPECT_EQ(RHIGetMemoryCounters().TextureBytes, Baseline.TextureBytes + Stats.Bytes);
}

TEST_F(RenderTargetPoolTest, AReusedBufferReadsAsZeroLikeAFreshOne)
{
    const auto MakeBuffer = [](const TArray<uint32>& Upload, TArray<uint32>& OutContents)
    {
        FRDGBuilder GraphBuilder(FRHICommandListImmediate::Get());
        FRDGBufferRef Buffer =
            GraphBuilder.CreateBuffer(FRDGBufferDesc::CreateStructuredDesc(4, 16), TEXT("Counts"));
        ASSERT_NE(Buffer, nullptr);
        if (!Upload.IsEmpty())
            GraphBuilder.QueueBufferUpload(Buffer, Upload.GetData(), Upload.Num() * 4);
        GraphBuilder.Execute();
        OutContents.SetNumZeroed(16);
        const void* Data = RHILockBuffer(Buffer->GetRHI(), 0, 64, RLM_ReadOnly);
        ASSERT_NE(Data, nullptr);
        std::memcpy(OutContents.GetData(), Data, 64);
        RHIUnlockBuffer(Buffer->GetRHI());
    };
    TArray<uint32> Written;
    for (uint32 I = 0; I < 16; ++I)
        Written.Add(0xA5A50000u + I);
    TArray<uint32> Contents;
    MakeBuffer(Written, Contents);
    EXPECT_EQ(Contents, Written);
    EXPECT_EQ(FRHIResource::GetNumLive(RRT_Buffer), LiveBuffers);

    // Stale bytes in the pooled memory, then a graph that uploads nothing.
    GRenderTargetPool.FillUnusedForTest(FRHICommandListImmediate::Get(), 0x3F);
    MakeBuffer({}, Contents);
    EXPECT_EQ(NewAllocations(), 1u) << "the second graph reuses the memory";
    for (int32 I = 0; I < Contents.Num(); ++I)
        EXPECT_EQ(Contents[I], 0u) << "element " << I;
}

TEST_F(RenderTargetPoolTest, TexturesReleasedOnOtherThreadsWhileGraphsAllocateConcurrently)
{
    // Graphs on this thread hand their textures to workers that drop them whenever they get to it.
    std::mutex Mutex;
    std::condition_variable Ready;
    std::deque<TRefCountPtr<IPooledRenderTarget>> Handed;
    bool bDone = false;
    std::vector<std::thread> Workers;
    for (int32 W = 0; W < 3; ++W)
        Workers.emplace_back(
            [&]
            {
                for (;;)
                {
                    TRefCountPtr<IPooledRenderTarget> Target;
                    {
                        std::unique_lock<std::mutex> Lock(Mutex);
                        Ready.wait(Lock, [&] { return bDone || !Handed.empty(); });
                        if (Handed.empty())
                            return;
                        Target = std::move(Handed.front());
                        Handed.pop_front();
                    }
                    Target = nullptr;
                }
            });
    constexpr int32 Graphs = 40;
    for (int32 G = 0; G < Graphs; ++G)
    {
        TRefCountPtr<IPooledRenderTarget> Extracted[2];
        MakeInGraph(TargetDesc(FIntPoint(24, 24)), TEXT("A"), &Extracted[0]);
        MakeInGraph(TargetDesc(FIntPoint(12, 12), PF_B8G8R8A8), TEXT("B"), &Extracted[1]);
        std::lock_guard<std::mutex> Lock(Mutex);
        for (TRefCountPtr<IPooledRenderTarget>& E : Extracted)
            Handed.push_back(std::move(E));
        Ready.notify_one();
    }
    {
        std::lock_guard<std::mutex> Lock(Mutex);
        bDone = true;
    }
    Ready.notify_all();
    for (std::thread& W : Workers)
        W.join();

    const FRenderTargetPool::FStats Stats = GRenderTargetPool.GetStats();
    EXPECT_EQ(Stats.TexturesInUse, 0);
    EXPECT_EQ(uint64(Stats.Textures), NewAllocations());
    EXPECT_LT(NewAllocations(), uint64(2 * Graphs)) << "released textures were reused";
    EXPECT_EQ(FRHIResource::GetNumLive(RRT_Texture), LiveTextures);
}
