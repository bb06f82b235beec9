// Pipelines built from compiled shaders, and the by-name binding of resources and parameters to them.
#pragma once

#include "VulkanDevice.h"
#include "VulkanResources.h"
#include "VulkanShaderCompiler.h"

#include <array>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

namespace vkrhi
{

// One descriptor of a pipeline, merged over its stages.
struct BindingSlot
{
    std::string Name;
    ResourceKind Kind = ResourceKind::SampledTexture;
    uint32_t Set = 0;
    uint32_t Binding = 0;
    uint32_t ArraySize = 1;
    VkShaderStageFlags Stages = 0;
    ScalarKind TexelKind = ScalarKind::Float;
    Format StorageFormat = Format::Unknown;
    int BlockIndex = -1; // uniform blocks: index into PipelineLayoutInfo::Blocks
};

VkDescriptorType DescriptorTypeOf(ResourceKind kind);

struct PipelineLayoutInfo
{
    std::vector<BindingSlot> Slots;
    std::vector<UniformBlockLayout> Blocks; // every stage's blocks, push-constant blocks included
    std::vector<VkShaderStageFlags> BlockStages;
    int PushConstantBlock = -1;
};

class Pipeline
{
public:
    virtual ~Pipeline();
    Pipeline(const Pipeline&) = delete;
    Pipeline& operator=(const Pipeline&) = delete;

    const std::shared_ptr<const PipelineLayoutInfo>& LayoutInfo() const { return Info; }
    VkPipelineLayout Layout() const { return Layout_; }
    const std::vector<VkDescriptorSetLayout>& SetLayouts() const { return SetLayouts_; }
    const std::shared_ptr<Device>& GetDevice() const { return Device_; }

protected:
    explicit Pipeline(std::shared_ptr<Device> device) : Device_(std::move(device)) {}
    // Merges the stages' reflection and creates the descriptor set and pipeline layouts.
    bool BuildLayout(const std::vector<std::shared_ptr<const CompiledShader>>& shaders, std::string* error);
    VkShaderModule CreateModule(const CompiledShader& shader) const;

    std::shared_ptr<Device> Device_;
    std::shared_ptr<const PipelineLayoutInfo> Info;
    std::vector<VkDescriptorSetLayout> SetLayouts_;
    VkPipelineLayout Layout_ = VK_NULL_HANDLE;
};

class ComputePipeline final : public Pipeline
{
public:
    static std::shared_ptr<ComputePipeline> Create(std::shared_ptr<const CompiledShader> shader,
                                                   std::string* error = nullptr);
    ~ComputePipeline() override;

    const CompiledShader& Shader() const { return *Shader_; }
    const std::array<uint32_t, 3>& ThreadGroupSize() const { return Shader_->Reflection.ThreadGroupSize; }
    VkPipeline Handle() const { return Pipeline_; }

private:
    using Pipeline::Pipeline;
    std::shared_ptr<const CompiledShader> Shader_;
    VkPipeline Pipeline_ = VK_NULL_HANDLE;
};

// A pipeline of a vertex and a pixel shader, with the shader modules both graphics pipelines build from.
class GraphicsPipeline : public Pipeline
{
public:
    ~GraphicsPipeline() override;

    const CompiledShader& VertexShader() const { return *Vertex; }
    const CompiledShader& PixelShader() const { return *Pixel; }

protected:
    using Pipeline::Pipeline;
    // False (error: "a <kind> needs ...") unless the shaders are a compiled vertex and pixel shader.
    static bool CheckStages(const std::shared_ptr<const CompiledShader>& vertexShader,
                            const std::shared_ptr<const CompiledShader>& pixelShader, const char* kind,
                            std::string* error);
    // Keeps the shaders, builds the layout over both and creates their modules.
    bool SetShaders(std::shared_ptr<const CompiledShader> vertexShader,
                    std::shared_ptr<const CompiledShader> pixelShader, std::string* error);
    // Creates the VkPipeline of info (vertex input, depth state and render pass set by the caller) with both
    // shader stages, this layout, triangle lists, a dynamic viewport and scissor, filled polygons culled by
    // cullMode, one sample and colorTargets colour targets written without blending.
    VkPipeline CreateHandle(VkGraphicsPipelineCreateInfo info, VkCullModeFlags cullMode,
                            uint32_t colorTargets) const;

private:
    // The two stages of a VkGraphicsPipelineCreateInfo.
    std::array<VkPipelineShaderStageCreateInfo, 2> ShaderStages() const;

    std::shared_ptr<const CompiledShader> Vertex;
    std::shared_ptr<const CompiledShader> Pixel;
    VkShaderModule VertexModule = VK_NULL_HANDLE;
    VkShaderModule PixelModule = VK_NULL_HANDLE;
};

// Vertex + pixel shader drawing one full-screen triangle (three vertices, no vertex buffer: the vertex shader
// works from SV_VertexID) into one color target. The VkPipeline is made per target format on first use.
class FullscreenPipeline final : public GraphicsPipeline
{
public:
    static std::shared_ptr<FullscreenPipeline> Create(std::shared_ptr<const CompiledShader> vertexShader,
                                                      std::shared_ptr<const CompiledShader> pixelShader,
                                                      std::string* error = nullptr);
    ~FullscreenPipeline() override;

