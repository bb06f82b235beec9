/*
 * Sub-allocates device memory. Each Block is one vkAllocateMemory of a single memory type,
 * host-visible blocks stay mapped, and a map from offset to size records each block's free ranges.
 * Allocate best-fits a request into an existing block of that type or a new one, and Free merges
 * the range back with its free neighbours. Empty blocks are kept only within a byte budget and a
 * frame age, enforced by TrimEmpty and EndFrame. One Mutex guards all blocks and counters;
 * TrimEmpty and DestroyBlock take no lock and run with it held or from the destructor.
 */
#include "VulkanMemory.h"

#include <algorithm>

namespace vkrhi
{

namespace
{
VkDeviceSize RoundUp(VkDeviceSize value, VkDeviceSize alignment)
{
    // Rounds up to the next multiple: 1000 at alignment 256 gives 1024. Alignments of 0 or 1 leave
    // the value as is.
    return alignment > 1 ? (value + alignment - 1) / alignment * alignment : value;
}
} // namespace

MemoryAllocator::MemoryAllocator(VkDevice device, const VkPhysicalDeviceMemoryProperties& properties,
                                 VkDeviceSize granularity, VkDeviceSize blockSize,
                                 VkDeviceSize keepEmptyBytes, uint32_t keepEmptyFrames)
    : Device_(device), Properties(properties), Granularity(std::max<VkDeviceSize>(granularity, 1)),
      BlockSize(blockSize), KeepEmptyBytes(keepEmptyBytes), KeepEmptyFrames(keepEmptyFrames)
{
}

MemoryAllocator::~MemoryAllocator()
{
    for (std::unique_ptr<Block>& block : Blocks)
    {
        DestroyBlock(*block);
    }
}

void MemoryAllocator::DestroyBlock(Block& block)
{
    if (block.Mapped)
    {
        vkUnmapMemory(Device_, block.Memory);
    }
    vkFreeMemory(Device_, block.Memory, nullptr);
    block.Memory = VK_NULL_HANDLE;
}

bool MemoryAllocator::TryPlace(Block& block, VkDeviceSize size, VkDeviceSize alignment,
                               VkDeviceSize& outOffset)
{
    // Best fit: the smallest free range that holds the request keeps large ranges for large requests.
    auto best = block.FreeRanges.end();
    VkDeviceSize bestSize = 0;
    for (auto it = block.FreeRanges.begin(); it != block.FreeRanges.end(); ++it)
    {
        const VkDeviceSize start = RoundUp(it->first, alignment);
        // A range fits when its aligned start plus size stays inside it; on equal sizes the
        // earlier, lower-offset range is kept.
        if (start + size <= it->first + it->second &&
            (best == block.FreeRanges.end() || it->second < bestSize))
        {
            best = it;
            bestSize = it->second;
        }
    }
    if (best == block.FreeRanges.end())
    {
        return false;
    }
    const VkDeviceSize rangeStart = best->first;
    const VkDeviceSize rangeEnd = best->first + best->second;
    const VkDeviceSize start = RoundUp(rangeStart, alignment);
    // The chosen range is split. A free range at 100 of 800 bytes, with alignment 256 and size
    // 256, gives start 256; [100,256) of 156 bytes and [512,900) of 388 bytes stay free.
    block.FreeRanges.erase(best);
    if (start > rangeStart)
    {
        block.FreeRanges[rangeStart] = start - rangeStart;
    }
    if (start + size < rangeEnd)
    {
        block.FreeRanges[start + size] = rangeEnd - (start + size);
    }
    outOffset = start;
    return true;
}

MemoryRange MemoryAllocator::Allocate(uint32_t typeIndex, VkDeviceSize size, VkDeviceSize alignment)
{
    // Linear and optimal resources may share a block: keeping every range on granularity boundaries keeps
    // them on separate pages of that size.
    alignment = std::max(RoundUp(std::max<VkDeviceSize>(alignment, 1), Granularity), Granularity);
    size = RoundUp(std::max<VkDeviceSize>(size, 1), Granularity);

    std::lock_guard<std::mutex> lock(Mutex);
    Block* target = nullptr;
    VkDeviceSize offset = 0;
    // Blocks already in use first, so empty ones can be trimmed; among those, the one freed last.
    for (int pass = 0; pass < 2 && !target; ++pass)
    {
        for (std::unique_ptr<Block>& block : Blocks)
        {
            // Pass 0 tries blocks holding ranges and pass 1 the empty ones, each in the order
            // Blocks holds them; the first block that fits wins.
            if (block->TypeIndex == typeIndex && (block->Ranges > 0) == (pass == 0) &&
                TryPlace(*block, size, alignment, offset))
            {
                target = block.get();
                break;
            }
        }
    }
    if (!target)
    {
        auto block = std::make_unique<Block>();
        // A request larger than BlockSize gets its own block rounded up to whole MiB: 3 MiB plus
        // one byte gives 4 MiB.
        block->Size = std::max(BlockSize, RoundUp(size, 1ull << 20));
        block->TypeIndex = typeIndex;
        auto info = VkStruct<VkMemoryAllocateInfo>(VK_STRUCTURE_TYPE_MEMORY_ALLOCATE_INFO);
        info.allocationSize = block->Size;
        info.memoryTypeIndex = typeIndex;
        VkResult result = vkAllocateMemory(Device_, &info, nullptr, &block->Memory);
        if (result == VK_ERROR_OUT_OF_DEVICE_MEMORY || result == VK_ERROR_OUT_OF_HOST_MEMORY)
        {
            // Memory kept for reuse may be what is missing.
            TrimEmpty(0);
            // Retried once after every empty block is dropped; Check throws if it still fails.
            result = vkAllocateMemory(Device_, &info, nullptr, &block->Memory);
        }
        Check(result, "vkAllocateMemory");
        ++DriverAllocations;
        if (Properties.memoryTypes[typeIndex].propertyFlags & VK_MEMORY_PROPERTY_HOST_VISIBLE_BIT)
        {
            void* mapped = nullptr;
            const VkResult mapResult = vkMapMemory(Device_, block->Memory, 0, VK_WHOLE_SIZE, 0, &mapped);
            if (mapResult != VK_SUCCESS)
            {
                // The memory is freed before Check throws, so the failed block keeps no
                // allocation.
                vkFreeMemory(Device_, block->Memory, nullptr);
                Check(mapResult, "vkMapMemory");
            }
            block->Mapped = static_cast<uint8_t*>(mapped);
        }
        block->FreeRanges[0] = block->Size;
        // A fresh block is at least the aligned size and offset 0 is aligned, so this placement
        // lands at offset 0.
        TryPlace(*block, size, alignment, offset);
        target = block.get();
        Blocks.push_back(std::move(block));
    }
    target->Used += size;
    ++target->Ranges;

    MemoryRange range;
    range.Memory = target->Memory;
    range.Offset = offset;
    range.Size = size;
    // The mapped pointer is the block base plus the offset; null for types that are not
    // host-visible.
    range.Mapped = target->Mapped ? target->Mapped + offset : nullptr;
    range.TypeIndex = typeIndex;
    return range;
}

void MemoryAllocator::Free(const MemoryRange& range)
{
    if (!range)
    {
        return;
    }
    std::lock_guard<std::mutex> lock(Mutex);
    // The block is found by its VkDeviceMemory handle; ranges whose block is gone are ignored.
    auto it = std::find_if(Blocks.begin(), Blocks.end(),
                           [&](const std::unique_ptr<Block>& b) { return b->Memory == range.Memory; });
    if (it == Blocks.end())
    {
        return;
    }
    Block& block = **it;
    VkDeviceSize start = range.Offset;
    VkDeviceSize size = range.Size;
    // Merge with the free neighbours on either side.
    auto next = block.FreeRanges.lower_bound(start);
    if (next != block.FreeRanges.end() && next->first == start + size)
    {
        size += next->second;
        next = block.FreeRanges.erase(next);
    }
    if (next != block.FreeRanges.begin())
    {
        auto prev = std::prev(next);
        if (prev->first + prev->second == start)
        {
            start = prev->first;
            size += prev->second;
            block.FreeRanges.erase(prev);
        }
    }
    // Freeing [512,768) between free [0,512) and [768,1024) leaves one free range [0,1024).
    block.FreeRanges[start] = size;
    block.Used -= range.Size;
    --block.Ranges;
    // A counter shared by all blocks orders them by when they last had a range freed; TrimEmpty
    // sorts on it.
    block.LastFreed = ++FreeCounter;
    if (block.Ranges == 0)
    {
        block.EmptySinceFrame = Frame;
        // An emptied block survives only while all empty blocks still fit KeepEmptyBytes.
        TrimEmpty(KeepEmptyBytes);
    }
}

void MemoryAllocator::TrimEmpty(VkDeviceSize keepBytes)
{
    // Keeps the empty blocks freed last (the likeliest to be needed again by the next frame).
    std::vector<Block*> empty;
    for (std::unique_ptr<Block>& block : Blocks)
    {
        if (block->Ranges == 0)
        {
            empty.push_back(block.get());
        }
    }
    std::sort(empty.begin(), empty.end(),
              [](const Block* a, const Block* b) { return a->LastFreed > b->LastFreed; });
    VkDeviceSize kept = 0;
    for (Block* block : empty)
    {
        // Greedy over the newest-first list: with keepBytes 48 MiB and empty blocks of 32, 32 and
        // 16 MiB, the first and third are kept and the second destroyed.
        if (kept + block->Size <= keepBytes)
        {
            kept += block->Size;
            continue;
        }
        DestroyBlock(*block);
    }
    // DestroyBlock nulled these handles, which marks the blocks for removal here.
    std::erase_if(Blocks, [](const std::unique_ptr<Block>& b) { return b->Memory == VK_NULL_HANDLE; });
}

void MemoryAllocator::EndFrame()
{
    std::lock_guard<std::mutex> lock(Mutex);
    ++Frame;
    for (std::unique_ptr<Block>& block : Blocks)
    {
        // With KeepEmptyFrames 2, a block emptied at frame 10 is destroyed by the EndFrame call
        // that makes Frame 13.
        if (block->Ranges == 0 && Frame - block->EmptySinceFrame > KeepEmptyFrames)
        {
            DestroyBlock(*block);
        }
    }
    std::erase_if(Blocks, [](const std::unique_ptr<Block>& b) { return b->Memory == VK_NULL_HANDLE; });
}

void MemoryAllocator::ReleaseEmptyBlocks()
{
    std::lock_guard<std::mutex> lock(Mutex);
    // Drops every empty block regardless of budget or age.
    TrimEmpty(0);
}

MemoryBlockStats MemoryAllocator::Stats() const
{
    std::lock_guard<std::mutex> lock(Mutex);
    MemoryBlockStats stats;
    for (const std::unique_ptr<Block>& block : Blocks)
    {
        stats.BlockBytes += block->Size;
        // UsedBytes sums granularity-rounded sizes, so it can exceed the bytes callers asked for.
        stats.UsedBytes += block->Used;
        stats.Ranges += block->Ranges;
        ++stats.Blocks;
    }
    stats.DriverAllocations = DriverAllocations;
    return stats;
}

} // namespace vkrhi
