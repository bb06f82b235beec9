// GPU resources: 2D textures and storage buffers. Both free their memory when the last reference is dropped,
// from any thread; command lists keep what they use alive until their work has finished.
#pragma once

#include "VulkanCommon.h"
#include "VulkanDevice.h"

#include <cstdint>
#include <memory>
#include <string>

namespace vkrhi
{

enum class TextureUsage : uint32_t
{
    None = 0,
    Sampled = 1 << 0,     // read in shaders (SRV)
    Storage = 1 << 1,     // read/written in shaders (UAV)
    ColorTarget = 1 << 2, // raster pass colour target
    DepthTarget = 1 << 3, // raster pass depth target (depth formats only)
};

constexpr TextureUsage operator|(TextureUsage a, TextureUsage b)
{
    return TextureUsage(uint32_t(a) | uint32_t(b));
}
constexpr bool HasUsage(TextureUsage set, TextureUsage flag)
{
    return (uint32_t(set) & uint32_t(flag)) != 0;
}

struct TextureDesc
{
    uint32_t Width = 0;
    uint32_t Height = 0;
    Format PixelFormat = Format::RGBA8_UNORM;
    // Upload, read-back, copy and clear are always possible; these flags add the shader/target uses.
    TextureUsage Usage = TextureUsage::Sampled;
    std::string DebugName;
};

// What the last recorded operation did to a resource; the command list derives barriers from it.
struct TrackedAccess
{
    VkImageLayout Layout = VK_IMAGE_LAYOUT_UNDEFINED;
    VkAccessFlags Access = 0;
    VkPipelineStageFlags Stages = 0;
};

class Texture
{
public:
    // Returns null and fills *error for invalid descriptions (zero or oversized extent, unsupported
    // format/usage combination).
    static std::shared_ptr<Texture> Create(const TextureDesc& desc, std::string* error = nullptr);

    ~Texture();
    Texture(const Texture&) = delete;
    Texture& operator=(const Texture&) = delete;

    const TextureDesc& Desc() const { return Desc_; }
    uint32_t Width() const { return Desc_.Width; }
    uint32_t Height() const { return Desc_.Height; }
    Format GetFormat() const { return Desc_.PixelFormat; }
    // Tightly packed size of the whole texture, as upload and read-back expect it.
    uint64_t DataBytes() const
    {
        return uint64_t(Desc_.Width) * Desc_.Height * BytesPerPixel(Desc_.PixelFormat);
    }
    // Memory bound to the image (what MemoryStats counts).
    uint64_t AllocatedBytes() const { return Allocated; }

    VkImage Image() const { return Image_; }
    VkImageView View() const { return View_; }
    const std::shared_ptr<Device>& GetDevice() const { return Device_; }

    // Layout as of the last operation recorded on any command list. Recording is expected to happen on one
    // thread (the render thread) and lists to be submitted in the order they were recorded.
    VkImageLayout CurrentLayout() const { return Tracked.Layout; }
    TrackedAccess& Tracking() { return Tracked; }

private:
    Texture(std::shared_ptr<Device> device, const TextureDesc& desc) : Device_(std::move(device)), Desc_(desc)
    {
    }

    std::shared_ptr<Device> Device_;
    TextureDesc Desc_;
    VkImage Image_ = VK_NULL_HANDLE;
    VkImageView View_ = VK_NULL_HANDLE;
    MemoryRange Memory;
    uint64_t Allocated = 0;
    TrackedAccess Tracked;
};

struct BufferDesc
{
    uint64_t Size = 0;
    // Element stride for structured buffers; informative only (0 or 4 for byte-address buffers).
    uint32_t Stride = 0;
    std::string DebugName;
};

// Storage buffer in host-visible, coherent memory (device-local too when the device offers it), mapped for
// its whole life. This is the "lock/unlock" path: write through Data() and the bytes are what the next
// submitted command list sees. Work already recorded but not yet submitted sees them too; for writes that
// must land between two recorded operations use CommandList::UpdateBuffer. GPU writes are readable through
// Data() once the command list that made them has been submitted.
class Buffer
{
public:
    static std::shared_ptr<Buffer> Create(const BufferDesc& desc, std::string* error = nullptr);

    ~Buffer();
    Buffer(const Buffer&) = delete;
    Buffer& operator=(const Buffer&) = delete;

    const BufferDesc& Desc() const { return Desc_; }
    uint64_t Size() const { return Desc_.Size; }
    uint64_t AllocatedBytes() const { return Allocated; }

    uint8_t* Data() { return Mapped; }
    const uint8_t* Data() const { return Mapped; }
    // Bounds-checked copies into/out of the mapped memory.
    bool Write(uint64_t offset, const void* data, uint64_t size);
    bool Read(uint64_t offset, void* out, uint64_t size) const;

    VkBuffer Handle() const { return Buffer_; }
    const std::shared_ptr<Device>& GetDevice() const { return Device_; }
    TrackedAccess& Tracking() { return Tracked; }

private:
    Buffer(std::shared_ptr<Device> device, const BufferDesc& desc) : Device_(std::move(device)), Desc_(desc)
    {
    }

    std::shared_ptr<Device> Device_;
    BufferDesc Desc_;
    VkBuffer Buffer_ = VK_NULL_HANDLE;
    MemoryRange Memory;
    uint8_t* Mapped = nullptr;
    uint64_t Allocated = 0;
    TrackedAccess Tracked;
};

using TexturePtr = std::shared_ptr<Texture>;
using BufferPtr = std::shared_ptr<Buffer>;

} // namespace vkrhi
