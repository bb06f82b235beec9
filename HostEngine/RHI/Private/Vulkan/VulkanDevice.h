// The process-wide Vulkan context: instance, chosen physical device, logical device and its one queue.
#pragma once

#include "VulkanCommon.h"
#include "VulkanMemory.h"

#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

namespace vkrhi
{

struct DeviceInfo
{
    std::string Name;
    VkPhysicalDeviceType Type = VK_PHYSICAL_DEVICE_TYPE_OTHER;
    uint32_t ApiVersion = 0;
    uint64_t DeviceLocalHeapBytes = 0; // largest device-local heap ("dedicated video memory")
    uint32_t MaxImageDimension2D = 0;
    bool ValidationEnabled = false;
};

// Bytes of memory bound to live textures and buffers created through this layer (staging and per-dispatch
// uniform memory are not counted).
struct MemoryStats
{
    uint64_t TextureBytes = 0;
    uint64_t BufferBytes = 0;
    uint32_t TextureCount = 0;
    uint32_t BufferCount = 0;
};

enum class SamplerFilter : uint8_t
{
    Point,
    Bilinear,
};

enum class SamplerAddress : uint8_t
{
    Clamp,
    Wrap,
};

struct SamplerDesc
{
    SamplerFilter Filter = SamplerFilter::Bilinear;
    SamplerAddress Address = SamplerAddress::Clamp;

    friend auto operator<=>(const SamplerDesc&, const SamplerDesc&) = default;
};

// Per-command-list Vulkan objects handed back to the device for reuse; the device destroys what it holds
// before the VkDevice goes away.
class RecycledListState
{
public:
    virtual ~RecycledListState() = default;
};

class Device
{
public:
    // The context is created on first use (from any thread) and shared by everything created through it.
    // Resources hold a reference, so it lives until the last of them is gone even after Shutdown().
    // Get() throws Error when no usable device exists; TryGet() returns null and fills *error instead.
    static std::shared_ptr<Device> Get();
    static std::shared_ptr<Device> TryGet(std::string* error = nullptr);
    // The current process-wide context, or null; never creates one.
    static std::shared_ptr<Device> Existing();
    // Drops the process-wide reference (also done automatically at exit). The next Get() creates a new
    // context.
    static void Shutdown();

    // Debug-layer messages of warning or error severity seen so far, across contexts. The layer is enabled
    // when VKRHI_VALIDATION=1 and it is installed.
    static uint64_t ValidationMessageCount();
    static std::vector<std::string> ValidationMessages();

    ~Device();
    Device(const Device&) = delete;
    Device& operator=(const Device&) = delete;

    const DeviceInfo& Info() const { return DeviceInfo_; }
    MemoryStats GetMemoryStats() const;
    // Waits for everything submitted to the queue.
    void WaitIdle();

    // Static samplers: one VkSampler per description, alive as long as the device.
    VkSampler GetSampler(const SamplerDesc& desc);

    // ---- Used by the rest of the layer ----
    VkDevice Handle() const { return Device_; }
    VkPhysicalDevice PhysicalDevice() const { return Physical; }
    uint32_t QueueFamily() const { return QueueFamily_; }
    const VkPhysicalDeviceProperties& Properties() const { return Properties_; }
    const VkPhysicalDeviceFeatures& EnabledFeatures() const { return Features; }

    // A range of memory of a type that has all of `required` flags, preferring one that also has `preferred`,
    // taken from the device's blocks. Host-visible ranges come mapped. FreeMemory (any thread) hands the
    // range back for reuse.
    MemoryRange AllocateMemory(const VkMemoryRequirements& requirements, VkMemoryPropertyFlags required,
                               VkMemoryPropertyFlags preferred, VkMemoryPropertyFlags* chosenFlags = nullptr);
    void FreeMemory(const MemoryRange& range);
    // What the blocks behind the resources hold.
    MemoryBlockStats GetMemoryBlockStats() const;
    // End of a frame's work: blocks left empty for a while go back to the driver.
    void EndFrameMemory();
    bool FormatSupports(VkFormat format, VkFormatFeatureFlags features) const;
    void Submit(VkCommandBuffer commandBuffer, VkFence fence);
    VkRenderPass GetRenderPass(VkFormat format, bool clear);
    // Render pass with several colour targets and an optional depth target (VK_FORMAT_UNDEFINED for none);
    // each attachment is cleared or loaded as asked, and kept in its attachment layout from start to end.
    VkRenderPass GetMeshRenderPass(const std::vector<VkFormat>& colors, const std::vector<bool>& clearColors,
                                   VkFormat depth, bool clearDepth);
    void SetDebugName(VkObjectType type, uint64_t handle, const std::string& name) const;

    void TrackTexture(int64_t bytes, int32_t count);
    void TrackBuffer(int64_t bytes, int32_t count);

    std::unique_ptr<RecycledListState> TakeRecycledList();
    void RecycleList(std::unique_ptr<RecycledListState> state);

private:
    Device() = default;
    void Create();
    void Destroy();

    VkInstance Instance = VK_NULL_HANDLE;
    VkDebugUtilsMessengerEXT Messenger = VK_NULL_HANDLE;
    VkPhysicalDevice Physical = VK_NULL_HANDLE;
    VkDevice Device_ = VK_NULL_HANDLE;
    VkQueue Queue = VK_NULL_HANDLE;
    uint32_t QueueFamily_ = 0;
    VkPhysicalDeviceProperties Properties_{};
    VkPhysicalDeviceMemoryProperties MemoryProperties{};
    VkPhysicalDeviceFeatures Features{};
    DeviceInfo DeviceInfo_;
    PFN_vkSetDebugUtilsObjectNameEXT SetObjectName = nullptr;

    std::mutex QueueMutex;
    std::mutex CacheMutex;
    std::map<SamplerDesc, VkSampler> Samplers;
    std::map<std::vector<uint32_t>, VkRenderPass> MeshRenderPasses;
    std::vector<std::unique_ptr<RecycledListState>> RecycledLists;
    std::unique_ptr<MemoryAllocator> Memory;

    std::atomic<int64_t> TextureBytes{0};
    std::atomic<int64_t> BufferBytes{0};
    std::atomic<int32_t> TextureCount{0};
    std::atomic<int32_t> BufferCount{0};
};

} // namespace vkrhi
