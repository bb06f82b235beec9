// Mesh draws: vertex and instance streams, index buffers, several colour targets and a reversed-Z depth test.
#include "VulkanTestSupport.h"

#include <functional>

namespace vkrhi::test
{
namespace
{

// A unit quad per instance, placed by the instance's NDC rectangle at the instance's depth.
const char* QuadVS = R"(
float DepthScale;
void MainVS([[vk::location(0)]] float2 Corner : ATTRIBUTE0,
            [[vk::location(1)]] float4 Rect : ATTRIBUTE1,
            [[vk::location(2)]] float4 ColorDepth : ATTRIBUTE2,
            out float4 color : COLOR0, out float4 pos : SV_Position)
{
    pos = float4(lerp(Rect.xy, Rect.zw, Corner), ColorDepth.w * DepthScale, 1);
    color = ColorDepth;
}
)";

// Colour to target 0, the depth the quad was drawn at to target 1.
const char* QuadPS = R"(
void MainPS(float4 color : COLOR0, out float4 o0 : SV_Target0, out float4 o1 : SV_Target1)
{
    o0 = float4(color.rgb, 1);
    o1 = float4(color.w, 0, 0, 1);
}
)";

struct Instance
{
    // Four NDC coordinates: the quad's corner at Corner (0,0) lands on the first pair and its
    // corner at (1,1) on the second pair, as the vertex shader lerps Rect.xy to Rect.zw; Rect sits
    // at byte offset 0 of the record, which attribute location 1 reads.
    float Rect[4];
    // The rgb is the quad's colour and w is its depth, which the vertex shader scales by
    // DepthScale and the pixel shader writes to target 1; it starts at byte offset 16, which
    // location 2 reads.
    float ColorDepth[4];
};

// Builds one instanced quad pipeline and one set of same-sized targets in SetUp, so each test only
// supplies instance buffers and bindings.
class MeshTest : public GpuTest
{
protected:
    void SetUp() override
    {
        GpuTest::SetUp();
        auto vs = MustCompile(QuadVS, "MainVS", ShaderStage::Vertex);
        auto ps = MustCompile(QuadPS, "MainPS", ShaderStage::Pixel);
        ASSERT_TRUE(vs && ps);
        MeshPipelineDesc desc;
        // Stream 0 holds the 8-byte float2 corners; stream 1, flagged true, holds whole Instance
        // records, one per quad drawn.
        desc.Streams = {{8, false}, {sizeof(Instance), true}};
        // Each entry pairs a shader location with a stream and a byte offset: location 0 reads
        // stream 0 at 0, and locations 1 and 2 read stream 1 at 0 and 16, matching Rect and
        // ColorDepth in Instance.
        desc.Attributes = {{0, 0, 0, VK_FORMAT_R32G32_SFLOAT},
                           {1, 1, 0, VK_FORMAT_R32G32B32A32_SFLOAT},
                           {2, 1, 16, VK_FORMAT_R32G32B32A32_SFLOAT}};
        desc.DepthTest = true;
        desc.DepthWrite = true;
        // Reversed Z: a larger depth is nearer, so a fragment passes when its depth is at least
        // the stored one, and 0 is the far clear value.
        desc.DepthCompare = VK_COMPARE_OP_GREATER_OR_EQUAL;
        std::string error;
        Pipeline = MeshPipeline::Create(vs, ps, desc, &error);
        ASSERT_TRUE(Pipeline) << error;

        // Corners (0,0), (1,0), (1,1), (0,1); the six indices make triangles 0-1-2 and 0-2-3,
        // which together cover the whole unit square.
        const float corners[] = {0, 0, 1, 0, 1, 1, 0, 1};
        const uint32_t indices[] = {0, 1, 2, 0, 2, 3};
        Corners = MakeBuffer(corners, sizeof(corners));
        Indices = MakeBuffer(indices, sizeof(indices));
        // Both colour outputs are RGBA32F, so the test can compare the written colours and depths
        // as exact floats.
        Color = MakeTexture(W, H, Format::RGBA32F, TextureUsage::ColorTarget);
        DepthOut = MakeTexture(W, H, Format::RGBA32F, TextureUsage::ColorTarget);
        Depth = MakeTexture(W, H, Format::D32F, TextureUsage::DepthTarget);
        ASSERT_TRUE(Corners && Indices && Color && DepthOut && Depth);
    }

    // A failed creation is reported through EXPECT and comes back as null, so the caller's ASSERT
    // on the result is what stops the test.
    static BufferPtr MakeBuffer(const void* data, size_t size)
    {
        std::string error;
        BufferDesc desc;
        desc.Size = size;
        BufferPtr buffer = Buffer::Create(desc, &error);
        EXPECT_TRUE(buffer) << error;
        if (buffer)
        {
            buffer->Write(0, data, size);
        }
        return buffer;
    }

