/*
 * Checks the G-buffer channel registry, the process-wide channel mask and preview index, and the
 * render targets made for each channel slot. The registry is read as the singleton, and in one
 * test as a local copy, so re-registering rows leaves the singleton alone. Tests that change the
 * process-wide mask or preview index use GBufferNamespaceState, which saves both first and writes
 * them back afterwards. Tests that make GPU targets use GBufferChannelTargets, which counts
 * objects and textures beforehand and expects the same counts once everything is released and
 * collected.
 */
#include "Engine/TextureRenderTarget2D.h"
#include "RHI.h"
#include "RenderingThread.h"
#include "TestSupport.h"
#include "TextureResource.h"
#include "View_GBufferCapture.h"
#include <gtest/gtest.h>
#include <string>

namespace
{
// Expected registry row. SortOrder differs from the row's position for Reflection, Refraction and
// Alpha, so the table checks both.
struct FBuiltinRow
{
    ECaveGBufferChannel Channel;
    const char* Name;
    int32 SortOrder;
    bool bImplemented;
};
// Listed in the order the registry holds its rows, because the test indexes Channels by position.
// The five implemented rows sit at positions 0–3 and 6, which gives the implemented mask 0x4F
// (bits 0, 1, 2, 3 and 6) beside the full mask 0x7F.
const FBuiltinRow BuiltinRows[] = {
    {ECaveGBufferChannel::ZDepth, "ZDepth", 0, true},
    {ECaveGBufferChannel::WorldNormal, "Normal", 1, true},
    {ECaveGBufferChannel::ObjectID, "ObjectID", 2, true},
    {ECaveGBufferChannel::Cryptomatte, "Cryptomatte", 3, true},
    {ECaveGBufferChannel::Reflection, "Reflection", 5, false},
    {ECaveGBufferChannel::Refraction, "Refraction", 6, false},
    {ECaveGBufferChannel::Alpha, "Alpha", 4, true},
};

// Restores the process-wide mask and preview index a test changes.
class GBufferNamespaceState : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Read before the test body runs, so TearDown writes back exactly what was there, even if
        // an assertion ends the test early.
        SavedMask = CaveGBuffer::GetChannelMask();
        SavedIndex = CaveGBuffer::GetPreviewChannelIndex();
    }
    void TearDown() override
    {
        CaveGBuffer::SetChannelMask(SavedMask);
        CaveGBuffer::SetPreviewChannel(SavedIndex);
    }
    uint32 SavedMask = 0;
    int32 SavedIndex = 0;
};

// Channel targets are real GPU textures: everything made is released and collected before the next test.
class GBufferChannelTargets : public ::testing::Test
{
protected:
    void SetUp() override
    {
        GetTransientPackage(); // made on first use; not part of what a test leaves behind
        FlushRenderingCommands();
        CollectGarbage();
        BaselineObjects = FUObjectRegistry::NumObjects();
        BaselineTextures = RHIGetMemoryCounters().NumTextures;
    }
    void ExpectBackToBaseline()
    {
        // The first flush lets pending render work finish and the collection destroys released
        // objects. The second flush lets the resource releases queued by that destruction complete
        // before textures are counted.
        FlushRenderingCommands();
        CollectGarbage();
        FlushRenderingCommands();
        EXPECT_EQ(FUObjectRegistry::NumObjects(), BaselineObjects);
        EXPECT_EQ(RHIGetMemoryCounters().NumTextures, BaselineTextures);
    }
    static void ExpectTarget(const UTextureRenderTarget2D* Target, int32 Width, int32 Height,
                             EPixelFormat Format)
    {
        // ASSERT inside a helper only returns from the helper. A null target therefore skips the
        // field checks, but the calling test goes on.
        ASSERT_NE(Target, nullptr);
        EXPECT_TRUE(Target->IsRooted());
        EXPECT_EQ(Target->SizeX, Width);
        EXPECT_EQ(Target->SizeY, Height);
        EXPECT_EQ(Target->GetFormat(), Format);
        EXPECT_TRUE(Target->bForceLinearGamma);
        const FTextureRenderTargetResource* Resource = Target->GameThread_GetRenderTargetResource();
        ASSERT_NE(Resource, nullptr);
        FRHITexture* Texture = Resource->GetTexture2DRHI();
        ASSERT_NE(Texture, nullptr) << "the resource is made at once";
        EXPECT_EQ(Texture->GetSizeXY(), FIntPoint(Width, Height));
        EXPECT_EQ(Texture->GetFormat(), Format);
    }
    int32 BaselineObjects = 0;
    uint32 BaselineTextures = 0;
};
} // namespace

