// Recording and submission of GPU work. Barriers and layout transitions are derived from each resource's last
// recorded use, so callers only say what they want done.
#pragma once

#include "VulkanPipeline.h"
#include "VulkanResources.h"

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace vkrhi
{

namespace detail
{
struct ListState;
}

// Explicit transitions for callers that want to state a resource's next use up front; recording an operation
// does the same implicitly.
enum class TextureAccess : uint8_t
{
    ShaderRead,      // Texture2D in any stage
    ShaderReadWrite, // RWTexture2D
    ColorTarget,
    CopySource,
    CopyDest,
};

struct RenderTarget
{
    TexturePtr Target;
    // Pixels outside the viewport keep their content (unless Clear is set, which clears the whole target).
    std::optional<Rect> Viewport;
    bool Clear = false;
    ClearColor ClearValue;
};

// Colour and depth targets of a mesh draw, all of one size.
struct MeshTargets
{
    std::vector<TexturePtr> Colors;
    // Per colour target: clear it first (to ClearValues[i]) instead of keeping its content.
    std::vector<bool> ClearColors;
    std::vector<ClearColor> ClearValues;
    TexturePtr Depth;
    bool ClearDepth = false;
    float DepthClearValue = 0.f;
    // Pixels outside it keep their content (clears still cover the whole targets).
    std::optional<Rect> Viewport;
};

// What a mesh draw reads: one vertex buffer per stream of the pipeline, and an index buffer or none.
struct MeshDraw
{
    std::vector<BufferPtr> VertexBuffers;
    // Byte offsets into the vertex buffers; empty means all zero.
    std::vector<uint64_t> VertexOffsets;
    BufferPtr IndexBuffer;
    bool Index32 = true;
    uint64_t IndexOffset = 0;
    // Indices (indexed draws) or vertices.
    uint32_t Count = 0;
    uint32_t InstanceCount = 1;
    // First index (indexed) or first vertex.
    uint32_t First = 0;
    // Added to every index.
    int32_t VertexOffset = 0;
    uint32_t FirstInstance = 0;
};

// Texture texels copied back to the CPU. Filled when the command list that recorded it is submitted.
class TextureReadback
{
public:
    ~TextureReadback();
    TextureReadback(const TextureReadback&) = delete;
    TextureReadback& operator=(const TextureReadback&) = delete;

    bool Ready() const { return Ready_; }
    // Tightly packed rows, top row first; empty until Ready().
    const std::vector<uint8_t>& Data() const { return Data_; }
    uint32_t Width() const { return Region.Width; }
    uint32_t Height() const { return Region.Height; }
    Format GetFormat() const { return Format_; }

private:
    friend class CommandList;
    TextureReadback() = default;

    std::shared_ptr<Device> Device_;
    Rect Region;
    Format Format_ = Format::Unknown;
    VkBuffer Staging = VK_NULL_HANDLE;
    MemoryRange Memory;
    const uint8_t* Mapped = nullptr;
    std::vector<uint8_t> Data_;
    bool Ready_ = false;
};

// Records operations into one command buffer and runs them with Submit(), which waits for completion. A
// frame's dozen dispatches go into one list; a single operation is a list with one entry. Everything a
// recorded operation uses is kept alive until the work has finished.
//
// Operations return false and record nothing when their input is wrong (error text in *error). A list is used
// from one thread at a time. Work recorded but not submitted is submitted by the destructor so the resources'
// tracked layouts stay true.
class CommandList
{
public:
    CommandList();
    explicit CommandList(std::shared_ptr<Device> device);
    ~CommandList();
    CommandList(const CommandList&) = delete;
    CommandList& operator=(const CommandList&) = delete;

    // Groups needed to cover `threads` invocations with groups of `groupSize`.
    static uint32_t GroupCount(uint32_t threads, uint32_t groupSize)
    {
        return groupSize ? (threads + groupSize - 1) / groupSize : 0;
    }

    bool Dispatch(const std::shared_ptr<ComputePipeline>& pipeline, const ShaderBindings& bindings,
                  uint32_t groupsX, uint32_t groupsY = 1, uint32_t groupsZ = 1, std::string* error = nullptr);
    bool DrawFullscreen(const std::shared_ptr<FullscreenPipeline>& pipeline, const ShaderBindings& bindings,
                        const RenderTarget& target, std::string* error = nullptr);
    // Draws triangle lists into the targets. Fails when targets differ in size or lack their usage, a target
    // is also bound as a shader resource, the pipeline tests depth without a depth target, a stream has no
    // buffer, or an index, vertex or instance reaches past its buffer.
    bool DrawMesh(const std::shared_ptr<MeshPipeline>& pipeline, const ShaderBindings& bindings,
                  const MeshTargets& targets, const MeshDraw& draw, std::string* error = nullptr);

    // data holds the region's texels tightly packed, top row first (whole texture when region is empty).
    bool UploadTexture(const TexturePtr& texture, const void* data, size_t size,
                       const std::optional<Rect>& region = std::nullopt, std::string* error = nullptr);
    std::shared_ptr<TextureReadback> ReadTexture(const TexturePtr& texture,
                                                 const std::optional<Rect>& region = std::nullopt,
                                                 std::string* error = nullptr);
    // Copies srcRegion (whole source when empty) to (dstX, dstY) of dst. Formats need the same texel size.
    bool CopyTexture(const TexturePtr& src, const TexturePtr& dst,
                     const std::optional<Rect>& srcRegion = std::nullopt, int32_t dstX = 0, int32_t dstY = 0,
                     std::string* error = nullptr);
    bool ClearTexture(const TexturePtr& texture, const ClearColor& value, std::string* error = nullptr);
    // Ordered buffer write: lands between the operations recorded before and after it.
    bool UpdateBuffer(const BufferPtr& buffer, uint64_t offset, const void* data, uint64_t size,
                      std::string* error = nullptr);
    // No-op when the texture is already in the layout the access needs.
    void Transition(const TexturePtr& texture, TextureAccess access);

    // Submits what was recorded and waits for it; read-backs are then Ready(). The list can be reused.
    void Submit();
    bool IsEmpty() const { return !Recording; }
    const std::shared_ptr<Device>& GetDevice() const { return Device_; }

private:
    struct Barriers;
    void Begin();
    // Checks the bindings, adds the barriers their resources need and writes the descriptor sets.
    bool PrepareResources(const Pipeline& pipeline, const ShaderBindings& bindings,
                          const Texture* renderTarget, Barriers& barriers, std::vector<VkDescriptorSet>& sets,
                          std::string* error);
    void BindPrepared(VkPipelineBindPoint bindPoint, const Pipeline& pipeline, const ShaderBindings& bindings,
                      const std::vector<VkDescriptorSet>& sets);
    // Begins pass over attachments views (width x height; the framebuffer lives until the list is done) with
    // the given viewport and a scissor of the same rectangle.
    void BeginRenderPass(VkRenderPass pass, const std::vector<VkImageView>& views, uint32_t width,
                         uint32_t height, const std::vector<VkClearValue>& clearValues, const Rect& viewport);

    std::shared_ptr<Device> Device_;
    std::unique_ptr<detail::ListState> State;
    bool Recording = false;
    std::vector<std::shared_ptr<const void>> KeepAlive;
    std::vector<std::shared_ptr<TextureReadback>> Readbacks;
};

// One-shot helpers: record, submit and wait.
std::vector<uint8_t> ReadTextureNow(const TexturePtr& texture,
                                    const std::optional<Rect>& region = std::nullopt);
bool UploadTextureNow(const TexturePtr& texture, const void* data, size_t size, std::string* error = nullptr);

} // namespace vkrhi
