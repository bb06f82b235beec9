// Run-time HLSL compilation and reflection. No GPU needed.
#include "VulkanTestSupport.h"

#include <set>

namespace vkrhi::test
{
namespace
{

// Returns the named member, or a static default-constructed member when the lookup fails, so
// callers can read Offset and Size without null checks. The miss is still reported through
// EXPECT_NE, and the later comparisons then run against zeroed fields.
const UniformMember& Member(const UniformBlockLayout& block, const std::string& name)
{
    const UniformMember* member = block.FindMember(name);
    EXPECT_NE(member, nullptr) << "no member " << name;
    static const UniformMember None{};
    return member ? *member : None;
}

TEST(ShaderReflection, GlobalParametersFollowHlslPacking)
{
    // Every global is read in MainCS except Unused, which tests that an unreferenced global still
    // gets a slot in the block.
    const char* source = R"(
struct Pair { float A; float3 B; };
uint2 OutputResolution;
float Scale;
float3 Tint;
float TintW;
float2 Offsets[3];
float4x4 Transform;
Pair Pairs;
float Unused;
RWStructuredBuffer<float4> Out;
[numthreads(1, 1, 1)]
void MainCS(uint3 id : SV_DispatchThreadID)
{
    Out[0] = float4(OutputResolution, Scale, TintW) + float4(Tint, 0) + Offsets[2].xyxy +
             mul(Transform, float4(1, 2, 3, 4)) + Pairs.A + Pairs.B.x;
}
)";
    auto shader = MustCompile(source, "MainCS", ShaderStage::Compute);
    ASSERT_TRUE(shader);
    // Loose globals are reflected as one uniform block named "$Global"; in a compute shader it is
    // an ordinary uniform block, not push constants.
    const UniformBlockLayout* global = shader->Reflection.FindUniformBlock("$Global");
    ASSERT_NE(global, nullptr);
    EXPECT_FALSE(global->PushConstant);

    struct Expected
    {
        const char* Name;
        uint32_t Offset;
        uint32_t Size;
    };
    // float3 + float share one 16-byte register and an array's last element is not padded, as in HLSL.
    const Expected table[] = {
        {"OutputResolution", 0, 8}, {"Scale", 8, 4},     {"Tint", 16, 12},
        {"TintW", 28, 4},           {"Offsets", 32, 40}, {"Transform", 80, 64},
    };
    // Worked trace of the packing. OutputResolution takes 0 to 8 and Scale takes 8 to 12. Tint
    // needs 12 bytes, which would cross the 16-byte boundary, so it starts at 16, and TintW fills
    // 28 to 32. Each element of Offsets starts a new register (32, 48, 64), giving 16 + 16 + 8 =
    // 40 bytes. Transform starts at the next register, 80, and ends at 144.
    for (const Expected& e : table)
    {
        const UniformMember& m = Member(*global, e.Name);
        EXPECT_EQ(m.Offset, e.Offset) << e.Name;
        EXPECT_EQ(m.Size, e.Size) << e.Name;
    }
    // ArraySize holds the element count, while Size holds the padded byte span checked above.
    EXPECT_EQ(Member(*global, "Offsets").ArraySize, 3u);
    // Structs are flattened; unused globals stay in the block so setting them is not an error.
    EXPECT_GE(Member(*global, "Pairs.A").Offset, 144u);
    // Flattened struct members are found by dotted names; only their order is checked, not exact
    // offsets.
    EXPECT_GT(Member(*global, "Pairs.B").Offset, Member(*global, "Pairs.A").Offset);
    EXPECT_GT(Member(*global, "Unused").Offset, Member(*global, "Pairs.B").Offset);
    // The block must be large enough to include the last 4-byte scalar.
    EXPECT_GE(global->Size, Member(*global, "Unused").Offset + 4);
}

TEST(ShaderReflection, ResourcesHaveKindsAndDistinctBindings)
{
    const char* source = R"(
Texture2D<float4> ColorTex;
Texture2D<uint> IdTex;
SamplerState LinearSampler;
StructuredBuffer<float4> Points;
RWStructuredBuffer<uint> Counts;
ByteAddressBuffer Raw;
[[spv::format_rgba16f]] RWTexture2D<float4> Output;
RWTexture2D<uint> Ids;
cbuffer Extra { float4 ExtraColor; float ExtraScale; };
// Same register number in every class: must still land on different bindings.
Texture2D<float4> RegT : register(t0);
SamplerState RegS : register(s0);
RWTexture2D<float> RegU : register(u0);
cbuffer RegB : register(b0) { float RegValue; };
[numthreads(8, 4, 1)]
void MainCS(uint3 id : SV_DispatchThreadID)
{
    float4 c = ColorTex.SampleLevel(LinearSampler, float2(0.5, 0.5), 0) + Points[id.x] + ExtraColor * ExtraScale;
    c += RegT.SampleLevel(RegS, float2(0, 0), 0) * RegValue;
    Output[id.xy] = c + asfloat(Raw.Load(0));
    Ids[id.xy] = IdTex.Load(int3(id.xy, 0)).x;
    Counts[id.x] = 1;
    RegU[id.xy] = c.x;
}
)";
    auto shader = MustCompile(source, "MainCS", ShaderStage::Compute);
    ASSERT_TRUE(shader);
    const ShaderReflection& r = shader->Reflection;

