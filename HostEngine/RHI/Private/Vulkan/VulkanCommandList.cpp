/*
 * Records GPU work into one Vulkan command buffer per CommandList and submits it synchronously.
 * Each recording operation (dispatch, fullscreen draw, mesh draw, upload, copy, clear, readback,
 * transition) first validates its arguments. It then starts the command buffer lazily through
 * Begin and asks Barriers to compare each resource's tracked access with the new use. All barriers
 * for that operation go out as one pipeline barrier before the command itself. Per-recording
 * objects (command pool and buffer, fence, descriptor pools, framebuffers, and host arenas for
 * uniform data and staging) live in ListState, which is taken from the device and handed back for
 * reuse. Submit ends the buffer, waits on the fence, copies readback data to the CPU, drops
 * KeepAlive references and resets the state, so arena memory, descriptor sets and framebuffers
 * only live until the next Submit; the destructor submits anything still recorded.
 */
#include "VulkanCommandList.h"

#include <algorithm>
#include <cstring>
#include <map>

namespace vkrhi
{

namespace
{

// Access bits that count as writes. A use involving any of them forces a barrier in
// Barriers::Require, and only these bits of the previous use become a barrier's source access
// mask.
constexpr VkAccessFlags WriteAccess = VK_ACCESS_SHADER_WRITE_BIT | VK_ACCESS_COLOR_ATTACHMENT_WRITE_BIT |
                                      VK_ACCESS_DEPTH_STENCIL_ATTACHMENT_WRITE_BIT |
                                      VK_ACCESS_TRANSFER_WRITE_BIT | VK_ACCESS_HOST_WRITE_BIT |
                                      VK_ACCESS_MEMORY_WRITE_BIT;
// Stage mask Transition uses for shader access, since it has no binding slot to say which stages
// read the texture.
constexpr VkPipelineStageFlags AllShaderStages = VK_PIPELINE_STAGE_VERTEX_SHADER_BIT |
                                                 VK_PIPELINE_STAGE_FRAGMENT_SHADER_BIT |
                                                 VK_PIPELINE_STAGE_COMPUTE_SHADER_BIT;

// Bytes one vertex attribute of the format reads.
uint64_t VertexFormatBytes(VkFormat format)
{
    // Any format not listed falls to 16 bytes, the size of a four-component 32-bit format.
    // DrawMesh uses this to find the last byte an attribute reads, so an unlisted smaller format
    // gives a larger, more conservative bound.
    switch (format)
    {
    case VK_FORMAT_R32_SFLOAT:
    case VK_FORMAT_R32_UINT:
    case VK_FORMAT_R32_SINT:
    case VK_FORMAT_R8G8B8A8_UNORM:
    case VK_FORMAT_R8G8B8A8_UINT:
        return 4;
    case VK_FORMAT_R32G32_SFLOAT:
    case VK_FORMAT_R32G32_UINT:
        return 8;
    case VK_FORMAT_R32G32B32_SFLOAT:
    case VK_FORMAT_R32G32B32_UINT:
        return 12;
    default:
        return 16;
    }
}

// Rounds up to a multiple of alignment. For example, value 100 with alignment 64 gives (100 + 63)
// / 64 * 64 = 128. A zero alignment returns the value unchanged instead of dividing by zero.
uint64_t AlignUp(uint64_t value, uint64_t alignment)
{
    return alignment ? (value + alignment - 1) / alignment * alignment : value;
}

// Maps shader-stage bits to pipeline-stage bits for barrier masks. Stages other than vertex,
// fragment and compute are dropped, so a slot seen only by other stages yields 0.
VkPipelineStageFlags ToPipelineStages(VkShaderStageFlags stages)
{
    VkPipelineStageFlags result = 0;
    if (stages & VK_SHADER_STAGE_VERTEX_BIT)
    {
        result |= VK_PIPELINE_STAGE_VERTEX_SHADER_BIT;
    }
    if (stages & VK_SHADER_STAGE_FRAGMENT_BIT)
    {
        result |= VK_PIPELINE_STAGE_FRAGMENT_SHADER_BIT;
    }
    if (stages & VK_SHADER_STAGE_COMPUTE_BIT)
    {
        result |= VK_PIPELINE_STAGE_COMPUTE_SHADER_BIT;
    }
    return result;
}

// True only for a non-empty rect lying fully inside width x height. The sums are taken in 64 bits
// so X + Width cannot wrap. For example, X = 10 with Width = 20 fits a 30-wide target but not a
// 29-wide one.
bool RectInside(const Rect& r, uint32_t width, uint32_t height)
{
    return r.X >= 0 && r.Y >= 0 && r.Width > 0 && r.Height > 0 && uint64_t(r.X) + r.Width <= width &&
           uint64_t(r.Y) + r.Height <= height;
}

// Formats a rect as "(x,y wxh)" for the error messages below.
std::string RectText(const Rect& r)
{
    return "(" + std::to_string(r.X) + "," + std::to_string(r.Y) + " " + std::to_string(r.Width) + "x" +
           std::to_string(r.Height) + ")";
}

// Half-open interval test on both axes, so rects that only touch at an edge do not overlap. For
// example, a = (0,0 4x4) and b = (4,0 4x4): 0 < 8 holds but 4 < 4 fails, giving false.
bool Overlap(const Rect& a, const Rect& b)
{
    return a.X < b.X + int64_t(b.Width) && b.X < a.X + int64_t(a.Width) && a.Y < b.Y + int64_t(b.Height) &&
           b.Y < a.Y + int64_t(a.Height);
}

// Fills the float or the uint member of the Vulkan clear union according to the format's scalar
// kind. Every kind other than Float takes the UInt values bit for bit.
VkClearColorValue ToVkClear(const ClearColor& value, Format format)
{
    VkClearColorValue clear{};
    if (GetFormatInfo(format).Kind == ScalarKind::Float)
    {
        std::copy(value.Float.begin(), value.Float.end(), clear.float32);
    }
    else
    {
        std::copy(value.UInt.begin(), value.UInt.end(), clear.uint32);
    }
    return clear;
}

// A buffer together with its memory range and CPU pointer. Mapped is the range's own mapping
// copied out, not a separate mapping.
struct HostBuffer
{
    VkBuffer Buffer = VK_NULL_HANDLE;
    MemoryRange Memory;
    uint8_t* Mapped = nullptr;
};

// Creates an exclusive buffer and binds memory that must be host visible and host coherent,
// passing `preferred` to the device allocator alongside those required flags. If anything throws
// after the buffer exists, the buffer and memory are released before rethrowing, so callers get
// either a complete buffer or an exception.
HostBuffer CreateHostBuffer(Device& device, uint64_t size, VkBufferUsageFlags usage,
                            VkMemoryPropertyFlags preferred)
{
    HostBuffer result;
    VkDevice vk = device.Handle();
    auto info = VkStruct<VkBufferCreateInfo>(VK_STRUCTURE_TYPE_BUFFER_CREATE_INFO);
    info.size = size;
    info.usage = usage;
    info.sharingMode = VK_SHARING_MODE_EXCLUSIVE;
    Check(vkCreateBuffer(vk, &info, nullptr, &result.Buffer), "vkCreateBuffer");
    try
    {
        VkMemoryRequirements requirements;
        vkGetBufferMemoryRequirements(vk, result.Buffer, &requirements);
        result.Memory = device.AllocateMemory(
            requirements, VK_MEMORY_PROPERTY_HOST_VISIBLE_BIT | VK_MEMORY_PROPERTY_HOST_COHERENT_BIT,
            preferred);
        Check(vkBindBufferMemory(vk, result.Buffer, result.Memory.Memory, result.Memory.Offset),
              "vkBindBufferMemory");
        result.Mapped = result.Memory.Mapped;
    }
    catch (...)
    {
        // Runs whether allocation or binding failed. If allocation threw, Memory is still the
        // default range at this point.
        vkDestroyBuffer(vk, result.Buffer, nullptr);
        device.FreeMemory(result.Memory);
        throw;
    }
    return result;
}

// Destroys the buffer if there is one and frees its memory. It then resets the struct so no stale
// handle or pointer stays behind in the caller's copy.
void DestroyHostBuffer(Device& device, HostBuffer& buffer)
{
    if (buffer.Buffer != VK_NULL_HANDLE)
    {
        vkDestroyBuffer(device.Handle(), buffer.Buffer, nullptr);
    }
    device.FreeMemory(buffer.Memory);
    buffer = HostBuffer{};
}

// Linear allocator over host-visible buffers, reset after each submission.
class HostArena
{
public:
    // usage applies to every chunk. chunkSize is the minimum size of a new chunk, and keepBytes
    // caps how many chunk bytes survive Reset.
    HostArena(VkBufferUsageFlags usage, uint64_t chunkSize, uint64_t keepBytes)
        : Usage(usage), ChunkSize(chunkSize), KeepBytes(keepBytes)
    {
    }

