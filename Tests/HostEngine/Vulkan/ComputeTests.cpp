// Compute dispatches on the real device, checked against CPU references.
#include "VulkanTestSupport.h"

#include <array>
#include <cmath>

namespace vkrhi::test
{
namespace
{

// Include text that MakePatternPipeline registers under the virtual path the shader includes.
// Pattern samples at the pixel centre and puts a small integer in alpha. For example, p=(3,1) with
// size (30,17) gives uv=(3.5/30, 1.5/17), and alpha (3+2)%7 = 5.
const char* PatternInclude = R"(
#ifndef PATTERN_USH
#define PATTERN_USH
float4 Pattern(uint2 p, uint2 size)
{
    float2 uv = (float2(p) + 0.5) / float2(size);
    return float4(uv.x, uv.y, uv.x * uv.y, (p.x + 2 * p.y) % 7);
}
#endif
)";

// Threads at or beyond OutputResolution return before writing, so texels outside that area keep
// whatever the texture held. The spv::format_rgba16f attribute fixes the storage format, which is
// why binding an RGBA32F texture to Output is rejected with a message naming RGBA16F.
const char* PatternShader = R"(
#include "/Plugin/Test/Pattern.ush"
uint2 OutputResolution;
float Scale;
[[spv::format_rgba16f]] RWTexture2D<float4> Output;
[numthreads(8, 8, 1)]
void MainCS(uint3 id : SV_DispatchThreadID)
{
    if (any(id.xy >= OutputResolution))
    {
        return;
    }
    Output[id.xy] = Pattern(id.xy, OutputResolution) * Scale;
}
)";

// Fixture for device compute tests; Files holds the virtual include files that a test's shaders
// may include.
class ComputeTest : public GpuTest
{
protected:
    // Compiles the text's MainCS entry as a compute shader and returns nullptr if compilation
    // fails. A pipeline-creation failure is recorded as a non-fatal expectation with its error
    // text and also yields null, so the caller's ASSERT_TRUE stops the test.
    std::shared_ptr<ComputePipeline> MakePipeline(const std::string& text, IncludeResolver resolver = {})
    {
        auto shader = MustCompile(text, "MainCS", ShaderStage::Compute, std::move(resolver));
        if (!shader)
        {
            return nullptr;
        }
        std::string error;
        auto pipeline = ComputePipeline::Create(shader, &error);
        EXPECT_TRUE(pipeline) << error;
        return pipeline;
    }

    std::shared_ptr<ComputePipeline> MakePatternPipeline()
    {
        // The include must be registered before compiling, under exactly the path the #include
        // line names, or the resolver cannot supply it.
        Files.Files["/Plugin/Test/Pattern.ush"] = PatternInclude;
        return MakePipeline(PatternShader, Files.Resolver());
    }

    // Per-test table from include path to source text; MakePipeline reaches it only through
    // Files.Resolver().
    FileTable Files;
};

