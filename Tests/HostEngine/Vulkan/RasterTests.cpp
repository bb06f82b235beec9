// Full-screen raster passes: orientation, viewport, load/clear and target checks.
#include "VulkanTestSupport.h"

#include <functional>

namespace vkrhi::test
{
namespace
{

// D3D-style full-screen triangle; UVScale lives in the vertex stage's own descriptor set.
const char* FullscreenVS = R"(
float2 UVScale;
void MainVS(uint id : SV_VertexID, out float2 uv : TEXCOORD0, out float4 pos : SV_Position)
{
    float2 t = float2((id << 1) & 2, id & 2);
    uv = t * UVScale;
    pos = float4(t * float2(2, -2) + float2(-1, 1), 0, 1);
}
)";

// Puts the sampled texel's x and y next to the pixel's SV_Position, so one readback checks both
// which texel each pixel sampled and where each pixel sits.
const char* SamplePS = R"(
Texture2D<float4> Source;
SamplerState PointClamp;
float4 MainPS(float2 uv : TEXCOORD0, float4 svPos : SV_Position) : SV_Target0
{
    float4 s = Source.Sample(PointClamp, uv);
    return float4(s.x, s.y, svPos.x, svPos.y);
}
)";

// Passes Color.xy through as a constant and puts the interpolated uv in z and w, so a test can see
// both which pixels were drawn and how uv runs across them.
const char* ColorPS = R"(
float4 Color;
float4 MainPS(float2 uv : TEXCOORD0) : SV_Target0
{
    return float4(Color.x, Color.y, uv.x, uv.y);
}
)";

class RasterTest : public GpuTest
{
protected:
    // Returns null when either shader fails to compile or when pipeline creation fails (the
    // creation error goes to EXPECT), so callers only need to ASSERT on the result.
    std::shared_ptr<FullscreenPipeline> MakePipeline(const char* ps)
    {
        auto vs = MustCompile(FullscreenVS, "MainVS", ShaderStage::Vertex);
        auto pixel = MustCompile(ps, "MainPS", ShaderStage::Pixel);
        if (!vs || !pixel)
        {
            return nullptr;
        }
        std::string error;
        auto pipeline = FullscreenPipeline::Create(vs, pixel, &error);
        EXPECT_TRUE(pipeline) << error;
        return pipeline;
    }
};

// The full-screen triangle maps vertex 0 to uv (0,0) at NDC (-1,1), so output row 0 must show
// texel row 0.
TEST_F(RasterTest, RowZeroOfTheOutputIsTheTop)
{
    auto pipeline = MakePipeline(SamplePS);
    ASSERT_TRUE(pipeline);
    const uint32_t w = 16;
    const uint32_t h = 8;
    // Texel (x, y) holds (x, y): a vertical flip anywhere shows up as y != row.
    std::vector<float> gradient(size_t(w) * h * 4, 0.f);
    for (uint32_t y = 0; y < h; ++y)
    {
        for (uint32_t x = 0; x < w; ++x)
        {
            gradient[(size_t(y) * w + x) * 4 + 0] = float(x);
            gradient[(size_t(y) * w + x) * 4 + 1] = float(y);
        }
    }
    // Source and target are the same size, so with point sampling each pixel centre reads its own
    // texel: for example x=3 gives u = 3.5/16, which is texel 3.
    TexturePtr source = MakeTexture(w, h, Format::RGBA32F, TextureUsage::Sampled);
    TexturePtr target = MakeTexture(w, h, Format::RGBA32F, TextureUsage::ColorTarget);
    ASSERT_TRUE(source && target);
    std::string error;
    ASSERT_TRUE(UploadTextureNow(source, gradient.data(), gradient.size() * sizeof(float), &error)) << error;

    ShaderBindings bindings(*pipeline);
    ASSERT_TRUE(bindings.SetTexture("Source", source)) << bindings.LastError();
    // Point filtering returns exact texel values without blending neighbours, which the exact
    // ASSERT_EQ checks rely on.
    ASSERT_TRUE(bindings.SetSampler("PointClamp", {SamplerFilter::Point, SamplerAddress::Clamp}));
    // A scale of 1 makes uv run from 0 to 1 across the target; at vertex t=2 the uv is 2, but that
    // vertex lies off screen at NDC 3.
    ASSERT_TRUE(bindings.Set("UVScale", std::array<float, 2>{1.f, 1.f})) << bindings.LastError();

    CommandList list;
    RenderTarget rt;
    rt.Target = target;
    rt.Clear = true;
    ASSERT_TRUE(list.DrawFullscreen(pipeline, bindings, rt, &error)) << error;
    auto readback = list.ReadTexture(target);
    list.Submit();
    const std::vector<float> out = AsVector<float>(readback->Data());
    ASSERT_EQ(out.size(), gradient.size());
    for (uint32_t y = 0; y < h; ++y)
    {
        for (uint32_t x = 0; x < w; ++x)
        {
            const float* p = &out[(size_t(y) * w + x) * 4];
            ASSERT_EQ(p[0], float(x)) << "sampled column at (" << x << "," << y << ")";
            ASSERT_EQ(p[1], float(y)) << "sampled row at (" << x << "," << y << ")";
            // SV_Position is the pixel centre, so pixel (x, y) reads (x + 0.5, y + 0.5).
            ASSERT_EQ(p[2], x + 0.5f) << "SV_Position.x at (" << x << "," << y << ")";
            ASSERT_EQ(p[3], y + 0.5f) << "SV_Position.y at (" << x << "," << y << ")";
        }
    }
}

