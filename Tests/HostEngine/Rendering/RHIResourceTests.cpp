// RHI resources: real GPU memory that goes when the last reference goes (from any thread), creation failures,
// capabilities and their test overrides.
#include "RenderingTestSupport.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <thread>

using namespace RenderingTest;

namespace
{
// Each test starts with the rendering thread running and idle. TearDown undoes every capability
// override, so a limit set by one test cannot change the next.
class RHIResourceTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        StartRenderingThread();
        FlushRenderingCommands();
    }
    void TearDown() override { RHITestHooks::ResetCapabilities(); }
};
} // namespace

TEST_F(RHIResourceTest, MemoryIsFreedWhenTheLastReferenceDropsOnAnyThread)
{
    // Counts are taken before creating anything so that later checks compare differences, not
    // absolute totals.
    const FRHIMemoryCounters Baseline = RHIGetMemoryCounters();
    const int32 LiveTextures = FRHIResource::GetNumLive(RRT_Texture);
    const int32 LiveBuffers = FRHIResource::GetNumLive(RRT_Buffer);

    TRefCountPtr<FRHITexture> Texture =
        RHICreateTexture(FRHITextureCreateDesc::Create2D(TEXT("Counted"), 256, 128, PF_FloatRGBA)
                             .SetFlags(TexCreate_ShaderResource));
    FRHIResourceCreateInfo CreateInfo(TEXT("CountedBuffer"));
    TRefCountPtr<FRHIBuffer> Buffer =
        RHICreateVertexBuffer(4096, BUF_Static | BUF_ShaderResource, CreateInfo);
    TRefCountPtr<FRHIShaderResourceView> View = RHICreateShaderResourceView(Buffer, 4, PF_R32_FLOAT);
    ASSERT_TRUE(Texture && Buffer && View);

    const FRHIMemoryCounters WithResources = RHIGetMemoryCounters();
    // PF_FloatRGBA is 8 bytes per texel, so 256 x 128 x 8 = 262144 bytes at least. GE allows the
    // device to pad.
    EXPECT_GE(WithResources.TextureBytes, Baseline.TextureBytes + 256u * 128u * 8u);
    EXPECT_GE(WithResources.BufferBytes, Baseline.BufferBytes + 4096u);
    EXPECT_EQ(FRHIResource::GetNumLive(RRT_Texture), LiveTextures + 1);

    // A render command holds a reference; the game thread drops its own first.
    std::atomic<bool> bSawTexture{false};
    // Copy the reference before dropping the game thread's own, so the texture stays alive for the
    // command.
    TRefCountPtr<FRHITexture> ForCommand = Texture;
    Texture.SafeRelease();
    ENQUEUE_RENDER_COMMAND(HoldTexture)
    (
        [ForCommand, &bSawTexture](FRHICommandListImmediate&) mutable
        {
            bSawTexture = ForCommand->GetSizeX() == 256;
            ForCommand.SafeRelease();
        });
    // After this, the lambda's captured copy is the only reference. The texture is freed on the
    // rendering thread when the command releases it.
    ForCommand.SafeRelease();
    // Waits until the command has run, so the texture is gone and bSawTexture is final.
    FlushRenderingCommands();
    EXPECT_TRUE(bSawTexture.load());

    // The view keeps the buffer; the last reference goes on another thread.
    Buffer.SafeRelease();
    // Only the game thread's buffer reference was dropped; the view still holds the buffer, so the
    // live count is unchanged.
    EXPECT_EQ(FRHIResource::GetNumLive(RRT_Buffer), LiveBuffers + 1);
    // Moving View into the lambda leaves the worker thread with the last reference. That reference
    // frees both the view and its buffer there.
    std::thread Other([View = std::move(View)]() mutable { View.SafeRelease(); });
    Other.join();

    const FRHIMemoryCounters After = RHIGetMemoryCounters();
    EXPECT_EQ(After.TextureBytes, Baseline.TextureBytes);
    EXPECT_EQ(After.BufferBytes, Baseline.BufferBytes);
    EXPECT_EQ(FRHIResource::GetNumLive(RRT_Texture), LiveTextures);
    EXPECT_EQ(FRHIResource::GetNumLive(RRT_Buffer), LiveBuffers);
}