TEST_F(ComputeTest, WritesCoordinateFunctionToHalfFloatTarget)
{
    auto pipeline = MakePatternPipeline();
    ASSERT_TRUE(pipeline);
    // The texture is larger than the area written: pixels outside OutputResolution must keep the clear value,
    // which only holds if OutputResolution landed at its reflected offset.
    const uint32_t width = 37;
    const uint32_t height = 21;
    // Neither 30 nor 17 is a multiple of 8. Covering them takes 4x3 groups, which is 32x24
    // threads, so the threads at the edge exercise the shader's early return.
    const std::array<uint32_t, 2> resolution{30, 17};
    const float scale = 0.75f;
    TexturePtr output = MakeTexture(width, height, Format::RGBA16F, TextureUsage::Storage);
    ASSERT_TRUE(output);

    ShaderBindings bindings(*pipeline);
    ASSERT_TRUE(bindings.SetTexture("Output", output)) << bindings.LastError();
    ASSERT_TRUE(bindings.Set("OutputResolution", resolution)) << bindings.LastError();
    ASSERT_TRUE(bindings.Set("Scale", scale)) << bindings.LastError();

    CommandList list;
    std::string error;
    // The pattern's outputs are never negative, so -1 marks any pixel the dispatch did not write.
    ASSERT_TRUE(list.ClearTexture(output, ClearColor::FromFloat(-1, -1, -1, -1), &error)) << error;
    ASSERT_TRUE(list.Dispatch(pipeline, bindings, CommandList::GroupCount(resolution[0], 8),
                              CommandList::GroupCount(resolution[1], 8), 1, &error))
        << error;
    // The readback is recorded into the list and can only be read after Submit, which is why Ready
    // is checked after submitting.
    auto readback = list.ReadTexture(output);
    list.Submit();
    ASSERT_TRUE(readback->Ready());
    // Each RGBA16F pixel is four 16-bit halves. The size check also confirms the rows arrive
    // tightly packed, which the indexing below assumes.
    const std::vector<uint16_t> halves = AsVector<uint16_t>(readback->Data());
    ASSERT_EQ(halves.size(), size_t(width) * height * 4);

    int mismatches = 0;
    for (uint32_t y = 0; y < height; ++y)
    {
        for (uint32_t x = 0; x < width; ++x)
        {
            std::array<float, 4> expected{-1, -1, -1, -1};
            if (x < resolution[0] && y < resolution[1])
            {
                // CPU mirror of Pattern for pixels inside the area. For example, x=3, y=1 gives
                // alpha (3+2)%7 = 5, which is 3.75 after scaling by 0.75.
                const float u = (x + 0.5f) / resolution[0];
                const float v = (y + 0.5f) / resolution[1];
                expected = {u * scale, v * scale, u * v * scale, float((x + 2 * y) % 7) * scale};
            }
            for (int c = 0; c < 4; ++c)
            {
                const float got = HalfToFloat(halves[(size_t(y) * width + x) * 4 + c]);
                // The tolerance is 0.002, relative above magnitude 1 and absolute below it, which
                // leaves room for half-float rounding. Every mismatch is counted, but only the
                // first nine are reported.
                if (std::fabs(got - expected[c]) > 0.002f * std::max(1.f, std::fabs(expected[c])) &&
                    ++mismatches < 10)
                {
                    ADD_FAILURE() << "pixel (" << x << "," << y << ")." << c << ": " << got << " vs "
                                  << expected[c];
                }
            }
        }
    }
    EXPECT_EQ(mismatches, 0);
}

