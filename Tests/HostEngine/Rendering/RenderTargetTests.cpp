// Render targets: size, format, clear, release behind queued commands, UAV capability, creation failure.
#include "Engine/TextureRenderTarget2D.h"
#include "RenderingTestSupport.h"
#include "TextureResource.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

using namespace RenderingTest;

namespace
{
// Each test starts from a running render thread and a memory baseline, and TearDown disposes of
// every target made through MakeTarget, so memory checks compare only against what the fixture's
// own targets allocate.
class RenderTargetTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        StartRenderingThread();
        // Flushing before the snapshot lets work left over from earlier tests settle, so the
        // baseline counts no pending allocations or frees.
        FlushRenderingCommands();
        Baseline = RHIGetMemoryCounters();
    }
    UTextureRenderTarget2D* MakeTarget()
    {
        UTextureRenderTarget2D* RT = NewObject<UTextureRenderTarget2D>();
        // Rooting keeps garbage collection from taking the target while the test uses it, and Made
        // lets TearDown unroot and destroy it.
        RT->AddToRoot();
        Made.Add(RT);
        return RT;
    }
    void TearDown() override
    {
        for (UTextureRenderTarget2D* RT : Made)
        {
            RT->ReleaseResource();
            RT->RemoveFromRoot();
            RT->ConditionalBeginDestroy();
        }
        // Releases are handed to the render thread, so the flush must come before CollectGarbage
        // for the textures to be gone.
        FlushRenderingCommands();
        CollectGarbage();
    }
    FRHIMemoryCounters Baseline;
    TArray<UTextureRenderTarget2D*> Made;
};
} // namespace

TEST_F(RenderTargetTest, SizeFormatAndClearAreTheRequestedOnes)
{
    UTextureRenderTarget2D* RT = MakeTarget();
    RT->RenderTargetFormat = RTF_RGBA16f;
    RT->ClearColor = FLinearColor(0.25f, 0.5f, 0.75f, 1.0f);
    RT->InitAutoFormat(64, 32);
    EXPECT_EQ(RT->SizeX, 64);
    EXPECT_EQ(RT->SizeY, 32);
    // Setting the format and size alone creates no resource; only UpdateResourceImmediate does.
    EXPECT_EQ(RT->GameThread_GetRenderTargetResource(), nullptr);

    // Passing true clears the new texture to ClearColor, which the pixel read-back below checks.
    RT->UpdateResourceImmediate(true);
    FTextureRenderTargetResource* Resource = RT->GameThread_GetRenderTargetResource();
    ASSERT_NE(Resource, nullptr);
    ASSERT_TRUE(Resource->GetRenderTargetTexture());
    EXPECT_EQ(Resource->GetRenderTargetTexture(), Resource->TextureRHI);
    EXPECT_EQ(Resource->GetSizeX(), 64u);
    EXPECT_EQ(Resource->GetSizeY(), 32u);
    EXPECT_EQ(Resource->TextureRHI->GetFormat(), PF_FloatRGBA);
    // RGBA16f is four half-float channels, 8 bytes a pixel, so 64 × 32 × 8 = 16384 bytes must sit
    // at least above the baseline.
    EXPECT_GE(RHIGetMemoryCounters().TextureBytes, Baseline.TextureBytes + 64u * 32u * 8u);

    TArray<FLinearColor> Pixels;
    ASSERT_TRUE(Resource->ReadLinearColorPixels(Pixels));
    ASSERT_EQ(Pixels.Num(), 64 * 32);
    for (const FLinearColor& P : Pixels)
        ASSERT_TRUE(Near(P, RT->ClearColor, 1e-3f)) << ToString(P);

    // A new format and size replace the texture; the old one is freed behind the queue.
    RT->InitCustomFormat(16, 8, PF_R8G8B8A8, true);
    // Passing false skips the clear; this part checks only format, size and memory.
    RT->UpdateResourceImmediate(false);
    FTextureRenderTargetResource* Second = RT->GameThread_GetRenderTargetResource();
    ASSERT_NE(Second, nullptr);
    EXPECT_EQ(Second->TextureRHI->GetFormat(), PF_R8G8B8A8);
    EXPECT_EQ(Second->GetSizeXY(), FIntPoint(16, 8));
    FlushRenderingCommands();
    // Equality holds only once the first texture's deferred release has run, leaving just the
    // second allocation.
    EXPECT_EQ(RHIGetMemoryCounters().TextureBytes,
              Baseline.TextureBytes + Second->TextureRHI->GetAllocatedBytes());
}

