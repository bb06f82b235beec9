// Captures draw through render-graph targets that the pool hands from frame to frame: whatever an earlier
// frame left in that memory never reaches a picture, whichever passes the capture runs.
#include "CaptureTestSupport.h"

#include "RenderTargetPool.h"

#include <cstring>

namespace
{
// Renders the same frame twice for each case, filling the render-target pool's unused memory in
// between, then requires every capture's picture to be identical byte for byte. FPoolCase selects
// the preview channel and accumulation sample count, ReadCaptures reads each capture's target in
// CaveCaptures order, and CountDifferences counts pixels whose raw bytes differ.
struct FPoolCase
{
    // Printed by PrintTo and used by the instantiation as the test-name suffix, so it must be a
    // valid test name.
    const char* Name;
    int32 PreviewChannel;
    // Stored as AccumulationSampleCount; the Accumulated case uses 4.
    int32 Samples;
};
void PrintTo(const FPoolCase& Case, std::ostream* Os)
{
    *Os << Case.Name;
}

class TransientPoolCaptureTest : public FCaptureTest, public ::testing::WithParamInterface<FPoolCase>
{
protected:
    TArray<TArray<FLinearColor>> ReadCaptures()
    {
        TArray<TArray<FLinearColor>> Pictures;
        for (const FTalmeroCapture& Capture : Record()->CaveCaptures)
            Pictures.Add(ReadRenderTargetPixels(Capture.RenderTarget));
        return Pictures;
    }
};

int32 CountDifferences(const TArray<FLinearColor>& A, const TArray<FLinearColor>& B)
{
    // A size mismatch returns the larger count, so it can never pass as zero differences.
    if (A.Num() != B.Num())
        return std::max(A.Num(), B.Num());
    int32 Differences = 0;
    for (int32 I = 0; I < A.Num(); ++I)
        Differences += std::memcmp(&A[I], &B[I], sizeof(FLinearColor)) != 0;
    return Differences;
}
} // namespace

TEST_P(TransientPoolCaptureTest, TheSameFrameFromAPoolOfStaleTargetsIsTheSamePicture)
{
    const FPoolCase& Case = GetParam();
    MakeCaptures({{1, 48, 32}, {2, 40, 40}});
    SpawnTestRoom(World, Component->GetComponentLocation(), 8);
    Record()->PreviewChannelIndex = Case.PreviewChannel;
    Record()->AccumulationSampleCount = Case.Samples;

    RenderViews();
    const TArray<TArray<FLinearColor>> First = ReadCaptures();
    const FRenderTargetPool::FStats Before = GRenderTargetPool.GetStats();
    // Without pooled textures the fill below would touch nothing the captures use, and the test
    // would prove nothing.
    ASSERT_GT(Before.Textures, 0) << "the frame drew through pooled targets";

    // Every unused pooled texture and buffer now holds a value no pass of the frame writes.
    ENQUEUE_RENDER_COMMAND(FillPool)
    ([](FRHICommandListImmediate& RHICmdList) { GRenderTargetPool.FillUnusedForTest(RHICmdList, 0x3F); });
    RenderViews();
    const TArray<TArray<FLinearColor>> Second = ReadCaptures();
    // An unchanged allocation count means no fresh textures were made, so the second frame drew
    // through the filled memory.
    EXPECT_EQ(GRenderTargetPool.GetStats().Allocations, Before.Allocations)
        << "the second frame drew through the same pooled memory";

    ASSERT_EQ(First.Num(), Second.Num());
    for (int32 Index = 0; Index < First.Num(); ++Index)
    {
        // An empty picture would compare equal trivially.
        ASSERT_FALSE(First[Index].IsEmpty());
        EXPECT_EQ(CountDifferences(First[Index], Second[Index]), 0) << "capture " << Index;
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, TransientPoolCaptureTest,
                         ::testing::Values(FPoolCase{"Colour", 0, 1}, FPoolCase{"Accumulated", 0, 4},
                                           FPoolCase{"ZDepth", 1, 1}, FPoolCase{"WorldNormal", 2, 1},
                                           FPoolCase{"ObjectID", 3, 1}),
                         [](const ::testing::TestParamInfo<FPoolCase>& Info) { return Info.param.Name; });