TEST_F(ComputeTest, ReadsStructuredBufferAndSampledTexture)
{
    // Weights[id.x % 3] picks one of the first three float4 entries as a per-column multiplier,
    // and Weights[3] is added as a bias.
    auto pipeline = MakePipeline(R"(
Texture2D<float4> Source;
SamplerState PointClamp;
StructuredBuffer<float4> Weights;
uint2 Size;
RWTexture2D<float4> Result;
[numthreads(4, 4, 1)]
void MainCS(uint3 id : SV_DispatchThreadID)
{
    if (any(id.xy >= Size))
    {
        return;
    }
    float2 uv = (float2(id.xy) + 0.5) / float2(Size);
    Result[id.xy] = Source.SampleLevel(PointClamp, uv, 0) * Weights[id.x % 3] + Weights[3];
}
)");
    ASSERT_TRUE(pipeline);
    const uint32_t w = 10;
    const uint32_t h = 6;
    // The texels are small integers and are read by point sampling at texel centres, so the
    // shader's results are exact and the comparison below can use EXPECT_EQ.
    std::vector<float> texels(size_t(w) * h * 4);
    for (uint32_t y = 0; y < h; ++y)
    {
        for (uint32_t x = 0; x < w; ++x)
        {
            float* t = &texels[(size_t(y) * w + x) * 4];
            t[0] = float(x);
            t[1] = float(y);
            t[2] = float(x * y);
            t[3] = 1.f;
        }
    }
    // Four float4 entries: rows 0 to 2 are multipliers and row 3 is the bias. For x=4, row 1 (0.5,
    // 0.25, 2, 1) applies, so texel (4, y, 4y, 1) becomes (12, 0.25y+20, 8y+30, 41).
    const std::array<float, 16> weights{1, 2, 3, 4, 0.5f, 0.25f, 2, 1, -1, 1, 0.5f, 2, 10, 20, 30, 40};

    TexturePtr source = MakeTexture(w, h, Format::RGBA32F, TextureUsage::Sampled);
    TexturePtr result = MakeTexture(w, h, Format::RGBA32F, TextureUsage::Storage);
    std::string error;
    // The second field is 16 here, 4 for the uint and float buffers below and 0 for the cbuffer,
    // matching the element size of each declaration.
    BufferPtr weightBuffer = Buffer::Create({sizeof(weights), 16, "Weights"}, &error);
    ASSERT_TRUE(source && result && weightBuffer) << error;
    ASSERT_TRUE(weightBuffer->Write(0, weights.data(), sizeof(weights)));
    ASSERT_TRUE(UploadTextureNow(source, texels.data(), texels.size() * sizeof(float), &error)) << error;

    ShaderBindings bindings(*pipeline);
    ASSERT_TRUE(bindings.SetTexture("Source", source)) << bindings.LastError();
    ASSERT_TRUE(bindings.SetSampler("PointClamp", {SamplerFilter::Point, SamplerAddress::Clamp}))
        << bindings.LastError();
    ASSERT_TRUE(bindings.SetBuffer("Weights", weightBuffer)) << bindings.LastError();
    ASSERT_TRUE(bindings.Set("Size", std::array<uint32_t, 2>{w, h})) << bindings.LastError();
    ASSERT_TRUE(bindings.SetTexture("Result", result)) << bindings.LastError();

    CommandList list;
    ASSERT_TRUE(list.Dispatch(pipeline, bindings, CommandList::GroupCount(w, 4),
                              CommandList::GroupCount(h, 4), 1, &error))
        << error;
    list.Submit();
    const std::vector<float> got = AsVector<float>(ReadTextureNow(result));
    ASSERT_EQ(got.size(), texels.size());
    for (uint32_t y = 0; y < h; ++y)
    {
        for (uint32_t x = 0; x < w; ++x)
        {
            for (int c = 0; c < 4; ++c)
            {
                const size_t i = (size_t(y) * w + x) * 4 + c;
                // Same arithmetic as the shader, with the bias read from the last float4, at
                // floats 12 to 15.
                const float expected = texels[i] * weights[(x % 3) * 4 + c] + weights[12 + c];
                EXPECT_EQ(got[i], expected) << "pixel (" << x << "," << y << ")." << c;
            }
        }
    }
}

// A frame records many dispatches into one list; each must see its own parameters and the previous
// dispatch's writes.
TEST_F(ComputeTest, BatchedDispatchesKeepOrderAndTheirOwnParameters)
{
    // 2x2 groups of 8x8 threads cover the 16x16 texture exactly, so this shader needs no bounds
    // check. Each thread reads and then writes its own texel.
    auto pipeline = MakePipeline(R"(
float Increment;
RWTexture2D<float> Accum;
[numthreads(8, 8, 1)]
void MainCS(uint3 id : SV_DispatchThreadID)
{
    Accum[id.xy] = Accum[id.xy] + Increment;
}
)");
    ASSERT_TRUE(pipeline);
    TexturePtr accum = MakeTexture(16, 16, Format::R32F, TextureUsage::Storage);
    ASSERT_TRUE(accum);
    ShaderBindings bindings(*pipeline);
    ASSERT_TRUE(bindings.SetTexture("Accum", accum)) << bindings.LastError();

    CommandList list;
    std::string error;
    ASSERT_TRUE(list.ClearTexture(accum, ClearColor::FromFloat(0, 0, 0, 0), &error)) << error;
    // Each round adds 1+2+...+10 = 55 to every texel. The second round starts from the first
    // round's result without a clear, so it expects 110. If every dispatch saw only the last
    // Increment, a round would add 100 instead.
    for (int round = 0; round < 2; ++round)
    {
        for (int k = 1; k <= 10; ++k)
        {
            // The same bindings object is changed between dispatches, so each Dispatch must keep
            // the values it had when it was recorded.
            ASSERT_TRUE(bindings.Set("Increment", float(k)));
            ASSERT_TRUE(list.Dispatch(pipeline, bindings, 2, 2, 1, &error)) << error;
        }
        auto readback = list.ReadTexture(accum);
        list.Submit(); // the list is reused for the second round
        const std::vector<float> values = AsVector<float>(readback->Data());
        ASSERT_EQ(values.size(), 256u);
        for (float v : values)
        {
            ASSERT_EQ(v, 55.f * (round + 1));
        }
    }
}

