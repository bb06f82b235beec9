// Device memory handed out as ranges of large blocks. A resource per vkAllocateMemory costs a fresh mapping
// for every texture or buffer (on the CPU driver, pages the kernel zeroes again at first touch, every frame);
// ranges of blocks that stay allocated are reused at no cost once freed.
#pragma once

#include "VulkanCommon.h"

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <vector>

namespace vkrhi
{

struct MemoryRange
{
    VkDeviceMemory Memory = VK_NULL_HANDLE;
    VkDeviceSize Offset = 0;
    VkDeviceSize Size = 0;
    // Host address of Offset when the memory type is host visible (blocks stay mapped for their life).
    uint8_t* Mapped = nullptr;
    uint32_t TypeIndex = 0;

    explicit operator bool() const { return Memory != VK_NULL_HANDLE; }
};

struct MemoryBlockStats
{
    uint64_t BlockBytes = 0; // memory allocated from the driver
    uint64_t UsedBytes = 0;  // of which handed out as ranges
    uint32_t Blocks = 0;
    uint32_t Ranges = 0;
    uint64_t DriverAllocations = 0; // vkAllocateMemory calls so far
};

class MemoryAllocator
{
public:
    // Blocks are BlockSize bytes; a larger request gets a block of its own size, whose space is reused like
    // any other once the request is freed. Empty blocks are kept up to KeepEmptyBytes, the most recently
    // used first, and for at most KeepEmptyFrames frames: what the next frames need again is still there,
    // while the blocks of a passing peak (a heavy layout left again) are not held for the rest of the run.
    MemoryAllocator(VkDevice device, const VkPhysicalDeviceMemoryProperties& properties,
                    VkDeviceSize granularity, VkDeviceSize blockSize = 64ull << 20,
                    VkDeviceSize keepEmptyBytes = 256ull << 20, uint32_t keepEmptyFrames = 60);
    ~MemoryAllocator();
    MemoryAllocator(const MemoryAllocator&) = delete;
    MemoryAllocator& operator=(const MemoryAllocator&) = delete;

    // Throws Error when the driver has no memory left.
    MemoryRange Allocate(uint32_t typeIndex, VkDeviceSize size, VkDeviceSize alignment);
    // Any thread.
    void Free(const MemoryRange& range);
    // Frees every empty block.
    void ReleaseEmptyBlocks();
    // End of a frame (any thread): frees the blocks that have been empty for more than KeepEmptyFrames
    // frames.
    void EndFrame();
    MemoryBlockStats Stats() const;

private:
    struct Block
    {
        VkDeviceMemory Memory = VK_NULL_HANDLE;
        VkDeviceSize Size = 0;
        VkDeviceSize Used = 0;
        uint8_t* Mapped = nullptr;
        uint32_t TypeIndex = 0;
        uint32_t Ranges = 0;
        uint64_t LastFreed = 0;
        uint64_t EmptySinceFrame = 0;                    // the frame its last range was freed in
        std::map<VkDeviceSize, VkDeviceSize> FreeRanges; // offset -> size, neighbours merged
    };
    bool TryPlace(Block& block, VkDeviceSize size, VkDeviceSize alignment, VkDeviceSize& outOffset);
    void DestroyBlock(Block& block);
    void TrimEmpty(VkDeviceSize keepBytes);

    VkDevice Device_;
    VkPhysicalDeviceMemoryProperties Properties;
    VkDeviceSize Granularity;
    VkDeviceSize BlockSize;
    VkDeviceSize KeepEmptyBytes;
    uint32_t KeepEmptyFrames;
    mutable std::mutex Mutex;
    uint64_t Frame = 0;
    std::vector<std::unique_ptr<Block>> Blocks;
    uint64_t FreeCounter = 0;
    uint64_t DriverAllocations = 0;
};

} // namespace vkrhi