    // Buffer and Offset go into Vulkan copies or descriptors; Ptr is the CPU address of the same
    // bytes. All three are valid only until the arena's next Reset.
    struct Allocation
    {
        VkBuffer Buffer;
        uint64_t Offset;
        uint8_t* Ptr;
    };

    // First fit over the existing chunks in order, aligning each chunk's fill point. If none fits,
    // a chunk of at least ChunkSize is appended, sized to the request when the request is larger.
    // For example, with 256 KiB chunks a 1 MiB request gets its own 1 MiB chunk, completely used.
    // A new chunk starts at offset 0, which meets any alignment.
    Allocation Allocate(Device& device, uint64_t size, uint64_t alignment)
    {
        for (Chunk& chunk : Chunks)
        {
            const uint64_t offset = AlignUp(chunk.Used, alignment);
            if (offset + size <= chunk.Size)
            {
                chunk.Used = offset + size;
                return {chunk.Host.Buffer, offset, chunk.Host.Mapped + offset};
            }
        }
        Chunk chunk;
        chunk.Size = std::max(ChunkSize, size);
        // Preferred flags 0: only the required host-visible, coherent properties are asked for.
        chunk.Host = CreateHostBuffer(device, chunk.Size, Usage, 0);
        chunk.Used = size;
        Chunks.push_back(chunk);
        return {chunk.Host.Buffer, 0, chunk.Host.Mapped};
    }

    // Keeps the first chunks up to KeepBytes for the next recording; a one-off large upload does not pin
    // memory.
    void Reset(Device& device)
    {
        // Keeps the prefix of chunks whose total fits KeepBytes, stopping at the first chunk that
        // would exceed it even if later ones are small. For example, with KeepBytes 4 MiB and
        // chunks of 256 KiB, 8 MiB and 256 KiB, only the first chunk is kept.
        uint64_t kept = 0;
        size_t keep = 0;
        while (keep < Chunks.size() && kept + Chunks[keep].Size <= KeepBytes)
        {
            kept += Chunks[keep].Size;
            ++keep;
        }
        for (size_t i = keep; i < Chunks.size(); ++i)
        {
            DestroyHostBuffer(device, Chunks[i].Host);
        }
        Chunks.resize(keep);
        // Kept chunks start empty again but stay mapped, so the next recording reuses their
        // buffers without new allocations.
        for (Chunk& chunk : Chunks)
        {
            chunk.Used = 0;
        }
    }

    // Releases every chunk regardless of KeepBytes; ListState's destructor uses it.
    void Destroy(Device& device)
    {
        for (Chunk& chunk : Chunks)
        {
            DestroyHostBuffer(device, chunk.Host);
        }
        Chunks.clear();
    }

private:
    // Used is the offset of the next free byte and never exceeds Size.
    struct Chunk
    {
        HostBuffer Host;
        uint64_t Size = 0;
        uint64_t Used = 0;
    };
    VkBufferUsageFlags Usage;
    uint64_t ChunkSize;
    uint64_t KeepBytes;
    std::vector<Chunk> Chunks;
};

} // namespace

namespace detail
{

// Everything one recording needs besides the resources themselves; recycled through the device.
struct ListState final : RecycledListState
{
    // Creates a transient command pool on the device's queue family, one primary command buffer
    // from it, and an unsignalled fence that Submit waits on. Each Check throws on failure.
    explicit ListState(Device& device) : Dev(device), Vk(device.Handle())
    {
        auto poolInfo = VkStruct<VkCommandPoolCreateInfo>(VK_STRUCTURE_TYPE_COMMAND_POOL_CREATE_INFO);
        poolInfo.flags = VK_COMMAND_POOL_CREATE_TRANSIENT_BIT;
        poolInfo.queueFamilyIndex = device.QueueFamily();
        Check(vkCreateCommandPool(Vk, &poolInfo, nullptr, &Pool), "vkCreateCommandPool");
        auto allocInfo =
            VkStruct<VkCommandBufferAllocateInfo>(VK_STRUCTURE_TYPE_COMMAND_BUFFER_ALLOCATE_INFO);
        allocInfo.commandPool = Pool;
        allocInfo.level = VK_COMMAND_BUFFER_LEVEL_PRIMARY;
        allocInfo.commandBufferCount = 1;
        Check(vkAllocateCommandBuffers(Vk, &allocInfo, &Cmd), "vkAllocateCommandBuffers");
        auto fenceInfo = VkStruct<VkFenceCreateInfo>(VK_STRUCTURE_TYPE_FENCE_CREATE_INFO);
        Check(vkCreateFence(Vk, &fenceInfo, nullptr, &Fence), "vkCreateFence");
    }

    // Frees the arenas, framebuffers and descriptor pools, then the fence and the command pool.
    // The command buffer is freed together with its pool.
    ~ListState() override
    {
        Uniforms.Destroy(Dev);
        Staging.Destroy(Dev);
        DestroyFramebuffers();
        for (VkDescriptorPool pool : DescriptorPools)
        {
            vkDestroyDescriptorPool(Vk, pool, nullptr);
        }
        if (Fence != VK_NULL_HANDLE)
        {
            vkDestroyFence(Vk, Fence, nullptr);
        }
        if (Pool != VK_NULL_HANDLE)
        {
            vkDestroyCommandPool(Vk, Pool, nullptr);
        }
    }

    // Tries pools from CurrentPool onward. When a pool is out of memory or fragmented, it moves to
    // the next one and creates a pool once past the end. Any other error, or a failure on a
    // freshly created pool, is thrown by Check, so the loop ends. Pools before CurrentPool are not
    // retried until Reset.
    VkDescriptorSet AllocateSet(VkDescriptorSetLayout layout)
    {
        for (;;)
        {
            const bool fresh = CurrentPool == DescriptorPools.size();
            if (fresh)
            {
                DescriptorPools.push_back(CreatePool());
            }
            auto info = VkStruct<VkDescriptorSetAllocateInfo>(VK_STRUCTURE_TYPE_DESCRIPTOR_SET_ALLOCATE_INFO);
            info.descriptorPool = DescriptorPools[CurrentPool];
            info.descriptorSetCount = 1;
            info.pSetLayouts = &layout;
            VkDescriptorSet set = VK_NULL_HANDLE;
            const VkResult result = vkAllocateDescriptorSets(Vk, &info, &set);
            if (result == VK_SUCCESS)
            {
                return set;
            }
            if ((result != VK_ERROR_OUT_OF_POOL_MEMORY && result != VK_ERROR_FRAGMENTED_POOL) || fresh)
            {
                Check(result, "vkAllocateDescriptorSets");
            }
            ++CurrentPool;
        }
    }

    // Submit calls this after the fence wait, when the GPU no longer uses any of these objects.
    // Framebuffers are destroyed, descriptor pools are reset but kept, arenas are trimmed and
    // emptied, and the command pool is reset so Cmd can begin again.
    void Reset()
    {
        DestroyFramebuffers();
        for (VkDescriptorPool pool : DescriptorPools)
        {
            vkResetDescriptorPool(Vk, pool, 0);
        }
        CurrentPool = 0;
        Uniforms.Reset(Dev);
        Staging.Reset(Dev);
        Check(vkResetCommandPool(Vk, Pool, 0), "vkResetCommandPool");
    }

    void DestroyFramebuffers()
    {
        for (VkFramebuffer framebuffer : Framebuffers)
        {
            vkDestroyFramebuffer(Vk, framebuffer, nullptr);
        }
        Framebuffers.clear();
    }

    // Each pool has a fixed capacity: 128 sets and the per-type descriptor counts below. A set
    // layout needing more of one type than a whole pool holds fails even on a fresh pool, and
    // AllocateSet then throws.
    VkDescriptorPool CreatePool()
    {
        const VkDescriptorPoolSize sizes[] = {
            {VK_DESCRIPTOR_TYPE_SAMPLED_IMAGE, 512},  {VK_DESCRIPTOR_TYPE_STORAGE_IMAGE, 256},
            {VK_DESCRIPTOR_TYPE_SAMPLER, 256},        {VK_DESCRIPTOR_TYPE_STORAGE_BUFFER, 256},
            {VK_DESCRIPTOR_TYPE_UNIFORM_BUFFER, 256},
        };
        auto info = VkStruct<VkDescriptorPoolCreateInfo>(VK_STRUCTURE_TYPE_DESCRIPTOR_POOL_CREATE_INFO);
        info.maxSets = 128;
        info.poolSizeCount = static_cast<uint32_t>(std::size(sizes));
        info.pPoolSizes = sizes;
        VkDescriptorPool pool = VK_NULL_HANDLE;
        Check(vkCreateDescriptorPool(Vk, &info, nullptr, &pool), "vkCreateDescriptorPool");
        return pool;
    }