TEST(GBufferChannels, BuiltinRegistryDescribesSevenChannelsFiveImplemented)
{
    const FChannelRegistry& Registry = FChannelRegistry::Get();
    ASSERT_EQ(Registry.GetChannelCount(), 7);
    EXPECT_EQ(Registry.GetFullMask(), 0x7Fu);
    EXPECT_EQ(Registry.GetImplementedMask(), 0x4Fu);
    EXPECT_EQ(Registry.GetImplementedChannelCount(), 5);
    for (int32 Index = 0; Index < 7; ++Index)
    {
        const FBuiltinRow& Row = BuiltinRows[Index];
        const FChannelDescriptor& Entry = Registry.Channels[Index];
        EXPECT_EQ(Entry.Channel, Row.Channel) << "registration order, row " << Index;
        EXPECT_EQ(ToStd(Entry.Name.ToString()), Row.Name);
        EXPECT_EQ(Entry.PixelFormat, int32(PF_FloatRGBA)) << Row.Name;
        EXPECT_EQ(Entry.SortOrder, Row.SortOrder) << Row.Name;
        EXPECT_EQ(Entry.bImplemented, Row.bImplemented) << Row.Name;
        EXPECT_EQ(Registry.GetChannelDescriptor(Row.Channel), &Entry);
        EXPECT_EQ(ToStd(CaveGBuffer::GetChannelName(Row.Channel)), Row.Name);
    }
    // MAX and any value past it, such as 200, have no row: the descriptor lookup answers null and
    // the name lookup answers Unknown.
    EXPECT_EQ(Registry.GetChannelDescriptor(ECaveGBufferChannel::MAX), nullptr);
    EXPECT_EQ(ToStd(CaveGBuffer::GetChannelName(ECaveGBufferChannel::MAX)), "Unknown");
    EXPECT_EQ(ToStd(CaveGBuffer::GetChannelName(static_cast<ECaveGBufferChannel>(200))), "Unknown");
}

TEST(GBufferChannels, RegisteringAKnownChannelReplacesItsRowInPlace)
{
    FChannelRegistry Registry = FChannelRegistry::Get();
    FChannelDescriptor Depth;
    Depth.Channel = ECaveGBufferChannel::ZDepth;
    Depth.Name = FName(TEXT("Depth32"));
    Depth.PixelFormat = PF_R32_FLOAT;
    Depth.SortOrder = 9;
    Depth.bImplemented = false;
    // The channel matches row 0, so that row is overwritten rather than appended. The count stays
    // 7. Clearing bImplemented drops bit 0 from the implemented mask, 0x4F to 0x4E, while the full
    // mask keeps it.
    Registry.RegisterChannel(Depth);
    ASSERT_EQ(Registry.GetChannelCount(), 7);
    EXPECT_EQ(Registry.Channels[0].Name, FName(TEXT("Depth32")));
    EXPECT_EQ(Registry.Channels[0].PixelFormat, int32(PF_R32_FLOAT));
    EXPECT_EQ(Registry.GetImplementedMask(), 0x4Eu);
    EXPECT_EQ(Registry.GetFullMask(), 0x7Fu);

    // Registering the built-in rows again restores them without duplicates.
    Registry.RegisterBuiltinChannels();
    EXPECT_EQ(Registry.GetChannelCount(), 7);
    EXPECT_EQ(Registry.GetImplementedMask(), 0x4Fu);

    // The singleton is untouched by work on a copy.
    EXPECT_EQ(FChannelRegistry::Get().GetChannelDescriptor(ECaveGBufferChannel::ZDepth)->Name,
              FName(TEXT("ZDepth")));
}

