/*
 * Builds Vulkan pipeline layouts from shader reflection, creates compute and graphics pipelines,
 * and records the resources and uniform bytes a draw or dispatch will use. Pipeline::BuildLayout
 * merges each stage's reflection into one shared PipelineLayoutInfo (uniform blocks, binding
 * slots, at most one push-constant block) and creates the descriptor set layouts and pipeline
 * layout from it. Compute pipelines are created at once, while FullscreenPipeline and MeshPipeline
 * keep shader modules and create a VkPipeline per target format combination on first request,
 * cached under a mutex. ShaderBindings sizes its binding arrays and block byte buffers from that
 * layout info, checks every Set call against slot kinds, usages, formats and sizes, and Validate
 * reports the first slot left unbound.
 */
#include "VulkanPipeline.h"

#include <algorithm>

namespace vkrhi
{

namespace
{

// Compute has no return of its own and falls through to the final return, so any value not listed
// in the switch also maps to the compute stage bit.
VkShaderStageFlagBits ToVkStage(ShaderStage stage)
{
    switch (stage)
    {
    case ShaderStage::Vertex:
        return VK_SHADER_STAGE_VERTEX_BIT;
    case ShaderStage::Pixel:
        return VK_SHADER_STAGE_FRAGMENT_BIT;
    case ShaderStage::Compute:
        break;
    }
    return VK_SHADER_STAGE_COMPUTE_BIT;
}

// Layouts match only when the total size and every member's name, offset and size agree at the
// same position; the same members in a different order compare unequal.
bool SameBlockLayout(const UniformBlockLayout& a, const UniformBlockLayout& b)
{
    if (a.Size != b.Size || a.Members.size() != b.Members.size())
    {
        return false;
    }
    for (size_t i = 0; i < a.Members.size(); ++i)
    {
        if (a.Members[i].Name != b.Members[i].Name || a.Members[i].Offset != b.Members[i].Offset ||
            a.Members[i].Size != b.Members[i].Size)
        {
            return false;
        }
    }
    return true;
}

bool IsTextureKind(ResourceKind kind)
{
    return kind == ResourceKind::SampledTexture || kind == ResourceKind::StorageTexture;
}

bool IsBufferKind(ResourceKind kind)
{
    return kind == ResourceKind::StructuredBuffer || kind == ResourceKind::RWStructuredBuffer ||
           kind == ResourceKind::UniformBlock;
}

// Byte range of a uniform member, or of all members flattened from a struct of that name.
bool FindMemberSpan(const UniformBlockLayout& block, std::string_view name, uint32_t& offset, uint32_t& size)
{
    // An exact member name wins over the struct search below, so a member literally named "light"
    // is returned even if "light.x" members also exist.
    if (const UniformMember* member = block.FindMember(name))
    {
        offset = member->Offset;
        size = member->Size;
        return true;
    }
    // UINT32_MAX marks that no member matched; a real offset that large cannot occur together with
    // a size, so the check after the loop relies on it.
    uint32_t begin = UINT32_MAX;
    uint32_t end = 0;
    for (const UniformMember& m : block.Members)
    {
        // The character after the prefix must be '.' or '[', so "light" matches "light.color" and
        // "light[0]" but not "lights". With light.color at offset 16 size 12 and light.range at 28
        // size 4, the span is offset 16, size 32 - 16 = 16; any padding between members is
        // included.
        if (m.Name.size() > name.size() && m.Name.compare(0, name.size(), name) == 0 &&
            (m.Name[name.size()] == '.' || m.Name[name.size()] == '['))
        {
            begin = std::min(begin, m.Offset);
            end = std::max(end, m.Offset + m.Size);
        }
    }
    if (begin == UINT32_MAX)
    {
        return false;
    }
    offset = begin;
    size = end - begin;
    return true;
}

} // namespace

// Kinds not listed in the switch yield VK_DESCRIPTOR_TYPE_MAX_ENUM, which is not a usable
// descriptor type.
VkDescriptorType DescriptorTypeOf(ResourceKind kind)
{
    switch (kind)
    {
    case ResourceKind::SampledTexture:
        return VK_DESCRIPTOR_TYPE_SAMPLED_IMAGE;
    case ResourceKind::StorageTexture:
        return VK_DESCRIPTOR_TYPE_STORAGE_IMAGE;
    case ResourceKind::Sampler:
        return VK_DESCRIPTOR_TYPE_SAMPLER;
    case ResourceKind::StructuredBuffer:
    case ResourceKind::RWStructuredBuffer:
        return VK_DESCRIPTOR_TYPE_STORAGE_BUFFER;
    case ResourceKind::UniformBlock:
        return VK_DESCRIPTOR_TYPE_UNIFORM_BUFFER;
    }
    return VK_DESCRIPTOR_TYPE_MAX_ENUM;
}

// Only the layout objects are owned here; pipeline handles and shader modules are destroyed by the
// derived destructors.
Pipeline::~Pipeline()
{
    VkDevice vk = Device_->Handle();
    if (Layout_ != VK_NULL_HANDLE)
    {
        vkDestroyPipelineLayout(vk, Layout_, nullptr);
    }
    for (VkDescriptorSetLayout setLayout : SetLayouts_)
    {
        vkDestroyDescriptorSetLayout(vk, setLayout, nullptr);
    }
}

bool Pipeline::BuildLayout(const std::vector<std::shared_ptr<const CompiledShader>>& shaders,
                           std::string* error)
{
    // The merged info is built in a local and stored into Info only at the end; every Fail return
    // happens before any Vulkan object is created, so a failed build leaves nothing behind.
    auto info = std::make_shared<PipelineLayoutInfo>();
    for (const auto& shader : shaders)
    {
        const VkShaderStageFlagBits stageBit = ToVkStage(shader->Stage);
        const ShaderReflection& reflection = shader->Reflection;
        // Maps this shader's block index to its index in info->Blocks, so UniformBlock resources
        // below can point at the merged entry; -1 until the block is placed.
        std::vector<int> blockIndex(reflection.UniformBlocks.size(), -1);
        for (size_t b = 0; b < reflection.UniformBlocks.size(); ++b)
        {
            const UniformBlockLayout& block = reflection.UniformBlocks[b];
            // Only the first push-constant block gets its own entry; a later stage's push-constant
            // block must have the identical layout and just adds its stage bit. Ordinary uniform
            // blocks are never merged: each stage's block gets its own entry, even with the same
            // name.
            if (block.PushConstant && info->PushConstantBlock >= 0)
            {
                // Push constants share one byte range across stages, so the stages must agree on its layout.
                const int existing = info->PushConstantBlock;
                if (!SameBlockLayout(info->Blocks[existing], block))
                {
                    return Fail(error, "push-constant blocks '" + info->Blocks[existing].Name + "' and '" +
                                           block.Name + "' differ between stages");
                }
                info->BlockStages[existing] |= stageBit;
                blockIndex[b] = existing;
                continue;
            }
            // The index is taken before push_back, so it equals the position the block is about to
            // occupy.
            blockIndex[b] = static_cast<int>(info->Blocks.size());
            if (block.PushConstant)
            {
                // Only the first push-constant block is size-checked; later ones must match it
                // exactly, so they have the same size.
                if (block.Size > Device_->Properties().limits.maxPushConstantsSize)
                {
                    return Fail(error, "push-constant block '" + block.Name + "' is " +
                                           std::to_string(block.Size) + " bytes; the device allows " +
                                           std::to_string(Device_->Properties().limits.maxPushConstantsSize));
                }
                info->PushConstantBlock = blockIndex[b];
            }
            info->Blocks.push_back(block);
            info->BlockStages.push_back(stageBit);
        }
        for (const ShaderResource& resource : reflection.Resources)
        {
            BindingSlot slot;
            slot.Name = resource.Name;
            slot.Kind = resource.Kind;
            slot.Set = resource.Set;
            slot.Binding = resource.Binding;
            slot.ArraySize = resource.ArraySize;
            slot.Stages = stageBit;
            slot.TexelKind = resource.TexelKind;
            slot.StorageFormat = resource.StorageFormat;
            // The resource is tied to the non-push block of the same name in this shader; if
            // several match the last one wins, and if none does BlockIndex keeps its default.
            if (resource.Kind == ResourceKind::UniformBlock)
            {
                for (size_t b = 0; b < reflection.UniformBlocks.size(); ++b)
                {
                    if (!reflection.UniformBlocks[b].PushConstant &&
                        reflection.UniformBlocks[b].Name == resource.Name)
                    {
                        slot.BlockIndex = blockIndex[b];
                    }
                }
            }
            // Slots are not merged across stages: any two resources on the same set and binding
            // fail, including one resource declared by both the vertex and the pixel shader at the
            // same place.
            auto clash = std::find_if(info->Slots.begin(), info->Slots.end(),
                                      [&](const BindingSlot& s)
                                      { return s.Set == slot.Set && s.Binding == slot.Binding; });
            if (clash != info->Slots.end())
            {
                return Fail(error, "'" + clash->Name + "' and '" + slot.Name + "' both use set " +
                                       std::to_string(slot.Set) + " binding " + std::to_string(slot.Binding));
            }
            info->Slots.push_back(std::move(slot));
        }
    }

    // setCount is one past the highest set used. Sets with no slots still get an empty layout so
    // that set numbers equal indices into SetLayouts_; slots in sets 0 and 2 give three layouts,
    // set 1 empty.
    uint32_t setCount = 0;
    for (const BindingSlot& slot : info->Slots)
    {
        setCount = std::max(setCount, slot.Set + 1);
    }
    // maxBoundDescriptorSets is a count, so the highest set number reported is setCount - 1.
    if (setCount > Device_->Properties().limits.maxBoundDescriptorSets)
    {
        return Fail(error, "shaders use descriptor set " + std::to_string(setCount - 1) +
                               "; the device allows " +
                               std::to_string(Device_->Properties().limits.maxBoundDescriptorSets));
    }
    VkDevice vk = Device_->Handle();
    for (uint32_t set = 0; set < setCount; ++set)
    {
        std::vector<VkDescriptorSetLayoutBinding> bindings;
        for (const BindingSlot& slot : info->Slots)
        {
            if (slot.Set == set)
            {
                VkDescriptorSetLayoutBinding binding{};
                binding.binding = slot.Binding;
                binding.descriptorType = DescriptorTypeOf(slot.Kind);
                // An array resource takes one binding with ArraySize descriptors, matching the
                // per-element entries ShaderBindings keeps.
                binding.descriptorCount = slot.ArraySize;
                binding.stageFlags = slot.Stages;
                bindings.push_back(binding);
            }
        }
        auto setInfo =
            VkStruct<VkDescriptorSetLayoutCreateInfo>(VK_STRUCTURE_TYPE_DESCRIPTOR_SET_LAYOUT_CREATE_INFO);
        setInfo.bindingCount = static_cast<uint32_t>(bindings.size());
        setInfo.pBindings = bindings.data();
        VkDescriptorSetLayout setLayout = VK_NULL_HANDLE;
        Check(vkCreateDescriptorSetLayout(vk, &setInfo, nullptr, &setLayout), "vkCreateDescriptorSetLayout");
        SetLayouts_.push_back(setLayout);
    }

    // range lives outside the if because layoutInfo points to it until vkCreatePipelineLayout
    // returns.
    VkPushConstantRange range{};
    auto layoutInfo = VkStruct<VkPipelineLayoutCreateInfo>(VK_STRUCTURE_TYPE_PIPELINE_LAYOUT_CREATE_INFO);
    layoutInfo.setLayoutCount = static_cast<uint32_t>(SetLayouts_.size());
    layoutInfo.pSetLayouts = SetLayouts_.data();
    if (info->PushConstantBlock >= 0)
    {
        // The range covers every stage that declared the push-constant block, as gathered in
        // BlockStages.
        range.stageFlags = info->BlockStages[info->PushConstantBlock];
        range.offset = 0;
        // Rounds the size up to a multiple of 4 as push-constant ranges require: 18 becomes (18 +
        // 3) & ~3 = 20, while 16 stays 16.
        range.size = (info->Blocks[info->PushConstantBlock].Size + 3u) & ~3u;
        layoutInfo.pushConstantRangeCount = 1;
        layoutInfo.pPushConstantRanges = &range;
    }
    Check(vkCreatePipelineLayout(vk, &layoutInfo, nullptr, &Layout_), "vkCreatePipelineLayout");
    Info = std::move(info);
    return true;
}

VkShaderModule Pipeline::CreateModule(const CompiledShader& shader) const
{
    auto info = VkStruct<VkShaderModuleCreateInfo>(VK_STRUCTURE_TYPE_SHADER_MODULE_CREATE_INFO);
    // codeSize is in bytes while Spirv holds 32-bit words, hence the multiplication.
    info.codeSize = shader.Spirv.size() * sizeof(uint32_t);
    info.pCode = shader.Spirv.data();
    VkShaderModule module = VK_NULL_HANDLE;
    Check(vkCreateShaderModule(Device_->Handle(), &info, nullptr, &module), "vkCreateShaderModule");
    return module;
}

std::shared_ptr<ComputePipeline> ComputePipeline::Create(std::shared_ptr<const CompiledShader> shader,
                                                         std::string* error)
{
    if (!shader || shader->Stage != ShaderStage::Compute)
    {
        Fail(error, "a compute pipeline needs a compiled compute shader");
        return nullptr;
    }
    std::shared_ptr<ComputePipeline> pipeline(new ComputePipeline(Device::Get()));
    pipeline->Shader_ = shader;
    // The layout must exist before the pipeline, since info.layout below reads Layout_.
    if (!pipeline->BuildLayout({shader}, error))
    {
        return nullptr;
    }
    // The module is needed only while the pipeline is created; it is destroyed before the result
    // is checked, so it is released whatever vkCreateComputePipelines returns.
    VkShaderModule module = pipeline->CreateModule(*shader);
    auto info = VkStruct<VkComputePipelineCreateInfo>(VK_STRUCTURE_TYPE_COMPUTE_PIPELINE_CREATE_INFO);
    info.stage.sType = VK_STRUCTURE_TYPE_PIPELINE_SHADER_STAGE_CREATE_INFO;
    info.stage.stage = VK_SHADER_STAGE_COMPUTE_BIT;
    info.stage.module = module;
    info.stage.pName = shader->EntryPoint.c_str();
    info.layout = pipeline->Layout_;
    const VkResult result = vkCreateComputePipelines(pipeline->Device_->Handle(), VK_NULL_HANDLE, 1, &info,
                                                     nullptr, &pipeline->Pipeline_);
    vkDestroyShaderModule(pipeline->Device_->Handle(), module, nullptr);
    Check(result, "vkCreateComputePipelines");
    // Names the pipeline after the shader and entry point for debugging tools.
    pipeline->Device_->SetDebugName(VK_OBJECT_TYPE_PIPELINE, uint64_t(pipeline->Pipeline_),
                                    shader->Name + ":" + shader->EntryPoint);
    return pipeline;
}

ComputePipeline::~ComputePipeline()
{
    if (Pipeline_ != VK_NULL_HANDLE)
    {
        vkDestroyPipeline(Device_->Handle(), Pipeline_, nullptr);
    }
}

// Graphics pipelines keep their shader modules for life because the derived classes create
// VkPipeline handles later, on first use of each target format.
GraphicsPipeline::~GraphicsPipeline()
{
    VkDevice vk = Device_->Handle();
    if (VertexModule != VK_NULL_HANDLE)
    {
        vkDestroyShaderModule(vk, VertexModule, nullptr);
    }
    if (PixelModule != VK_NULL_HANDLE)
    {
        vkDestroyShaderModule(vk, PixelModule, nullptr);
    }
}

// Shared by both graphics pipeline kinds; kind only fills in the error message.
bool GraphicsPipeline::CheckStages(const std::shared_ptr<const CompiledShader>& vertexShader,
                                   const std::shared_ptr<const CompiledShader>& pixelShader, const char* kind,
                                   std::string* error)
{
    if (!vertexShader || vertexShader->Stage != ShaderStage::Vertex || !pixelShader ||
        pixelShader->Stage != ShaderStage::Pixel)
    {
        Fail(error, std::string("a ") + kind + " needs a compiled vertex shader and a compiled pixel shader");
        return false;
    }
    return true;
}

// The shaders are stored before BuildLayout because ShaderStages later reads their entry points,
// and modules are created only once the layout has been built.
bool GraphicsPipeline::SetShaders(std::shared_ptr<const CompiledShader> vertexShader,
                                  std::shared_ptr<const CompiledShader> pixelShader, std::string* error)
{
    Vertex = std::move(vertexShader);
    Pixel = std::move(pixelShader);
    if (!BuildLayout({Vertex, Pixel}, error))
    {
        return false;
    }
    VertexModule = CreateModule(*Vertex);
    PixelModule = CreateModule(*Pixel);
    return true;
}

// pName points into the shaders' EntryPoint strings, which stay valid as long as Vertex and Pixel
// are held.
std::array<VkPipelineShaderStageCreateInfo, 2> GraphicsPipeline::ShaderStages() const
{
    std::array<VkPipelineShaderStageCreateInfo, 2> stages = {};
    stages[0].sType = VK_STRUCTURE_TYPE_PIPELINE_SHADER_STAGE_CREATE_INFO;
    stages[0].stage = VK_SHADER_STAGE_VERTEX_BIT;
    stages[0].module = VertexModule;
    stages[0].pName = Vertex->EntryPoint.c_str();
    stages[1].sType = VK_STRUCTURE_TYPE_PIPELINE_SHADER_STAGE_CREATE_INFO;
    stages[1].stage = VK_SHADER_STAGE_FRAGMENT_BIT;
    stages[1].module = PixelModule;
    stages[1].pName = Pixel->EntryPoint.c_str();
    return stages;
}

// The caller fills vertex input, depth state and render pass into info; this adds the state common
// to all graphics pipelines. Every struct pointed to is local and is used only by the
// vkCreateGraphicsPipelines call inside this function.
VkPipeline GraphicsPipeline::CreateHandle(VkGraphicsPipelineCreateInfo info, VkCullModeFlags cullMode,
                                          uint32_t colorTargets) const
{
    const std::array<VkPipelineShaderStageCreateInfo, 2> stages = ShaderStages();
    auto assembly = VkStruct<VkPipelineInputAssemblyStateCreateInfo>(
        VK_STRUCTURE_TYPE_PIPELINE_INPUT_ASSEMBLY_STATE_CREATE_INFO);
    assembly.topology = VK_PRIMITIVE_TOPOLOGY_TRIANGLE_LIST;
    // One viewport and one scissor with no pointers: both are dynamic states below and are set
    // when drawing.
    auto viewport =
        VkStruct<VkPipelineViewportStateCreateInfo>(VK_STRUCTURE_TYPE_PIPELINE_VIEWPORT_STATE_CREATE_INFO);
    viewport.viewportCount = 1;
    viewport.scissorCount = 1;
    auto raster = VkStruct<VkPipelineRasterizationStateCreateInfo>(
        VK_STRUCTURE_TYPE_PIPELINE_RASTERIZATION_STATE_CREATE_INFO);
    raster.polygonMode = VK_POLYGON_MODE_FILL;
    raster.cullMode = cullMode;
    // Counter-clockwise triangles are front-facing, which is what cullMode is measured against.
    raster.frontFace = VK_FRONT_FACE_COUNTER_CLOCKWISE;
    raster.lineWidth = 1.f;
    auto multisample = VkStruct<VkPipelineMultisampleStateCreateInfo>(
        VK_STRUCTURE_TYPE_PIPELINE_MULTISAMPLE_STATE_CREATE_INFO);
    multisample.rasterizationSamples = VK_SAMPLE_COUNT_1_BIT;
    // Value-initialized entries leave blending off; each color target gets one entry writing all
    // four channels.
    std::vector<VkPipelineColorBlendAttachmentState> blendAttachments(colorTargets);
    for (VkPipelineColorBlendAttachmentState& b : blendAttachments)
    {
        b.colorWriteMask = VK_COLOR_COMPONENT_R_BIT | VK_COLOR_COMPONENT_G_BIT | VK_COLOR_COMPONENT_B_BIT |
                           VK_COLOR_COMPONENT_A_BIT;
    }
    auto blend = VkStruct<VkPipelineColorBlendStateCreateInfo>(
        VK_STRUCTURE_TYPE_PIPELINE_COLOR_BLEND_STATE_CREATE_INFO);
    blend.attachmentCount = uint32_t(blendAttachments.size());
    blend.pAttachments = blendAttachments.data();
    const VkDynamicState dynamicStates[] = {VK_DYNAMIC_STATE_VIEWPORT, VK_DYNAMIC_STATE_SCISSOR};
    auto dynamic =
        VkStruct<VkPipelineDynamicStateCreateInfo>(VK_STRUCTURE_TYPE_PIPELINE_DYNAMIC_STATE_CREATE_INFO);
    // Matches the two entries of dynamicStates.
    dynamic.dynamicStateCount = 2;
    dynamic.pDynamicStates = dynamicStates;

    info.stageCount = 2;
    info.pStages = stages.data();
    info.pInputAssemblyState = &assembly;
    info.pViewportState = &viewport;
    info.pRasterizationState = &raster;
    info.pMultisampleState = &multisample;
    info.pColorBlendState = &blend;
    info.pDynamicState = &dynamic;
    info.layout = Layout_;
    VkPipeline handle = VK_NULL_HANDLE;
    Check(vkCreateGraphicsPipelines(Device_->Handle(), VK_NULL_HANDLE, 1, &info, nullptr, &handle),
          "vkCreateGraphicsPipelines");
    return handle;
}

std::shared_ptr<FullscreenPipeline>
FullscreenPipeline::Create(std::shared_ptr<const CompiledShader> vertexShader,
                           std::shared_ptr<const CompiledShader> pixelShader, std::string* error)
{
    if (!CheckStages(vertexShader, pixelShader, "full-screen pipeline", error))
    {
        return nullptr;
    }
    std::shared_ptr<FullscreenPipeline> pipeline(new FullscreenPipeline(Device::Get()));
    if (!pipeline->SetShaders(std::move(vertexShader), std::move(pixelShader), error))
    {
        return nullptr;
    }
    return pipeline;
}

FullscreenPipeline::~FullscreenPipeline()
{
    VkDevice vk = Device_->Handle();
    for (auto& [format, handle] : Pipelines)
    {
        vkDestroyPipeline(vk, handle, nullptr);
    }
}

VkPipeline FullscreenPipeline::HandleForFormat(Format format)
{
    // Lookup and creation happen under one lock, so two threads asking for the same format create
    // only one pipeline.
    std::lock_guard<std::mutex> lock(Mutex);
    auto it = Pipelines.find(format);
    if (it != Pipelines.end())
    {
        return it->second;
    }

    // An empty vertex input state: full-screen pipelines read no vertex buffers.
    auto vertexInput = VkStruct<VkPipelineVertexInputStateCreateInfo>(
        VK_STRUCTURE_TYPE_PIPELINE_VERTEX_INPUT_STATE_CREATE_INFO);
    auto info = VkStruct<VkGraphicsPipelineCreateInfo>(VK_STRUCTURE_TYPE_GRAPHICS_PIPELINE_CREATE_INFO);
    info.pVertexInputState = &vertexInput;
    // Compatible with both the load and the clear variant: render pass compatibility ignores load ops.
    info.renderPass = Device_->GetRenderPass(GetFormatInfo(format).VkFmt, false);
    // No culling and exactly one color target.
    VkPipeline handle = CreateHandle(info, VK_CULL_MODE_NONE, 1);
    Pipelines.emplace(format, handle);
    return handle;
}

std::shared_ptr<MeshPipeline> MeshPipeline::Create(std::shared_ptr<const CompiledShader> vertexShader,
                                                   std::shared_ptr<const CompiledShader> pixelShader,
                                                   const MeshPipelineDesc& desc, std::string* error)
{
    if (!CheckStages(vertexShader, pixelShader, "mesh pipeline", error))
    {
        return nullptr;
    }
    // Every input location the vertex shader reads must be fed by some attribute; attributes the
    // shader does not read are allowed.
    for (uint32_t location : vertexShader->Reflection.VertexInputLocations)
    {
        const bool fed = std::any_of(desc.Attributes.begin(), desc.Attributes.end(),
                                     [&](const VertexAttribute& a) { return a.Location == location; });
        if (!fed)
        {
            Fail(error, "vertex shader '" + vertexShader->EntryPoint + "' reads input location " +
                            std::to_string(location) + ", which no vertex attribute feeds");
            return nullptr;
        }
    }
    // Attribute streams index into desc.Streams, which later become the vertex binding numbers.
    for (const VertexAttribute& a : desc.Attributes)
    {
        if (a.Stream >= desc.Streams.size())
        {
            Fail(error, "vertex attribute at location " + std::to_string(a.Location) + " reads stream " +
                            std::to_string(a.Stream) + ", which the description does not have");
            return nullptr;
        }
    }
    // Writes without the test are refused; the message points to the always comparison for writing
    // depth unconditionally.
    if (desc.DepthWrite && !desc.DepthTest)
    {
        Fail(error, "depth writes need the depth test on (use the always comparison)");
        return nullptr;
    }
    std::shared_ptr<MeshPipeline> pipeline(new MeshPipeline(Device::Get()));
    pipeline->Desc_ = desc;
    if (!pipeline->SetShaders(std::move(vertexShader), std::move(pixelShader), error))
    {
        return nullptr;
    }
    return pipeline;
}

MeshPipeline::~MeshPipeline()
{
    VkDevice vk = Device_->Handle();
    for (auto& [key, handle] : Pipelines)
    {
        vkDestroyPipeline(vk, handle, nullptr);
    }
}

VkPipeline MeshPipeline::HandleForTargets(const std::vector<Format>& colors, Format depth)
{
    // The key is the color formats in order followed by the depth format, so {A, B} with depth D
    // and {B, A} with depth D are different pipelines; the key is built before the lock is taken.
    std::vector<uint32_t> key;
    for (Format f : colors)
    {
        key.push_back(uint32_t(f));
    }
    key.push_back(uint32_t(depth));
    std::lock_guard<std::mutex> lock(Mutex);
    auto it = Pipelines.find(key);
    if (it != Pipelines.end())
    {
        return it->second;
    }

    std::vector<VkVertexInputBindingDescription> bindings;
    // Each stream's binding number is its index, which is what VertexAttribute::Stream refers to.
    for (size_t i = 0; i < Desc_.Streams.size(); ++i)
    {
        bindings.push_back(
            {uint32_t(i), Desc_.Streams[i].Stride,
             Desc_.Streams[i].PerInstance ? VK_VERTEX_INPUT_RATE_INSTANCE : VK_VERTEX_INPUT_RATE_VERTEX});
    }
    std::vector<VkVertexInputAttributeDescription> attributes;
    for (const VertexAttribute& a : Desc_.Attributes)
    {
        attributes.push_back({a.Location, a.Stream, a.Format, a.Offset});
    }
    auto vertexInput = VkStruct<VkPipelineVertexInputStateCreateInfo>(
        VK_STRUCTURE_TYPE_PIPELINE_VERTEX_INPUT_STATE_CREATE_INFO);
    vertexInput.vertexBindingDescriptionCount = uint32_t(bindings.size());
    vertexInput.pVertexBindingDescriptions = bindings.data();
    vertexInput.vertexAttributeDescriptionCount = uint32_t(attributes.size());
    vertexInput.pVertexAttributeDescriptions = attributes.data();
    auto depthState = VkStruct<VkPipelineDepthStencilStateCreateInfo>(
        VK_STRUCTURE_TYPE_PIPELINE_DEPTH_STENCIL_STATE_CREATE_INFO);
    depthState.depthTestEnable = Desc_.DepthTest ? VK_TRUE : VK_FALSE;
    depthState.depthWriteEnable = Desc_.DepthWrite ? VK_TRUE : VK_FALSE;
    depthState.depthCompareOp = Desc_.DepthCompare;
    depthState.minDepthBounds = 0.f;
    depthState.maxDepthBounds = 1.f;
    std::vector<VkFormat> vkColors;
    for (Format f : colors)
    {
        vkColors.push_back(GetFormatInfo(f).VkFmt);
    }
    auto info = VkStruct<VkGraphicsPipelineCreateInfo>(VK_STRUCTURE_TYPE_GRAPHICS_PIPELINE_CREATE_INFO);
    info.pVertexInputState = &vertexInput;
    // With no depth format the pipeline gets no depth-stencil state, though the render pass lookup
    // below still receives the depth format's VkFormat.
    info.pDepthStencilState = depth != Format::Unknown ? &depthState : nullptr;
    // Compatible with every load/clear variant of the same formats.
    info.renderPass = Device_->GetMeshRenderPass(vkColors, {}, GetFormatInfo(depth).VkFmt, false);
    VkPipeline handle = CreateHandle(info, Desc_.CullMode, uint32_t(colors.size()));
    Pipelines.emplace(key, handle);
    return handle;
}

// Info is shared with the pipeline; each slot gets one Bound per array element and each uniform
// block a zero-filled byte buffer of its reflected size.
ShaderBindings::ShaderBindings(const Pipeline& pipeline) : Info(pipeline.LayoutInfo())
{
    Bindings.resize(Info->Slots.size());
    for (size_t i = 0; i < Info->Slots.size(); ++i)
    {
        Bindings[i].resize(Info->Slots[i].ArraySize);
    }
    Blocks.resize(Info->Blocks.size());
    for (size_t i = 0; i < Info->Blocks.size(); ++i)
    {
        Blocks[i].assign(Info->Blocks[i].Size, 0);
    }
}

// Records the message for later and returns false, so setters can end with return Error(...).
bool ShaderBindings::Error(std::string message)
{
    LastError_ = std::move(message);
    return false;
}

bool ShaderBindings::SetTexture(std::string_view name, const TexturePtr& texture, uint32_t arrayIndex)
{
    // A name can match several slots, such as one declared per stage; all of them are checked
    // first and only then written, so a failed call changes no slot.
    std::vector<size_t> matches;
    for (size_t i = 0; i < Info->Slots.size(); ++i)
    {
        if (Info->Slots[i].Name == name && IsTextureKind(Info->Slots[i].Kind))
        {
            matches.push_back(i);
        }
    }
    const std::string quoted = "'" + std::string(name) + "'";
    if (matches.empty())
    {
        return Error("no texture named " + quoted);
    }
    if (!texture)
    {
        return Error("null texture for " + quoted);
    }
    const FormatInfo& format = GetFormatInfo(texture->GetFormat());
    for (size_t i : matches)
    {
        const BindingSlot& slot = Info->Slots[i];
        // The index must fit every matching slot, not just one.
        if (arrayIndex >= slot.ArraySize)
        {
            return Error(quoted + " has " + std::to_string(slot.ArraySize) + " element(s); index " +
                         std::to_string(arrayIndex) + " is out of range");
        }
        if (slot.Kind == ResourceKind::SampledTexture &&
            !HasUsage(texture->Desc().Usage, TextureUsage::Sampled))
        {
            return Error(quoted + " is a Texture2D; the texture was not created with Sampled usage");
        }
        if (slot.Kind == ResourceKind::StorageTexture)
        {
            if (!HasUsage(texture->Desc().Usage, TextureUsage::Storage))
            {
                return Error(quoted + " is a RWTexture2D; the texture was not created with Storage usage");
            }
            // A storage slot declared without a format accepts any format the remaining checks
            // allow.
            if (slot.StorageFormat != Format::Unknown && slot.StorageFormat != texture->GetFormat())
            {
                return Error(quoted + " is declared with storage format " +
                             GetFormatInfo(slot.StorageFormat).Name + " but the texture is " + format.Name);
            }
        }
        // Applies to sampled and storage slots alike: float texels need a float format and integer
        // texels an integer one.
        if (slot.TexelKind != format.Kind)
        {
            return Error(quoted + ": the shader reads " +
                         (slot.TexelKind == ScalarKind::Float ? "float" : "integer") +
                         " texels but the texture is " + format.Name);
        }
    }
    for (size_t i : matches)
    {
        Bound& bound = Bindings[i][arrayIndex];
        // Resetting the entry clears any buffer or sampler left from an earlier call before the
        // texture is stored.
        bound = Bound{};
        bound.Texture = texture;
        bound.IsSet = true;
    }
    return true;
}

bool ShaderBindings::SetBuffer(std::string_view name, const BufferPtr& buffer)
{
    std::vector<size_t> matches;
    for (size_t i = 0; i < Info->Slots.size(); ++i)
    {
        if (Info->Slots[i].Name == name && IsBufferKind(Info->Slots[i].Kind))
        {
            matches.push_back(i);
        }
    }
    const std::string quoted = "'" + std::string(name) + "'";
    if (matches.empty())
    {
        return Error("no buffer or cbuffer named " + quoted);
    }
    if (!buffer)
    {
        return Error("null buffer for " + quoted);
    }
    for (size_t i : matches)
    {
        const BindingSlot& slot = Info->Slots[i];
        // Only uniform block slots are size-checked, against their block's reflected size;
        // structured buffers of any size are accepted.
        if (slot.Kind == ResourceKind::UniformBlock && buffer->Size() < Info->Blocks[slot.BlockIndex].Size)
        {
            return Error("cbuffer " + quoted + " needs " +
                         std::to_string(Info->Blocks[slot.BlockIndex].Size) + " bytes; the buffer has " +
                         std::to_string(buffer->Size()));
        }
    }
    for (size_t i : matches)
    {
        // Buffers always go to element 0; buffer slots take no array index here.
        Bound& bound = Bindings[i][0];
        bound = Bound{};
        bound.Buffer = buffer;
        bound.IsSet = true;
    }
    return true;
}

bool ShaderBindings::SetSampler(std::string_view name, const SamplerDesc& sampler, uint32_t arrayIndex)
{
    bool found = false;
    // Unlike textures and buffers, matching sampler slots are written as they are found, not after
    // all have been checked.
    for (size_t i = 0; i < Info->Slots.size(); ++i)
    {
        const BindingSlot& slot = Info->Slots[i];
        if (slot.Name == name && slot.Kind == ResourceKind::Sampler)
        {
            if (arrayIndex >= slot.ArraySize)
            {
                return Error("sampler '" + std::string(name) + "' index " + std::to_string(arrayIndex) +
                             " is out of range");
            }
            Bound& bound = Bindings[i][arrayIndex];
            bound = Bound{};
            bound.Sampler = sampler;
            bound.IsSet = true;
            found = true;
        }
    }
    return found ? true : Error("no sampler named '" + std::string(name) + "'");
}

bool ShaderBindings::SetParameter(std::string_view name, const void* data, size_t size)
{
    // Null data is accepted only with size 0, which then copies nothing but still succeeds if the
    // name exists.
    if (!data && size > 0)
    {
        return Error("null data for parameter '" + std::string(name) + "'");
    }
    struct Target
    {
        size_t Block;
        uint32_t Offset;
    };
    std::vector<Target> targets;
    // The name is looked up in every uniform block, push-constant ones included, and each block
    // containing it is written at its own offset.
    for (size_t b = 0; b < Info->Blocks.size(); ++b)
    {
        uint32_t offset = 0;
        uint32_t span = 0;
        if (FindMemberSpan(Info->Blocks[b], name, offset, span))
        {
            // A shorter value fills only the start of the span: 12 bytes into a 16-byte span write
            // the first 12 and leave the last 4 as they were.
            if (size > span)
            {
                return Error("parameter '" + std::string(name) + "' is " + std::to_string(span) +
                             " bytes in '" + Info->Blocks[b].Name + "'; got " + std::to_string(size));
            }
            targets.push_back({b, offset});
        }
    }
    if (targets.empty())
    {
        return Error("no parameter named '" + std::string(name) + "'");
    }
    for (const Target& t : targets)
    {
        if (size > 0)
        {
            std::memcpy(Blocks[t.Block].data() + t.Offset, data, size);
        }
    }
    return true;
}

bool ShaderBindings::SetUniformBlock(std::string_view blockName, const void* data, size_t size)
{
    bool found = false;
    for (size_t b = 0; b < Info->Blocks.size(); ++b)
    {
        if (Info->Blocks[b].Name != blockName)
        {
            continue;
        }
        // Each block is checked just before being written, so when several blocks share the name,
        // earlier ones may already be written when a later one fails.
        if (size > Blocks[b].size() || (!data && size > 0))
        {
            return Error("uniform block '" + std::string(blockName) + "' is " +
                         std::to_string(Blocks[b].size()) + " bytes; got " + std::to_string(size));
        }
        // The whole block is zeroed first, so bytes beyond size become 0 rather than keeping
        // earlier values.
        std::fill(Blocks[b].begin(), Blocks[b].end(), uint8_t(0));
        if (size > 0)
        {
            std::memcpy(Blocks[b].data(), data, size);
        }
        found = true;
    }
    return found ? true : Error("no uniform block named '" + std::string(blockName) + "'");
}

// True for a binding slot name, a uniform block name, or a member or struct prefix found by
// FindMemberSpan.
bool ShaderBindings::Has(std::string_view name) const
{
    for (const BindingSlot& slot : Info->Slots)
    {
        if (slot.Name == name)
        {
            return true;
        }
    }
    for (const UniformBlockLayout& block : Info->Blocks)
    {
        uint32_t offset = 0;
        uint32_t size = 0;
        if (block.Name == name || FindMemberSpan(block, name, offset, size))
        {
            return true;
        }
    }
    return false;
}

bool ShaderBindings::Validate(std::string* error) const
{
    for (size_t i = 0; i < Info->Slots.size(); ++i)
    {
        const BindingSlot& slot = Info->Slots[i];
        // Uniform block slots are skipped, so only textures, samplers and storage buffers are
        // reported as unbound.
        if (slot.Kind == ResourceKind::UniformBlock)
        {
            continue;
        }
        for (size_t e = 0; e < Bindings[i].size(); ++e)
        {
            if (!Bindings[i][e].IsSet)
            {
                // An element suffix appears only for arrays, such as 'maps[2]'; a single resource
                // is named without it.
                std::string element = slot.ArraySize > 1 ? "[" + std::to_string(e) + "]" : "";
                return Fail(error, std::string(ResourceKindName(slot.Kind)) + " '" + slot.Name + element +
                                       "' is not bound");
            }
        }
    }
    return true;
}

} // namespace vkrhi