    // The device outlives its recycled lists (it destroys them first) and the lists in use (they hold it).
    Device& Dev;
    VkDevice Vk;
    VkCommandPool Pool = VK_NULL_HANDLE;
    VkCommandBuffer Cmd = VK_NULL_HANDLE;
    VkFence Fence = VK_NULL_HANDLE;
    // Pools in creation order. CurrentPool indexes the first pool that may still have room.
    std::vector<VkDescriptorPool> DescriptorPools;
    size_t CurrentPool = 0;
    // Uniform block copies use 256 KiB chunks, with up to 4 MiB kept between recordings.
    HostArena Uniforms{VK_BUFFER_USAGE_UNIFORM_BUFFER_BIT, 256 << 10, 4 << 20};
    // Staging for uploads and buffer updates uses 4 MiB chunks, with up to 64 MiB kept between
    // recordings.
    HostArena Staging{VK_BUFFER_USAGE_TRANSFER_SRC_BIT, 4 << 20, 64 << 20};
    // Framebuffers made by BeginRenderPass for this recording. They are destroyed at the next
    // Reset, once the GPU has finished.
    std::vector<VkFramebuffer> Framebuffers;
};

} // namespace detail

// Barriers for one operation, emitted as one vkCmdPipelineBarrier.
struct CommandList::Barriers
{
    std::vector<VkImageMemoryBarrier> Images;
    std::vector<VkBufferMemoryBarrier> Buffers;
    // Src and Dst are ORed over all collected barriers, because one vkCmdPipelineBarrier call
    // carries a single pair of stage masks.
    VkPipelineStageFlags Src = 0;
    VkPipelineStageFlags Dst = 0;

    // Reads after reads in the same layout need nothing; anything involving a write or a layout change waits
    // for the previous use.
    void Require(Texture& texture, VkImageLayout layout, VkAccessFlags access, VkPipelineStageFlags stages)
    {
        // The tracked state lives on the texture itself and is updated at record time. It
        // therefore describes the texture's layout after everything recorded so far, including
        // uses recorded by other lists.
        TrackedAccess& tracked = texture.Tracking();
        // There is a hazard if either the earlier or the new access writes. For example, an
        // earlier shader read followed by a read-write in GENERAL needs a barrier. Two reads in
        // SHADER_READ_ONLY need none: their flags and stages accumulate, so a later write waits on
        // both readers.
        const bool hazard = ((tracked.Access | access) & WriteAccess) != 0;
        if (tracked.Layout == layout && !hazard)
        {
            tracked.Access |= access;
            tracked.Stages |= stages;
            return;
        }
        auto barrier = VkStruct<VkImageMemoryBarrier>(VK_STRUCTURE_TYPE_IMAGE_MEMORY_BARRIER);
        // Only earlier writes need to be made available. Earlier reads are covered by the
        // execution dependency that the stage masks give.
        barrier.srcAccessMask = tracked.Access & WriteAccess;
        barrier.dstAccessMask = access;
        barrier.oldLayout = tracked.Layout;
        barrier.newLayout = layout;
        barrier.srcQueueFamilyIndex = VK_QUEUE_FAMILY_IGNORED;
        barrier.dstQueueFamilyIndex = VK_QUEUE_FAMILY_IGNORED;
        barrier.image = texture.Image();
        // The barrier covers mip 0 and array layer 0 only.
        barrier.subresourceRange = {AspectOf(texture.GetFormat()), 0, 1, 0, 1};
        Images.push_back(barrier);
        // A texture with no recorded use has no stages, so TOP_OF_PIPE serves as a source that
        // waits on nothing.
        Src |= tracked.Stages ? tracked.Stages : VkPipelineStageFlags(VK_PIPELINE_STAGE_TOP_OF_PIPE_BIT);
        Dst |= stages;
        // After a barrier the tracked use is replaced rather than merged, because every earlier
        // use is now ordered before this one.
        tracked = {layout, access, stages};
    }

    // Buffers have no layout, so only a write on either side calls for a barrier. It is emitted
    // only if an earlier use was recorded (Stages non-zero). The first use of a buffer, even a
    // write, only records tracking.
    void Require(Buffer& buffer, VkAccessFlags access, VkPipelineStageFlags stages)
    {
        TrackedAccess& tracked = buffer.Tracking();
        if (((tracked.Access | access) & WriteAccess) == 0)
        {
            tracked.Access |= access;
            tracked.Stages |= stages;
            return;
        }
        if (tracked.Stages != 0)
        {
            auto barrier = VkStruct<VkBufferMemoryBarrier>(VK_STRUCTURE_TYPE_BUFFER_MEMORY_BARRIER);
            barrier.srcAccessMask = tracked.Access & WriteAccess;
            barrier.dstAccessMask = access;
            barrier.srcQueueFamilyIndex = VK_QUEUE_FAMILY_IGNORED;
            barrier.dstQueueFamilyIndex = VK_QUEUE_FAMILY_IGNORED;
            barrier.buffer = buffer.Handle();
            barrier.offset = 0;
            barrier.size = VK_WHOLE_SIZE;
            Buffers.push_back(barrier);
            Src |= tracked.Stages;
            Dst |= stages;
        }
        // The layout field does not apply to buffers and is kept UNDEFINED.
        tracked = {VK_IMAGE_LAYOUT_UNDEFINED, access, stages};
    }

