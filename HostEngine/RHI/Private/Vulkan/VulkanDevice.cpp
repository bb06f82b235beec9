/*
 * Creates and owns one process-wide Vulkan context and hands out the shared objects built on it.
 * TryGet and Get build the Device under GlobalMutex on first use. Create checks the loader
 * version, optionally enables the validation layer, picks the highest-ranked physical device with
 * a graphics and compute queue family, and builds the logical device, its queue and a
 * MemoryAllocator. The Device then serves memory ranges, cached samplers and render passes,
 * recycled command-list state and queue submission, with QueueMutex guarding the queue and
 * CacheMutex the caches. Destroy tears all of it down in reverse order, from the destructor or
 * when Create fails partway.
 */
#include "VulkanDevice.h"

#include <dlfcn.h>
#include <link.h>
#include <string>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace vkrhi
{
namespace
{
// The loader unmaps the driver and layers when the instance goes away; their process-lifetime caches would
// then show up as leaks (with unresolvable stacks) in sanitizer runs. Keeping them mapped costs nothing.
void PinDriverModules()
{
    // Walks every loaded shared object. For each one whose path contains a driver or layer name,
    // dlopen with RTLD_NOLOAD returns a handle only if the object is already mapped. RTLD_NODELETE
    // then keeps it mapped past any later dlclose. The handle is never closed, so the extra
    // reference stays.
    dl_iterate_phdr(
        [](dl_phdr_info* info, size_t, void*)
        {
            // dlpi_name can be null, so it becomes an empty string that matches neither pattern.
            const std::string name = info->dlpi_name ? info->dlpi_name : "";
            if (name.find("libvulkan_") != std::string::npos || name.find("libVkLayer_") != std::string::npos)
            {
                dlopen(name.c_str(), RTLD_NOW | RTLD_NOLOAD | RTLD_NODELETE);
            }
            // Returning 0 keeps dl_iterate_phdr walking the remaining objects.
            return 0;
        },
        nullptr);
}
} // namespace

namespace
{

// The global must be released before the driver's own exit-time destructors run: those were registered when
// the driver was loaded, i.e. during the first Create(), so an atexit handler registered right after creation
// runs before them. The shared_ptr itself is only a fallback.
std::mutex GlobalMutex;
// Holds the one process-wide context; TryGet fills it, while ReleaseGlobalAtExit and Shutdown
// empty it.
std::shared_ptr<Device> Global;
// Set only when atexit succeeds, so a failed registration is retried at the next successful
// creation.
bool AtExitRegistered = false;

std::mutex ValidationMutex;
// Counts every warning or error message, including those past the log's cap.
std::atomic<uint64_t> ValidationCount{0};
std::vector<std::string> ValidationLog;
// Only the first 64 messages are stored; later ones are still printed and counted.
constexpr size_t MaxValidationLog = 64;

VKAPI_ATTR VkBool32 VKAPI_CALL OnDebugMessage(VkDebugUtilsMessageSeverityFlagBitsEXT severity,
                                              VkDebugUtilsMessageTypeFlagsEXT,
                                              const VkDebugUtilsMessengerCallbackDataEXT* data, void*)
{
    // Info and verbose messages are dropped without printing or counting.
    if (severity < VK_DEBUG_UTILS_MESSAGE_SEVERITY_WARNING_BIT_EXT)
    {
        return VK_FALSE;
    }
    const std::string message = data && data->pMessage ? data->pMessage : "(no message)";
    std::fprintf(stderr, "[vkrhi validation] %s\n", message.c_str());
    ValidationCount.fetch_add(1);
    // The counter is atomic and updated outside the lock; only the log vector needs the mutex.
    std::lock_guard<std::mutex> lock(ValidationMutex);
    if (ValidationLog.size() < MaxValidationLog)
    {
        ValidationLog.push_back(message);
    }
    // Returning VK_FALSE lets the Vulkan call that raised the message carry on as usual.
    return VK_FALSE;
}

bool WantValidation()
{
    const char* value = std::getenv("VKRHI_VALIDATION");
    // Only a value whose first character is '1' enables validation, so "1" does but "true" or "0"
    // does not.
    return value && value[0] == '1';
}

bool HasInstanceLayer(const char* name)
{
    // Two-call enumeration: first the count, then the properties into a vector of that size.
    uint32_t count = 0;
    vkEnumerateInstanceLayerProperties(&count, nullptr);
    std::vector<VkLayerProperties> layers(count);
    vkEnumerateInstanceLayerProperties(&count, layers.data());
    return std::any_of(layers.begin(), layers.end(),
                       [name](const VkLayerProperties& l) { return std::strcmp(l.layerName, name) == 0; });
}

// Higher means preferred when Create picks a physical device. Unknown types get 0, which still
// beats Create's starting rank of -1.
int DeviceTypeRank(VkPhysicalDeviceType type)
{
    switch (type)
    {
    case VK_PHYSICAL_DEVICE_TYPE_DISCRETE_GPU:
        return 4;
    case VK_PHYSICAL_DEVICE_TYPE_INTEGRATED_GPU:
        return 3;
    case VK_PHYSICAL_DEVICE_TYPE_VIRTUAL_GPU:
        return 2;
    case VK_PHYSICAL_DEVICE_TYPE_CPU:
        return 1;
    default:
        return 0;
    }
}

void ReleaseGlobalAtExit()
{
    // The reference is moved out under the lock. If it was the last one, the Device destructor
    // runs when last leaves scope, after the lock is released, so Existing and TryGet are not
    // blocked while Destroy waits for the device.
    std::shared_ptr<Device> last;
    {
        std::lock_guard<std::mutex> lock(GlobalMutex);
        last.swap(Global);
    }
}

// An attachment that stays in layout from start to end of its pass (layout changes happen in explicit
// barriers recorded by the command list), loaded or cleared, and stored.
VkAttachmentDescription KeptAttachment(VkFormat format, bool clear, VkImageLayout layout)
{
    // Stencil contents are neither loaded nor stored, so a stencil aspect is undefined across
    // passes.
    VkAttachmentDescription a{};
    a.format = format;
    a.samples = VK_SAMPLE_COUNT_1_BIT;
    a.loadOp = clear ? VK_ATTACHMENT_LOAD_OP_CLEAR : VK_ATTACHMENT_LOAD_OP_LOAD;
    a.storeOp = VK_ATTACHMENT_STORE_OP_STORE;
    a.stencilLoadOp = VK_ATTACHMENT_LOAD_OP_DONT_CARE;
    a.stencilStoreOp = VK_ATTACHMENT_STORE_OP_DONT_CARE;
    // Equal initial and final layouts mean the render pass performs no layout transition of its
    // own.
    a.initialLayout = layout;
    a.finalLayout = layout;
    return a;
}
} // namespace

std::shared_ptr<Device> Device::Get()
{
    std::string error;
    // The error text filled in by TryGet becomes part of the thrown message.
    std::shared_ptr<Device> device = TryGet(&error);
    if (!device)
    {
        throw Error("no usable Vulkan device: " + error, VK_ERROR_INITIALIZATION_FAILED);
    }
    return device;
}

std::shared_ptr<Device> Device::TryGet(std::string* error)
{
    // The lock is held across Create, so threads racing on the first call wait and then all
    // receive the same device.
    std::lock_guard<std::mutex> lock(GlobalMutex);
    if (Global)
    {
        return Global;
    }
    std::shared_ptr<Device> device(new Device());
    try
    {
        device->Create();
    }
    catch (const Error& e)
    {
        // Global stays null on failure, so a later call retries creation from scratch; Create's
        // guard has already torn down the partial device.
        Fail(error, e.what());
        return nullptr;
    }
    Global = device;
    if (!AtExitRegistered)
    {
        // Registered after the first successful Create, so the handler runs before the driver's
        // exit-time destructors, as the comment above Global explains.
        AtExitRegistered = std::atexit(&ReleaseGlobalAtExit) == 0;
    }
    return device;
}

std::shared_ptr<Device> Device::Existing()
{
    std::lock_guard<std::mutex> lock(GlobalMutex);
    // Never creates a device; returns null before the first creation or after Shutdown.
    return Global;
}

void Device::Shutdown()
{
    // The same release the exit handler performs; the Device itself lives on while resources still
    // hold references.
    ReleaseGlobalAtExit();
}

uint64_t Device::ValidationMessageCount()
{
    return ValidationCount.load();
}

std::vector<std::string> Device::ValidationMessages()
{
    std::lock_guard<std::mutex> lock(ValidationMutex);
    // Returns a copy, so callers read it without holding the mutex.
    return ValidationLog;
}

void Device::Create()
{
    // Destroy() is safe on a partially created context; run it on any failure below.
    struct Guard
    {
        Device* Self;
        bool Done = false;
        // Destroy runs unless Done is set at the very end of Create, so any throw, including one
        // from Check, tears down what was made so far.
        ~Guard()
        {
            if (!Done)
            {
                Self->Destroy();
            }
        }
    } guard{this};

    // Vulkan 1.0 loaders lack vkEnumerateInstanceVersion, so a null pointer leaves the version at
    // 1.0 and creation fails just below.
    uint32_t loaderVersion = VK_API_VERSION_1_0;
    auto enumerateVersion = reinterpret_cast<PFN_vkEnumerateInstanceVersion>(
        vkGetInstanceProcAddr(VK_NULL_HANDLE, "vkEnumerateInstanceVersion"));
    if (enumerateVersion)
    {
        enumerateVersion(&loaderVersion);
    }
    if (loaderVersion < VK_API_VERSION_1_1)
    {
        throw Error("the Vulkan loader only supports Vulkan 1.0; 1.1 is required");
    }

    // Validation needs both the environment switch and the installed layer; when the layer is
    // missing it quietly stays off.
    const bool validation = WantValidation() && HasInstanceLayer("VK_LAYER_KHRONOS_validation");
    std::vector<const char*> layers;
    std::vector<const char*> extensions;
    if (validation)
    {
        layers.push_back("VK_LAYER_KHRONOS_validation");
        extensions.push_back(VK_EXT_DEBUG_UTILS_EXTENSION_NAME);
        extensions.push_back(VK_EXT_VALIDATION_FEATURES_EXTENSION_NAME);
    }

    auto app = VkStruct<VkApplicationInfo>(VK_STRUCTURE_TYPE_APPLICATION_INFO);
    app.pApplicationName = "HostEngine";
    app.pEngineName = "HostEngine";
    // Requests at most 1.3 even from newer loaders: a 1.4 loader gets 1.3, while a 1.2 loader gets
    // 1.2.
    app.apiVersion = std::min<uint32_t>(loaderVersion, VK_API_VERSION_1_3);

    auto messengerInfo =
        VkStruct<VkDebugUtilsMessengerCreateInfoEXT>(VK_STRUCTURE_TYPE_DEBUG_UTILS_MESSENGER_CREATE_INFO_EXT);
    messengerInfo.messageSeverity =
        VK_DEBUG_UTILS_MESSAGE_SEVERITY_WARNING_BIT_EXT | VK_DEBUG_UTILS_MESSAGE_SEVERITY_ERROR_BIT_EXT;
    messengerInfo.messageType = VK_DEBUG_UTILS_MESSAGE_TYPE_GENERAL_BIT_EXT |
                                VK_DEBUG_UTILS_MESSAGE_TYPE_VALIDATION_BIT_EXT |
                                VK_DEBUG_UTILS_MESSAGE_TYPE_PERFORMANCE_BIT_EXT;
    messengerInfo.pfnUserCallback = &OnDebugMessage;

    auto instanceInfo = VkStruct<VkInstanceCreateInfo>(VK_STRUCTURE_TYPE_INSTANCE_CREATE_INFO);
    instanceInfo.pApplicationInfo = &app;
    instanceInfo.enabledLayerCount = static_cast<uint32_t>(layers.size());
    instanceInfo.ppEnabledLayerNames = layers.data();
    instanceInfo.enabledExtensionCount = static_cast<uint32_t>(extensions.size());
    instanceInfo.ppEnabledExtensionNames = extensions.data();
    // Synchronization checks too: barriers are derived automatically, so missing ones must not go unnoticed.
    const VkValidationFeatureEnableEXT enabledChecks[] = {
        VK_VALIDATION_FEATURE_ENABLE_SYNCHRONIZATION_VALIDATION_EXT};
    auto validationFeatures = VkStruct<VkValidationFeaturesEXT>(VK_STRUCTURE_TYPE_VALIDATION_FEATURES_EXT);
    validationFeatures.enabledValidationFeatureCount = 1;
    validationFeatures.pEnabledValidationFeatures = enabledChecks;
    // The messenger is chained so instance creation and destruction are covered too.
    messengerInfo.pNext = &validationFeatures;
    // Only with validation does the chain run instanceInfo, then messengerInfo, then
    // validationFeatures; otherwise no extension structs are passed.
    instanceInfo.pNext = validation ? &messengerInfo : nullptr;
    Check(vkCreateInstance(&instanceInfo, nullptr, &Instance), "vkCreateInstance");

    if (validation)
    {
        auto createMessenger = reinterpret_cast<PFN_vkCreateDebugUtilsMessengerEXT>(
            vkGetInstanceProcAddr(Instance, "vkCreateDebugUtilsMessengerEXT"));
        // The validation-features struct is detached before the standalone messenger is created,
        // so that create info carries only the messenger settings.
        messengerInfo.pNext = nullptr;
        // If the entry point is missing, no messenger is made and Messenger stays null, which
        // Destroy checks.
        if (createMessenger)
        {
            Check(createMessenger(Instance, &messengerInfo, nullptr, &Messenger),
                  "vkCreateDebugUtilsMessengerEXT");
        }
        // Stays null without validation, which makes SetDebugName a no-op.
        SetObjectName = reinterpret_cast<PFN_vkSetDebugUtilsObjectNameEXT>(
            vkGetInstanceProcAddr(Instance, "vkSetDebugUtilsObjectNameEXT"));
    }

    uint32_t count = 0;
    Check(vkEnumeratePhysicalDevices(Instance, &count, nullptr), "vkEnumeratePhysicalDevices");
    std::vector<VkPhysicalDevice> physicals(count);
    Check(vkEnumeratePhysicalDevices(Instance, &count, physicals.data()), "vkEnumeratePhysicalDevices");

    int bestRank = -1;
    for (VkPhysicalDevice candidate : physicals)
    {
        VkPhysicalDeviceProperties props;
        vkGetPhysicalDeviceProperties(candidate, &props);
        // Devices reporting less than 1.1 are skipped outright.
        if (props.apiVersion < VK_API_VERSION_1_1)
        {
            continue;
        }
        uint32_t familyCount = 0;
        vkGetPhysicalDeviceQueueFamilyProperties(candidate, &familyCount, nullptr);
        std::vector<VkQueueFamilyProperties> families(familyCount);
        vkGetPhysicalDeviceQueueFamilyProperties(candidate, &familyCount, families.data());
        for (uint32_t f = 0; f < familyCount; ++f)
        {
            const VkQueueFlags needed = VK_QUEUE_GRAPHICS_BIT | VK_QUEUE_COMPUTE_BIT;
            // The comparison is strict, so among devices of equal type the first enumerated is
            // kept, e.g. of two discrete GPUs the first. A discrete GPU (rank 4) found after an
            // integrated one (rank 3) replaces it.
            if ((families[f].queueFlags & needed) == needed && DeviceTypeRank(props.deviceType) > bestRank)
            {
                bestRank = DeviceTypeRank(props.deviceType);
                Physical = candidate;
                QueueFamily_ = f;
                Properties_ = props;
                // Stops at this device's first family that has both bits; it becomes QueueFamily_.
                break;
            }
        }
    }
    // Physical is still null when no device qualified.
    if (Physical == VK_NULL_HANDLE)
    {
        throw Error("no Vulkan 1.1 device with a graphics+compute queue among " + std::to_string(count) +
                        " device(s)",
                    VK_ERROR_INITIALIZATION_FAILED);
    }
    vkGetPhysicalDeviceMemoryProperties(Physical, &MemoryProperties);

    // Only the optional features the shaders can need: extended storage formats (R16F, RG16F, RG32F UAVs),
    // format-less storage images and UAV writes from pixel shaders.
    VkPhysicalDeviceFeatures supported;
    vkGetPhysicalDeviceFeatures(Physical, &supported);
    // Only these four features are enabled, each only if supported; every other feature stays off.
    Features.shaderStorageImageExtendedFormats = supported.shaderStorageImageExtendedFormats;
    Features.shaderStorageImageReadWithoutFormat = supported.shaderStorageImageReadWithoutFormat;
    Features.shaderStorageImageWriteWithoutFormat = supported.shaderStorageImageWriteWithoutFormat;
    Features.fragmentStoresAndAtomics = supported.fragmentStoresAndAtomics;

    // A single queue at full priority carries all submission.
    const float priority = 1.f;
    auto queueInfo = VkStruct<VkDeviceQueueCreateInfo>(VK_STRUCTURE_TYPE_DEVICE_QUEUE_CREATE_INFO);
    queueInfo.queueFamilyIndex = QueueFamily_;
    queueInfo.queueCount = 1;
    queueInfo.pQueuePriorities = &priority;

    auto deviceInfo = VkStruct<VkDeviceCreateInfo>(VK_STRUCTURE_TYPE_DEVICE_CREATE_INFO);
    deviceInfo.queueCreateInfoCount = 1;
    deviceInfo.pQueueCreateInfos = &queueInfo;
    deviceInfo.pEnabledFeatures = &Features;
    Check(vkCreateDevice(Physical, &deviceInfo, nullptr, &Device_), "vkCreateDevice");
    vkGetDeviceQueue(Device_, QueueFamily_, 0, &Queue);
    // Runs once the device exists, when the driver libraries are surely mapped; RTLD_NOLOAD finds
    // nothing that is not yet loaded.
    PinDriverModules();
    // The allocator gets bufferImageGranularity so that linear and optimal resources sharing a
    // block stay on separate pages.
    Memory = std::make_unique<MemoryAllocator>(Device_, MemoryProperties,
                                               Properties_.limits.bufferImageGranularity);

    DeviceInfo_.Name = Properties_.deviceName;
    DeviceInfo_.Type = Properties_.deviceType;
    DeviceInfo_.ApiVersion = Properties_.apiVersion;
    DeviceInfo_.MaxImageDimension2D = Properties_.limits.maxImageDimension2D;
    DeviceInfo_.ValidationEnabled = validation;
    // Records the largest device-local heap, not the sum: device-local heaps of 8 GiB and 256 MiB
    // give 8 GiB.
    for (uint32_t h = 0; h < MemoryProperties.memoryHeapCount; ++h)
    {
        if (MemoryProperties.memoryHeaps[h].flags & VK_MEMORY_HEAP_DEVICE_LOCAL_BIT)
        {
            DeviceInfo_.DeviceLocalHeapBytes =
                std::max<uint64_t>(DeviceInfo_.DeviceLocalHeapBytes, MemoryProperties.memoryHeaps[h].size);
        }
    }
    // Reached only when every step succeeded; the guard then leaves the device alive.
    guard.Done = true;
}

Device::~Device()
{
    // Destroy nulls each handle it frees, so running it again after the guard already did is
    // harmless.
    Destroy();
}

void Device::Destroy()
{
    if (Device_ != VK_NULL_HANDLE)
    {
        // Waits so nothing still in flight uses the objects freed below.
        vkDeviceWaitIdle(Device_);
        // Recycled list state, allocator blocks, samplers and render passes all depend on Device_,
        // so they go before vkDestroyDevice.
        RecycledLists.clear();
        Memory.reset();
        for (auto& [desc, sampler] : Samplers)
        {
            vkDestroySampler(Device_, sampler, nullptr);
        }
        Samplers.clear();
        for (auto& [key, pass] : MeshRenderPasses)
        {
            vkDestroyRenderPass(Device_, pass, nullptr);
        }
        MeshRenderPasses.clear();
        vkDestroyDevice(Device_, nullptr);
        Device_ = VK_NULL_HANDLE;
    }
    if (Messenger != VK_NULL_HANDLE)
    {
        // Looked up again because the pointer from creation is not kept; the messenger must go
        // before the instance.
        auto destroyMessenger = reinterpret_cast<PFN_vkDestroyDebugUtilsMessengerEXT>(
            vkGetInstanceProcAddr(Instance, "vkDestroyDebugUtilsMessengerEXT"));
        if (destroyMessenger)
        {
            destroyMessenger(Instance, Messenger, nullptr);
        }
        Messenger = VK_NULL_HANDLE;
    }
    if (Instance != VK_NULL_HANDLE)
    {
        vkDestroyInstance(Instance, nullptr);
        Instance = VK_NULL_HANDLE;
    }
}

MemoryStats Device::GetMemoryStats() const
{
    MemoryStats stats;
    // The counters are signed running sums of the deltas passed to TrackTexture and TrackBuffer. A
    // negative sum is reported as 0 instead of wrapping to a huge unsigned value.
    stats.TextureBytes = static_cast<uint64_t>(std::max<int64_t>(TextureBytes.load(), 0));
    stats.BufferBytes = static_cast<uint64_t>(std::max<int64_t>(BufferBytes.load(), 0));
    stats.TextureCount = static_cast<uint32_t>(std::max(TextureCount.load(), 0));
    stats.BufferCount = static_cast<uint32_t>(std::max(BufferCount.load(), 0));
    return stats;
}

void Device::TrackTexture(int64_t bytes, int32_t count)
{
    // bytes and count are deltas, positive on creation and negative on release.
    TextureBytes.fetch_add(bytes);
    TextureCount.fetch_add(count);
}

void Device::TrackBuffer(int64_t bytes, int32_t count)
{
    BufferBytes.fetch_add(bytes);
    BufferCount.fetch_add(count);
}

void Device::WaitIdle()
{
    // Holding the queue lock keeps submits on other threads out during the wait, since Vulkan
    // requires external synchronization of a queue.
    std::lock_guard<std::mutex> lock(QueueMutex);
    Check(vkQueueWaitIdle(Queue), "vkQueueWaitIdle");
}

void Device::Submit(VkCommandBuffer commandBuffer, VkFence fence)
{
    auto submit = VkStruct<VkSubmitInfo>(VK_STRUCTURE_TYPE_SUBMIT_INFO);
    submit.commandBufferCount = 1;
    submit.pCommandBuffers = &commandBuffer;
    std::lock_guard<std::mutex> lock(QueueMutex);
    // QueueMutex serializes submissions from several threads, as Vulkan requires for a single
    // queue.
    Check(vkQueueSubmit(Queue, 1, &submit, fence), "vkQueueSubmit");
}

MemoryRange Device::AllocateMemory(const VkMemoryRequirements& requirements, VkMemoryPropertyFlags required,
                                   VkMemoryPropertyFlags preferred, VkMemoryPropertyFlags* chosenFlags)
{
    int chosen = -1;
    // Two passes: first required plus preferred flags, then required alone. For example, with
    // required HOST_VISIBLE and preferred DEVICE_LOCAL on a device with no type having both, pass
    // 0 finds nothing. Pass 1 then takes the lowest-index host-visible type the resource allows.
    for (int pass = 0; pass < 2 && chosen < 0; ++pass)
    {
        const VkMemoryPropertyFlags wanted = pass == 0 ? (required | preferred) : required;
        for (uint32_t i = 0; i < MemoryProperties.memoryTypeCount; ++i)
        {
            // Bit i of memoryTypeBits says the resource may live in memory type i.
            if ((requirements.memoryTypeBits & (1u << i)) &&
                (MemoryProperties.memoryTypes[i].propertyFlags & wanted) == wanted)
            {
                chosen = static_cast<int>(i);
                break;
            }
        }
    }
    if (chosen < 0)
    {
        throw Error("no memory type matches the resource's requirements", VK_ERROR_OUT_OF_DEVICE_MEMORY);
    }
    MemoryRange range =
        Memory->Allocate(static_cast<uint32_t>(chosen), requirements.size, requirements.alignment);
    // chosenFlags is written only after Allocate succeeds; it tells the caller, for instance,
    // whether the chosen type is host-visible or device-local.
    if (chosenFlags)
    {
        *chosenFlags = MemoryProperties.memoryTypes[chosen].propertyFlags;
    }
    return range;
}

void Device::FreeMemory(const MemoryRange& range)
{
    Memory->Free(range);
}

MemoryBlockStats Device::GetMemoryBlockStats() const
{
    // With no allocator, before Create finishes or after Destroy, all stats are zero.
    return Memory ? Memory->Stats() : MemoryBlockStats{};
}

void Device::EndFrameMemory()
{
    // Memory is null after Destroy, so the call then does nothing.
    if (Memory)
    {
        Memory->EndFrame();
    }
}

bool Device::FormatSupports(VkFormat format, VkFormatFeatureFlags features) const
{
    VkFormatProperties props;
    vkGetPhysicalDeviceFormatProperties(Physical, format, &props);
    // Only optimal tiling is checked, and every requested feature bit must be present.
    return (props.optimalTilingFeatures & features) == features;
}

VkSampler Device::GetSampler(const SamplerDesc& desc)
{
    // Lookup and creation happen under one lock, so two threads asking for the same description
    // get one VkSampler.
    std::lock_guard<std::mutex> lock(CacheMutex);
    auto it = Samplers.find(desc);
    if (it != Samplers.end())
    {
        return it->second;
    }
    auto info = VkStruct<VkSamplerCreateInfo>(VK_STRUCTURE_TYPE_SAMPLER_CREATE_INFO);
    const VkFilter filter = desc.Filter == SamplerFilter::Point ? VK_FILTER_NEAREST : VK_FILTER_LINEAR;
    const VkSamplerAddressMode address = desc.Address == SamplerAddress::Wrap
                                             ? VK_SAMPLER_ADDRESS_MODE_REPEAT
                                             : VK_SAMPLER_ADDRESS_MODE_CLAMP_TO_EDGE;
    info.magFilter = filter;
    info.minFilter = filter;
    // No filtering between mip levels; maxLod is unclamped so every mip stays reachable.
    info.mipmapMode = VK_SAMPLER_MIPMAP_MODE_NEAREST;
    info.addressModeU = address;
    info.addressModeV = address;
    info.addressModeW = address;
    info.maxLod = VK_LOD_CLAMP_NONE;
    VkSampler sampler = VK_NULL_HANDLE;
    Check(vkCreateSampler(Device_, &info, nullptr, &sampler), "vkCreateSampler");
    // Cached until Destroy; never freed earlier.
    Samplers.emplace(desc, sampler);
    return sampler;
}

VkRenderPass Device::GetRenderPass(VkFormat format, bool clear)
{
    // A single colour target with no depth attachment.
    return GetMeshRenderPass({format}, {clear}, VK_FORMAT_UNDEFINED, false);
}

VkRenderPass Device::GetMeshRenderPass(const std::vector<VkFormat>& colors,
                                       const std::vector<bool>& clearColors, VkFormat depth, bool clearDepth)
{
    std::lock_guard<std::mutex> lock(CacheMutex);
    // The key lists each colour's format and clear flag, then the depth format and depth clear
    // flag. One cleared R8G8B8A8_UNORM colour with no depth gives [37, 1, 0, 0]. The key's length
    // encodes the colour count.
    std::vector<uint32_t> key;
    for (size_t i = 0; i < colors.size(); ++i)
    {
        key.push_back(uint32_t(colors[i]));
        // Colours with no matching entry in clearColors load instead of clear.
        key.push_back(i < clearColors.size() && clearColors[i] ? 1u : 0u);
    }
    key.push_back(uint32_t(depth));
    key.push_back(clearDepth ? 1u : 0u);
    auto it = MeshRenderPasses.find(key);
    if (it != MeshRenderPasses.end())
    {
        return it->second;
    }
    std::vector<VkAttachmentDescription> attachments;
    std::vector<VkAttachmentReference> colorRefs;
    for (size_t i = 0; i < colors.size(); ++i)
    {
        attachments.push_back(KeptAttachment(colors[i], i < clearColors.size() && clearColors[i],
                                             VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL));
        colorRefs.push_back({uint32_t(i), VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL});
    }
    // Depth is placed after all colours, so with two colours its attachment index is 2; the
    // reference is used only when a depth format is given.
    VkAttachmentReference depthRef{uint32_t(colors.size()), VK_IMAGE_LAYOUT_DEPTH_STENCIL_ATTACHMENT_OPTIMAL};
    if (depth != VK_FORMAT_UNDEFINED)
    {
        attachments.push_back(
            KeptAttachment(depth, clearDepth, VK_IMAGE_LAYOUT_DEPTH_STENCIL_ATTACHMENT_OPTIMAL));
    }
    VkSubpassDescription subpass{};
    subpass.pipelineBindPoint = VK_PIPELINE_BIND_POINT_GRAPHICS;
    subpass.colorAttachmentCount = uint32_t(colorRefs.size());
    subpass.pColorAttachments = colorRefs.data();
    subpass.pDepthStencilAttachment = depth != VK_FORMAT_UNDEFINED ? &depthRef : nullptr;
    auto info = VkStruct<VkRenderPassCreateInfo>(VK_STRUCTURE_TYPE_RENDER_PASS_CREATE_INFO);
    info.attachmentCount = uint32_t(attachments.size());
    info.pAttachments = attachments.data();
    info.subpassCount = 1;
    info.pSubpasses = &subpass;
    VkRenderPass pass = VK_NULL_HANDLE;
    Check(vkCreateRenderPass(Device_, &info, nullptr, &pass), "vkCreateRenderPass");
    // The pass lives until Destroy.
    MeshRenderPasses.emplace(key, pass);
    return pass;
}

void Device::SetDebugName(VkObjectType type, uint64_t handle, const std::string& name) const
{
    // Without validation there is no name function, and empty names are skipped.
    if (!SetObjectName || name.empty())
    {
        return;
    }
    auto info = VkStruct<VkDebugUtilsObjectNameInfoEXT>(VK_STRUCTURE_TYPE_DEBUG_UTILS_OBJECT_NAME_INFO_EXT);
    info.objectType = type;
    info.objectHandle = handle;
    info.pObjectName = name.c_str();
    SetObjectName(Device_, &info);
}

std::unique_ptr<RecycledListState> Device::TakeRecycledList()
{
    std::lock_guard<std::mutex> lock(CacheMutex);
    // Null when nothing is held, so the caller must build fresh state.
    if (RecycledLists.empty())
    {
        return nullptr;
    }
    // The last recycled state is handed out first.
    std::unique_ptr<RecycledListState> state = std::move(RecycledLists.back());
    RecycledLists.pop_back();
    return state;
}

void Device::RecycleList(std::unique_ptr<RecycledListState> state)
{
    // A handful is enough for one render thread; more would only hold memory.
    constexpr size_t MaxRecycled = 4;
    std::lock_guard<std::mutex> lock(CacheMutex);
    // Past the cap, the state is destroyed when this function returns.
    if (RecycledLists.size() < MaxRecycled)
    {
        RecycledLists.push_back(std::move(state));
    }
}

} // namespace vkrhi
