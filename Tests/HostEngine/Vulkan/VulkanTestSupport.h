/*
 * Provides shared helpers for the Vulkan backend tests. An in-memory include resolver records each
 * request, and a compile wrapper reports the log on failure. Half-float decoding and a
 * byte-to-typed-vector copy serve readbacks. The GpuTest fixture gets the device in SetUp and
 * records the validation message count. TearDown waits for the device to go idle before comparing
 * the count, so messages from in-flight work are counted against the test.
 */
#pragma once

#include "VulkanBackend.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <map>
#include <string>
#include <vector>

namespace vkrhi::test
{

// Include resolver over an in-memory file table; records what it was asked for.
struct FileTable
{
    std::map<std::string, std::string> Files;
    // Each request is recorded as the (requested, includer) pair.
    std::vector<std::pair<std::string, std::string>> Requests; // (requested, includer)

    IncludeResolver Resolver()
    {
        // The lambda captures this, so the FileTable must outlive every ShaderSource holding this
        // resolver.
        return [this](const std::string& requested, const std::string& includer, std::string& text,
                      std::string& resolved)
        {
            // Requests are recorded before the lookup, so misses appear in Requests too.
            Requests.emplace_back(requested, includer);
            auto it = Files.find(requested);
            if (it == Files.end())
            {
                return false;
            }
            text = it->second;
            // The resolved path is the requested key, so nested includes see that key as their
            // includer.
            resolved = requested;
            return true;
        };
    }
};

// On failure this records a non-fatal expectation with the log and returns null, so callers still
// need to ASSERT on the result.
inline std::shared_ptr<const CompiledShader> MustCompile(const std::string& text, const std::string& entry,
                                                         ShaderStage stage, IncludeResolver resolver = {},
                                                         std::vector<ShaderDefine> defines = {})
{
    ShaderSource source;
    source.Text = text;
    source.EntryPoint = entry;
    source.Stage = stage;
    source.Resolver = std::move(resolver);
    source.Defines = std::move(defines);
    CompileResult result = CompileShader(source);
    EXPECT_TRUE(result.Shader) << result.Log;
    return result.Shader;
}

inline float HalfToFloat(uint16_t h)
{
    const uint32_t sign = (h >> 15) & 1u;
    const uint32_t exponent = (h >> 10) & 0x1fu;
    const uint32_t mantissa = h & 0x3ffu;
    float value;
    if (exponent == 0)
    {
        // For exponent 0 (zero and subnormals), the value is mantissa * 2^-24; for example, 0x0001
        // gives 2^-24.
        value = std::ldexp(float(mantissa), -24);
    }
    else if (exponent == 31)
    {
        value = mantissa ? NAN : INFINITY;
    }
    else
    {
        // The implicit leading 1 (0x400) is added back. For example, 0x3C00 has exponent 15 and
        // mantissa 0, giving 1024 * 2^(15-25) = 1.0.
        value = std::ldexp(float(mantissa | 0x400u), int(exponent) - 25);
    }
    return sign ? -value : value;
}

template <class T> std::vector<T> AsVector(const std::vector<uint8_t>& bytes)
{
    // Trailing bytes that do not fill a whole T are dropped; memcpy avoids alignment problems from
    // reading the bytes in place.
    std::vector<T> out(bytes.size() / sizeof(T));
    std::memcpy(out.data(), bytes.data(), out.size() * sizeof(T));
    return out;
}

// Gives every GPU test a device and fails it when the debug layer (enabled by the test environment when
// installed) reported anything while it ran.
class GpuTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        std::string error;
        Dev = Device::TryGet(&error);
        ASSERT_TRUE(Dev) << error;
        // The count is taken after the device is obtained, so messages raised while creating it
        // are not charged to the test.
        ValidationBefore = Device::ValidationMessageCount();
    }

    void TearDown() override
    {
        if (Dev)
        {
            // Waiting for idle first makes the check below see messages from work still running on
            // the GPU.
            Dev->WaitIdle();
        }
        EXPECT_EQ(Device::ValidationMessageCount(), ValidationBefore) << "debug layer reported problems";
    }

    static TexturePtr MakeTexture(uint32_t w, uint32_t h, Format format, TextureUsage usage)
    {
        std::string error;
        TextureDesc desc;
        desc.Width = w;
        desc.Height = h;
        desc.PixelFormat = format;
        desc.Usage = usage;
        // On failure the error text goes to a non-fatal expectation and a null texture is
        // returned.
        TexturePtr texture = Texture::Create(desc, &error);
        EXPECT_TRUE(texture) << error;
        return texture;
    }

    std::shared_ptr<Device> Dev;
    uint64_t ValidationBefore = 0;
};

} // namespace vkrhi::test
