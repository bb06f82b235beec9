/*
 * Creates, destroys and copies into or out of the 2D textures and buffers declared in
 * VulkanResources.h. Texture::Create checks the description against device limits and format
 * features before any Vulkan object exists, then creates the image, binds memory and makes a view.
 * Buffer::Create binds memory that stays mapped for the buffer's life and clears its first Size
 * bytes. Each creation adds the bound byte count and one object to the device's tracking, and each
 * destructor subtracts the same amounts. Write and Read copy through the mapped pointer after a
 * bounds check.
 */
#include "VulkanResources.h"

#include <cstring>

namespace vkrhi
{

std::shared_ptr<Texture> Texture::Create(const TextureDesc& desc, std::string* error)
{
    std::shared_ptr<Device> device = Device::Get();
    const FormatInfo& info = GetFormatInfo(desc.PixelFormat);
    // Every error message starts with this label: DebugName "albedo" gives "texture 'albedo'", and
    // an empty name gives plain "texture".
    const std::string label =
        desc.DebugName.empty() ? std::string("texture") : "texture '" + desc.DebugName + "'";
    if (desc.PixelFormat == Format::Unknown)
    {
        Fail(error, label + ": no format");
        return nullptr;
    }
    const uint32_t maxDim = device->Info().MaxImageDimension2D;
    // The accepted range is 1..MaxImageDimension2D per side. With a limit of 16384, a width of
    // 20000 fails with "extent 20000xH outside 1..16384".
    if (desc.Width == 0 || desc.Height == 0 || desc.Width > maxDim || desc.Height > maxDim)
    {
        Fail(error, label + ": extent " + std::to_string(desc.Width) + "x" + std::to_string(desc.Height) +
                        " outside 1.." + std::to_string(maxDim));
        return nullptr;
    }

    // Transfer bits are always set, so upload, read-back, copy and clear work whatever Usage
    // holds. The features mask is built in step with usage so a single FormatSupports call can
    // check every requested use.
    VkImageUsageFlags usage = VK_IMAGE_USAGE_TRANSFER_SRC_BIT | VK_IMAGE_USAGE_TRANSFER_DST_BIT;
    VkFormatFeatureFlags features = VK_FORMAT_FEATURE_TRANSFER_SRC_BIT | VK_FORMAT_FEATURE_TRANSFER_DST_BIT;
    if (HasUsage(desc.Usage, TextureUsage::Sampled))
    {
        usage |= VK_IMAGE_USAGE_SAMPLED_BIT;
        features |= VK_FORMAT_FEATURE_SAMPLED_IMAGE_BIT;
    }
    if (HasUsage(desc.Usage, TextureUsage::Storage))
    {
        usage |= VK_IMAGE_USAGE_STORAGE_BIT;
        features |= VK_FORMAT_FEATURE_STORAGE_IMAGE_BIT;
        // Storage images of these three formats need the device feature
        // shaderStorageImageExtendedFormats. It is checked among the enabled features, on top of
        // the per-format support check further down.
        const bool extended = desc.PixelFormat == Format::R16F || desc.PixelFormat == Format::RG16F ||
                              desc.PixelFormat == Format::RG32F;
        if (extended && !device->EnabledFeatures().shaderStorageImageExtendedFormats)
        {
            Fail(error, label + ": the device has no storage support for " + info.Name);
            return nullptr;
        }
    }
    // A depth format must come with DepthTarget usage, DepthTarget usage needs a depth format, and
    // a depth format may not also be a colour target or a storage image. A colour format with
    // DepthTarget fails, and so does a depth format with only Sampled usage.
    if (IsDepthFormat(desc.PixelFormat) != HasUsage(desc.Usage, TextureUsage::DepthTarget) ||
        (IsDepthFormat(desc.PixelFormat) &&
         (HasUsage(desc.Usage, TextureUsage::ColorTarget) || HasUsage(desc.Usage, TextureUsage::Storage))))
    {
        Fail(error, label + ": depth formats are for depth targets, and depth targets need a depth format");
        return nullptr;
    }
    if (HasUsage(desc.Usage, TextureUsage::DepthTarget))
    {
        usage |= VK_IMAGE_USAGE_DEPTH_STENCIL_ATTACHMENT_BIT;
        features |= VK_FORMAT_FEATURE_DEPTH_STENCIL_ATTACHMENT_BIT;
    }
    if (HasUsage(desc.Usage, TextureUsage::ColorTarget))
    {
        usage |= VK_IMAGE_USAGE_COLOR_ATTACHMENT_BIT;
        features |= VK_FORMAT_FEATURE_COLOR_ATTACHMENT_BIT;
    }
    // This runs after all usage flags are folded in, so a format without storage-image support
    // fails here when Storage is asked for.
    if (!device->FormatSupports(info.VkFmt, features))
    {
        Fail(error, label + ": format " + info.Name + " does not support the requested usage on this device");
        return nullptr;
    }

    // From here the shared_ptr owns the texture. Its destructor skips null handles and an empty
    // Memory, so it only releases what was actually created.
    std::shared_ptr<Texture> texture(new Texture(device, desc));
    VkDevice vk = device->Handle();

    auto imageInfo = VkStruct<VkImageCreateInfo>(VK_STRUCTURE_TYPE_IMAGE_CREATE_INFO);
    imageInfo.imageType = VK_IMAGE_TYPE_2D;
    imageInfo.format = info.VkFmt;
    imageInfo.extent = {desc.Width, desc.Height, 1};
    imageInfo.mipLevels = 1;
    imageInfo.arrayLayers = 1;
    imageInfo.samples = VK_SAMPLE_COUNT_1_BIT;
    imageInfo.tiling = VK_IMAGE_TILING_OPTIMAL;
    imageInfo.usage = usage;
    imageInfo.sharingMode = VK_SHARING_MODE_EXCLUSIVE;
    imageInfo.initialLayout = VK_IMAGE_LAYOUT_UNDEFINED;
    // The image has one mip level and one layer and starts in UNDEFINED layout, which is also the
    // layout TrackedAccess starts from.
    Check(vkCreateImage(vk, &imageInfo, nullptr, &texture->Image_), "vkCreateImage");

    VkMemoryRequirements requirements;
    vkGetImageMemoryRequirements(vk, texture->Image_, &requirements);
    texture->Memory = device->AllocateMemory(requirements, 0, VK_MEMORY_PROPERTY_DEVICE_LOCAL_BIT);
    // The required size can exceed DataBytes() because of alignment. The destructor subtracts
    // exactly this value from the tracking.
    texture->Allocated = requirements.size;
    device->TrackTexture(int64_t(texture->Allocated), 1);
    Check(vkBindImageMemory(vk, texture->Image_, texture->Memory.Memory, texture->Memory.Offset),
          "vkBindImageMemory");

    auto viewInfo = VkStruct<VkImageViewCreateInfo>(VK_STRUCTURE_TYPE_IMAGE_VIEW_CREATE_INFO);
    viewInfo.image = texture->Image_;
    viewInfo.viewType = VK_IMAGE_VIEW_TYPE_2D;
    viewInfo.format = info.VkFmt;
    viewInfo.subresourceRange = {AspectOf(desc.PixelFormat), 0, 1, 0, 1};
    Check(vkCreateImageView(vk, &viewInfo, nullptr, &texture->View_), "vkCreateImageView");

    device->SetDebugName(VK_OBJECT_TYPE_IMAGE, uint64_t(texture->Image_), desc.DebugName);
    return texture;
}

// The view is destroyed before its image and the memory is freed after the image. The tracking
// reverses exactly what Create added.
Texture::~Texture()
{
    VkDevice vk = Device_->Handle();
    if (View_ != VK_NULL_HANDLE)
    {
        vkDestroyImageView(vk, View_, nullptr);
    }
    if (Image_ != VK_NULL_HANDLE)
    {
        vkDestroyImage(vk, Image_, nullptr);
    }
    if (Memory)
    {
        Device_->FreeMemory(Memory);
        Device_->TrackTexture(-int64_t(Allocated), -1);
    }
}

std::shared_ptr<Buffer> Buffer::Create(const BufferDesc& desc, std::string* error)
{
    std::shared_ptr<Device> device = Device::Get();
    // A zero size is rejected before any Vulkan object is created.
    if (desc.Size == 0)
    {
        Fail(error, "buffer '" + desc.DebugName + "': size is 0");
        return nullptr;
    }
    std::shared_ptr<Buffer> buffer(new Buffer(device, desc));
    VkDevice vk = device->Handle();

    auto info = VkStruct<VkBufferCreateInfo>(VK_STRUCTURE_TYPE_BUFFER_CREATE_INFO);
    info.size = desc.Size;
    // Uniform usage lets a buffer stand in for a cbuffer's per-dispatch data; vertex and index usage let any
    // buffer feed a mesh draw.
    info.usage = VK_BUFFER_USAGE_STORAGE_BUFFER_BIT | VK_BUFFER_USAGE_UNIFORM_BUFFER_BIT |
                 VK_BUFFER_USAGE_TRANSFER_SRC_BIT | VK_BUFFER_USAGE_TRANSFER_DST_BIT |
                 VK_BUFFER_USAGE_VERTEX_BUFFER_BIT | VK_BUFFER_USAGE_INDEX_BUFFER_BIT;
    info.sharingMode = VK_SHARING_MODE_EXCLUSIVE;
    Check(vkCreateBuffer(vk, &info, nullptr, &buffer->Buffer_), "vkCreateBuffer");

    VkMemoryRequirements requirements;
    vkGetBufferMemoryRequirements(vk, buffer->Buffer_, &requirements);
    buffer->Memory = device->AllocateMemory(
        requirements, VK_MEMORY_PROPERTY_HOST_VISIBLE_BIT | VK_MEMORY_PROPERTY_HOST_COHERENT_BIT,
        VK_MEMORY_PROPERTY_DEVICE_LOCAL_BIT);
    buffer->Allocated = requirements.size;
    device->TrackBuffer(int64_t(buffer->Allocated), 1);
    Check(vkBindBufferMemory(vk, buffer->Buffer_, buffer->Memory.Memory, buffer->Memory.Offset),
          "vkBindBufferMemory");
    // Data, Write and Read all go through this mapped pointer, which stays valid as long as the
    // buffer holds its memory.
    buffer->Mapped = buffer->Memory.Mapped;
    // Fresh buffers read as zero rather than as whatever the range held before.
    std::memset(buffer->Mapped, 0, desc.Size);
    device->SetDebugName(VK_OBJECT_TYPE_BUFFER, uint64_t(buffer->Buffer_), desc.DebugName);
    return buffer;
}

Buffer::~Buffer()
{
    VkDevice vk = Device_->Handle();
    if (Buffer_ != VK_NULL_HANDLE)
    {
        vkDestroyBuffer(vk, Buffer_, nullptr);
    }
    if (Memory)
    {
        Device_->FreeMemory(Memory);
        Device_->TrackBuffer(-int64_t(Allocated), -1);
    }
}

bool Buffer::Write(uint64_t offset, const void* data, uint64_t size)
{
    // The check compares size against Size - offset instead of adding offset + size, so the sum
    // can never overflow. Offset is checked first so the subtraction cannot wrap. With Size 256,
    // offset 200 and size 64, the check fails because 64 > 56. Offset 256 with size 0 succeeds and
    // copies nothing. A null data pointer is accepted only when size is 0.
    if (offset > Desc_.Size || size > Desc_.Size - offset || (size > 0 && !data))
    {
        return false;
    }
    if (size > 0)
    {
        std::memcpy(Mapped + offset, data, size);
    }
    return true;
}

bool Buffer::Read(uint64_t offset, void* out, uint64_t size) const
{
    // Read follows the same bounds and null rules as Write.
    if (offset > Desc_.Size || size > Desc_.Size - offset || (size > 0 && !out))
    {
        return false;
    }
    if (size > 0)
    {
        std::memcpy(out, Mapped + offset, size);
    }
    return true;
}

} // namespace vkrhi