TEST_F(GBufferNamespaceState, PreviewChannelNeedsAValidIndexAndItsBitInTheMask)
{
    // Mask 7 sets bits 0–2, the ZDepth, Normal and ObjectID rows.
    EXPECT_EQ(CaveGBuffer::GetChannelMask(), 7u) << "initial process-wide mask";
    EXPECT_EQ(CaveGBuffer::GetPreviewChannelIndex(), 0);
    EXPECT_EQ(CaveGBuffer::GetPreviewChannel(), ECaveGBufferChannel::MAX) << "index 0 previews nothing";

    // The preview index counts from 1 over the registration rows, so index 3 selects row 2,
    // ObjectID, whose bit is in mask 7.
    CaveGBuffer::SetPreviewChannel(3);
    EXPECT_EQ(CaveGBuffer::GetPreviewChannel(), ECaveGBufferChannel::ObjectID);
    CaveGBuffer::SetPreviewChannel(8);
    CaveGBuffer::SetPreviewChannel(-1);
    EXPECT_EQ(CaveGBuffer::GetPreviewChannelIndex(), 3) << "indices outside 0..7 are ignored";

    // Index 4 is row 3, Cryptomatte, whose bit 3 lies outside mask 7, so the preview reads MAX.
    // The index is kept, so widening the mask to 0x4F alone turns that preview on.
    CaveGBuffer::SetPreviewChannel(4);
    EXPECT_EQ(CaveGBuffer::GetPreviewChannel(), ECaveGBufferChannel::MAX) << "Cryptomatte is not in mask 7";
    CaveGBuffer::SetChannelMask(0x4F);
    EXPECT_EQ(CaveGBuffer::GetPreviewChannel(), ECaveGBufferChannel::Cryptomatte);
    CaveGBuffer::SetPreviewChannel(7);
    EXPECT_EQ(CaveGBuffer::GetPreviewChannel(), ECaveGBufferChannel::Alpha);
    CaveGBuffer::SetChannelMask(0xFFFFFFFF);
    EXPECT_EQ(CaveGBuffer::GetChannelMask(), 0xFFFFFFFFu) << "stored unchanged";
}

