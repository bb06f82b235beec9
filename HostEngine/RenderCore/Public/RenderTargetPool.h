#pragma once
// Pooled render targets: a reference-counted wrapper around an RHI texture that the render graph can
// register as an external texture; and the pool the render graph takes its transient textures and buffers
// from.
#include "RHI.h"

#include <memory>
#include <mutex>
#include <vector>

struct FPooledRenderTargetDesc
{
    FIntPoint Extent = FIntPoint(0, 0);
    EPixelFormat Format = PF_Unknown;
    ETextureCreateFlags Flags = TexCreate_None;
    FString DebugName;
};

class IPooledRenderTarget : public FRefCountBase
{
public:
    virtual FRHITexture* GetRHI() const = 0;
    virtual const FPooledRenderTargetDesc& GetDesc() const = 0;
    bool IsValid() const { return GetRHI() != nullptr; }
};

// Wraps an existing texture (null texture: null result).
TRefCountPtr<IPooledRenderTarget> CreateRenderTarget(FRHITexture* Texture, const TCHAR* Name);

// GPU memory of transient textures and buffers, reused by description across graphs and frames: a frame
// like the one before it creates nothing. Every allocation is a new RHI object over the pooled memory, and
// the memory returns to the pool when that object's last reference goes, so a pointer kept past its
// release is a freed object exactly as without the pool (the RHI's live counts drop at the release too).
// The memory itself stays in the RHI's memory counters until it is freed: entries unused for more than
// FramesToKeep frames go at TickPoolElements, and FreeUnusedResources frees every unused one at once. A
// reused texture holds whatever its last user left in it; a reused buffer reads as zero, as a fresh one does.
// Thread-safe; objects may be released on any thread.
class FRenderTargetPool
{
public:
    static constexpr uint32 FramesToKeep = 3;

    // Null (and logged by the RHI) when the description cannot be created.
    TRefCountPtr<FRHITexture> FindFreeTexture(const FRHITextureCreateDesc& Desc);
    TRefCountPtr<FRHIBuffer> FindFreeBuffer(uint32 Size, EBufferUsageFlags Usage, uint32 Stride,
                                            const TCHAR* Name);

    // End of a frame: ages the unused entries and frees those unused for more than FramesToKeep frames.
    void TickPoolElements();
    // Frees the memory of every entry no texture or buffer uses now (clean-up, leak checks of tests).
    void FreeUnusedResources();

    struct FStats
    {
        int32 Textures = 0; // entries, in use or not
        int32 Buffers = 0;
        int32 TexturesInUse = 0;
        int32 BuffersInUse = 0;
        uint64 Bytes = 0;       // GPU memory held by the entries
        uint64 Allocations = 0; // entries ever made (a reuse makes none)
    };
    FStats GetStats() const;

    // Test hook: writes the byte Value into every unused pooled texture and buffer, so that a pass reading
    // a transient resource before writing it shows in its picture. Render thread.
    void FillUnusedForTest(FRHICommandListImmediate& RHICmdList, uint8 Value);

    struct FEntry;

private:
    friend struct FPoolAccess;
    void Return(FEntry& Entry);
    // Takes a newly made entry into the pool, in use by its first holder.
    void Add(const std::shared_ptr<FEntry>& Entry);

    mutable std::mutex Mutex;
    std::vector<std::shared_ptr<FEntry>> Entries;
    uint64 Frame = 0;
    uint64 Allocations = 0;
};

// The one pool (never destroyed; emptied at exit before the RHI lets go of the device).
extern FRenderTargetPool& GRenderTargetPool;