TEST_F(ComputeTest, BufferUpdatesLandBetweenDispatches)
{
    auto pipeline = MakePipeline(R"(
StructuredBuffer<uint> Input;
RWStructuredBuffer<uint> Output;
uint Base;
uint Count;
[numthreads(64, 1, 1)]
void MainCS(uint3 id : SV_DispatchThreadID)
{
    if (id.x < Count)
    {
        Output[Base + id.x] = Input[id.x] * 2 + 1;
    }
}
)");
    ASSERT_TRUE(pipeline);
    const uint32_t count = 100;
    std::string error;
    // Output holds two results of count elements: the first dispatch writes at Base 0 and the
    // second at Base count.
    BufferPtr input = Buffer::Create({count * 4, 4, "Input"}, &error);
    BufferPtr output = Buffer::Create({count * 8, 4, "Output"}, &error);
    ASSERT_TRUE(input && output) << error;
    std::vector<uint32_t> first(count);
    std::vector<uint32_t> second(count);
    for (uint32_t i = 0; i < count; ++i)
    {
        first[i] = i;
        second[i] = 1000 + i;
    }

    ShaderBindings bindings(*pipeline);
    ASSERT_TRUE(bindings.SetBuffer("Input", input) && bindings.SetBuffer("Output", output))
        << bindings.LastError();
    ASSERT_TRUE(bindings.Set("Count", count)) << bindings.LastError();
    CommandList list;
    // Both updates overwrite the same range of Input. The checks below pass only if each update
    // lands in list order, before the dispatch that follows it and after the one before it.
    ASSERT_TRUE(list.UpdateBuffer(input, 0, first.data(), count * 4, &error)) << error;
    ASSERT_TRUE(bindings.Set("Base", 0u));
    ASSERT_TRUE(list.Dispatch(pipeline, bindings, CommandList::GroupCount(count, 64), 1, 1, &error)) << error;
    ASSERT_TRUE(list.UpdateBuffer(input, 0, second.data(), count * 4, &error)) << error;
    ASSERT_TRUE(bindings.Set("Base", count));
    ASSERT_TRUE(list.Dispatch(pipeline, bindings, CommandList::GroupCount(count, 64), 1, 1, &error)) << error;
    list.Submit();

    std::vector<uint32_t> got(count * 2);
    ASSERT_TRUE(output->Read(0, got.data(), count * 8));
    for (uint32_t i = 0; i < count; ++i)
    {
        ASSERT_EQ(got[i], first[i] * 2 + 1) << i;
        ASSERT_EQ(got[count + i], second[i] * 2 + 1) << i;
    }
    // An offset of 398 with a 4-byte write would end 2 bytes past the 400-byte buffer, so the
    // update must be refused.
    EXPECT_FALSE(list.UpdateBuffer(input, count * 4 - 2, first.data(), 4, &error)) << "overflow accepted";
}

