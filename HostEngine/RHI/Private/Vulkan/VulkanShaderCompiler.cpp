/*
 * Compiles HLSL to SPIR-V with glslang and reflects the result: resources, uniform blocks and
 * members, thread group size, vertex input locations and the kind of colour output 0. Compiled
 * shaders are cached. CompileShader hashes the source and looks for an entry with the same key. It
 * accepts that entry only if replaying its recorded includes through the current resolver gives
 * the same text and names. On a miss, CompileUncached builds a #define preamble, parses with the
 * Includer under CompilerMutex, links, maps IO, builds reflection and emits SPIR-V. Only
 * successful results are stored. The cache and the compiler have separate mutexes, and the cache
 * lock is released while compiling.
 */
#include "VulkanShaderCompiler.h"

#include <glslang/Include/Types.h>
#include <glslang/MachineIndependent/localintermediate.h>
#include <glslang/Public/ResourceLimits.h>
#include <glslang/Public/ShaderLang.h>
#include <glslang/SPIRV/GlslangToSpv.h>

#include <algorithm>
#include <cctype>
#include <mutex>
#include <regex>
#include <set>
#include <unordered_map>

namespace vkrhi
{

namespace
{

// Each HLSL register class is shifted into its own range of 128 bindings. For example t3 becomes
// binding 3, s3 becomes 131, u3 becomes 259 and b3 becomes 387. SSBOs share the UAV base.
constexpr uint32_t TextureBindingBase = 0;
constexpr uint32_t SamplerBindingBase = 128;
constexpr uint32_t UavBindingBase = 256;
constexpr uint32_t UniformBindingBase = 384;
// Nesting deeper than this fails with a message instead of recursing without end.
constexpr size_t MaxIncludeDepth = 64;

// glslang keeps process-wide tables; it is initialised once and torn down at exit. All compiles are
// serialised by CompilerMutex: glslang 12 is not reliably re-entrant and the render thread is the only
// real caller anyway.
std::mutex CompilerMutex;

struct GlslangProcess
{
    GlslangProcess() { glslang::InitializeProcess(); }
    ~GlslangProcess() { glslang::FinalizeProcess(); }
};

void EnsureGlslang()
{
    // This function-local static initialises glslang on the first call and finalises it at exit.
    // Its only caller runs under CompilerMutex.
    static GlslangProcess Process;
}

// One #include the compile went through, replayed to validate a cache hit.
struct IncludeRecord
{
    // Requested and Includer are the exact arguments the resolver received, so IncludesUnchanged
    // can repeat the same call. ResolvedName holds the name after the empty-name fallback.
    std::string Requested;
    std::string Includer;
    std::string Text; // text as returned by the resolver (before our pragma-once handling)
    std::string ResolvedName;
};

class Includer final : public glslang::TShader::Includer
{
public:
    explicit Includer(const IncludeResolver& resolver) : Resolver(resolver) {}

    // "..." includes: glslang asks includeLocal first, then includeSystem on failure. Resolution is entirely
    // up to the callback, so everything goes through includeSystem to call it exactly once per directive.
    IncludeResult* includeLocal(const char*, const char*, size_t) override { return nullptr; }

    IncludeResult* includeSystem(const char* headerName, const char* includerName, size_t depth) override
    {
        // The holder owns the name and text behind the returned IncludeResult until releaseInclude
        // deletes it. A failure result has an empty name and carries the message as its text.
        auto* holder = new Holder;
        const std::string requested = headerName ? headerName : "";
        const std::string includer = includerName ? includerName : "";
        if (depth > MaxIncludeDepth)
        {
            holder->Text =
                "include depth exceeds " + std::to_string(MaxIncludeDepth) + " (recursive include?)";
            return MakeFailure(holder);
        }
        std::string text;
        std::string resolved;
        // A missing resolver or a false return is a failed include. Nothing is recorded for it.
        if (!Resolver || !Resolver(requested, includer, text, resolved))
        {
            holder->Text = "could not resolve '" + requested + "' included from '" + includer + "'";
            return MakeFailure(holder);
        }
        // IncludesUnchanged applies the same fallback, so a replay compares like with like.
        if (resolved.empty())
        {
            resolved = requested;
        }
        Records.push_back({requested, includer, text, resolved});

        // glslang only warns about "#pragma once"; honour it here so engine-style headers without include
        // guards work. The line is blanked rather than removed to keep line numbers in messages right.
        static const std::regex PragmaOnce(R"(^[ \t]*#[ \t]*pragma[ \t]+once[^\n]*)", std::regex::multiline);
        if (std::regex_search(text, PragmaOnce))
        {
            if (!OnceFiles.insert(resolved).second)
            {
                text.clear();
            }
            else
            {
                text = std::regex_replace(text, PragmaOnce, "");
            }
        }
        holder->Text = std::move(text);
        holder->Name = resolved;
        return new IncludeResult(holder->Name, holder->Text.data(), holder->Text.size(), holder);
    }