    // Does nothing when no barrier was collected, so callers emit unconditionally. The collected
    // state is cleared afterwards for reuse.
    void Emit(VkCommandBuffer cmd)
    {
        if (Images.empty() && Buffers.empty())
        {
            return;
        }
        vkCmdPipelineBarrier(cmd, Src, Dst, 0, 0, nullptr, static_cast<uint32_t>(Buffers.size()),
                             Buffers.data(), static_cast<uint32_t>(Images.size()), Images.data());
        Images.clear();
        Buffers.clear();
        Src = Dst = 0;
    }
};

// Frees the staging buffer only if Submit has not already done so; Submit clears Device_ after
// copying the data out. A HostBuffer is rebuilt from the stored fields because DestroyHostBuffer
// takes one.
TextureReadback::~TextureReadback()
{
    if (Device_)
    {
        HostBuffer host{Staging, Memory, const_cast<uint8_t*>(Mapped)};
        DestroyHostBuffer(*Device_, host);
    }
}

CommandList::CommandList() : CommandList(Device::Get()) {}

// Reuses a state recycled by the device when one is available, otherwise builds a new one. The
// static_cast relies on the device handing back only states that lists gave it through
// RecycleList.
CommandList::CommandList(std::shared_ptr<Device> device) : Device_(std::move(device))
{
    std::unique_ptr<RecycledListState> recycled = Device_->TakeRecycledList();
    if (recycled)
    {
        State.reset(static_cast<detail::ListState*>(recycled.release()));
    }
    else
    {
        State = std::make_unique<detail::ListState>(*Device_);
    }
}

// Submits pending work first so the state is idle before the device may hand it to another list.
CommandList::~CommandList()
{
    try
    {
        Submit();
        Device_->RecycleList(std::move(State));
    }
    catch (...)
    {
        // Destructors must not throw. The device is lost or out of memory: the state is not reused, its own
        // destructor still frees it.
    }
}

// Every recording operation calls this, so a list that never records anything never begins or
// submits a command buffer. Repeated calls while recording do nothing.
void CommandList::Begin()
{
    if (Recording)
    {
        return;
    }
    auto info = VkStruct<VkCommandBufferBeginInfo>(VK_STRUCTURE_TYPE_COMMAND_BUFFER_BEGIN_INFO);
    info.flags = VK_COMMAND_BUFFER_USAGE_ONE_TIME_SUBMIT_BIT;
    Check(vkBeginCommandBuffer(State->Cmd, &info), "vkBeginCommandBuffer");
    Recording = true;
}

// Fully synchronous. It returns only after the GPU has finished, which is what allows the arenas,
// descriptor pools and framebuffers to be reset at the end.
void CommandList::Submit()
{
    if (!Recording)
    {
        return;
    }
    VkCommandBuffer cmd = State->Cmd;
    // Mapped buffers and read-back staging are read by the CPU after the wait.
    auto toHost = VkStruct<VkMemoryBarrier>(VK_STRUCTURE_TYPE_MEMORY_BARRIER);
    // A single global barrier from all commands to host reads makes GPU writes to host-visible
    // memory visible to the CPU once the fence signals.
    toHost.srcAccessMask = VK_ACCESS_MEMORY_WRITE_BIT;
    toHost.dstAccessMask = VK_ACCESS_HOST_READ_BIT;
    vkCmdPipelineBarrier(cmd, VK_PIPELINE_STAGE_ALL_COMMANDS_BIT, VK_PIPELINE_STAGE_HOST_BIT, 0, 1, &toHost,
                         0, nullptr, 0, nullptr);
    // Cleared before the calls that can throw, so a later Submit, including the one in the
    // destructor, does not end or submit this buffer a second time.
    Recording = false;
    Check(vkEndCommandBuffer(cmd), "vkEndCommandBuffer");
    Device_->Submit(cmd, State->Fence);
    Check(vkWaitForFences(Device_->Handle(), 1, &State->Fence, VK_TRUE, UINT64_MAX), "vkWaitForFences");
    // Reset so the same fence can be waited on after the next Submit.
    Check(vkResetFences(Device_->Handle(), 1, &State->Fence), "vkResetFences");

    // Copies each readback region from its mapped staging buffer into Data_, then frees the
    // staging buffer and marks the readback ready. The byte count matches ReadTexture's tightly
    // packed copy; for example, a 64x32 region of a 4-byte format is 64 * 32 * 4 = 8192 bytes.
    for (const std::shared_ptr<TextureReadback>& readback : Readbacks)
    {
        const size_t bytes =
            size_t(readback->Region.Width) * readback->Region.Height * BytesPerPixel(readback->Format_);
        readback->Data_.assign(readback->Mapped, readback->Mapped + bytes);
        HostBuffer host{readback->Staging, readback->Memory, const_cast<uint8_t*>(readback->Mapped)};
        DestroyHostBuffer(*Device_, host);
        readback->Staging = VK_NULL_HANDLE;
        readback->Memory = MemoryRange{};
        readback->Mapped = nullptr;
        // Clearing Device_ tells the readback's destructor that its staging buffer is already
        // gone.
        readback->Device_.reset();
        readback->Ready_ = true;
    }
    Readbacks.clear();
    // The submitted work has finished, so the references held for it can be released.
    KeepAlive.clear();
    // Done last, after the GPU has stopped using the command buffer, descriptor sets, framebuffers
    // and arena memory.
    State->Reset();
}

// Checks that the bindings belong to this pipeline's layout and are complete, then merges each
// resource's use over all slots and adds barriers without emitting them. It then allocates one
// descriptor set per set layout and writes every slot's descriptors. Uniform blocks with no bound
// buffer are copied into the Uniforms arena. Every failure returns before any tracking state
// changes.
bool CommandList::PrepareResources(const Pipeline& pipeline, const ShaderBindings& bindings,
                                   const Texture* renderTarget, Barriers& barriers,
                                   std::vector<VkDescriptorSet>& sets, std::string* error)
{
    // Pointer comparison: the bindings must have been created from this exact layout object.
    const PipelineLayoutInfo& info = *pipeline.LayoutInfo();
    if (bindings.LayoutInfo() != pipeline.LayoutInfo())
    {
        return Fail(error, "the bindings were made for another pipeline");
    }
    if (!bindings.Validate(error))
    {
        return false;
    }
    const auto& slots = bindings.Slots();

    // What each resource is used for by this operation, merged over slots (a texture can be read as a
    // Texture2D and written as a RWTexture2D in the same dispatch; it then stays in GENERAL).
    struct TextureUse
    {
        Texture* Tex = nullptr;
        bool Storage = false;
        VkPipelineStageFlags Stages = 0;
    };
    struct BufferUse
    {
        Buffer* Buf = nullptr;
        VkAccessFlags Access = 0;
        VkPipelineStageFlags Stages = 0;
    };
    // Keyed by resource address, so a resource bound to several slots gets a single merged
    // Require.
    std::map<const void*, TextureUse> textures;
    std::map<const void*, BufferUse> buffers;
    for (size_t i = 0; i < info.Slots.size(); ++i)
    {
        const BindingSlot& slot = info.Slots[i];
        const VkPipelineStageFlags stages = ToPipelineStages(slot.Stages);
        for (const ShaderBindings::Bound& bound : slots[i])
        {
            if (bound.Texture)
            {
                // DrawFullscreen passes its target here. DrawMesh checks its own targets and
                // passes nullptr.
                if (bound.Texture.get() == renderTarget)
                {
                    return Fail(error, "texture bound to '" + slot.Name + "' is also the render target");
                }
                TextureUse& use = textures[bound.Texture.get()];
                use.Tex = bound.Texture.get();
                // One storage slot is enough to put the texture in GENERAL for the whole
                // operation.
                use.Storage |= slot.Kind == ResourceKind::StorageTexture;
                use.Stages |= stages;
            }
            if (bound.Buffer)
            {
                BufferUse& use = buffers[bound.Buffer.get()];
                use.Buf = bound.Buffer.get();
                use.Stages |= stages;
                // Access is chosen by slot kind: uniform read for uniform blocks, read and write
                // for RW structured buffers, and shader read otherwise.
                use.Access |= slot.Kind == ResourceKind::UniformBlock ? VK_ACCESS_UNIFORM_READ_BIT
                              : slot.Kind == ResourceKind::RWStructuredBuffer
                                  ? VK_ACCESS_SHADER_READ_BIT | VK_ACCESS_SHADER_WRITE_BIT
                                  : VK_ACCESS_SHADER_READ_BIT;
            }
        }
    }

    for (auto& [key, use] : textures)
    {
        barriers.Require(
            *use.Tex, use.Storage ? VK_IMAGE_LAYOUT_GENERAL : VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL,
            VK_ACCESS_SHADER_READ_BIT | (use.Storage ? VK_ACCESS_SHADER_WRITE_BIT : 0), use.Stages);
    }
    for (auto& [key, use] : buffers)
    {
        barriers.Require(*use.Buf, use.Access, use.Stages);
    }

    // Descriptor writes. Infos are reserved up front so the pointers in the writes stay valid.
    size_t elementCount = 0;
    for (const BindingSlot& slot : info.Slots)
    {
        elementCount += slot.ArraySize;
    }
    std::vector<VkDescriptorImageInfo> imageInfos;
    std::vector<VkDescriptorBufferInfo> bufferInfos;
    // The sum of array sizes gives room for one buffer info per buffer slot and one image info per
    // image element.
    imageInfos.reserve(elementCount);
    bufferInfos.reserve(elementCount);
    std::vector<VkWriteDescriptorSet> writes;

    sets.clear();
    // Sets are allocated in the pipeline's set-layout order, so slot.Set indexes this vector
    // directly.
    for (VkDescriptorSetLayout layout : pipeline.SetLayouts())
    {
        sets.push_back(State->AllocateSet(layout));
    }
    // Arena allocations for uniform data use the device's minimum uniform offset alignment, so
    // each offset is legal in a descriptor.
    const uint64_t uniformAlignment = Device_->Properties().limits.minUniformBufferOffsetAlignment;
    for (size_t i = 0; i < info.Slots.size(); ++i)
    {
        const BindingSlot& slot = info.Slots[i];
        auto write = VkStruct<VkWriteDescriptorSet>(VK_STRUCTURE_TYPE_WRITE_DESCRIPTOR_SET);
        write.dstSet = sets[slot.Set];
        write.dstBinding = slot.Binding;
        write.descriptorCount = slot.ArraySize;
        write.descriptorType = DescriptorTypeOf(slot.Kind);
        if (slot.Kind == ResourceKind::UniformBlock || slot.Kind == ResourceKind::StructuredBuffer ||
            slot.Kind == ResourceKind::RWStructuredBuffer)
        {
            // Points at the info that is about to be pushed. For buffer kinds, only the slot's
            // first bound element supplies it.
            write.pBufferInfo = bufferInfos.data() + bufferInfos.size();
            const ShaderBindings::Bound& bound = slots[i][0];
            if (bound.Buffer)
            {
                bufferInfos.push_back({bound.Buffer->Handle(), 0, VK_WHOLE_SIZE});
            }
            else
            {
                const std::vector<uint8_t>& bytes = bindings.BlockData()[slot.BlockIndex];
                // Block data is padded to at least 16 bytes and zero-filled past its length. For
                // example, a 4-byte block takes 16 bytes, 12 of them zero.
                const uint64_t size = std::max<uint64_t>(bytes.size(), 16);
                HostArena::Allocation alloc = State->Uniforms.Allocate(*Device_, size, uniformAlignment);
                std::memset(alloc.Ptr, 0, size);
                std::memcpy(alloc.Ptr, bytes.data(), bytes.size());
                bufferInfos.push_back({alloc.Buffer, alloc.Offset, size});
            }
        }
        else
        {
            write.pImageInfo = imageInfos.data() + imageInfos.size();
            for (const ShaderBindings::Bound& bound : slots[i])
            {
                VkDescriptorImageInfo image{};
                // Sampler slots take the device's sampler for the bound description. Texture slots
                // take the view and the layout the texture has after the Require calls above.
                if (slot.Kind == ResourceKind::Sampler)
                {
                    image.sampler = Device_->GetSampler(bound.Sampler);
                }
                else
                {
                    image.imageView = bound.Texture->View();
                    image.imageLayout = bound.Texture->CurrentLayout();
                }
                imageInfos.push_back(image);
            }
        }
        writes.push_back(write);
    }
    // Descriptor writes happen on the host at record time. The sets are fresh from this recording,
    // so the GPU is not yet using them.
    vkUpdateDescriptorSets(Device_->Handle(), static_cast<uint32_t>(writes.size()), writes.data(), 0,
                           nullptr);

    // Every bound texture and buffer is held until Submit, so none is destroyed while the GPU
    // still uses it.
    for (const auto& bound : slots)
    {
        for (const ShaderBindings::Bound& b : bound)
        {
            if (b.Texture)
            {
                KeepAlive.push_back(b.Texture);
            }
            if (b.Buffer)
            {
                KeepAlive.push_back(b.Buffer);
            }
        }
    }
    return true;
}

// Binds all sets starting at set 0, then pushes the push-constant block if the layout has one. The
// block is copied and padded to a multiple of 4 bytes for vkCmdPushConstants; for example, 10
// bytes become 12.
void CommandList::BindPrepared(VkPipelineBindPoint bindPoint, const Pipeline& pipeline,
                               const ShaderBindings& bindings, const std::vector<VkDescriptorSet>& sets)
{
    VkCommandBuffer cmd = State->Cmd;
    if (!sets.empty())
    {
        vkCmdBindDescriptorSets(cmd, bindPoint, pipeline.Layout(), 0, static_cast<uint32_t>(sets.size()),
                                sets.data(), 0, nullptr);
    }
    const PipelineLayoutInfo& info = *pipeline.LayoutInfo();
    if (info.PushConstantBlock >= 0)
    {
        std::vector<uint8_t> bytes = bindings.BlockData()[info.PushConstantBlock];
        bytes.resize((bytes.size() + 3) & ~size_t(3), 0);
        vkCmdPushConstants(cmd, pipeline.Layout(), info.BlockStages[info.PushConstantBlock], 0,
                           static_cast<uint32_t>(bytes.size()), bytes.data());
    }
}

// Creates a framebuffer for this pass only and keeps it in State until the next reset. The render
// area covers the whole target, so clears on load apply to all of it. The viewport rect sets both
// viewport and scissor, which limits drawing to that rect.
void CommandList::BeginRenderPass(VkRenderPass pass, const std::vector<VkImageView>& views, uint32_t width,
                                  uint32_t height, const std::vector<VkClearValue>& clearValues,
                                  const Rect& viewport)
{
    VkCommandBuffer cmd = State->Cmd;
    auto fbInfo = VkStruct<VkFramebufferCreateInfo>(VK_STRUCTURE_TYPE_FRAMEBUFFER_CREATE_INFO);
    fbInfo.renderPass = pass;
    fbInfo.attachmentCount = uint32_t(views.size());
    fbInfo.pAttachments = views.data();
    fbInfo.width = width;
    fbInfo.height = height;
    fbInfo.layers = 1;
    VkFramebuffer framebuffer = VK_NULL_HANDLE;
    Check(vkCreateFramebuffer(Device_->Handle(), &fbInfo, nullptr, &framebuffer), "vkCreateFramebuffer");
    State->Framebuffers.push_back(framebuffer);

    auto begin = VkStruct<VkRenderPassBeginInfo>(VK_STRUCTURE_TYPE_RENDER_PASS_BEGIN_INFO);
    begin.renderPass = pass;
    begin.framebuffer = framebuffer;
    begin.renderArea = {{0, 0}, {width, height}};
    begin.clearValueCount = uint32_t(clearValues.size());
    // A null pointer is passed when no attachment is cleared.
    begin.pClearValues = clearValues.empty() ? nullptr : clearValues.data();
    vkCmdBeginRenderPass(cmd, &begin, VK_SUBPASS_CONTENTS_INLINE);
    const VkViewport vkViewport{
        float(viewport.X), float(viewport.Y), float(viewport.Width), float(viewport.Height), 0.f, 1.f};
    const VkRect2D scissor{{viewport.X, viewport.Y}, {viewport.Width, viewport.Height}};
    vkCmdSetViewport(cmd, 0, 1, &vkViewport);
    vkCmdSetScissor(cmd, 0, 1, &scissor);
}

// Per-axis group counts are checked against the device limit before anything is recorded.
// Recording then follows the order Begin, prepare resources, emit barriers, bind pipeline, bind
// sets, dispatch.
bool CommandList::Dispatch(const std::shared_ptr<ComputePipeline>& pipeline, const ShaderBindings& bindings,
                           uint32_t groupsX, uint32_t groupsY, uint32_t groupsZ, std::string* error)
{
    if (!pipeline)
    {
        return Fail(error, "no pipeline");
    }
    const uint32_t* maxGroups = Device_->Properties().limits.maxComputeWorkGroupCount;
    if (groupsX > maxGroups[0] || groupsY > maxGroups[1] || groupsZ > maxGroups[2])
    {
        return Fail(error, "dispatch of " + std::to_string(groupsX) + "x" + std::to_string(groupsY) + "x" +
                               std::to_string(groupsZ) + " groups exceeds the device limit");
    }
    Begin();
    Barriers barriers;
    std::vector<VkDescriptorSet> sets;
    if (!PrepareResources(*pipeline, bindings, nullptr, barriers, sets, error))
    {
        return false;
    }
    VkCommandBuffer cmd = State->Cmd;
    barriers.Emit(cmd);
    vkCmdBindPipeline(cmd, VK_PIPELINE_BIND_POINT_COMPUTE, pipeline->Handle());
    BindPrepared(VK_PIPELINE_BIND_POINT_COMPUTE, *pipeline, bindings, sets);
    vkCmdDispatch(cmd, groupsX, groupsY, groupsZ);
    KeepAlive.push_back(pipeline);
    return true;
}

// Validates a single colour target, its viewport and the pixel shader's output type. It then
// records shader-resource and target barriers and draws three vertices in a render pass with no
// vertex buffers.
bool CommandList::DrawFullscreen(const std::shared_ptr<FullscreenPipeline>& pipeline,
                                 const ShaderBindings& bindings, const RenderTarget& target,
                                 std::string* error)
{
    if (!pipeline)
    {
        return Fail(error, "no pipeline");
    }
    if (!target.Target)
    {
        return Fail(error, "no render target");
    }
    Texture& texture = *target.Target;
    if (!HasUsage(texture.Desc().Usage, TextureUsage::ColorTarget))
    {
        return Fail(error, "the render target was not created with ColorTarget usage");
    }
    const Rect full{0, 0, texture.Width(), texture.Height()};
    const Rect viewport = target.Viewport.value_or(full);
    if (!RectInside(viewport, texture.Width(), texture.Height()))
    {
        return Fail(error, "viewport " + RectText(viewport) + " is outside the " +
                               std::to_string(texture.Width()) + "x" + std::to_string(texture.Height()) +
                               " target");
    }
    const ShaderReflection& ps = pipeline->PixelShader().Reflection;
    // Checked only when the pixel shader writes colour: its output scalar kind must equal the
    // target format's kind, so a float output into a uint target fails.
    if (ps.HasColorOutput && ps.ColorOutputKind != GetFormatInfo(texture.GetFormat()).Kind)
    {
        return Fail(error,
                    std::string("the pixel shader's SV_Target0 type does not match the target format ") +
                        GetFormatInfo(texture.GetFormat()).Name);
    }

    Begin();
    Barriers barriers;
    std::vector<VkDescriptorSet> sets;
    if (!PrepareResources(*pipeline, bindings, &texture, barriers, sets, error))
    {
        return false;
    }
    // The target's barrier is added after the shader resources. Without a clear, the old contents
    // are loaded, so read access is declared as well.
    barriers.Require(texture, VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL,
                     VK_ACCESS_COLOR_ATTACHMENT_WRITE_BIT |
                         (target.Clear ? 0 : VK_ACCESS_COLOR_ATTACHMENT_READ_BIT),
                     VK_PIPELINE_STAGE_COLOR_ATTACHMENT_OUTPUT_BIT);
    VkCommandBuffer cmd = State->Cmd;
    barriers.Emit(cmd);

    const VkFormat vkFormat = GetFormatInfo(texture.GetFormat()).VkFmt;
    // The pipeline variant is chosen by target format, and the render pass by format and clear
    // flag, both obtained at record time.
    VkPipeline handle = pipeline->HandleForFormat(texture.GetFormat());
    VkRenderPass pass = Device_->GetRenderPass(vkFormat, target.Clear);
    std::vector<VkClearValue> clearValues;
    if (target.Clear)
    {
        VkClearValue clear{};
        clear.color = ToVkClear(target.ClearValue, texture.GetFormat());
        clearValues.push_back(clear);
    }
    BeginRenderPass(pass, {texture.View()}, texture.Width(), texture.Height(), clearValues, viewport);
    vkCmdBindPipeline(cmd, VK_PIPELINE_BIND_POINT_GRAPHICS, handle);
    BindPrepared(VK_PIPELINE_BIND_POINT_GRAPHICS, *pipeline, bindings, sets);
    // Three vertices and one instance, with no vertex buffers bound.
    vkCmdDraw(cmd, 3, 1, 0, 0);
    vkCmdEndRenderPass(cmd);
    KeepAlive.push_back(pipeline);
    KeepAlive.push_back(target.Target);
    return true;
}

// Validates targets, viewport, shader bindings against the targets, and that every vertex and
// index read stays within its buffer. It then records barriers and a render pass with the colour
// targets followed by depth, then an indexed or non-indexed draw.
bool CommandList::DrawMesh(const std::shared_ptr<MeshPipeline>& pipeline, const ShaderBindings& bindings,
                           const MeshTargets& targets, const MeshDraw& draw, std::string* error)
{
    if (!pipeline)
    {
        return Fail(error, "no pipeline");
    }
    if (targets.Colors.empty() && !targets.Depth)
    {
        return Fail(error, "no render target");
    }
    if (targets.Colors.size() > 8)
    {
        return Fail(error, "more than eight colour targets");
    }
    const MeshPipelineDesc& desc = pipeline->Desc();
    if (desc.DepthTest && !targets.Depth)
    {
        return Fail(error, "the pipeline tests depth but the draw has no depth target");
    }
    // The first colour target, or the depth target when there is no colour target, sets the size
    // every other target must match.
    const Texture& first = targets.Colors.empty() ? *targets.Depth : *targets.Colors[0];
    const uint32_t width = first.Width(), height = first.Height();
    std::vector<Format> colorFormats;
    for (size_t i = 0; i < targets.Colors.size(); ++i)
    {
        const TexturePtr& t = targets.Colors[i];
        // A null colour target fails here, so the later loops can dereference every entry.
        if (!t || !HasUsage(t->Desc().Usage, TextureUsage::ColorTarget))
        {
            return Fail(error,
                        "colour target " + std::to_string(i) + " is missing or not made for ColorTarget use");
        }
        if (t->Width() != width || t->Height() != height)
        {
            return Fail(error, "colour target " + std::to_string(i) + " differs in size from the others");
        }
        colorFormats.push_back(t->GetFormat());
    }
    if (targets.Depth && (!HasUsage(targets.Depth->Desc().Usage, TextureUsage::DepthTarget) ||
                          targets.Depth->Width() != width || targets.Depth->Height() != height))
    {
        return Fail(error, "the depth target is not a depth target of the colour targets' size");
    }
    const Rect full{0, 0, width, height};
    const Rect viewport = targets.Viewport.value_or(full);
    if (!RectInside(viewport, width, height) || viewport.Width == 0 || viewport.Height == 0)
    {
        return Fail(error, "viewport " + RectText(viewport) + " is empty or outside the " +
                               std::to_string(width) + "x" + std::to_string(height) + " targets");
    }
    // Rejects any draw target that is also bound as a shader resource, comparing by shared_ptr
    // identity.
    for (const auto& slot : bindings.Slots())
    {
        for (const ShaderBindings::Bound& b : slot)
        {
            const bool isTarget = b.Texture && (b.Texture == targets.Depth ||
                                                std::find(targets.Colors.begin(), targets.Colors.end(),
                                                          b.Texture) != targets.Colors.end());
            if (isTarget)
            {
                return Fail(error, "a render target of the draw is also bound as a shader resource");
            }
        }
    }

    // Vertex and index ranges.
    if (draw.VertexBuffers.size() != desc.Streams.size())
    {
        return Fail(error, "the pipeline reads " + std::to_string(desc.Streams.size()) + " vertex streams; " +
                               std::to_string(draw.VertexBuffers.size()) + " buffers were given");
    }
    // Offsets are optional; when present, there is one per vertex buffer.
    if (!draw.VertexOffsets.empty() && draw.VertexOffsets.size() != draw.VertexBuffers.size())
    {
        return Fail(error, "one offset per vertex buffer");
    }
    // For non-indexed draws, for example First 10 and Count 30 read vertices 10 to 39, so
    // vertexEnd is 40.
    uint64_t vertexEnd = uint64_t(draw.First) + draw.Count; // one past the last vertex read
    if (draw.IndexBuffer)
    {
        const uint64_t indexSize = draw.Index32 ? 4 : 2;
        // The byte range of the indices read. For example, 16-bit indices at IndexOffset 0 with
        // First 6 and Count 3 occupy bytes 12 up to 18.
        const uint64_t begin = draw.IndexOffset + uint64_t(draw.First) * indexSize;
        const uint64_t end = begin + uint64_t(draw.Count) * indexSize;
        if (end > draw.IndexBuffer->Size())
        {
            return Fail(error, "indices " + std::to_string(draw.First) + ".." +
                                   std::to_string(uint64_t(draw.First) + draw.Count) +
                                   " reach past the index buffer");
        }
        // Index buffers are host visible: the largest index bounds the vertices read.
        int64_t maxIndex = -1;
        const uint8_t* data = draw.IndexBuffer->Data() + begin;
        for (uint32_t i = 0; i < draw.Count; ++i)
        {
            uint32_t index = 0;
            if (draw.Index32)
            {
                std::memcpy(&index, data + i * 4, 4);
            }
            else
            {
                uint16_t small = 0;
                std::memcpy(&small, data + i * 2, 2);
                index = small;
            }
            // VertexOffset is added to each index, as vkCmdDrawIndexed does, so a negative
            // VertexOffset can make the result negative.
            maxIndex = std::max<int64_t>(maxIndex, int64_t(index) + draw.VertexOffset);
        }
        // With Count 0, maxIndex stays -1 and vertexEnd becomes 0.
        if (draw.Count > 0 && maxIndex < 0)
        {
            return Fail(error, "negative vertex index");
        }
        // For example, indices {0, 5, 2} with VertexOffset 3 give maxIndex 8 and vertexEnd 9.
        vertexEnd = uint64_t(maxIndex + 1);
    }
    const uint64_t instanceEnd = uint64_t(draw.FirstInstance) + draw.InstanceCount;
    for (size_t i = 0; i < desc.Streams.size(); ++i)
    {
        const BufferPtr& buffer = draw.VertexBuffers[i];
        if (!buffer)
        {
            return Fail(error, "vertex stream " + std::to_string(i) + " has no buffer");
        }
        const uint64_t offset = draw.VertexOffsets.empty() ? 0 : draw.VertexOffsets[i];
        // Per-instance streams are bounded by FirstInstance + InstanceCount instead of the vertex
        // range.
        const uint64_t elements = desc.Streams[i].PerInstance ? instanceEnd : vertexEnd;
        uint64_t exactEnd = 0;
        for (const VertexAttribute& a : desc.Attributes)
        {
            if (a.Stream == i && elements > 0)
            {
                // Byte end of the last element over this stream's attributes. For example, offset
                // 0, 9 elements, stride 32 and a 12-byte attribute at offset 12 give 256 + 12 + 12
                // = 280 bytes. Zero elements leave 0, so any buffer passes.
                exactEnd = std::max<uint64_t>(exactEnd, offset + (elements - 1) * desc.Streams[i].Stride +
                                                            a.Offset + VertexFormatBytes(a.Format));
            }
        }
        if (exactEnd > buffer->Size())
        {
            return Fail(error, "vertex stream " + std::to_string(i) + " reads " + std::to_string(exactEnd) +
                                   " bytes of a " + std::to_string(buffer->Size()) + "-byte buffer");
        }
    }

    Begin();
    Barriers barriers;
    std::vector<VkDescriptorSet> sets;
    if (!PrepareResources(*pipeline, bindings, nullptr, barriers, sets, error))
    {
        return false;
    }
    // Vertex and index reads are declared after the shader resources, so a buffer written earlier
    // gets a barrier before vertex input.
    for (const BufferPtr& buffer : draw.VertexBuffers)
    {
        barriers.Require(*buffer, VK_ACCESS_VERTEX_ATTRIBUTE_READ_BIT, VK_PIPELINE_STAGE_VERTEX_INPUT_BIT);
    }
    if (draw.IndexBuffer)
    {
        barriers.Require(*draw.IndexBuffer, VK_ACCESS_INDEX_READ_BIT, VK_PIPELINE_STAGE_VERTEX_INPUT_BIT);
    }
    std::vector<VkFormat> vkColors;
    std::vector<bool> clears;
    std::vector<VkImageView> views;
    std::vector<VkClearValue> clearValues;
    for (size_t i = 0; i < targets.Colors.size(); ++i)
    {
        Texture& t = *targets.Colors[i];
        // Clearing is opt-in per target, and a missing entry means load. A clear value is pushed
        // for every target so clear values line up with attachment indices; missing values default
        // to ClearColor().
        const bool clear = i < targets.ClearColors.size() && targets.ClearColors[i];
        barriers.Require(t, VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL,
                         VK_ACCESS_COLOR_ATTACHMENT_WRITE_BIT |
                             (clear ? 0 : VK_ACCESS_COLOR_ATTACHMENT_READ_BIT),
                         VK_PIPELINE_STAGE_COLOR_ATTACHMENT_OUTPUT_BIT);
        vkColors.push_back(GetFormatInfo(t.GetFormat()).VkFmt);
        clears.push_back(clear);
        views.push_back(t.View());
        VkClearValue value{};
        value.color =
            ToVkClear(i < targets.ClearValues.size() ? targets.ClearValues[i] : ClearColor(), t.GetFormat());
        clearValues.push_back(value);
    }
    VkFormat depthFormat = VK_FORMAT_UNDEFINED;
    if (targets.Depth)
    {
        // Depth is declared as both read and written whatever the pipeline's depth settings.
        barriers.Require(
            *targets.Depth, VK_IMAGE_LAYOUT_DEPTH_STENCIL_ATTACHMENT_OPTIMAL,
            VK_ACCESS_DEPTH_STENCIL_ATTACHMENT_READ_BIT | VK_ACCESS_DEPTH_STENCIL_ATTACHMENT_WRITE_BIT,
            VK_PIPELINE_STAGE_EARLY_FRAGMENT_TESTS_BIT | VK_PIPELINE_STAGE_LATE_FRAGMENT_TESTS_BIT);
        depthFormat = GetFormatInfo(targets.Depth->GetFormat()).VkFmt;
        views.push_back(targets.Depth->View());
        VkClearValue value{};
        // Stencil is cleared to 0.
        value.depthStencil = {targets.DepthClearValue, 0};
        clearValues.push_back(value);
    }
    VkCommandBuffer cmd = State->Cmd;
    barriers.Emit(cmd);

    VkPipeline handle = pipeline->HandleForTargets(colorFormats, targets.Depth ? targets.Depth->GetFormat()
                                                                               : Format::Unknown);
    // The render pass is obtained for the colour formats, per-target clear flags, depth format and
    // depth clear flag.
    VkRenderPass pass = Device_->GetMeshRenderPass(vkColors, clears, depthFormat, targets.ClearDepth);
    BeginRenderPass(pass, views, width, height, clearValues, viewport);
    vkCmdBindPipeline(cmd, VK_PIPELINE_BIND_POINT_GRAPHICS, handle);
    BindPrepared(VK_PIPELINE_BIND_POINT_GRAPHICS, *pipeline, bindings, sets);
    if (!draw.VertexBuffers.empty())
    {
        std::vector<VkBuffer> handles;
        std::vector<VkDeviceSize> offsets;
        for (size_t i = 0; i < draw.VertexBuffers.size(); ++i)
        {
            handles.push_back(draw.VertexBuffers[i]->Handle());
            // A missing offset list binds every stream at offset 0, matching the bound checks
            // above.
            offsets.push_back(draw.VertexOffsets.empty() ? 0 : draw.VertexOffsets[i]);
        }
        vkCmdBindVertexBuffers(cmd, 0, uint32_t(handles.size()), handles.data(), offsets.data());
    }
    if (draw.IndexBuffer)
    {
        vkCmdBindIndexBuffer(cmd, draw.IndexBuffer->Handle(), draw.IndexOffset,
                             draw.Index32 ? VK_INDEX_TYPE_UINT32 : VK_INDEX_TYPE_UINT16);
        // draw.First is the first index in indexed draws and the first vertex otherwise, as the
        // validation above assumed.
        vkCmdDrawIndexed(cmd, draw.Count, draw.InstanceCount, draw.First, draw.VertexOffset,
                         draw.FirstInstance);
    }
    else
    {
        vkCmdDraw(cmd, draw.Count, draw.InstanceCount, draw.First, draw.FirstInstance);
    }
    vkCmdEndRenderPass(cmd);
    KeepAlive.push_back(pipeline);
    for (const TexturePtr& t : targets.Colors)
    {
        KeepAlive.push_back(t);
    }
    if (targets.Depth)
    {
        KeepAlive.push_back(targets.Depth);
    }
    for (const BufferPtr& b : draw.VertexBuffers)
    {
        KeepAlive.push_back(b);
    }
    if (draw.IndexBuffer)
    {
        KeepAlive.push_back(draw.IndexBuffer);
    }
    return true;
}

// The data must exactly fill the region, tightly packed as Width * Height * BytesPerPixel; for
// example, a 16x8 region of a 4-byte format needs 512 bytes. The data is copied into the staging
// arena at record time, so the caller's memory may be reused when this returns.
bool CommandList::UploadTexture(const TexturePtr& texture, const void* data, size_t size,
                                const std::optional<Rect>& region, std::string* error)
{
    if (!texture || (!data && size > 0))
    {
        return Fail(error, "upload needs a texture and data");
    }
    const Rect r = region.value_or(Rect{0, 0, texture->Width(), texture->Height()});
    if (!RectInside(r, texture->Width(), texture->Height()))
    {
        return Fail(error, "upload region " + RectText(r) + " is outside the texture");
    }
    const uint64_t expected = uint64_t(r.Width) * r.Height * BytesPerPixel(texture->GetFormat());
    if (size != expected)
    {
        return Fail(error, "upload of " + std::to_string(size) + " bytes; the region needs " +
                               std::to_string(expected));
    }
    Begin();
    HostArena::Allocation staging = State->Staging.Allocate(*Device_, expected, 16);
    std::memcpy(staging.Ptr, data, size);
    Barriers barriers;
    barriers.Require(*texture, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, VK_ACCESS_TRANSFER_WRITE_BIT,
                     VK_PIPELINE_STAGE_TRANSFER_BIT);
    barriers.Emit(State->Cmd);
    VkBufferImageCopy copy{};
    copy.bufferOffset = staging.Offset;
    // Mip 0, layer 0. Buffer row length and image height are left 0, which Vulkan reads as tightly
    // packed rows.
    copy.imageSubresource = {AspectOf(texture->GetFormat()), 0, 0, 1};
    copy.imageOffset = {r.X, r.Y, 0};
    copy.imageExtent = {r.Width, r.Height, 1};
    vkCmdCopyBufferToImage(State->Cmd, staging.Buffer, texture->Image(), VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL,
                           1, &copy);
    KeepAlive.push_back(texture);
    return true;
}

// Allocates a staging buffer just for this readback and records the copy into it. The returned
// object receives its bytes and becomes ready only in Submit. If it is released before Submit, its
// destructor frees the staging buffer.
std::shared_ptr<TextureReadback>
CommandList::ReadTexture(const TexturePtr& texture, const std::optional<Rect>& region, std::string* error)
{
    if (!texture)
    {
        Fail(error, "no texture to read");
        return nullptr;
    }
    const Rect r = region.value_or(Rect{0, 0, texture->Width(), texture->Height()});
    if (!RectInside(r, texture->Width(), texture->Height()))
    {
        Fail(error, "read-back region " + RectText(r) + " is outside the texture");
        return nullptr;
    }
    const uint64_t bytes = uint64_t(r.Width) * r.Height * BytesPerPixel(texture->GetFormat());
    std::shared_ptr<TextureReadback> readback(new TextureReadback());
    // Cached memory makes the CPU-side copy fast where the device offers it.
    HostBuffer host = CreateHostBuffer(*Device_, bytes, VK_BUFFER_USAGE_TRANSFER_DST_BIT,
                                       VK_MEMORY_PROPERTY_HOST_CACHED_BIT);
    readback->Device_ = Device_;
    readback->Staging = host.Buffer;
    readback->Memory = host.Memory;
    readback->Mapped = host.Mapped;
    readback->Region = r;
    readback->Format_ = texture->GetFormat();

    Begin();
    Barriers barriers;
    barriers.Require(*texture, VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL, VK_ACCESS_TRANSFER_READ_BIT,
                     VK_PIPELINE_STAGE_TRANSFER_BIT);
    barriers.Emit(State->Cmd);
    // Buffer offset 0 with tightly packed rows, so the staging layout matches the byte count
    // Submit copies out.
    VkBufferImageCopy copy{};
    copy.imageSubresource = {AspectOf(texture->GetFormat()), 0, 0, 1};
    copy.imageOffset = {r.X, r.Y, 0};
    copy.imageExtent = {r.Width, r.Height, 1};
    vkCmdCopyImageToBuffer(State->Cmd, texture->Image(), VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL, host.Buffer, 1,
                           &copy);
    KeepAlive.push_back(texture);
    Readbacks.push_back(readback);
    return readback;
}

// Formats only need equal texel sizes, not equal formats. The destination rect takes the source
// rect's size at (dstX, dstY).
bool CommandList::CopyTexture(const TexturePtr& src, const TexturePtr& dst,
                              const std::optional<Rect>& srcRegion, int32_t dstX, int32_t dstY,
                              std::string* error)
{
    if (!src || !dst)
    {
        return Fail(error, "copy needs a source and a destination texture");
    }
    if (BytesPerPixel(src->GetFormat()) != BytesPerPixel(dst->GetFormat()))
    {
        return Fail(error, std::string("cannot copy ") + GetFormatInfo(src->GetFormat()).Name + " to " +
                               GetFormatInfo(dst->GetFormat()).Name + ": texel sizes differ");
    }
    const Rect from = srcRegion.value_or(Rect{0, 0, src->Width(), src->Height()});
    const Rect to{dstX, dstY, from.Width, from.Height};
    if (!RectInside(from, src->Width(), src->Height()) || !RectInside(to, dst->Width(), dst->Height()))
    {
        return Fail(error, "copy " + RectText(from) + " -> " + RectText(to) + " is outside a texture");
    }
    const bool same = src == dst;
    // Same texture by shared_ptr identity; overlapping source and destination regions are
    // rejected.
    if (same && Overlap(from, to))
    {
        return Fail(error, "copy within one texture with overlapping regions");
    }
    Begin();
    Barriers barriers;
    // Within one texture both sides share a layout; GENERAL is valid for both.
    const VkImageLayout srcLayout = same ? VK_IMAGE_LAYOUT_GENERAL : VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL;
    const VkImageLayout dstLayout = same ? VK_IMAGE_LAYOUT_GENERAL : VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL;
    // A single image has a single tracked layout, so one Require declares both the read and the
    // write.
    if (same)
    {
        barriers.Require(*src, VK_IMAGE_LAYOUT_GENERAL,
                         VK_ACCESS_TRANSFER_READ_BIT | VK_ACCESS_TRANSFER_WRITE_BIT,
                         VK_PIPELINE_STAGE_TRANSFER_BIT);
    }
    else
    {
        barriers.Require(*src, srcLayout, VK_ACCESS_TRANSFER_READ_BIT, VK_PIPELINE_STAGE_TRANSFER_BIT);
        barriers.Require(*dst, dstLayout, VK_ACCESS_TRANSFER_WRITE_BIT, VK_PIPELINE_STAGE_TRANSFER_BIT);
    }
    barriers.Emit(State->Cmd);
    VkImageCopy copy{};
    copy.srcSubresource = {AspectOf(src->GetFormat()), 0, 0, 1};
    copy.srcOffset = {from.X, from.Y, 0};
    copy.dstSubresource = {AspectOf(dst->GetFormat()), 0, 0, 1};
    copy.dstOffset = {to.X, to.Y, 0};
    copy.extent = {from.Width, from.Height, 1};
    vkCmdCopyImage(State->Cmd, src->Image(), srcLayout, dst->Image(), dstLayout, 1, &copy);
    KeepAlive.push_back(src);
    KeepAlive.push_back(dst);
    return true;
}

// Clears mip 0, layer 0 of the whole texture after moving it to TRANSFER_DST.
bool CommandList::ClearTexture(const TexturePtr& texture, const ClearColor& value, std::string* error)
{
    if (!texture)
    {
        return Fail(error, "no texture to clear");
    }
    Begin();
    Barriers barriers;
    barriers.Require(*texture, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, VK_ACCESS_TRANSFER_WRITE_BIT,
                     VK_PIPELINE_STAGE_TRANSFER_BIT);
    barriers.Emit(State->Cmd);
    const VkImageSubresourceRange range{AspectOf(texture->GetFormat()), 0, 1, 0, 1};
    if (IsDepthFormat(texture->GetFormat()))
    {
        // Depth clears take the first component as the depth value.
        const VkClearDepthStencilValue depth{value.Float[0], 0};
        vkCmdClearDepthStencilImage(State->Cmd, texture->Image(), VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL,
                                    &depth, 1, &range);
    }
    else
    {
        const VkClearColorValue clear = ToVkClear(value, texture->GetFormat());
        vkCmdClearColorImage(State->Cmd, texture->Image(), VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, &clear, 1,
                             &range);
    }
    KeepAlive.push_back(texture);
    return true;
}

bool CommandList::UpdateBuffer(const BufferPtr& buffer, uint64_t offset, const void* data, uint64_t size,
                               std::string* error)
{
    if (!buffer || (!data && size > 0))
    {
        return Fail(error, "update needs a buffer and data");
    }
    // Checks offset first and then size against the remaining bytes, so the sum cannot overflow.
    // For example, with a 256-byte buffer, offset 200 and size 64 fail because 64 > 56.
    if (offset > buffer->Size() || size > buffer->Size() - offset)
    {
        return Fail(error, "update of " + std::to_string(size) + " bytes at " + std::to_string(offset) +
                               " overflows a " + std::to_string(buffer->Size()) + "-byte buffer");
    }
    // A valid empty update returns without beginning a recording.
    if (size == 0)
    {
        return true;
    }
    Begin();
    // The data is copied into staging at record time; the GPU copy runs after the barrier.
    HostArena::Allocation staging = State->Staging.Allocate(*Device_, size, 16);
    std::memcpy(staging.Ptr, data, size);
    Barriers barriers;
    barriers.Require(*buffer, VK_ACCESS_TRANSFER_WRITE_BIT, VK_PIPELINE_STAGE_TRANSFER_BIT);
    barriers.Emit(State->Cmd);
    const VkBufferCopy copy{staging.Offset, offset, size};
    vkCmdCopyBuffer(State->Cmd, staging.Buffer, buffer->Handle(), 1, &copy);
    KeepAlive.push_back(buffer);
    return true;
}

// Explicit layout change outside any operation. Shader access assumes all three shader stages. If
// the texture is already in the target layout, nothing is recorded and its tracked access stays as
// it was.
void CommandList::Transition(const TexturePtr& texture, TextureAccess access)
{
    if (!texture)
    {
        return;
    }
    VkImageLayout layout = VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL;
    VkAccessFlags flags = VK_ACCESS_SHADER_READ_BIT;
    VkPipelineStageFlags stages = AllShaderStages;
    switch (access)
    {
    case TextureAccess::ShaderRead:
        break;
    case TextureAccess::ShaderReadWrite:
        layout = VK_IMAGE_LAYOUT_GENERAL;
        flags = VK_ACCESS_SHADER_READ_BIT | VK_ACCESS_SHADER_WRITE_BIT;
        break;
    case TextureAccess::ColorTarget:
        layout = VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL;
        flags = VK_ACCESS_COLOR_ATTACHMENT_READ_BIT | VK_ACCESS_COLOR_ATTACHMENT_WRITE_BIT;
        stages = VK_PIPELINE_STAGE_COLOR_ATTACHMENT_OUTPUT_BIT;
        break;
    case TextureAccess::CopySource:
        layout = VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL;
        flags = VK_ACCESS_TRANSFER_READ_BIT;
        stages = VK_PIPELINE_STAGE_TRANSFER_BIT;
        break;
    case TextureAccess::CopyDest:
        layout = VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL;
        flags = VK_ACCESS_TRANSFER_WRITE_BIT;
        stages = VK_PIPELINE_STAGE_TRANSFER_BIT;
        break;
    }
    if (texture->CurrentLayout() == layout)
    {
        return;
    }
    Begin();
    Barriers barriers;
    barriers.Require(*texture, layout, flags, stages);
    barriers.Emit(State->Cmd);
    KeepAlive.push_back(texture);
}

// Records a readback on a one-off list, submits and waits, then returns the copied bytes. A null
// texture or an invalid region gives an empty vector.
std::vector<uint8_t> ReadTextureNow(const TexturePtr& texture, const std::optional<Rect>& region)
{
    if (!texture)
    {
        return {};
    }
    CommandList list(texture->GetDevice());
    std::shared_ptr<TextureReadback> readback = list.ReadTexture(texture, region);
    if (!readback)
    {
        return {};
    }
    list.Submit();
    return readback->Data();
}

// Uploads the whole texture on a one-off list and waits for completion. Errors from UploadTexture
// are passed through in error.
bool UploadTextureNow(const TexturePtr& texture, const void* data, size_t size, std::string* error)
{
    if (!texture)
    {
        return Fail(error, "no texture");
    }
    CommandList list(texture->GetDevice());
    if (!list.UploadTexture(texture, data, size, std::nullopt, error))
    {
        return false;
    }
    list.Submit();
    return true;
}

} // namespace vkrhi