// Release hands the resource to the render thread behind what is queued: a command queued before the release
// still reads the texture; the memory goes once the queue passed the release.
TEST_F(RenderTargetTest, ReleaseRunsBehindQueuedCommands)
{
    UTextureRenderTarget2D* RT = MakeTarget();
    RT->ClearColor = FLinearColor(1, 0, 0, 1);
    RT->InitAutoFormat(8, 8);
    RT->UpdateResourceImmediate(true);
    FTextureRenderTargetResource* Resource = RT->GameThread_GetRenderTargetResource();
    ASSERT_NE(Resource, nullptr);

    std::atomic<bool> bRelease{false};
    TArray<FLinearColor> Seen;
    // The command spins until bRelease is set, holding the render thread so that the release
    // queued after it cannot run yet.
    ENQUEUE_RENDER_COMMAND(UseBeforeRelease)
    (
        [Resource, &bRelease, &Seen](FRHICommandListImmediate& RHICmdList)
        {
            while (!bRelease)
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            RHIReadTexturePixels(RHICmdList, Resource->GetRenderTargetTexture(), Seen);
        });
    RT->ReleaseResource();
    EXPECT_EQ(RT->GameThread_GetRenderTargetResource(), nullptr);
    // Memory is still held because the release waits behind the blocked command.
    EXPECT_GT(RHIGetMemoryCounters().TextureBytes, Baseline.TextureBytes);
    bRelease = true;
    FlushRenderingCommands();
    // 8 × 8 = 64 pixels are read from a texture whose owner had already released it on the game
    // thread.
    ASSERT_EQ(Seen.Num(), 64);
    EXPECT_TRUE(Near(Seen[0], FLinearColor(1, 0, 0, 1), 1e-3f));
    EXPECT_EQ(RHIGetMemoryCounters().TextureBytes, Baseline.TextureBytes);

    // Destroying the object releases the resource too.
    RT->UpdateResourceImmediate(true);
    EXPECT_GT(RHIGetMemoryCounters().TextureBytes, Baseline.TextureBytes);
    RT->RemoveFromRoot();
    // Taken out of Made so that TearDown does not touch the destroyed object.
    Made.Remove(RT);
    RT->ConditionalBeginDestroy();
    FlushRenderingCommands();
    EXPECT_EQ(RHIGetMemoryCounters().TextureBytes, Baseline.TextureBytes);
}

TEST_F(RenderTargetTest, UnorderedAccessOnlyWhenAllowed)
{
    UTextureRenderTarget2D* Plain = MakeTarget();
    Plain->InitAutoFormat(8, 8);
    Plain->UpdateResourceImmediate(true);
    UTextureRenderTarget2D* Writable = MakeTarget();
    Writable->bCanCreateUAV = true;
    Writable->InitCustomFormat(8, 8, PF_FloatRGBA, false);
    Writable->UpdateResourceImmediate(true);
    // Without bCanCreateUAV the texture does not allow unordered access, so creating the view
    // yields nothing.
    EXPECT_FALSE(RHICreateUnorderedAccessView(Plain->GameThread_GetRenderTargetResource()->TextureRHI, 0));
    EXPECT_TRUE(RHICreateUnorderedAccessView(Writable->GameThread_GetRenderTargetResource()->TextureRHI, 0));
}

TEST_F(RenderTargetTest, CreationCanBeMadeToFail)
{
    // Only the next single creation fails; the NewObject after it succeeds.
    UTextureRenderTarget2D::FailNextCreations(1);
    EXPECT_EQ(NewObject<UTextureRenderTarget2D>(), nullptr);
    UTextureRenderTarget2D* RT = NewObject<UTextureRenderTarget2D>();
    ASSERT_NE(RT, nullptr);
    // This target is neither rooted nor in Made, so it is destroyed here directly.
    RT->ConditionalBeginDestroy();
}