TEST_F(ComputeTest, PushConstantsAndBufferBackedCBuffersAreSetByName)
{
    auto pipeline = MakePipeline(R"(
struct Params { float Offset; uint Count; };
[[vk::push_constant]] ConstantBuffer<Params> Push;
cbuffer Settings { float Scale; };
RWStructuredBuffer<float> Output;
[numthreads(64, 1, 1)]
void MainCS(uint3 id : SV_DispatchThreadID)
{
    if (id.x < Push.Count)
    {
        Output[id.x] = (id.x + Push.Offset) * Scale;
    }
}
)");
    ASSERT_TRUE(pipeline);
    // Reflection marks the vk::push_constant block, and its members are then set by the qualified
    // names Push.Offset and Push.Count.
    const UniformBlockLayout* push = pipeline->Shader().Reflection.FindUniformBlock("Push");
    ASSERT_NE(push, nullptr);
    EXPECT_TRUE(push->PushConstant);

    std::string error;
    BufferPtr output = Buffer::Create({64 * 4, 4, "Output"}, &error);
    BufferPtr settings = Buffer::Create({16, 0, "Settings"}, &error);
    ASSERT_TRUE(output && settings) << error;
    const float scale = 4.f;
    ASSERT_TRUE(settings->Write(0, &scale, sizeof(scale)));

    ShaderBindings bindings(*pipeline);
    ASSERT_TRUE(bindings.SetBuffer("Output", output)) << bindings.LastError();
    ASSERT_TRUE(bindings.SetBuffer("Settings", settings)) << bindings.LastError();
    ASSERT_TRUE(bindings.Set("Push.Offset", 0.5f)) << bindings.LastError();
    ASSERT_TRUE(bindings.Set("Push.Count", 10u)) << bindings.LastError();
    CommandList list;
    ASSERT_TRUE(list.Dispatch(pipeline, bindings, 1, 1, 1, &error)) << error;
    list.Submit();

    std::vector<float> got(64);
    ASSERT_TRUE(output->Read(0, got.data(), got.size() * 4));
    for (uint32_t i = 0; i < got.size(); ++i)
    {
        // Threads 10 to 63 skip their write, and their elements are expected to be 0, so the test
        // relies on newly created buffers reading as zero.
        ASSERT_EQ(got[i], i < 10 ? (i + 0.5f) * scale : 0.f) << i;
    }
}

TEST_F(ComputeTest, BindingMistakesAreRejectedByName)
{
    auto pipeline = MakePatternPipeline();
    // A second pipeline, used below to show that bindings built for one pipeline are refused by
    // another.
    auto other =
        MakePipeline("RWStructuredBuffer<float> O;\n[numthreads(1,1,1)] void MainCS() { O[0] = 1; }\n");
    ASSERT_TRUE(pipeline && other);
    TexturePtr half = MakeTexture(8, 8, Format::RGBA16F, TextureUsage::Storage);
    TexturePtr full = MakeTexture(8, 8, Format::RGBA32F, TextureUsage::Storage);
    TexturePtr sampledOnly = MakeTexture(8, 8, Format::RGBA16F, TextureUsage::Sampled);

    ShaderBindings bindings(*pipeline);
    struct Case
    {
        const char* Label;
        std::function<bool()> Call;
        const char* Mentions;
    };
    // Each call must fail with an error naming the fault. Set("Scale", 1.0) passes an 8-byte
    // double for a 4-byte float.
    const Case cases[] = {
        {"unknown name", [&] { return bindings.SetTexture("Missing", half); }, "Missing"},
        {"format differs from the declared one", [&] { return bindings.SetTexture("Output", full); },
         "RGBA16F"},
        {"no storage usage", [&] { return bindings.SetTexture("Output", sampledOnly); }, "Storage"},
        {"parameter too large", [&] { return bindings.Set("Scale", 1.0); }, "Scale"},
        {"texture slot given a buffer", [&] { return bindings.SetBuffer("Output", nullptr); }, "Output"},
    };
    // None of the failed calls binds anything, so Output is still unbound when the loop ends.
    for (const Case& c : cases)
    {
        EXPECT_FALSE(c.Call()) << c.Label;
        EXPECT_NE(bindings.LastError().find(c.Mentions), std::string::npos)
            << c.Label << ": " << bindings.LastError();
    }

    CommandList list;
    std::string error;
    // Dispatch refuses because Output is unbound, and its error must mention Output.
    EXPECT_FALSE(list.Dispatch(pipeline, bindings, 1, 1, 1, &error));
    EXPECT_NE(error.find("Output"), std::string::npos) << error;
    ASSERT_TRUE(bindings.SetTexture("Output", half)) << bindings.LastError();
    EXPECT_FALSE(list.Dispatch(other, bindings, 1, 1, 1, &error));
    EXPECT_NE(error.find("another pipeline"), std::string::npos) << error;
    // This succeeds even though OutputResolution and Scale were never set, so Dispatch requires
    // the resources to be bound but not the values.
    EXPECT_TRUE(list.Dispatch(pipeline, bindings, 1, 1, 1, &error)) << error;
}

} // namespace
} // namespace vkrhi::test