    // Success and failure results are released the same way, freeing both the holder and the
    // result.
    void releaseInclude(IncludeResult* result) override
    {
        if (result)
        {
            delete static_cast<Holder*>(result->userData);
            delete result;
        }
    }

    std::vector<IncludeRecord> Records;

private:
    struct Holder
    {
        std::string Name;
        std::string Text;
    };

    IncludeResult* MakeFailure(Holder* holder)
    {
        return new IncludeResult(std::string(), holder->Text.data(), holder->Text.size(), holder);
    }

    const IncludeResolver& Resolver;
    std::set<std::string> OnceFiles;
};

bool IsIdentifier(const std::string& s)
{
    // A name must start with a letter or underscore and continue with letters, digits or
    // underscores. "_A1" passes; "1A" and "A-B" do not.
    if (s.empty() || !(std::isalpha(static_cast<unsigned char>(s[0])) || s[0] == '_'))
    {
        return false;
    }
    return std::all_of(s.begin(), s.end(),
                       [](char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '_'; });
}

EShLanguage ToGlslangStage(ShaderStage stage)
{
    switch (stage)
    {
    case ShaderStage::Vertex:
        return EShLangVertex;
    case ShaderStage::Pixel:
        return EShLangFragment;
    case ShaderStage::Compute:
        break;
    }
    // Compute, and any value outside the enum, map to the compute stage.
    return EShLangCompute;
}

ScalarKind ToScalarKind(glslang::TBasicType type, bool& ok)
{
    // Only 32-bit float, int and uint map to a kind. For any other basic type ok is false and the
    // returned Float carries no meaning.
    ok = true;
    switch (type)
    {
    case glslang::EbtFloat:
        return ScalarKind::Float;
    case glslang::EbtInt:
        return ScalarKind::SInt;
    case glslang::EbtUint:
        return ScalarKind::UInt;
    default:
        ok = false;
        return ScalarKind::Float;
    }
}

bool ToFormat(glslang::TLayoutFormat layoutFormat, Format& out)
{
    switch (layoutFormat)
    {
    // No declared storage format maps to Format::Unknown and still counts as success. Listed
    // formats map one to one; any other format returns false, which BuildReflection reports as
    // having no matching texture format.
    case glslang::ElfNone:
        out = Format::Unknown;
        return true;
    case glslang::ElfRgba32f:
        out = Format::RGBA32F;
        return true;
    case glslang::ElfRgba16f:
        out = Format::RGBA16F;
        return true;
    case glslang::ElfR32f:
        out = Format::R32F;
        return true;
    case glslang::ElfRgba8:
        out = Format::RGBA8_UNORM;
        return true;
    case glslang::ElfR32ui:
        out = Format::R32_UINT;
        return true;
    case glslang::ElfR16f:
        out = Format::R16F;
        return true;
    case glslang::ElfRg16f:
        out = Format::RG16F;
        return true;
    case glslang::ElfRg32f:
        out = Format::RG32F;
        return true;
    default:
        return false;
    }
}

// Bytes a uniform member occupies, without the padding std140 adds after the last array element (HLSL packs
// the next member into that space).
uint32_t UniformMemberSize(const glslang::TType& type)
{
    // std140 sizes an array as stride times count, but HLSL packs the next member into the last
    // element's padding. For float a[3] the stride is 16 and the element size 4, so the size is
    // 16*2+4 = 36 instead of 48. Only one-dimensional sized arrays with a positive count are
    // adjusted.
    const bool rowMajor = type.getQualifier().layoutMatrix == glslang::ElmRowMajor;
    int size = 0;
    int stride = 0;
    glslang::TIntermediate::getBaseAlignment(type, size, stride, glslang::ElpStd140, rowMajor);
    if (type.isArray() && type.getArraySizes()->getNumDims() == 1 && type.isSizedArray())
    {
        const glslang::TType element(type, 0);
        const int count = type.getOuterArraySize();
        int elementSize = 0;
        int elementStride = 0;
        glslang::TIntermediate::getBaseAlignment(element, elementSize, elementStride, glslang::ElpStd140,
                                                 rowMajor);
        if (count > 0)
        {
            size = stride * (count - 1) + elementSize;
        }
    }
    return static_cast<uint32_t>(std::max(size, 0));
}

uint32_t SetOf(const glslang::TType* type)
{
    // A missing type or a qualifier without an explicit set both give set 0.
    return type && type->getQualifier().hasSet() ? type->getQualifier().layoutSet : 0;
}

bool BuildReflection(glslang::TProgram& program, EShLanguage stage, ShaderReflection& out, std::string& error)
{
    // Blocks first: uniform variables refer to them by index.
    for (int i = 0; i < program.getNumUniformBlocks(); ++i)
    {
        const glslang::TObjectReflection& block = program.getUniformBlock(i);
        UniformBlockLayout layout;
        layout.Name = block.name;
        layout.Size = static_cast<uint32_t>(std::max(block.size, 0));
        // Push-constant blocks go into UniformBlocks but not into Resources, because they take no
        // descriptor binding.
        layout.PushConstant = block.getType() && block.getType()->getQualifier().isPushConstant();
        if (!layout.PushConstant)
        {
            layout.Set = SetOf(block.getType());
            layout.Binding = static_cast<uint32_t>(block.getBinding());
            ShaderResource resource;
            resource.Name = block.name;
            resource.Kind = ResourceKind::UniformBlock;
            resource.Set = layout.Set;
            resource.Binding = layout.Binding;
            out.Resources.push_back(resource);
        }
        out.UniformBlocks.push_back(std::move(layout));
    }

    for (int i = 0; i < program.getNumUniformVariables(); ++i)
    {
        const glslang::TObjectReflection& var = program.getUniform(i);
        const glslang::TType* type = var.getType();
        if (!type)
        {
            continue;
        }
        if (type->getBasicType() != glslang::EbtSampler)
        {
            // Non-sampler uniforms are block members, and var.index names their block. Members
            // whose index lies outside the block list are dropped. ArraySize counts only the
            // outermost dimension.
            if (var.index >= 0 && var.index < static_cast<int>(out.UniformBlocks.size()))
            {
                UniformMember member;
                member.Name = var.name;
                member.Offset = static_cast<uint32_t>(std::max(var.offset, 0));
                member.Size = UniformMemberSize(*type);
                member.ArraySize = type->isArray() && type->isSizedArray() ? type->getOuterArraySize() : 1;
                out.UniformBlocks[var.index].Members.push_back(std::move(member));
            }
            continue;
        }

        const glslang::TSampler& sampler = type->getSampler();
        ShaderResource resource;
        resource.Name = var.name;
        resource.Set = SetOf(type);
        resource.Binding = static_cast<uint32_t>(var.getBinding());
        // Unsized arrays are rejected. Sized arrays count every element, so Texture2D t[2][3]
        // takes six descriptors.
        if (type->isArray() && !type->isSizedArray())
        {
            error = "resource '" + var.name + "': unsized resource arrays are not supported";
            return false;
        }
        resource.ArraySize = type->isArray() ? static_cast<uint32_t>(type->getCumulativeArraySize()) : 1;
        if (sampler.isPureSampler())
        {
            resource.Kind = ResourceKind::Sampler;
        }
        else
        {
            if (sampler.isBuffer())
            {
                error = "resource '" + var.name +
                        "': typed buffers (Buffer<T>/RWBuffer<T>) are not supported; use "
                        "StructuredBuffer";
                return false;
            }
            // Apart from pure samplers, only a plain, non-arrayed, single-sample, non-shadow,
            // separate 2D texture or image is accepted.
            if (sampler.dim != glslang::Esd2D || sampler.isArrayed() || sampler.isMultiSample() ||
                sampler.isShadow() || sampler.isCombined())
            {
                error = "resource '" + var.name + "': only Texture2D/RWTexture2D are supported (got " +
                        std::string(type->getCompleteString().c_str()) + ")";
                return false;
            }
            bool kindOk = false;
            resource.TexelKind = ToScalarKind(sampler.type, kindOk);
            if (!kindOk)
            {
                error = "resource '" + var.name + "': unsupported texel type";
                return false;
            }
            // Images become storage textures and keep their declared format, which may be Unknown.
            // Every other accepted texture is a sampled texture.
            if (sampler.isImage())
            {
                resource.Kind = ResourceKind::StorageTexture;
                if (!ToFormat(type->getQualifier().layoutFormat, resource.StorageFormat))
                {
                    error = "resource '" + var.name + "': storage format '" +
                            glslang::TQualifier::getLayoutFormatString(type->getQualifier().layoutFormat) +
                            "' has no matching texture format";
                    return false;
                }
            }
            else
            {
                resource.Kind = ResourceKind::SampledTexture;
            }
        }
        out.Resources.push_back(std::move(resource));
    }

    for (int i = 0; i < program.getNumBufferBlocks(); ++i)
    {
        const glslang::TObjectReflection& block = program.getBufferBlock(i);
        // A block name ending in "@count" marks a counter. The error names the buffer without the
        // suffix, so "Items@count" is reported as 'Items'.
        if (block.name.size() > 6 && block.name.compare(block.name.size() - 6, 6, "@count") == 0)
        {
            error = "buffer '" + block.name.substr(0, block.name.size() - 6) +
                    "': counters (Append/Consume/IncrementCounter) are not supported";
            return false;
        }
        ShaderResource resource;
        resource.Name = block.name;
        resource.Set = SetOf(block.getType());
        resource.Binding = static_cast<uint32_t>(block.getBinding());
        const bool readOnly = block.getType() && block.getType()->getQualifier().isReadOnly();
        // Blocks qualified read-only become StructuredBuffer; all others become
        // RWStructuredBuffer.
        resource.Kind = readOnly ? ResourceKind::StructuredBuffer : ResourceKind::RWStructuredBuffer;
        // The stride comes from the first buffer variable that belongs to this block.
        // topLevelArrayStride is preferred when positive, arrayStride is used otherwise, and
        // negative values are clamped to 0.
        for (int v = 0; v < program.getNumBufferVariables(); ++v)
        {
            const glslang::TObjectReflection& var = program.getBufferVariable(v);
            if (var.index == i)
            {
                resource.BufferStride = static_cast<uint32_t>(
                    std::max(var.topLevelArrayStride > 0 ? var.topLevelArrayStride : var.arrayStride, 0));
                break;
            }
        }
        out.Resources.push_back(std::move(resource));
    }

    if (stage == EShLangCompute)
    {
        for (int d = 0; d < 3; ++d)
        {
            // Every dimension is at least 1, so a missing size never gives a zero-sized group.
            out.ThreadGroupSize[d] = std::max(1u, program.getLocalSize(d));
        }
    }
    if (stage == EShLangVertex)
    {
        for (int i = 0; i < program.getNumPipeInputs(); ++i)
        {
            const glslang::TType* type = program.getPipeInput(i).getType();
            // Built-ins such as the vertex ID, and inputs without an explicit location, are
            // skipped. Only located attribute inputs are listed.
            if (!type || type->getQualifier().builtIn != glslang::EbvNone ||
                !type->getQualifier().hasLocation())
            {
                continue;
            }
            out.VertexInputLocations.push_back(type->getQualifier().layoutLocation);
        }
    }
    if (stage == EShLangFragment)
    {
        for (int i = 0; i < program.getNumPipeOutputs(); ++i)
        {
            const glslang::TObjectReflection& output = program.getPipeOutput(i);
            const glslang::TType* type = output.getType();
            if (!type || type->getQualifier().builtIn != glslang::EbvNone)
            {
                continue;
            }
            // Only the output at location 0 sets ColorOutputKind, and an output without a location
            // counts as location 0. HasColorOutput stays false if no such output exists or if its
            // type is not float, int or uint.
            const int location =
                type->getQualifier().hasLocation() ? int(type->getQualifier().layoutLocation) : 0;
            if (location != 0)
            {
                continue;
            }
            bool kindOk = false;
            out.ColorOutputKind = ToScalarKind(type->getBasicType(), kindOk);
            out.HasColorOutput = kindOk;
        }
    }

    // Sorting by set and then binding puts duplicates next to each other, so one pass over
    // neighbours finds them all. Two resources both at set 0, binding 3 fail with a message naming
    // both.
    std::sort(out.Resources.begin(), out.Resources.end(),
              [](const ShaderResource& a, const ShaderResource& b)
              { return a.Set != b.Set ? a.Set < b.Set : a.Binding < b.Binding; });
    for (size_t i = 1; i < out.Resources.size(); ++i)
    {
        if (out.Resources[i].Set == out.Resources[i - 1].Set &&
            out.Resources[i].Binding == out.Resources[i - 1].Binding)
        {
            error = "resources '" + out.Resources[i - 1].Name + "' and '" + out.Resources[i].Name +
                    "' share binding " + std::to_string(out.Resources[i].Binding) + " of set " +
                    std::to_string(out.Resources[i].Set) +
                    " (explicit [[vk::binding]] mixed with registers?)";
            return false;
        }
    }
    return true;
}

// The entry keeps the whole key so that hash collisions can be told apart by SameKey. Includes
// holds what a cache hit must replay.
struct CacheEntry
{
    std::string Text;
    std::string Name;
    std::string EntryPoint;
    ShaderStage Stage;
    std::vector<ShaderDefine> Defines;
    std::vector<IncludeRecord> Includes;
    std::shared_ptr<const CompiledShader> Shader;
};

std::mutex CacheMutex;
// A multimap is used because different sources can share a hash.
std::unordered_multimap<size_t, CacheEntry> Cache;

size_t HashKey(const ShaderSource& source)
{
    std::hash<std::string> h;
    size_t seed = h(source.Text);
    // Fields are mixed in a fixed order, and defines keep their given order. The same defines
    // listed in a different order therefore give another key, and SameKey also compares them
    // position by position. The resolver is not part of the key.
    auto mix = [&seed](size_t v) { seed ^= v + 0x9e3779b97f4a7c15ull + (seed << 6) + (seed >> 2); };
    mix(h(source.EntryPoint));
    mix(h(source.Name));
    mix(size_t(source.Stage));
    for (const ShaderDefine& d : source.Defines)
    {
        mix(h(d.Name));
        mix(h(d.Value));
    }
    return seed;
}

bool SameKey(const CacheEntry& e, const ShaderSource& s)
{
    if (e.Stage != s.Stage || e.EntryPoint != s.EntryPoint || e.Name != s.Name || e.Text != s.Text ||
        e.Defines.size() != s.Defines.size())
    {
        return false;
    }
    for (size_t i = 0; i < e.Defines.size(); ++i)
    {
        if (e.Defines[i].Name != s.Defines[i].Name || e.Defines[i].Value != s.Defines[i].Value)
        {
            return false;
        }
    }
    return true;
}

bool IncludesUnchanged(const CacheEntry& e, const IncludeResolver& resolver)
{
    // Every record must resolve again to the same text and the same resolved name. A missing
    // resolver fails any entry that has includes, while an entry without includes always passes.
    for (const IncludeRecord& record : e.Includes)
    {
        std::string text;
        std::string resolved;
        if (!resolver || !resolver(record.Requested, record.Includer, text, resolved))
        {
            return false;
        }
        if (resolved.empty())
        {
            resolved = record.Requested;
        }
        if (text != record.Text || resolved != record.ResolvedName)
        {
            return false;
        }
    }
    return true;
}

CompileResult CompileUncached(const ShaderSource& source, std::vector<IncludeRecord>& includes)
{
    CompileResult result;
    // Both of these input errors are rejected before the compiler lock is taken.
    if (source.EntryPoint.empty())
    {
        result.Log = "no entry point given";
        return result;
    }
    std::string preamble;
    for (const ShaderDefine& define : source.Defines)
    {
        // Each define must fit on one preamble line. Name "DEBUG" with Value "1" adds "#define
        // DEBUG 1\n".
        if (!IsIdentifier(define.Name) || define.Value.find('\n') != std::string::npos)
        {
            result.Log = "invalid define '" + define.Name + "'";
            return result;
        }
        preamble += "#define " + define.Name + " " + define.Value + "\n";
    }

    // The lock is held for the rest of the compile, including reflection and SPIR-V generation.
    std::lock_guard<std::mutex> lock(CompilerMutex);
    EnsureGlslang();

    const EShLanguage stage = ToGlslangStage(source.Stage);
    glslang::TShader shader(stage);
    const char* text = source.Text.c_str();
    const int length = static_cast<int>(source.Text.size());
    const char* name = source.Name.c_str();
    shader.setStringsWithLengthsAndNames(&text, &length, &name, 1);
    shader.setPreamble(preamble.c_str());
    shader.setEntryPoint(source.EntryPoint.c_str());
    shader.setEnvInput(glslang::EShSourceHlsl, stage, glslang::EShClientVulkan, 100);
    // Vulkan 1.1 / SPIR-V 1.3 is the lowest target with wave intrinsics.
    shader.setEnvClient(glslang::EShClientVulkan, glslang::EShTargetVulkan_1_1);
    shader.setEnvTarget(glslang::EShTargetSpv, glslang::EShTargetSpv_1_3);
    // Resources without explicit bindings are mapped automatically. HLSL IO mapping makes register
    // numbers, plus the shifts below, decide the bindings.
    shader.setAutoMapBindings(true);
    shader.setHlslIoMapping(true);
    shader.setShiftBinding(glslang::EResTexture, TextureBindingBase);
    shader.setShiftBinding(glslang::EResSampler, SamplerBindingBase);
    shader.setShiftBinding(glslang::EResUav, UavBindingBase);
    shader.setShiftBinding(glslang::EResSsbo, UavBindingBase);
    shader.setShiftBinding(glslang::EResUbo, UniformBindingBase);
    if (source.Stage == ShaderStage::Vertex)
    {
        // D3D clip space has +Y up; flipping here lets D3D-style full-screen triangles land right side up.
        shader.setInvertY(true);
        // The vertex shader's resources are placed in descriptor set VertexStageDescriptorSet.
        // Pixel and compute shaders keep their default sets.
        shader.setResourceSetBinding({std::to_string(VertexStageDescriptorSet)});
    }

    const EShMessages messages =
        EShMessages(EShMsgReadHlsl | EShMsgSpvRules | EShMsgVulkanRules | EShMsgHlslOffsets);
    Includer includer(source.Resolver);
    const bool parsed = shader.parse(GetDefaultResources(), 100, false, messages, includer);
    // The includes are handed back even when parsing fails, but only successful compiles are
    // cached with them.
    includes = std::move(includer.Records);
    std::string log = shader.getInfoLog();
    if (!parsed)
    {
        result.Log = log;
        return result;
    }

    glslang::TProgram program;
    program.addShader(&shader);
    // mapIO assigns the final bindings, so reflection has to come after it to report them.
    if (!program.link(messages) || !program.mapIO())
    {
        result.Log = log + program.getInfoLog();
        return result;
    }
    log += program.getInfoLog();

    auto compiled = std::make_shared<CompiledShader>();
    compiled->Stage = source.Stage;
    compiled->EntryPoint = source.EntryPoint;
    compiled->Name = source.Name;
    // Buffer blocks are reflected apart from uniform blocks, and all block variables are listed,
    // so every member reaches the reflection.
    program.buildReflection(EShReflectionSeparateBuffers | EShReflectionAllBlockVariables);
    std::string reflectionError;
    if (!BuildReflection(program, stage, compiled->Reflection, reflectionError))
    {
        result.Log = log + reflectionError;
        return result;
    }

    spv::SpvBuildLogger logger;
    glslang::SpvOptions options;
    // The optimizer must run for HLSL: it legalises opaque-type copies that glslang emits. Validation catches
    // modules glslang accepts but drivers would reject (derivatives in compute, for instance).
    options.disableOptimizer = false;
    options.validate = true;
    glslang::GlslangToSpv(*program.getIntermediate(stage), compiled->Spirv, &logger, &options);
    const std::string spvMessages = logger.getAllMessages();
    // A compile fails if the module is empty or any logger message contains "error". Otherwise the
    // messages are kept as warnings and also returned in Log.
    if (compiled->Spirv.empty() || spvMessages.find("error") != std::string::npos)
    {
        result.Log = log + spvMessages;
        return result;
    }
    compiled->Warnings = log + spvMessages;
    result.Log = compiled->Warnings;
    result.Shader = std::move(compiled);
    return result;
}

} // namespace

const char* ShaderStageName(ShaderStage stage)
{
    switch (stage)
    {
    case ShaderStage::Compute:
        return "compute";
    case ShaderStage::Vertex:
        return "vertex";
    case ShaderStage::Pixel:
        return "pixel";
    }
    // Values outside the enum give "?", here and in ResourceKindName.
    return "?";
}

const char* ResourceKindName(ResourceKind kind)
{
    switch (kind)
    {
    case ResourceKind::SampledTexture:
        return "sampled texture";
    case ResourceKind::StorageTexture:
        return "storage texture";
    case ResourceKind::Sampler:
        return "sampler";
    case ResourceKind::StructuredBuffer:
        return "structured buffer";
    case ResourceKind::RWStructuredBuffer:
        return "RW structured buffer";
    case ResourceKind::UniformBlock:
        return "uniform block";
    }
    return "?";
}

const UniformMember* UniformBlockLayout::FindMember(std::string_view name) const
{
    // A linear search returns the first member whose name matches exactly, or null. FindResource
    // and FindUniformBlock work the same way.
    for (const UniformMember& m : Members)
    {
        if (m.Name == name)
        {
            return &m;
        }
    }
    return nullptr;
}

const ShaderResource* ShaderReflection::FindResource(std::string_view name) const
{
    for (const ShaderResource& r : Resources)
    {
        if (r.Name == name)
        {
            return &r;
        }
    }
    return nullptr;
}

const UniformBlockLayout* ShaderReflection::FindUniformBlock(std::string_view name) const
{
    for (const UniformBlockLayout& b : UniformBlocks)
    {
        if (b.Name == name)
        {
            return &b;
        }
    }
    return nullptr;
}

CompileResult CompileShader(const ShaderSource& source)
{
    const size_t key = HashKey(source);
    {
        // The lookup holds CacheMutex while the resolver replays the includes. A hit shares the
        // stored CompiledShader and returns its stored warnings. A key match whose includes
        // changed is erased, and compilation follows.
        std::lock_guard<std::mutex> lock(CacheMutex);
        auto [first, last] = Cache.equal_range(key);
        for (auto it = first; it != last; ++it)
        {
            if (SameKey(it->second, source))
            {
                if (IncludesUnchanged(it->second, source.Resolver))
                {
                    CompileResult hit;
                    hit.Shader = it->second.Shader;
                    hit.Log = hit.Shader->Warnings;
                    hit.FromCache = true;
                    return hit;
                }
                Cache.erase(it);
                break;
            }
        }
    }

    std::vector<IncludeRecord> includes;
    CompileResult result = CompileUncached(source, includes);
    // A failed compile gets a prefix such as "Blur.hlsl: pixel entry point 'main' failed to
    // compile:" followed by the log. Failures are not cached, so a retry compiles again.
    if (!result.Shader)
    {
        result.Log = source.Name + ": " + ShaderStageName(source.Stage) + " entry point '" +
                     source.EntryPoint + "' failed to compile:\n" + result.Log;
    }
    else
    {
        CacheEntry entry{source.Text,    source.Name,         source.EntryPoint, source.Stage,
                         source.Defines, std::move(includes), result.Shader};
        std::lock_guard<std::mutex> lock(CacheMutex);
        // Another thread may have compiled the same key meanwhile: keep one entry.
        auto [first, last] = Cache.equal_range(key);
        for (auto it = first; it != last; ++it)
        {
            if (SameKey(it->second, source))
            {
                Cache.erase(it);
                break;
            }
        }
        // Any entry with the same key was removed just above, so after this insert the cache holds
        // one entry per key.
        Cache.emplace(key, std::move(entry));
    }
    return result;
}

void ClearShaderCache()
{
    std::lock_guard<std::mutex> lock(CacheMutex);
    // Clearing drops only the cache's references; shaders that callers still hold stay alive.
    Cache.clear();
}

size_t ShaderCacheSize()
{
    std::lock_guard<std::mutex> lock(CacheMutex);
    return Cache.size();
}

} // namespace vkrhi