    struct Expected
    {
        const char* Name;
        ResourceKind Kind;
    };
    const Expected table[] = {
        {"ColorTex", ResourceKind::SampledTexture},
        {"IdTex", ResourceKind::SampledTexture},
        {"LinearSampler", ResourceKind::Sampler},
        {"Points", ResourceKind::StructuredBuffer},
        {"Counts", ResourceKind::RWStructuredBuffer},
        {"Raw", ResourceKind::StructuredBuffer},
        {"Output", ResourceKind::StorageTexture},
        {"Ids", ResourceKind::StorageTexture},
        {"Extra", ResourceKind::UniformBlock},
        {"RegT", ResourceKind::SampledTexture},
        {"RegS", ResourceKind::Sampler},
        {"RegU", ResourceKind::StorageTexture},
        {"RegB", ResourceKind::UniformBlock},
    };
    // Holds (Set, Binding) pairs; insert(...).second is false on a repeat, which catches the
    // t0/s0/u0/b0 registers collapsing onto one binding.
    std::set<std::pair<uint32_t, uint32_t>> used;
    for (const Expected& e : table)
    {
        const ShaderResource* res = r.FindResource(e.Name);
        ASSERT_NE(res, nullptr) << e.Name;
        EXPECT_EQ(res->Kind, e.Kind) << e.Name;
        // All resources of a compute shader are expected in set 0.
        EXPECT_EQ(res->Set, 0u) << e.Name;
        EXPECT_TRUE(used.insert({res->Set, res->Binding}).second)
            << e.Name << " shares binding " << res->Binding;
    }
    // The count must match the table exactly, so no extra resources are reflected; with no loose
    // globals here, no "$Global" entry is expected.
    EXPECT_EQ(r.Resources.size(), std::size(table));

    // The spv format attribute sets Output's format. Without one, the format comes from the texel
    // type: uint gives R32_UINT and float gives R32F.
    EXPECT_EQ(r.FindResource("Output")->StorageFormat, Format::RGBA16F);
    EXPECT_EQ(r.FindResource("Ids")->StorageFormat, Format::R32_UINT);
    EXPECT_EQ(r.FindResource("RegU")->StorageFormat, Format::R32F);
    EXPECT_EQ(r.FindResource("IdTex")->TexelKind, ScalarKind::UInt);
    EXPECT_EQ(r.FindResource("ColorTex")->TexelKind, ScalarKind::Float);
    // The stride is the element size: 16 bytes for float4, 4 for uint.
    EXPECT_EQ(r.FindResource("Points")->BufferStride, 16u);
    EXPECT_EQ(r.FindResource("Counts")->BufferStride, 4u);

    const UniformBlockLayout* extra = r.FindUniformBlock("Extra");
    ASSERT_NE(extra, nullptr);
    EXPECT_EQ(Member(*extra, "ExtraColor").Offset, 0u);
    // ExtraColor fills the whole first register, so ExtraScale starts at 16.
    EXPECT_EQ(Member(*extra, "ExtraScale").Offset, 16u);
    EXPECT_EQ(r.ThreadGroupSize, (std::array<uint32_t, 3>{8, 4, 1}));
}