    // With clear set, colour starts at 0, DepthOut at -1 (no drawn depth can be -1) and the depth
    // buffer at 0, the farthest value. Without it, everything is loaded, so a second draw is
    // tested against the first draw's depths.
    MeshTargets Targets(bool clear) const
    {
        MeshTargets t;
        t.Colors = {Color, DepthOut};
        t.ClearColors = {clear, clear};
        t.ClearValues = {ClearColor::FromFloat(0, 0, 0, 0), ClearColor::FromFloat(-1, 0, 0, 0)};
        t.Depth = Depth;
        t.ClearDepth = clear;
        t.DepthClearValue = 0.f;
        return t;
    }

    // Count 6 draws the two triangles of the quad once for each of count instances taken from the
    // instance buffer.
    MeshDraw Draw(const BufferPtr& instances, uint32_t count) const
    {
        MeshDraw d;
        d.VertexBuffers = {Corners, instances};
        d.IndexBuffer = Indices;
        d.Count = 6;
        d.InstanceCount = count;
        return d;
    }

    // Pixel centres sit at NDC x = ±0.4375 or ±0.5625 and y = ±0.375 or ±0.625, so no centre lands
    // on a quad edge at ±0.5.
    static constexpr uint32_t W = 16;
    static constexpr uint32_t H = 8;
    std::shared_ptr<MeshPipeline> Pipeline;
    BufferPtr Corners, Indices;
    TexturePtr Color, DepthOut, Depth;
};

TEST_F(MeshTest, TheNearerQuadWinsWhateverTheDrawOrderUnderReversedZ)
{
    // Left half red at depth 0.2 (far), a square over the middle green at depth 0.6 (near); drawn far first
    // in one instanced draw, then the near one again in a second draw behind a farther blue quad.
    const Instance first[] = {{{-1, 1, 0, -1}, {1, 0, 0, 0.2f}},
                              {{-0.5f, 0.5f, 0.5f, -0.5f}, {0, 1, 0, 0.6f}}};
    // Blue covers the whole target at 0.4: it passes over red (0.2) and cleared pixels (0) but
    // fails over green (0.6), so red never survives.
    const Instance blue[] = {{{-1, 1, 1, -1}, {0, 0, 1, 0.4f}}};
    BufferPtr a = MakeBuffer(first, sizeof(first));
    BufferPtr b = MakeBuffer(blue, sizeof(blue));
    ShaderBindings bindings(*Pipeline);
    // With a scale of 1, the depth buffer gets the instance's w unchanged, so it must equal what
    // DepthOut records.
    ASSERT_TRUE(bindings.Set("DepthScale", 1.0f)) << bindings.LastError();
    CommandList list;
    std::string error;
    ASSERT_TRUE(list.DrawMesh(Pipeline, bindings, Targets(true), Draw(a, 2), &error)) << error;
    // Drawn with loaded targets, so the green quad's 0.6 from the first draw still blocks blue.
    ASSERT_TRUE(list.DrawMesh(Pipeline, bindings, Targets(false), Draw(b, 1), &error)) << error;
    auto color = list.ReadTexture(Color);
    auto depth = list.ReadTexture(DepthOut);
    auto zbuffer = list.ReadTexture(Depth);
    list.Submit();
    const std::vector<float> c = AsVector<float>(color->Data());
    const std::vector<float> d = AsVector<float>(depth->Data());
    const std::vector<float> z = AsVector<float>(zbuffer->Data());
    // D32F gives one float per pixel, while the two RGBA32F targets give four.
    ASSERT_EQ(z.size(), size_t(W) * H);
    for (uint32_t y = 0; y < H; ++y)
    {
        for (uint32_t x = 0; x < W; ++x)
        {
            const size_t i = size_t(y) * W + x;
            // NDC of the pixel centre; y up.
            const float nx = (x + 0.5f) / W * 2 - 1, ny = 1 - (y + 0.5f) / H * 2;
            // The green square's rectangle runs from -0.5 to 0.5 on both axes.
            const bool green = std::abs(nx) < 0.5f && std::abs(ny) < 0.5f;
            // Red is expected to be 0 everywhere, because blue has replaced every red pixel.
            const float expected[3] = {green ? 0.f : 0.f, green ? 1.f : 0.f, green ? 0.f : 1.f};
            const float expectedDepth = green ? 0.6f : 0.4f;
            EXPECT_EQ(c[i * 4 + 0], expected[0]) << x << "," << y;
            EXPECT_EQ(c[i * 4 + 1], expected[1]) << x << "," << y;
            EXPECT_EQ(c[i * 4 + 2], expected[2]) << x << "," << y;
            // Channel x of DepthOut holds the w of the winning quad.
            EXPECT_FLOAT_EQ(d[i * 4], expectedDepth) << x << "," << y;
            EXPECT_FLOAT_EQ(z[i], expectedDepth) << x << "," << y;
        }
    }
}