TEST_F(RHIResourceTest, CreationFailuresAreNullAndLogged)
{
    FLogCapture Log;
    // This compressed format is rejected with a null result, and the log names the format.
    EXPECT_FALSE(RHICreateTexture(FRHITextureCreateDesc::Create2D(TEXT("Compressed"), 16, 16, PF_DXT1)));
    EXPECT_TRUE(Log.HasSubstring(TEXT("PF_DXT1")));

    // The limit is inclusive: width 2048 fails against 1024, and exactly 1024 succeeds.
    RHITestHooks::SetMaxTextureDimensions(1024);
    EXPECT_FALSE(RHICreateTexture(FRHITextureCreateDesc::Create2D(TEXT("TooWide"), 2048, 16, PF_FloatRGBA)));
    EXPECT_TRUE(RHICreateTexture(FRHITextureCreateDesc::Create2D(TEXT("JustFits"), 1024, 16, PF_FloatRGBA)));

    // UAVs need a texture made for them; the hook makes a valid request fail once.
    TRefCountPtr<FRHITexture> Plain =
        RHICreateTexture(FRHITextureCreateDesc::Create2D(TEXT("Plain"), 8, 8, PF_FloatRGBA));
    TRefCountPtr<FRHITexture> Writable = RHICreateTexture(
        FRHITextureCreateDesc::Create2D(TEXT("Writable"), 8, 8, PF_FloatRGBA).SetFlags(TexCreate_UAV));
    // Plain lacks TexCreate_UAV, so it fails. Writable fails at mip 1 but succeeds at mip 0.
    EXPECT_FALSE(RHICreateUnorderedAccessView(Plain, 0));
    EXPECT_FALSE(RHICreateUnorderedAccessView(Writable, 1));
    EXPECT_TRUE(RHICreateUnorderedAccessView(Writable, 0));
    // The hook fails only the next single creation; the call after it succeeds again.
    RHITestHooks::FailNextUAVCreations(1);
    EXPECT_FALSE(RHICreateUnorderedAccessView(Writable, 0));
    EXPECT_TRUE(RHICreateUnorderedAccessView(Writable, 0));

    // An empty buffer is still a valid (minimal) buffer.
    FRHIResourceCreateInfo CreateInfo(TEXT("Empty"));
    // Zero bytes still yields a buffer object of size 0 that can back a view.
    TRefCountPtr<FRHIBuffer> Empty = RHICreateVertexBuffer(0, BUF_Static | BUF_ShaderResource, CreateInfo);
    ASSERT_TRUE(Empty);
    EXPECT_EQ(Empty->GetSize(), 0u);
    EXPECT_TRUE(RHICreateShaderResourceView(Empty, 4, PF_R32_SINT));
}

TEST_F(RHIResourceTest, CapabilitiesDefaultToTheDeviceAndCanBeOverridden)
{
    FTextureMemoryStats Stats;
    RHIGetTextureMemoryStats(Stats);
    // Before any override, these are the device's own values.
    EXPECT_GT(Stats.DedicatedVideoMemory, 0);
    const int32 DeviceMax = GMaxTextureDimensions;
    EXPECT_GE(DeviceMax, 4096);
    EXPECT_FALSE(GRHIHasTighterTextureDimensionLimit);

    // 6144 << 20 is 6144 MiB, that is 6442450944 bytes.
    RHITestHooks::SetDedicatedVideoMemory(int64(6144) << 20);
    // This sets the general limit to 16384 and the tighter limit to 8192, and turns the
    // tighter-limit flag on.
    RHITestHooks::SetMaxTextureDimensions(16384, 8192, true);
    RHIGetTextureMemoryStats(Stats);
    EXPECT_EQ(Stats.DedicatedVideoMemory, int64(6144) << 20);
    EXPECT_EQ(GMaxTextureDimensions, 16384);
    EXPECT_EQ(GMaxTextureDimensionsTighterLimit, 8192);
    EXPECT_TRUE(GRHIHasTighterTextureDimensionLimit);

    // Reset restores the device values, so the overridden memory size must no longer appear.
    RHITestHooks::ResetCapabilities();
    RHIGetTextureMemoryStats(Stats);
    EXPECT_GT(Stats.DedicatedVideoMemory, 0);
    EXPECT_NE(Stats.DedicatedVideoMemory, int64(6144) << 20);
    EXPECT_EQ(GMaxTextureDimensions, DeviceMax);
}