TEST(ShaderReflection, VertexResourcesUseTheirOwnSet)
{
    const char* vs = R"(
float2 UVScale;
void MainVS(uint id : SV_VertexID, out float2 uv : TEXCOORD0, out float4 pos : SV_Position)
{
    uv = float2((id << 1) & 2, id & 2) * UVScale;
    pos = float4(uv * float2(2, -2) + float2(-1, 1), 0, 1);
}
)";
    auto shader = MustCompile(vs, "MainVS", ShaderStage::Vertex);
    ASSERT_TRUE(shader);
    const ShaderResource* global = shader->Reflection.FindResource("$Global");
    ASSERT_NE(global, nullptr);
    // Vertex-stage globals are also reachable as a resource, and they are placed in their own
    // descriptor set, not set 0.
    EXPECT_EQ(global->Set, VertexStageDescriptorSet);
}

TEST(ShaderCompiler, FailuresReturnTheLogAndNoShader)
{
    struct Case
    {
        const char* Label;
        std::string Text;
        std::string Entry;
        std::vector<ShaderDefine> Defines;
        const char* LogMentions;
    };
    const std::string valid =
        "RWStructuredBuffer<float> O;\n[numthreads(1,1,1)] void MainCS() { O[0] = 1; }\n";
    // Each case expects a specific substring in the log. The syntax error names the source Name
    // ("Broken.usf"), and the missing include names its path. The derivative used in a compute
    // shader fails only at the SPIR-V stage. Texture2DArray is rejected with a message naming
    // Texture2D, and the bad define is named in the log.
    const Case cases[] = {
        {"syntax error", "[numthreads(1,1,1)] void MainCS() { float x = ; }", "MainCS", {}, "Broken.usf"},
        {"missing include",
         "#include \"/Engine/Missing.ush\"\n" + valid,
         "MainCS",
         {},
         "/Engine/Missing.ush"},
        {"unknown entry point", valid, "NoSuchEntry", {}, "Entry point not found"},
        {"invalid SPIR-V",
         "RWTexture2D<float4> O;\n[numthreads(1,1,1)] void MainCS(uint3 i : SV_DispatchThreadID)"
         " { O[i.xy] = ddx(float4(i, 1)); }",
         "MainCS",
         {},
         "Derivative"},
        {"unsupported resource type",
         "Texture2DArray<float4> T; RWStructuredBuffer<float4> O;\n"
         "[numthreads(1,1,1)] void MainCS() { O[0] = T.Load(int4(0,0,0,0)); }",
         "MainCS",
         {},
         "Texture2D"},
        {"bad define name", valid, "MainCS", {{"1BAD", "1"}}, "1BAD"},
    };
    for (const Case& c : cases)
    {
        ShaderSource source;
        source.Text = c.Text;
        source.Name = "Broken.usf";
        source.EntryPoint = c.Entry;
        source.Stage = ShaderStage::Compute;
        source.Defines = c.Defines;
        // The table is empty, so any include lookup fails.
        FileTable files;
        source.Resolver = files.Resolver();
        CompileResult result = CompileShader(source);
        EXPECT_FALSE(result.Shader) << c.Label;
        EXPECT_NE(result.Log.find(c.LogMentions), std::string::npos) << c.Label << ": " << result.Log;
    }
}

