// Shared vocabulary of the std-only Vulkan layer: errors, pixel formats, rectangles, clear values.
#pragma once

#include <vulkan/vulkan.h>

#include <array>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <utility>

namespace vkrhi
{

// Thrown for failures the caller cannot fix by changing its input (device lost, out of host memory, no
// device). Input mistakes (bad names, bad sizes, compile errors) are reported through return values and error
// strings.
class Error : public std::runtime_error
{
public:
    Error(const std::string& what, VkResult result = VK_ERROR_UNKNOWN)
        : std::runtime_error(what), Result(result)
    {
    }
    VkResult Result;
};

// Throws Error when result is not VK_SUCCESS.
void Check(VkResult result, const char* what);
const char* ResultName(VkResult result);

enum class Format : uint8_t
{
    Unknown,
    RGBA8_UNORM,
    RGBA16F,
    RGBA32F,
    R32F,
    R32_UINT,
    R16F,
    RG16F,
    RG32F,
    // Depth target only (32-bit float depth).
    D32F,
};

// How shaders see a format's texels.
enum class ScalarKind : uint8_t
{
    Float,
    SInt,
    UInt,
};

struct FormatInfo
{
    const char* Name;
    VkFormat VkFmt;
    uint32_t BytesPerPixel;
    ScalarKind Kind;
};

const FormatInfo& GetFormatInfo(Format format);
inline uint32_t BytesPerPixel(Format format)
{
    return GetFormatInfo(format).BytesPerPixel;
}
inline bool IsDepthFormat(Format format)
{
    return format == Format::D32F;
}
inline VkImageAspectFlags AspectOf(Format format)
{
    return IsDepthFormat(format) ? VK_IMAGE_ASPECT_DEPTH_BIT : VK_IMAGE_ASPECT_COLOR_BIT;
}

// Pixel rectangle, origin at the top-left texel (row 0 is the top of the image).
struct Rect
{
    int32_t X = 0;
    int32_t Y = 0;
    uint32_t Width = 0;
    uint32_t Height = 0;

    friend bool operator==(const Rect&, const Rect&) = default;
};

// Clear value; integer formats use UInt, the others Float.
struct ClearColor
{
    std::array<float, 4> Float{0.f, 0.f, 0.f, 0.f};
    std::array<uint32_t, 4> UInt{0, 0, 0, 0};

    static ClearColor FromFloat(float r, float g, float b, float a)
    {
        ClearColor c;
        c.Float = {r, g, b, a};
        return c;
    }
    static ClearColor FromUInt(uint32_t r, uint32_t g = 0, uint32_t b = 0, uint32_t a = 0)
    {
        ClearColor c;
        c.UInt = {r, g, b, a};
        return c;
    }
};

// Zero-initialised Vulkan structure with its sType set.
template <class T> T VkStruct(VkStructureType type)
{
    T value{};
    value.sType = type;
    return value;
}

// Writes message into *error when error is not null; returns false so callers can `return Fail(...)`.
inline bool Fail(std::string* error, std::string message)
{
    if (error)
    {
        *error = std::move(message);
    }
    return false;
}

} // namespace vkrhi
