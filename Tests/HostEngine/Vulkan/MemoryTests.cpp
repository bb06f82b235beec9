// Device memory in blocks: ranges that never overlap, freed ranges reused and merged, large requests in
// blocks of their own, empty blocks kept up to a limit; and resources that come and go without new driver
// allocations once the blocks exist.
#include "VulkanTestSupport.h"

#include <algorithm>

namespace vkrhi::test
{
namespace
{

constexpr VkDeviceSize KiB = 1024;
constexpr VkDeviceSize MiB = 1024 * KiB;

class MemoryTest : public GpuTest
{
protected:
    void SetUp() override
    {
        GpuTest::SetUp();
        if (HasFatalFailure())
        {
            return;
        }
        vkGetPhysicalDeviceMemoryProperties(Dev->PhysicalDevice(), &Properties);
        for (uint32_t i = 0; i < Properties.memoryTypeCount; ++i)
        {
            if (Properties.memoryTypes[i].propertyFlags & VK_MEMORY_PROPERTY_HOST_VISIBLE_BIT)
            {
                HostType = i;
                break;
            }
        }
        ASSERT_NE(HostType, UINT32_MAX) << "no host-visible memory type";
    }

    // Small blocks, so a test fills them with a few ranges: 1 MiB each, 2 MiB of empty blocks kept.
    std::unique_ptr<MemoryAllocator> MakeAllocator(VkDeviceSize granularity = 256) const
    {
        return std::make_unique<MemoryAllocator>(Dev->Handle(), Properties, granularity, 1 * MiB, 2 * MiB);
    }