TEST(ShaderCompiler, IncludesResolveThroughCallbackWithIncluderPath)
{
    FileTable files;
    // No include guard: the pragma must keep the second include from redefining Twice().
    files.Files["/Plugin/Test/Common.ush"] = "#pragma once\n#include \"Detail.ush\"\n"
                                             "float Twice(float x) { return x * 2; }\n";
    files.Files["Detail.ush"] =
        "#ifndef DETAIL_USH\n#define DETAIL_USH\nfloat Offset() { return OFFSET; }\n#endif\n";
    const char* main = R"(
#include "/Plugin/Test/Common.ush"
#include "/Plugin/Test/Common.ush"
float Base;
#if USE_EXTRA
float Extra;
#endif
RWStructuredBuffer<float> O;
[numthreads(1, 1, 1)]
void MainCS()
{
    float v = Twice(Base) + Offset();
#if USE_EXTRA
    v += Extra;
#endif
    O[0] = v;
}
)";
    ShaderSource source;
    source.Text = main;
    source.Name = "/Plugin/Test/Main.usf";
    source.EntryPoint = "MainCS";
    source.Resolver = files.Resolver();
    source.Defines = {{"OFFSET", "3"}, {"USE_EXTRA", "1"}};
    CompileResult with = CompileShader(source);
    ASSERT_TRUE(with.Shader) << with.Log;
    EXPECT_NE(with.Shader->Reflection.FindUniformBlock("$Global")->FindMember("Extra"), nullptr);

    // At least three requests are expected, but only the first two are checked: the top-level
    // include, and the nested one.
    ASSERT_GE(files.Requests.size(), 3u);
    // The includer passed to the resolver is the main source's Name.
    EXPECT_EQ(files.Requests[0], std::make_pair(std::string("/Plugin/Test/Common.ush"), source.Name));
    // The nested include reports Common.ush as its includer, which is the string this resolver
    // returned as the resolved path.
    EXPECT_EQ(files.Requests[1],
              std::make_pair(std::string("Detail.ush"), std::string("/Plugin/Test/Common.ush")));

    // USE_EXTRA is now 0, so Extra must drop out of the block; a compile with different defines
    // must not reuse the earlier result.
    source.Defines = {{"OFFSET", "3"}, {"USE_EXTRA", "0"}};
    CompileResult without = CompileShader(source);
    ASSERT_TRUE(without.Shader) << without.Log;
    EXPECT_EQ(without.Shader->Reflection.FindUniformBlock("$Global")->FindMember("Extra"), nullptr);
}

TEST(ShaderCompiler, CacheHitsOnlyWhileSourcesAreUnchanged)
{
    // Clearing the cache first makes the first compile a miss, whatever earlier tests compiled.
    ClearShaderCache();
    FileTable files;
    files.Files["Params.ush"] = "float First;\n#define PARAM First\n";
    ShaderSource source;
    source.Text = "#include \"Params.ush\"\nRWStructuredBuffer<float> O;\n"
                  "[numthreads(1,1,1)] void MainCS() { O[0] = PARAM * SCALE; }\n";
    source.EntryPoint = "MainCS";
    source.Resolver = files.Resolver();
    source.Defines = {{"SCALE", "2"}};

    CompileResult first = CompileShader(source);
    ASSERT_TRUE(first.Shader) << first.Log;
    EXPECT_FALSE(first.FromCache);
    CompileResult again = CompileShader(source);
    EXPECT_TRUE(again.FromCache);
    // A cache hit returns the same shared shader object, not a recompiled copy.
    EXPECT_EQ(again.Shader, first.Shader);

    source.Defines = {{"SCALE", "3"}};
    // A changed define value is a cache miss.
    EXPECT_FALSE(CompileShader(source).FromCache);

    // An edited include must not be served from the cache.
    files.Files["Params.ush"] = "float Second;\n#define PARAM Second\n";
    // The cache key must cover the resolved include text, not only the top-level source and
    // defines.
    CompileResult edited = CompileShader(source);
    ASSERT_TRUE(edited.Shader) << edited.Log;
    EXPECT_FALSE(edited.FromCache);
    const UniformBlockLayout* global = edited.Shader->Reflection.FindUniformBlock("$Global");
    ASSERT_NE(global, nullptr);
    EXPECT_NE(global->FindMember("Second"), nullptr);
    EXPECT_EQ(global->FindMember("First"), nullptr);

    // Failures are not cached: once the include exists the same source compiles.
    source.Text = "#include \"Later.ush\"\n" + source.Text;
    // Later.ush is not in the table yet, so this compile fails.
    EXPECT_FALSE(CompileShader(source).Shader);
    files.Files["Later.ush"] = "// now present\n";
    // The same source now compiles, which shows the earlier failure was not stored in the cache.
    EXPECT_TRUE(CompileShader(source).Shader);
}

} // namespace
} // namespace vkrhi::test