    VkPipeline HandleForFormat(Format format);

private:
    using GraphicsPipeline::GraphicsPipeline;
    std::mutex Mutex;
    std::map<Format, VkPipeline> Pipelines;
};

// Vertex input of a mesh pipeline: buffers (streams) and the attributes read from them.
struct VertexStream
{
    uint32_t Stride = 0;
    // Advances per instance instead of per vertex.
    bool PerInstance = false;
};
struct VertexAttribute
{
    // The vertex shader input location ([[vk::location(n)]]).
    uint32_t Location = 0;
    uint32_t Stream = 0;
    uint32_t Offset = 0;
    VkFormat Format = VK_FORMAT_R32G32B32A32_SFLOAT;
};
struct MeshPipelineDesc
{
    std::vector<VertexStream> Streams;
    std::vector<VertexAttribute> Attributes;
    bool DepthTest = false;
    bool DepthWrite = false;
    VkCompareOp DepthCompare = VK_COMPARE_OP_ALWAYS;
    VkCullModeFlags CullMode = VK_CULL_MODE_NONE;
};

// Vertex + pixel shader drawing triangle lists from vertex (and index) buffers into up to eight colour
// targets and an optional depth target. The VkPipeline is made per combination of target formats on first
// use.
class MeshPipeline final : public GraphicsPipeline
{
public:
    // Fails when a vertex shader input has no attribute, an attribute names a missing stream, or the
    // description asks for depth writes without a depth test.
    static std::shared_ptr<MeshPipeline> Create(std::shared_ptr<const CompiledShader> vertexShader,
                                                std::shared_ptr<const CompiledShader> pixelShader,
                                                const MeshPipelineDesc& desc, std::string* error = nullptr);
    ~MeshPipeline() override;

    const MeshPipelineDesc& Desc() const { return Desc_; }
    VkPipeline HandleForTargets(const std::vector<Format>& colors, Format depth);

private:
    using GraphicsPipeline::GraphicsPipeline;
    MeshPipelineDesc Desc_;
    std::mutex Mutex;
    std::map<std::vector<uint32_t>, VkPipeline> Pipelines;
};

// Resources and uniform parameters for one pipeline, set by the names the shaders use. Recording a dispatch
// or draw copies what it needs, so one ShaderBindings can be changed and reused between operations. Setters
// return false (and set LastError()) when the name is unknown or the value does not fit.
class ShaderBindings
{
public:
    explicit ShaderBindings(const Pipeline& pipeline);

    // Texture2D (needs Sampled usage) or RWTexture2D (needs Storage usage and, when the shader declares one,
    // the same format).
    bool SetTexture(std::string_view name, const TexturePtr& texture, uint32_t arrayIndex = 0);
    // StructuredBuffer / RWStructuredBuffer / (RW)ByteAddressBuffer, or a cbuffer whose data then comes from
    // the buffer instead of SetParameter.
    bool SetBuffer(std::string_view name, const BufferPtr& buffer);
    bool SetSampler(std::string_view name, const SamplerDesc& sampler, uint32_t arrayIndex = 0);

    // Writes a uniform member ("$Global" or any cbuffer) by name at its reflected offset. size may not exceed
    // the member's size. A struct can be written per field ("S.a") or whole ("S"); a whole write copies bytes
    // as the shader lays them out (see UniformMember), which differs from a C++ mirror of the struct when it
    // holds a float3 after a scalar, so per-field writes are the safe choice.
    bool SetParameter(std::string_view name, const void* data, size_t size);
    template <class T> bool Set(std::string_view name, const T& value)
    {
        static_assert(std::is_trivially_copyable_v<T>, "parameters are copied bytewise");
        return SetParameter(name, &value, sizeof(T));
    }
    // Replaces a whole uniform block's bytes (for callers that lay out the block themselves).
    bool SetUniformBlock(std::string_view blockName, const void* data, size_t size);

    // True when the pipeline has a resource, uniform block or uniform member of that name.
    bool Has(std::string_view name) const;
    // Every texture, buffer and sampler slot has something bound.
    bool Validate(std::string* error = nullptr) const;
    const std::string& LastError() const { return LastError_; }

    // ---- Used by the command list ----
    struct Bound
    {
        TexturePtr Texture;
        BufferPtr Buffer;
        SamplerDesc Sampler;
        bool IsSet = false;
    };
    const std::shared_ptr<const PipelineLayoutInfo>& LayoutInfo() const { return Info; }
    const std::vector<std::vector<Bound>>& Slots() const { return Bindings; }
    const std::vector<std::vector<uint8_t>>& BlockData() const { return Blocks; }

private:
    bool Error(std::string message);

    std::shared_ptr<const PipelineLayoutInfo> Info;
    std::vector<std::vector<Bound>> Bindings; // [slot][array element]
    std::vector<std::vector<uint8_t>> Blocks; // [block] bytes
    std::string LastError_;
};

} // namespace vkrhi