    VkPhysicalDeviceMemoryProperties Properties{};
    uint32_t HostType = UINT32_MAX;
};

bool Overlap(const MemoryRange& a, const MemoryRange& b)
{
    return a.Memory == b.Memory && a.Offset < b.Offset + b.Size && b.Offset < a.Offset + a.Size;
}

TEST_F(MemoryTest, RangesAreAlignedApartAndMappedAtTheirOffset)
{
    auto allocator = MakeAllocator();
    struct Request
    {
        VkDeviceSize Size, Alignment;
    };
    const Request requests[] = {{1, 1}, {1000, 16}, {300 * KiB, 4 * KiB}, {7, 1024}, {200 * KiB, 64 * KiB}};
    std::vector<MemoryRange> ranges;
    for (const Request& r : requests)
    {
        const MemoryRange range = allocator->Allocate(HostType, r.Size, r.Alignment);
        ASSERT_TRUE(range);
        EXPECT_GE(range.Size, r.Size);
        // Granularity applies as an alignment too, so linear and optimal resources never share a page of it.
        EXPECT_EQ(range.Offset % std::max<VkDeviceSize>(r.Alignment, 256), 0u);
        ASSERT_NE(range.Mapped, nullptr);
        ranges.push_back(range);
    }
    for (size_t i = 0; i < ranges.size(); ++i)
    {
        for (size_t j = i + 1; j < ranges.size(); ++j)
        {
            EXPECT_FALSE(Overlap(ranges[i], ranges[j])) << i << " and " << j;
            if (ranges[i].Memory == ranges[j].Memory)
            {
                EXPECT_EQ(ranges[j].Mapped - ranges[i].Mapped,
                          std::ptrdiff_t(ranges[j].Offset) - std::ptrdiff_t(ranges[i].Offset));
            }
        }
    }
    // Each range is its own memory: writing one whole leaves the others' bytes alone.
    for (size_t i = 0; i < ranges.size(); ++i)
    {
        std::memset(ranges[i].Mapped, int(i + 1), ranges[i].Size);
    }
    for (size_t i = 0; i < ranges.size(); ++i)
    {
        EXPECT_TRUE(std::all_of(ranges[i].Mapped, ranges[i].Mapped + ranges[i].Size,
                                [i](uint8_t b) { return b == uint8_t(i + 1); }))
            << "range " << i;
        allocator->Free(ranges[i]);
    }
    EXPECT_EQ(allocator->Stats().UsedBytes, 0u);
    EXPECT_EQ(allocator->Stats().Ranges, 0u);
}

TEST_F(MemoryTest, FreedRangesAreReusedAndMergedWithoutNewDriverMemory)
{
    auto allocator = MakeAllocator();
    // Four quarters fill the first block.
    std::vector<MemoryRange> quarters;
    for (int i = 0; i < 4; ++i)
    {
        quarters.push_back(allocator->Allocate(HostType, 256 * KiB, 256));
    }
    ASSERT_EQ(allocator->Stats().Blocks, 1u);
    ASSERT_EQ(allocator->Stats().DriverAllocations, 1u);

    // The two middle quarters freed (in either order) make room for one half at the first one's offset.
    const VkDeviceSize middle = std::min(quarters[1].Offset, quarters[2].Offset);
    allocator->Free(quarters[2]);
    allocator->Free(quarters[1]);
    const MemoryRange half = allocator->Allocate(HostType, 512 * KiB, 256);
    EXPECT_EQ(half.Memory, quarters[0].Memory);
    EXPECT_EQ(half.Offset, middle);
    // And a freed quarter comes back as it was.
    allocator->Free(quarters[3]);
    const MemoryRange again = allocator->Allocate(HostType, 256 * KiB, 256);
    EXPECT_EQ(again.Memory, quarters[3].Memory);
    EXPECT_EQ(again.Offset, quarters[3].Offset);
    EXPECT_EQ(allocator->Stats().DriverAllocations, 1u);

    // A full block sends the next request to a new one.
    const MemoryRange overflow = allocator->Allocate(HostType, 1 * KiB, 256);
    EXPECT_NE(overflow.Memory, quarters[0].Memory);
    EXPECT_EQ(allocator->Stats().DriverAllocations, 2u);
    for (const MemoryRange& r : {quarters[0], half, again, overflow})
    {
        allocator->Free(r);
    }
}

TEST_F(MemoryTest, LargeRequestsGetABlockOfTheirOwnAndEmptyBlocksAreKeptUpToTheLimit)
{
    auto allocator = MakeAllocator();
    const MemoryRange large = allocator->Allocate(HostType, 3 * MiB + 1, 256);
    MemoryBlockStats stats = allocator->Stats();
    EXPECT_EQ(stats.Blocks, 1u);
    EXPECT_GE(stats.BlockBytes, 3 * MiB + 1);
    allocator->Free(large);
    // Empty, it is more than the 2 MiB kept: it goes.
    EXPECT_EQ(allocator->Stats().Blocks, 0u);

    // Two ordinary blocks emptied stay for the next frame; a third empty one is over the limit.
    std::vector<MemoryRange> ranges;
    for (int i = 0; i < 3; ++i)
    {
        ranges.push_back(allocator->Allocate(HostType, 1 * MiB, 256));
    }
    ASSERT_EQ(allocator->Stats().Blocks, 3u);
    for (const MemoryRange& r : ranges)
    {
        allocator->Free(r);
    }
    stats = allocator->Stats();
    EXPECT_EQ(stats.Blocks, 2u);
    EXPECT_EQ(stats.BlockBytes, 2 * MiB);
    const uint64_t driverAllocations = stats.DriverAllocations;
    for (int i = 0; i < 2; ++i)
    {
        ranges[i] = allocator->Allocate(HostType, 1 * MiB, 256);
    }
    EXPECT_EQ(allocator->Stats().DriverAllocations, driverAllocations) << "the kept blocks were reused";
    allocator->Free(ranges[0]);
    allocator->Free(ranges[1]);
    allocator->ReleaseEmptyBlocks();
    EXPECT_EQ(allocator->Stats().Blocks, 0u);
}

TEST_F(MemoryTest, EmptyBlocksGoBackAfterSomeFramesWithoutUse)
{
    // Up to two empty 1 MiB blocks kept, each for at most 3 frames.
    MemoryAllocator allocator(Dev->Handle(), Properties, 256, 1 * MiB, 2 * MiB, 3);
    MemoryRange a = allocator.Allocate(HostType, 1 * MiB, 256);
    const MemoryRange b = allocator.Allocate(HostType, 1 * MiB, 256);
    allocator.Free(a);
    allocator.Free(b);
    ASSERT_EQ(allocator.Stats().Blocks, 2u);

    // Memory taken and given back every frame keeps its block however long the run.
    for (int frame = 0; frame < 10; ++frame)
    {
        a = allocator.Allocate(HostType, 1 * MiB, 256);
        allocator.Free(a);
        allocator.EndFrame();
    }
    EXPECT_EQ(allocator.Stats().DriverAllocations, 2u);
    // The other block has been empty for 10 frames: gone; the one in use goes 3 frames after its last use.
    EXPECT_EQ(allocator.Stats().Blocks, 1u);
    for (int frame = 0; frame < 2; ++frame)
    {
        allocator.EndFrame();
    }
    EXPECT_EQ(allocator.Stats().Blocks, 1u);
    allocator.EndFrame();
    EXPECT_EQ(allocator.Stats().Blocks, 0u);
}

TEST_F(MemoryTest, ResourcesThatComeAndGoReuseTheDevicesBlocks)
{
    // The first round may need blocks; the rounds after it find their memory in them.
    const auto round = []
    {
        TexturePtr color =
            MakeTexture(300, 200, Format::RGBA16F, TextureUsage::Sampled | TextureUsage::ColorTarget);
        TexturePtr depth = MakeTexture(300, 200, Format::D32F, TextureUsage::DepthTarget);
        BufferDesc desc;
        desc.Size = 64 * KiB;
        std::shared_ptr<Buffer> buffer = Buffer::Create(desc);
        ASSERT_TRUE(color && depth && buffer);
        // A fresh buffer reads as zero even over memory an earlier one wrote.
        EXPECT_TRUE(
            std::all_of(buffer->Data(), buffer->Data() + desc.Size, [](uint8_t b) { return b == 0; }));
        std::memset(buffer->Data(), 0xAB, desc.Size);
    };
    const MemoryStats baseline = Dev->GetMemoryStats();
    round();
    const uint64_t driverAllocations = Dev->GetMemoryBlockStats().DriverAllocations;
    for (int i = 0; i < 5; ++i)
    {
        round();
    }
    EXPECT_EQ(Dev->GetMemoryBlockStats().DriverAllocations, driverAllocations);
    const MemoryStats end = Dev->GetMemoryStats();
    EXPECT_EQ(end.TextureBytes, baseline.TextureBytes);
    EXPECT_EQ(end.BufferBytes, baseline.BufferBytes);
}

} // namespace
} // namespace vkrhi::test