// Each case starts from the valid targets and draw, changes one thing, and needs a refusal whose
// message contains the given word.
TEST_F(MeshTest, BadDrawsAreRefusedWithAReason)
{
    const Instance one[] = {{{-1, 1, 1, -1}, {1, 1, 1, 0.5f}}};
    BufferPtr instances = MakeBuffer(one, sizeof(one));
    // Index 9 lies past the four corners that stream 0 holds.
    const uint32_t farIndices[] = {0, 1, 9};
    BufferPtr badIndices = MakeBuffer(farIndices, sizeof(farIndices));
    // Half the width of the other targets.
    TexturePtr small = MakeTexture(W / 2, H, Format::RGBA32F, TextureUsage::ColorTarget);
    TexturePtr sampled = MakeTexture(W, H, Format::RGBA32F, TextureUsage::Sampled);
    ASSERT_TRUE(instances && badIndices && small && sampled);

    struct Case
    {
        const char* Label;
        std::function<void(MeshTargets&, MeshDraw&)> Change;
        const char* Mentions;
    };
    const Case cases[] = {
        {"no depth target for a depth-testing pipeline", [](MeshTargets& t, MeshDraw&) { t.Depth = nullptr; },
         "depth"},
        {"targets of different sizes", [&](MeshTargets& t, MeshDraw&) { t.Colors[1] = small; }, "size"},
        {"a target without colour-target use", [&](MeshTargets& t, MeshDraw&) { t.Colors[1] = sampled; },
         "ColorTarget"},
        {"two instances from a one-instance buffer", [](MeshTargets&, MeshDraw& d) { d.InstanceCount = 2; },
         "vertex stream 1"},
        {"an index past the vertex buffer",
         [&](MeshTargets&, MeshDraw& d)
         {
             d.IndexBuffer = badIndices;
             // Three indices, the number badIndices holds, so the only fault left is the
             // out-of-range index.
             d.Count = 3;
         },
         "vertex stream 0"},
        {"indices past the index buffer", [](MeshTargets&, MeshDraw& d) { d.First = 4; }, "index buffer"},
        {"a missing stream", [](MeshTargets&, MeshDraw& d) { d.VertexBuffers.pop_back(); }, "streams"},
        {"an empty viewport",
         [](MeshTargets& t, MeshDraw&) {
             // Zero width.
             t.Viewport = Rect{0, 0, 0, 4};
         },
         "viewport"},
    };
    // Fresh targets, draw, bindings and list in each pass keep one case's change out of the next.
    for (const Case& c : cases)
    {
        MeshTargets targets = Targets(true);
        MeshDraw draw = Draw(instances, 1);
        c.Change(targets, draw);
        ShaderBindings bindings(*Pipeline);
        ASSERT_TRUE(bindings.Set("DepthScale", 1.0f));
        CommandList list;
        std::string error;
        EXPECT_FALSE(list.DrawMesh(Pipeline, bindings, targets, draw, &error)) << c.Label;
        EXPECT_NE(error.find(c.Mentions), std::string::npos) << c.Label << ": " << error;
    }

    // A vertex shader input without an attribute is refused when the pipeline is made.
    MeshPipelineDesc desc;
    // Only location 0 is fed, while QuadVS also reads locations 1 and 2, so the error must name
    // the first one missing.
    desc.Streams = {{8, false}};
    desc.Attributes = {{0, 0, 0, VK_FORMAT_R32G32_SFLOAT}};
    std::string error;
    EXPECT_FALSE(MeshPipeline::Create(MustCompile(QuadVS, "MainVS", ShaderStage::Vertex),
                                      MustCompile(QuadPS, "MainPS", ShaderStage::Pixel), desc, &error));
    EXPECT_NE(error.find("location 1"), std::string::npos) << error;
    // Depth formats only make depth targets.
    TextureDesc bad;
    bad.Width = bad.Height = 4;
    bad.PixelFormat = Format::D32F;
    bad.Usage = TextureUsage::ColorTarget;
    // D32F with only ColorTarget usage must be refused.
    EXPECT_FALSE(Texture::Create(bad, &error));
}

} // namespace
} // namespace vkrhi::test