TEST_F(RasterTest, ViewportLimitsTheDrawnPixels)
{
    auto pipeline = MakePipeline(ColorPS);
    ASSERT_TRUE(pipeline);
    const uint32_t w = 12;
    const uint32_t h = 10;
    // X, Y, Width, Height: the viewport covers columns 3 to 7 and rows 2 to 5 of the 12×10 target.
    const Rect viewport{3, 2, 5, 4};
    TexturePtr target = MakeTexture(w, h, Format::RGBA32F, TextureUsage::ColorTarget);
    ASSERT_TRUE(target);
    ShaderBindings bindings(*pipeline);
    ASSERT_TRUE(bindings.Set("Color", std::array<float, 4>{7.f, 9.f, 0.f, 0.f})) << bindings.LastError();
    ASSERT_TRUE(bindings.Set("UVScale", std::array<float, 2>{1.f, 1.f}));

    struct Case
    {
        const char* Label;
        bool Clear;
        float Outside; // expected value of every channel outside the viewport
    };
    // Loading keeps what was there; clearing clears the whole target before drawing the viewport.
    for (const Case& c : {Case{"load", false, -1.f}, Case{"clear", true, 0.25f}})
    {
        CommandList list;
        std::string error;
        // Fills the whole target with -1 first, so the load case has known contents outside the
        // viewport.
        ASSERT_TRUE(list.ClearTexture(target, ClearColor::FromFloat(-1, -1, -1, -1), &error)) << error;
        RenderTarget rt;
        rt.Target = target;
        rt.Viewport = viewport;
        rt.Clear = c.Clear;
        // Only the clear case uses this value, and its expected 0.25 outside the viewport shows
        // that the clear covers the whole target, not just the viewport.
        rt.ClearValue = ClearColor::FromFloat(0.25f, 0.25f, 0.25f, 0.25f);
        ASSERT_TRUE(list.DrawFullscreen(pipeline, bindings, rt, &error)) << c.Label << ": " << error;
        auto readback = list.ReadTexture(target);
        list.Submit();
        const std::vector<float> out = AsVector<float>(readback->Data());
        ASSERT_EQ(out.size(), size_t(w) * h * 4);
        for (uint32_t y = 0; y < h; ++y)
        {
            for (uint32_t x = 0; x < w; ++x)
            {
                const float* p = &out[(size_t(y) * w + x) * 4];
                // Half-open ranges, so column 8 and row 6 count as outside.
                const bool inside = int(x) >= viewport.X && x < viewport.X + viewport.Width &&
                                    int(y) >= viewport.Y && y < viewport.Y + viewport.Height;
                if (!inside)
                {
                    for (int ch = 0; ch < 4; ++ch)
                    {
                        ASSERT_EQ(p[ch], c.Outside) << c.Label << " outside at (" << x << "," << y << ")";
                    }
                    continue;
                }
                // uv spans the viewport, top-left at (0, 0).
                ASSERT_EQ(p[0], 7.f) << c.Label;
                ASSERT_EQ(p[1], 9.f) << c.Label;
                // uv spans only the viewport: at x=3 the expected u is 0.5/5 = 0.1, and at x=7 it
                // is 4.5/5 = 0.9.
                EXPECT_NEAR(p[2], (x - viewport.X + 0.5f) / viewport.Width, 1e-5f) << c.Label << " at " << x;
                EXPECT_NEAR(p[3], (y - viewport.Y + 0.5f) / viewport.Height, 1e-5f) << c.Label << " at " << y;
            }
        }
    }
}

TEST_F(RasterTest, UnusableTargetsAreRejected)
{
    auto pipeline = MakePipeline(SamplePS);
    ASSERT_TRUE(pipeline);
    // Usable both as a sampled texture and as a colour target, so that binding it as Source and
    // drawing into it can be refused for that reason alone.
    TexturePtr source = MakeTexture(8, 8, Format::RGBA32F, TextureUsage::Sampled | TextureUsage::ColorTarget);
    TexturePtr target = MakeTexture(8, 8, Format::RGBA32F, TextureUsage::ColorTarget);
    TexturePtr notATarget = MakeTexture(8, 8, Format::RGBA32F, TextureUsage::Sampled);
    // SamplePS writes a float4, which does not fit an unsigned integer target.
    TexturePtr uintTarget = MakeTexture(8, 8, Format::R32_UINT, TextureUsage::ColorTarget);
    ShaderBindings bindings(*pipeline);
    ASSERT_TRUE(bindings.SetTexture("Source", source));
    ASSERT_TRUE(bindings.SetSampler("PointClamp", {}));

    struct Case
    {
        const char* Label;
        TexturePtr Target;
        std::optional<Rect> Viewport;
        const char* Mentions;
    };
    // Rect{4, 4, 5, 4} reaches x = 9 on the 8-wide target, and Rect{0, 0, 0, 4} has zero width.
    const Case cases[] = {
        {"no ColorTarget usage", notATarget, std::nullopt, "ColorTarget"},
        {"viewport outside", target, Rect{4, 4, 5, 4}, "viewport"},
        {"empty viewport", target, Rect{0, 0, 0, 4}, "viewport"},
        {"float output into an integer target", uintTarget, std::nullopt, "R32_UINT"},
        {"target also sampled", source, std::nullopt, "render target"},
    };
    // One list takes every refused draw and is never submitted.
    CommandList list;
    for (const Case& c : cases)
    {
        RenderTarget rt;
        rt.Target = c.Target;
        rt.Viewport = c.Viewport;
        std::string error;
        EXPECT_FALSE(list.DrawFullscreen(pipeline, bindings, rt, &error)) << c.Label;
        EXPECT_NE(error.find(c.Mentions), std::string::npos) << c.Label << ": " << error;
    }
}

} // namespace
} // namespace vkrhi::test
