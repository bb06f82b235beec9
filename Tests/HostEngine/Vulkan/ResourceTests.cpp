// Device context, texture transfers and memory accounting.
#include "VulkanTestSupport.h"

#include <thread>

namespace vkrhi::test
{
namespace
{

using ResourceTest = GpuTest;

// Texel i holds salt in its top byte and i in the rest, so each texel of an image is distinct and
// images with different salts never share a value; a 13×9 image uses indices up to only 116.
std::vector<uint32_t> Numbered(uint32_t w, uint32_t h, uint32_t salt)
{
    std::vector<uint32_t> texels(size_t(w) * h);
    for (uint32_t i = 0; i < texels.size(); ++i)
    {
        texels[i] = salt * 0x01000000u + i;
    }
    return texels;
}

// The 5×4 block from (2,3) is copied to (7,1), which reaches at most column 11 and row 4 of the
// 13×9 destination.
TEST_F(ResourceTest, CopiesSubRectangleAndReadsRegions)
{
    const uint32_t w = 13;
    const uint32_t h = 9;
    const std::vector<uint32_t> src = Numbered(w, h, 1);
    TexturePtr source = MakeTexture(w, h, Format::RGBA8_UNORM, TextureUsage::Sampled);
    TexturePtr dest = MakeTexture(w, h, Format::RGBA8_UNORM, TextureUsage::Sampled);
    ASSERT_TRUE(source && dest);
    std::string error;
    ASSERT_TRUE(UploadTextureNow(source, src.data(), src.size() * 4, &error)) << error;

    const Rect from{2, 3, 5, 4};
    const int32_t toX = 7;
    const int32_t toY = 1;
    CommandList list;
    // Clearing to zero makes everything outside the copied block read back as 0.
    ASSERT_TRUE(list.ClearTexture(dest, ClearColor::FromFloat(0, 0, 0, 0), &error)) << error;
    // An explicit transition first: the copy must still move the source out of that layout correctly.
    list.Transition(source, TextureAccess::ShaderRead);
    ASSERT_TRUE(list.CopyTexture(source, dest, from, toX, toY, &error)) << error;
    auto whole = list.ReadTexture(dest);
    // Reading with a rectangle returns only that region, so its width is from.Width and not the
    // texture's.
    auto region = list.ReadTexture(source, from);
    list.Submit();

    const std::vector<uint32_t> out = AsVector<uint32_t>(whole->Data());
    ASSERT_EQ(out.size(), size_t(w) * h);
    for (uint32_t y = 0; y < h; ++y)
    {
        for (uint32_t x = 0; x < w; ++x)
        {
            const bool inside = int(x) >= toX && int(x) < toX + int(from.Width) && int(y) >= toY &&
                                int(y) < toY + int(from.Height);
            // Maps a destination texel back to its source: for example (7,1) comes from (2,3).
            const uint32_t expected = inside ? src[(y - toY + from.Y) * w + (x - toX + from.X)] : 0u;
            ASSERT_EQ(out[y * w + x], expected) << "(" << x << "," << y << ")";
        }
    }
    const std::vector<uint32_t> part = AsVector<uint32_t>(region->Data());
    ASSERT_EQ(region->Width(), from.Width);
    ASSERT_EQ(part.size(), size_t(from.Width) * from.Height);
    for (uint32_t y = 0; y < from.Height; ++y)
    {
        for (uint32_t x = 0; x < from.Width; ++x)
        {
            ASSERT_EQ(part[y * from.Width + x], src[(y + from.Y) * w + x + from.X]);
        }
    }
}

// A copy within one texture is refused when source and destination overlap, and is performed when
// they do not.
TEST_F(ResourceTest, CopyWithinOneTextureNeedsDisjointRegions)
{
    const std::vector<uint32_t> src = Numbered(8, 4, 2);
    TexturePtr texture = MakeTexture(8, 4, Format::R32_UINT, TextureUsage::Sampled);
    ASSERT_TRUE(texture);
    std::string error;
    ASSERT_TRUE(UploadTextureNow(texture, src.data(), src.size() * 4, &error)) << error;
    CommandList list;
    // Columns 0 to 3 copied to column 2 would land on columns 2 to 5, which overlaps the source.
    EXPECT_FALSE(list.CopyTexture(texture, texture, Rect{0, 0, 4, 4}, 2, 0, &error));
    // Landing on columns 4 to 7 is disjoint, so afterwards each row's right half repeats its left
    // half, which is what x % 4 checks.
    ASSERT_TRUE(list.CopyTexture(texture, texture, Rect{0, 0, 4, 4}, 4, 0, &error)) << error;
    list.Submit();
    const std::vector<uint32_t> out = AsVector<uint32_t>(ReadTextureNow(texture));
    for (uint32_t y = 0; y < 4; ++y)
    {
        for (uint32_t x = 0; x < 8; ++x)
        {
            ASSERT_EQ(out[y * 8 + x], src[y * 8 + (x % 4)]) << x << "," << y;
        }
    }
}

TEST_F(ResourceTest, TransfersRejectBadRegionsAndSizes)
{
    TexturePtr a = MakeTexture(8, 8, Format::RGBA8_UNORM, TextureUsage::Sampled);
    TexturePtr b = MakeTexture(8, 8, Format::RGBA16F, TextureUsage::Sampled);
    ASSERT_TRUE(a && b);
    std::vector<uint8_t> bytes(8 * 8 * 4);
    CommandList list;
    std::string error;
    // One byte short of the 8×8×4 bytes a whole RGBA8 texture needs.
    EXPECT_FALSE(list.UploadTexture(a, bytes.data(), bytes.size() - 1, std::nullopt, &error));
    // The rectangle reaches x = 10, past the 8-wide texture.
    EXPECT_FALSE(list.UploadTexture(a, bytes.data(), 16, Rect{6, 6, 4, 1}, &error));
    // RGBA8 texels are 4 bytes and RGBA16F texels are 8.
    EXPECT_FALSE(list.CopyTexture(a, b, std::nullopt, 0, 0, &error)) << "texel sizes differ";
    // Columns 6 to 9 do not fit in 8.
    EXPECT_FALSE(list.CopyTexture(a, a, Rect{0, 0, 4, 4}, 6, 0, &error)) << "destination outside";
    EXPECT_EQ(list.ReadTexture(a, Rect{0, 0, 9, 1}, &error), nullptr);
    // None of the refused calls may leave recorded work in the list.
    EXPECT_TRUE(list.IsEmpty());

    TextureDesc desc;
    // One past the device's maximum dimension; width 0 below must be refused too.
    desc.Width = Dev->Info().MaxImageDimension2D + 1;
    desc.Height = 1;
    EXPECT_EQ(Texture::Create(desc, &error), nullptr);
    desc.Width = 0;
    EXPECT_EQ(Texture::Create(desc, &error), nullptr);
}

// The device counters must rise by exactly what each live resource allocates and fall back once
// nothing holds the resources.
TEST_F(ResourceTest, MemoryCountersReturnToBaselineWhenWorkCompletes)
{
    const MemoryStats baseline = Dev->GetMemoryStats();
    auto created = [&](Format format, TextureUsage usage)
    {
        TexturePtr t = MakeTexture(64, 32, format, usage);
        // The bytes a texture allocates must be at least the bytes its texels need.
        EXPECT_GE(t->AllocatedBytes(), t->DataBytes());
        return t;
    };
    std::vector<TexturePtr> textures = {
        created(Format::RGBA8_UNORM, TextureUsage::Sampled), created(Format::RGBA16F, TextureUsage::Storage),
        created(Format::RGBA32F, TextureUsage::ColorTarget), created(Format::R32F, TextureUsage::Storage),
        created(Format::R32_UINT, TextureUsage::Storage),    created(Format::R16F, TextureUsage::Sampled),
        created(Format::RG16F, TextureUsage::Storage),
    };
    std::string error;
    BufferPtr buffer = Buffer::Create({4096, 16, "Scratch"}, &error);
    ASSERT_TRUE(buffer) << error;

    uint64_t textureBytes = 0;
    for (const TexturePtr& t : textures)
    {
        textureBytes += t->AllocatedBytes();
    }
    MemoryStats live = Dev->GetMemoryStats();
    // The counters rise by the sum of the textures' own AllocatedBytes, not by their DataBytes.
    EXPECT_EQ(live.TextureBytes - baseline.TextureBytes, textureBytes);
    EXPECT_EQ(live.TextureCount - baseline.TextureCount, textures.size());
    EXPECT_EQ(live.BufferBytes - baseline.BufferBytes, buffer->AllocatedBytes());
    EXPECT_EQ(live.BufferCount - baseline.BufferCount, 1u);

    // Recorded work keeps what it uses alive after the caller lets go.
    CommandList list;
    for (const TexturePtr& t : textures)
    {
        ASSERT_TRUE(list.ClearTexture(t, ClearColor{}, &error)) << error;
    }
    ASSERT_TRUE(list.UpdateBuffer(buffer, 0, &textureBytes, sizeof(textureBytes), &error)) << error;
    TexturePtr last = textures.back();
    textures.clear();
    buffer.reset();
    // All seven textures are still counted, because the recorded clears hold them.
    EXPECT_EQ(Dev->GetMemoryStats().TextureCount - baseline.TextureCount, 7u);
    list.Submit();
    // Once submitted, the list lets go of the six textures it alone held, leaving only last.
    EXPECT_EQ(Dev->GetMemoryStats().TextureCount - baseline.TextureCount, 1u);
    EXPECT_EQ(Dev->GetMemoryStats().BufferBytes, baseline.BufferBytes);

    // The last reference may go away on another thread.
    std::thread([moved = std::move(last)]() mutable { moved.reset(); }).join();
    // After last is dropped on the other thread, every counter is back at the baseline.
    const MemoryStats end = Dev->GetMemoryStats();
    EXPECT_EQ(end.TextureBytes, baseline.TextureBytes);
    EXPECT_EQ(end.TextureCount, baseline.TextureCount);
    EXPECT_EQ(end.BufferBytes, baseline.BufferBytes);
    EXPECT_EQ(end.BufferCount, baseline.BufferCount);
}

// The same description must return the same sampler handle, and a different description a
// different handle.
TEST_F(ResourceTest, SamplersAreCachedPerDescription)
{
    const SamplerDesc pointClamp{SamplerFilter::Point, SamplerAddress::Clamp};
    const SamplerDesc bilinearWrap{SamplerFilter::Bilinear, SamplerAddress::Wrap};
    const VkSampler a = Dev->GetSampler(pointClamp);
    EXPECT_NE(a, VK_NULL_HANDLE);
    EXPECT_EQ(Dev->GetSampler(pointClamp), a);
    EXPECT_NE(Dev->GetSampler(bilinearWrap), a);
}

// Not a GpuTest: it replaces the process-wide context, which the fixture would keep alive.
TEST(VulkanDevice, CreatedOnOneThreadUsedOnAnotherAndShutDownCleanly)
{
    // Drops any context left over from earlier tests, so the threads below race to create a fresh
    // one.
    Device::Shutdown();
    // Snapshot of the validation message count; the test needs no new messages by its end.
    const uint64_t validationBefore = Device::ValidationMessageCount();

    // Concurrent first use must produce one context.
    std::vector<std::shared_ptr<Device>> seen(4);
    std::vector<std::thread> threads;
    for (size_t i = 0; i < seen.size(); ++i)
    {
        // All four threads call TryGet at once, and each must receive the same shared_ptr.
        threads.emplace_back([&seen, i] { seen[i] = Device::TryGet(); });
    }
    for (std::thread& t : threads)
    {
        t.join();
    }
    ASSERT_TRUE(seen[0]);
    for (const auto& device : seen)
    {
        EXPECT_EQ(device, seen[0]);
    }
    const DeviceInfo& info = seen[0]->Info();
    EXPECT_FALSE(info.Name.empty());
    EXPECT_GT(info.DeviceLocalHeapBytes, 0u);
    EXPECT_GE(info.MaxImageDimension2D, 4096u);
    EXPECT_GE(info.ApiVersion, uint32_t(VK_API_VERSION_1_1));
    // Dropping these references leaves the texture created below as the holder whose release
    // decides when the context goes away.
    seen.clear();

    // Used from this thread: real work runs.
    TextureDesc desc;
    desc.Width = 4;
    desc.Height = 4;
    desc.PixelFormat = Format::R32_UINT;
    std::string error;
    TexturePtr texture = Texture::Create(desc, &error);
    ASSERT_TRUE(texture) << error;
    {
        CommandList list;
        // Every texel of the R32_UINT texture must read back as the cleared integer.
        ASSERT_TRUE(list.ClearTexture(texture, ClearColor::FromUInt(0xC0FFEEu), &error)) << error;
        auto readback = list.ReadTexture(texture);
        list.Submit();
        for (uint32_t v : AsVector<uint32_t>(readback->Data()))
        {
            ASSERT_EQ(v, 0xC0FFEEu);
        }
    }

    // The texture keeps the context alive past Shutdown(); dropping it then destroys everything.
    std::weak_ptr<Device> weak = texture->GetDevice();
    Device::Shutdown();
    EXPECT_FALSE(weak.expired());
    texture.reset();
    EXPECT_TRUE(weak.expired());
    EXPECT_EQ(Device::ValidationMessageCount(), validationBefore);
    // Each stored validation message is reported as its own failure, with its text.
    for (const std::string& message : Device::ValidationMessages())
    {
        ADD_FAILURE() << message;
    }
}

} // namespace
} // namespace vkrhi::test
