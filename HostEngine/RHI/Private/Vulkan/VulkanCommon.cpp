/*
 * Turns Vulkan result codes into readable names, throws Error for any result other than
 * VK_SUCCESS, and looks up each Format's Vulkan format, texel size and scalar kind. Check builds
 * its message from ResultName. GetFormatInfo indexes a static table by the enum's numeric value.
 */
#include "VulkanCommon.h"

namespace vkrhi
{

// Codes not listed get a generic name; Check still appends the numeric value, so the exact code
// stays visible.
const char* ResultName(VkResult result)
{
    switch (result)
    {
    case VK_SUCCESS:
        return "VK_SUCCESS";
    case VK_NOT_READY:
        return "VK_NOT_READY";
    case VK_TIMEOUT:
        return "VK_TIMEOUT";
    case VK_INCOMPLETE:
        return "VK_INCOMPLETE";
    case VK_ERROR_OUT_OF_HOST_MEMORY:
        return "VK_ERROR_OUT_OF_HOST_MEMORY";
    case VK_ERROR_OUT_OF_DEVICE_MEMORY:
        return "VK_ERROR_OUT_OF_DEVICE_MEMORY";
    case VK_ERROR_INITIALIZATION_FAILED:
        return "VK_ERROR_INITIALIZATION_FAILED";
    case VK_ERROR_DEVICE_LOST:
        return "VK_ERROR_DEVICE_LOST";
    case VK_ERROR_MEMORY_MAP_FAILED:
        return "VK_ERROR_MEMORY_MAP_FAILED";
    case VK_ERROR_LAYER_NOT_PRESENT:
        return "VK_ERROR_LAYER_NOT_PRESENT";
    case VK_ERROR_EXTENSION_NOT_PRESENT:
        return "VK_ERROR_EXTENSION_NOT_PRESENT";
    case VK_ERROR_FEATURE_NOT_PRESENT:
        return "VK_ERROR_FEATURE_NOT_PRESENT";
    case VK_ERROR_INCOMPATIBLE_DRIVER:
        return "VK_ERROR_INCOMPATIBLE_DRIVER";
    case VK_ERROR_TOO_MANY_OBJECTS:
        return "VK_ERROR_TOO_MANY_OBJECTS";
    case VK_ERROR_FORMAT_NOT_SUPPORTED:
        return "VK_ERROR_FORMAT_NOT_SUPPORTED";
    case VK_ERROR_FRAGMENTED_POOL:
        return "VK_ERROR_FRAGMENTED_POOL";
    case VK_ERROR_OUT_OF_POOL_MEMORY:
        return "VK_ERROR_OUT_OF_POOL_MEMORY";
    default:
        return "VkResult(other)";
    }
}

void Check(VkResult result, const char* what)
{
    // Positive status codes such as VK_INCOMPLETE or VK_TIMEOUT also throw here.
    if (result != VK_SUCCESS)
    {
        // Example: Check(VK_ERROR_DEVICE_LOST, "vkQueueSubmit") throws "vkQueueSubmit failed:
        // VK_ERROR_DEVICE_LOST (-4)" carrying that result.
        throw Error(std::string(what) + " failed: " + ResultName(result) + " (" +
                        std::to_string(int(result)) + ")",
                    result);
    }
}

const FormatInfo& GetFormatInfo(Format format)
{
    // Rows follow the Format enum order, so row i describes Format(i).
    static const FormatInfo Table[] = {
        {"Unknown", VK_FORMAT_UNDEFINED, 0, ScalarKind::Float},
        {"RGBA8_UNORM", VK_FORMAT_R8G8B8A8_UNORM, 4, ScalarKind::Float},
        {"RGBA16F", VK_FORMAT_R16G16B16A16_SFLOAT, 8, ScalarKind::Float},
        {"RGBA32F", VK_FORMAT_R32G32B32A32_SFLOAT, 16, ScalarKind::Float},
        {"R32F", VK_FORMAT_R32_SFLOAT, 4, ScalarKind::Float},
        {"R32_UINT", VK_FORMAT_R32_UINT, 4, ScalarKind::UInt},
        {"R16F", VK_FORMAT_R16_SFLOAT, 2, ScalarKind::Float},
        {"RG16F", VK_FORMAT_R16G16_SFLOAT, 4, ScalarKind::Float},
        {"RG32F", VK_FORMAT_R32G32_SFLOAT, 8, ScalarKind::Float},
        {"D32F", VK_FORMAT_D32_SFLOAT, 4, ScalarKind::Float},
    };
    // Ties the row count to D32F being the last enumerator; a format added after it must move this
    // check too.
    static_assert(sizeof(Table) / sizeof(Table[0]) == size_t(Format::D32F) + 1, "format table out of date");
    const size_t index = size_t(format);
    // Out-of-range values, such as Format(200), get the Unknown row with 0 bytes per pixel.
    return index < sizeof(Table) / sizeof(Table[0]) ? Table[index] : Table[0];
}

} // namespace vkrhi