TEST_F(GBufferChannelTargets, InitChannelsCreatesOnlyTheMaskedTargetsAndReleasesTheOthers)
{
    FCaveGBufferConfig Config;
    for (const FCaveGBufferConfig::FSlot& Slot : Config.Slots)
    {
        EXPECT_EQ(Slot.Format, uint8(PF_R8G8B8A8)) << "before first use";
    }

    // Mask 0x4 has only bit 2, so slot 2 alone gets a target. Every slot still takes its format
    // from the registry, and bFormatsInitialized records that this was done.
    CaveGBuffer::InitChannels(Config, 0x4, 320, 200);
    EXPECT_TRUE(Config.bFormatsInitialized);
    for (int32 Index = 0; Index < CaveGBufferChannelCount; ++Index)
    {
        const FCaveGBufferConfig::FSlot& Slot = Config.Slots[Index];
        EXPECT_EQ(Slot.Format, uint8(PF_FloatRGBA)) << "registry format, slot " << Index;
        EXPECT_EQ(Slot.bEnabled, Index == 2) << Index;
        EXPECT_EQ(Slot.RenderTarget != nullptr, Index == 2) << Index;
    }
    UTextureRenderTarget2D* ObjectIdTarget = Config.Slots[2].RenderTarget;
    ExpectTarget(ObjectIdTarget, 320, 200, PF_FloatRGBA);
    const FTextureResource* FirstResource = ObjectIdTarget->GetResource();

    // Same size again: nothing is rebuilt.
    CaveGBuffer::InitChannels(Config, 0x4, 320, 200);
    EXPECT_EQ(Config.Slots[2].RenderTarget, ObjectIdTarget);
    EXPECT_EQ(ObjectIdTarget->GetResource(), FirstResource);

    // Another size resizes the same object.
    CaveGBuffer::InitChannels(Config, 0x4, 640, 360);
    EXPECT_EQ(Config.Slots[2].RenderTarget, ObjectIdTarget);
    ExpectTarget(ObjectIdTarget, 640, 360, PF_FloatRGBA);

    // Switching channel releases the old target and creates the new one.
    Config.Slots[2].bWritten = true;
    CaveGBuffer::InitChannels(Config, 0x1, 640, 360);
    EXPECT_EQ(Config.Slots[2].RenderTarget, nullptr);
    EXPECT_FALSE(Config.Slots[2].bEnabled);
    EXPECT_FALSE(Config.Slots[2].bWritten);
    // The released target is unrooted, marked as garbage and stripped of its resource at once,
    // before any collection runs.
    EXPECT_FALSE(ObjectIdTarget->IsRooted());
    EXPECT_TRUE(ObjectIdTarget->IsGarbage());
    EXPECT_EQ(ObjectIdTarget->GetResource(), nullptr);
    ExpectTarget(Config.Slots[0].RenderTarget, 640, 360, PF_FloatRGBA);

    CaveGBuffer::ReleaseChannels(Config);
    for (const FCaveGBufferConfig::FSlot& Slot : Config.Slots)
    {
        EXPECT_EQ(Slot.RenderTarget, nullptr);
        EXPECT_FALSE(Slot.bEnabled);
    }
    // ReleaseChannels also clears bFormatsInitialized, so the next InitChannels sets the slot
    // formats again.
    EXPECT_FALSE(Config.bFormatsInitialized);
    ExpectBackToBaseline();
}

TEST_F(GBufferChannelTargets, RootedTargetsSurviveGarbageCollectionUntilReleased)
{
    FCaveGBufferConfig Config;
    // Mask 0x41 sets bits 0 and 6, giving targets in slots 0 and 6. The CollectGarbage right after
    // shows that their root keeps them alive.
    CaveGBuffer::InitChannels(Config, 0x41, 64, 32);
    CollectGarbage();
    ExpectTarget(Config.Slots[0].RenderTarget, 64, 32, PF_FloatRGBA);
    ExpectTarget(Config.Slots[6].RenderTarget, 64, 32, PF_FloatRGBA);

    // Releasing a slot without a target only clears its flags.
    Config.Slots[3].bEnabled = true;
    Config.Slots[3].bWritten = true;
    CaveGBuffer::ReleaseChannelTarget(Config.Slots[3]);
    EXPECT_FALSE(Config.Slots[3].bEnabled);
    EXPECT_FALSE(Config.Slots[3].bWritten);

    CaveGBuffer::ReleaseChannels(Config);
    ExpectBackToBaseline();
}

TEST_F(GBufferChannelTargets, AChangedFormatAloneKeepsTheTarget)
{
    UTextureRenderTarget2D* Target = nullptr;
    CaveGBuffer::CreateChannelTarget(Target, 16, 16, PF_FloatRGBA);
    ExpectTarget(Target, 16, 16, PF_FloatRGBA);
    // At the same 16 x 16 size, a different format keeps the target as it is, still in
    // PF_FloatRGBA.
    CaveGBuffer::CreateChannelTarget(Target, 16, 16, PF_R8G8B8A8);
    ExpectTarget(Target, 16, 16, PF_FloatRGBA);
    // A size change rebuilds the target, and only then is the requested format applied.
    CaveGBuffer::CreateChannelTarget(Target, 8, 16, PF_R8G8B8A8);
    ExpectTarget(Target, 8, 16, PF_R8G8B8A8);

    FCaveGBufferConfig::FSlot Slot;
    Slot.RenderTarget = Target;
    CaveGBuffer::ReleaseChannelTarget(Slot);
    EXPECT_EQ(Slot.RenderTarget, nullptr);
    ExpectBackToBaseline();
}
