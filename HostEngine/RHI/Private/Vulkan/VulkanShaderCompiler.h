// HLSL to SPIR-V at run time, with the reflection the binding-by-name path needs.
// Works without a Vulkan device: nothing here touches the GPU.
#pragma once

#include "VulkanCommon.h"

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace vkrhi
{

enum class ShaderStage : uint8_t
{
    Compute,
    Vertex,
    Pixel,
};

const char* ShaderStageName(ShaderStage stage);

struct ShaderDefine
{
    std::string Name;
    std::string Value = "1";
};

// Resolves an #include. requestedPath is the text between the quotes (or brackets), includerPath the resolved
// name of the file holding the directive (the source name for the top-level file). On success fills outText
// and outResolvedName (used as includerPath for nested includes and in error messages) and returns true.
using IncludeResolver = std::function<bool(const std::string& requestedPath, const std::string& includerPath,
                                           std::string& outText, std::string& outResolvedName)>;

struct ShaderSource
{
    std::string Text;
    // Shown in error messages and passed to the include resolver as the includer of top-level includes.
    std::string Name = "Shader.usf";
    std::string EntryPoint;
    ShaderStage Stage = ShaderStage::Compute;
    std::vector<ShaderDefine> Defines;
    IncludeResolver Resolver; // may be empty: every #include then fails
};

enum class ResourceKind : uint8_t
{
    SampledTexture,     // Texture2D
    StorageTexture,     // RWTexture2D
    Sampler,            // SamplerState
    StructuredBuffer,   // StructuredBuffer / ByteAddressBuffer (read-only storage buffer)
    RWStructuredBuffer, // RWStructuredBuffer / RWByteAddressBuffer
    UniformBlock,       // cbuffer, ConstantBuffer<T>, and the loose globals' "$Global"
};

const char* ResourceKindName(ResourceKind kind);

struct ShaderResource
{
    std::string Name;
    ResourceKind Kind = ResourceKind::SampledTexture;
    uint32_t Set = 0;
    uint32_t Binding = 0;
    uint32_t ArraySize = 1;
    // Textures: how the shader reads texels (Texture2D<uint> is UInt).
    ScalarKind TexelKind = ScalarKind::Float;
    // Storage textures: format declared in the shader, Unknown when none is declared.
    Format StorageFormat = Format::Unknown;
    // Buffers: element stride in bytes (4 for byte-address buffers).
    uint32_t BufferStride = 0;
};

// Offsets are the ones the compiled shader uses. They follow HLSL packing (a float after a float3 shares its
// 16-byte row, array elements start on a new row) except that a float3 always starts a new row, also inside
// structs; callers must use these offsets rather than computing their own.
struct UniformMember
{
    std::string Name; // struct members are flattened: "S.a"
    uint32_t Offset = 0;
    uint32_t Size = 0;
    uint32_t ArraySize = 1; // >1 for arrays, Size then spans all elements
};

struct UniformBlockLayout
{
    std::string Name; // "$Global" for loose globals
    uint32_t Set = 0;
    uint32_t Binding = 0;
    uint32_t Size = 0;
    bool PushConstant = false; // [[vk::push_constant]]; has no set/binding
    std::vector<UniformMember> Members;

    const UniformMember* FindMember(std::string_view name) const;
};

struct ShaderReflection
{
    std::vector<ShaderResource> Resources; // uniform blocks included (except push constants)
    std::vector<UniformBlockLayout> UniformBlocks;
    std::array<uint32_t, 3> ThreadGroupSize{1, 1, 1}; // compute only
    // Pixel shaders: how SV_Target0 is written, to check it against the color target's format.
    bool HasColorOutput = false;
    ScalarKind ColorOutputKind = ScalarKind::Float;
    // Vertex shaders: locations of the inputs fed from vertex buffers (system values excluded).
    std::vector<uint32_t> VertexInputLocations;

    const ShaderResource* FindResource(std::string_view name) const;
    const UniformBlockLayout* FindUniformBlock(std::string_view name) const;
};

struct CompiledShader
{
    ShaderStage Stage = ShaderStage::Compute;
    std::string EntryPoint;
    std::string Name;
    std::vector<uint32_t> Spirv;
    ShaderReflection Reflection;
    std::string Warnings;
};

struct CompileResult
{
    std::shared_ptr<const CompiledShader> Shader; // null on failure
    std::string Log;                              // errors on failure, warnings otherwise
    bool FromCache = false;

    explicit operator bool() const { return Shader != nullptr; }
};

// Descriptor bindings are assigned per register class so t/s/u/b registers never collide:
// textures and read-only buffers from 0, samplers from 128, UAVs from 256, constant buffers from 384.
// Vertex shader resources go to descriptor set 1 so a vertex and a pixel shader can be compiled apart and
// still share one pipeline layout; compute and pixel shaders use set 0.
inline constexpr uint32_t VertexStageDescriptorSet = 1;

// Compiles (or returns the cached result of) one entry point. Thread-safe.
// The cache key is the source text, name, entry point, stage and defines; a hit is only used when every
// #include it went through still resolves to the same text.
CompileResult CompileShader(const ShaderSource& source);

void ClearShaderCache();
size_t ShaderCacheSize();

} // namespace vkrhi