// Copy of a sub-rectangle, and the recorder's view of what a command list did.
TEST_F(RHIResourceTest, CopyTextureRegionAndRecordedCalls)
{
    const int32 W = 4, H = 4;
    TRefCountPtr<FRHITexture> Source =
        RHICreateTexture(FRHITextureCreateDesc::Create2D(TEXT("CopySource"), W, H, PF_A32B32G32R32F));
    TRefCountPtr<FRHITexture> Dest =
        RHICreateTexture(FRHITextureCreateDesc::Create2D(TEXT("CopyDest"), W, H, PF_A32B32G32R32F));
    ASSERT_TRUE(Source && Dest);
    TArray<float> Texels;
    for (int32 I = 0; I < W * H; ++I)
        Texels.Append({float(I), 0, 0, 1});
    TArray<float> Zero;
    Zero.SetNum(W * H * 4);
    // The recorder is created before the command is enqueued, so it captures that command's
    // transition and copy calls.
    FRHICommandRecorder Recorder;
    ENQUEUE_RENDER_COMMAND(Copy)
    (
        [&](FRHICommandListImmediate& RHICmdList)
        {
            // The byte count is the float count times 4: 64 floats give 256 bytes.
            RHIUpdateTexture(RHICmdList, Source, Texels.GetData(), uint64(Texels.Num()) * 4);
            RHIUpdateTexture(RHICmdList, Dest, Zero.GetData(), uint64(Zero.Num()) * 4);
            // One Transition call with two entries. The recorder check below expects exactly this,
            // with Dest's entry second.
            RHICmdList.Transition({FRHITransitionInfo(Source, ERHIAccess::SRVMask, ERHIAccess::CopySrc),
                                   FRHITransitionInfo(Dest, ERHIAccess::Unknown, ERHIAccess::CopyDest)});
            FRHICopyTextureInfo Info;
            // Copies the 2 x 2 block at source (1,1) to dest (0,2), which fills dest columns 0 to
            // 1 and rows 2 to 3.
            Info.SourcePosition = FIntVector(1, 1, 0);
            Info.DestPosition = FIntVector(0, 2, 0);
            Info.Size = FIntVector(2, 2, 1);
            RHICmdList.CopyTexture(Source, Dest, Info);
        });
    FlushRenderingCommands();
    const TArray<FLinearColor> Pixels = ReadPixels(Dest);
    ASSERT_EQ(Pixels.Num(), W * H);
    for (int32 Y = 0; Y < H; ++Y)
        for (int32 X = 0; X < W; ++X)
        {
            const bool bCopied = X < 2 && Y >= 2;
            // Dest (X,Y) comes from source (X+1, Y-1). For example, dest (0,2) gets (1,1), which
            // is R 5, and dest (1,3) gets (2,2), which is R 10.
            const float Expected = bCopied ? float((Y - 2 + 1) * W + (X + 1)) : 0.0f;
            EXPECT_EQ(Pixels[Y * W + X].R, Expected) << X << "," << Y;
        }
    const TArray<FRHICommandRecord> Transitions = Recorder.GetRecords(FRHICommandRecord::EType::Transition);
    ASSERT_EQ(Transitions.Num(), 1);
    ASSERT_EQ(Transitions[0].Transitions.Num(), 2);
    EXPECT_EQ(Transitions[0].Transitions[1].AccessAfter, ERHIAccess::CopyDest);
    // The copy was issued once, so exactly one CopyTexture record exists.
    EXPECT_EQ(Recorder.GetRecords(FRHICommandRecord::EType::CopyTexture).Num(), 1);
}
