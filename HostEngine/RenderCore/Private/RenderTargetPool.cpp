/*
 * Pools GPU memory for textures and buffers so that matching requests reuse earlier allocations. A
 * request scans the entries under the mutex for a free one with the same key. If none is found, it
 * asks the RHI for new memory and keeps only the memory handle. Either way the caller gets a fresh
 * RHI object over that memory, and destroying that object marks the entry free again.
 * TickPoolElements ages free entries each frame and frees those idle too long, and a one-time exit
 * handler frees whatever is free at shutdown.
 */
#include "RenderTargetPool.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <type_traits>

struct FRenderTargetPool::FEntry
{
    // Selects which key is used: Extent, Format and Flags for textures, or Size, Usage and Stride
    // for buffers.
    bool bTexture = true;
    FIntPoint Extent = FIntPoint(0, 0);
    EPixelFormat Format = PF_Unknown;
    ETextureCreateFlags Flags = TexCreate_None;
    uint32 Size = 0;
    EBufferUsageFlags Usage = BUF_None;
    uint32 Stride = 0;
    FRHITextureDesc TextureDesc;
    FRHIBufferDesc BufferDesc;

    // The GPU memory; the RHI objects handed out share it.
    std::shared_ptr<vkrhi::Texture> Texture;
    std::shared_ptr<vkrhi::Buffer> Buffer;
    // The allocated size, summed by GetStats.
    uint64 Bytes = 0;
    bool bInUse = false;
    // The frame of the last take or return; TickPoolElements ages free entries from it.
    uint64 LastUsedFrame = 0;
};

struct FPoolAccess
{
    static void Return(FRenderTargetPool::FEntry& Entry) { GRenderTargetPool.Return(Entry); }
};

namespace
{
// What the pool hands out: a texture or buffer of its own whose destruction gives the memory back.
template <typename ResourceType> class TPooled final : public ResourceType
{
public:
    // The wrapper's share of the entry keeps the entry, and the memory it names, alive for as long
    // as the wrapper exists.
    template <typename DescType>
    TPooled(const DescType& InDesc, const FString& InName, std::shared_ptr<FRenderTargetPool::FEntry> InEntry)
        : ResourceType(InDesc, InName, Memory(*InEntry)), Entry(std::move(InEntry))
    {
    }
    ~TPooled() override { FPoolAccess::Return(*Entry); }

private:
    // The member is chosen at compile time so one template serves both resource kinds.
    static const auto& Memory(const FRenderTargetPool::FEntry& E)
    {
        if constexpr (std::is_same_v<ResourceType, FRHITexture>)
            return E.Texture;
        else
            return E.Buffer;
    }

    std::shared_ptr<FRenderTargetPool::FEntry> Entry;
};
using FPooledTexture = TPooled<FRHITexture>;
using FPooledBuffer = TPooled<FRHIBuffer>;

bool SameTexture(const FRenderTargetPool::FEntry& E, const FRHITextureDesc& D)
{
    // Only exact matches count: a 1920 by 1080 request never reuses a 1920 by 1088 entry.
    return E.bTexture && E.Extent == D.Extent && E.Format == D.Format && E.Flags == D.Flags;
}

bool SameBuffer(const FRenderTargetPool::FEntry& E, uint32 Size, EBufferUsageFlags Usage, uint32 Stride)
{
    return !E.bTexture && E.Size == Size && E.Usage == Usage && E.Stride == Stride;
}

void RegisterExitFlush()
{
    // Registered once the RHI's own exit handler is (the device exists by the first allocation), so it runs
    // before the RHI lets go of the device.
    static const bool bRegistered = []
    {
        std::atexit([] { GRenderTargetPool.FreeUnusedResources(); });
        return true;
    }();
    (void)bRegistered;
}
} // namespace

// The pool is created with new and never deleted, so static destruction does not tear it down and
// it still exists when the exit handler runs.
FRenderTargetPool& GRenderTargetPool = *new FRenderTargetPool();

TRefCountPtr<FRHITexture> FRenderTargetPool::FindFreeTexture(const FRHITextureCreateDesc& CreateDesc)
{
    FRHITextureDesc Desc = CreateDesc.Desc;
    // Mip and sample counts are forced to one, so they take no part in matching and the returned
    // object always reports one of each.
    Desc.NumMips = 1;
    Desc.NumSamples = 1;
    std::shared_ptr<FEntry> Found;
    {
        std::lock_guard<std::mutex> Lock(Mutex);
        for (const std::shared_ptr<FEntry>& E : Entries)
            if (!E->bInUse && SameTexture(*E, Desc))
            {
                Found = E;
                // The entry is marked in use while the lock is held, so two threads cannot take
                // the same entry.
                Found->bInUse = true;
                Found->LastUsedFrame = Frame;
                break;
            }
    }
    if (!Found)
    {
        // The RHI checks and makes the memory; the object it returns is only the first holder of it.
        TRefCountPtr<FRHITexture> Made = RHICreateTexture(CreateDesc);
        if (!Made)
            return nullptr;
        Found = std::make_shared<FEntry>();
        Found->bTexture = true;
        Found->Extent = Desc.Extent;
        Found->Format = Desc.Format;
        Found->Flags = Desc.Flags;
        Found->Texture = Made->GetImpl();
        Found->Bytes = Made->GetAllocatedBytes();
        // Dropping the RHI's object leaves the entry's shared_ptr as the holder of the memory.
        Made = nullptr;
        Add(Found);
    }
    return TRefCountPtr<FRHITexture>(new FPooledTexture(Desc, CreateDesc.DebugName, std::move(Found)));
}

TRefCountPtr<FRHIBuffer> FRenderTargetPool::FindFreeBuffer(uint32 Size, EBufferUsageFlags Usage,
                                                           uint32 Stride, const TCHAR* Name)
{
    std::shared_ptr<FEntry> Found;
    {
        std::lock_guard<std::mutex> Lock(Mutex);
        for (const std::shared_ptr<FEntry>& E : Entries)
            // The CPU writes buffers directly: one that recorded work still reads is not free yet.
            if (!E->bInUse && SameBuffer(*E, Size, Usage, Stride) && E->Buffer.use_count() == 1)
            {
                Found = E;
                Found->bInUse = true;
                Found->LastUsedFrame = Frame;
                break;
            }
    }
    const FString DebugName = Name ? FString(Name) : FString();
    if (Found)
    {
        TRefCountPtr<FRHIBuffer> Buffer(new FPooledBuffer(Found->BufferDesc, DebugName, Found));
        // Reused buffers are zeroed before they are handed out, covering at least 4 bytes, so a
        // zero-size request still clears 4.
        const uint32 Bytes = std::max<uint32>(Size, 4);
        if (void* Data = RHILockBuffer(Buffer, 0, Bytes, RLM_WriteOnly))
        {
            std::memset(Data, 0, Bytes);
            RHIUnlockBuffer(Buffer);
        }
        return Buffer;
    }
    FRHIResourceCreateInfo CreateInfo(Name);
    TRefCountPtr<FRHIBuffer> Made = RHICreateBuffer(Size, Usage, Stride, ERHIAccess::Unknown, CreateInfo);
    if (!Made)
        return nullptr;
    Found = std::make_shared<FEntry>();
    Found->bTexture = false;
    Found->Size = Size;
    Found->Usage = Usage;
    Found->Stride = Stride;
    Found->BufferDesc = Made->GetDesc();
    Found->Buffer = Made->GetImpl();
    Found->Bytes = Made->GetAllocatedBytes();
    Made = nullptr;
    Add(Found);
    // The desc is copied first because the constructor call below also moves Found, and argument
    // evaluation order is unspecified.
    const FRHIBufferDesc BufferDesc = Found->BufferDesc;
    return TRefCountPtr<FRHIBuffer>(new FPooledBuffer(BufferDesc, DebugName, std::move(Found)));
}

void FRenderTargetPool::Add(const std::shared_ptr<FEntry>& Entry)
{
    // This is set before the lock because no other thread can see the entry yet.
    Entry->bInUse = true;
    RegisterExitFlush();
    std::lock_guard<std::mutex> Lock(Mutex);
    Entry->LastUsedFrame = Frame;
    Entries.push_back(Entry);
    // Counts every allocation ever made, not the live entries.
    ++Allocations;
}

void FRenderTargetPool::Return(FEntry& Entry)
{
    std::lock_guard<std::mutex> Lock(Mutex);
    Entry.bInUse = false;
    // Aging restarts from the return, not from when the entry was taken.
    Entry.LastUsedFrame = Frame;
}

void FRenderTargetPool::TickPoolElements()
{
    std::vector<std::shared_ptr<FEntry>> Dropped;
    {
        std::lock_guard<std::mutex> Lock(Mutex);
        ++Frame;
        // Moved out and dropped outside the lock: freeing memory takes the device's own lock.
        for (std::shared_ptr<FEntry>& E : Entries)
            if (!E->bInUse && Frame - E->LastUsedFrame > FramesToKeep)
                Dropped.push_back(std::move(E));
        // Removes the slots that the moves above left null.
        std::erase(Entries, nullptr);
    }
}

void FRenderTargetPool::FreeUnusedResources()
{
    std::vector<std::shared_ptr<FEntry>> Dropped;
    {
        std::lock_guard<std::mutex> Lock(Mutex);
        for (std::shared_ptr<FEntry>& E : Entries)
            if (!E->bInUse)
                Dropped.push_back(std::move(E));
        std::erase(Entries, nullptr);
    }
}

FRenderTargetPool::FStats FRenderTargetPool::GetStats() const
{
    std::lock_guard<std::mutex> Lock(Mutex);
    FStats Stats;
    for (const std::shared_ptr<FEntry>& E : Entries)
    {
        (E->bTexture ? Stats.Textures : Stats.Buffers) += 1;
        if (E->bInUse)
            (E->bTexture ? Stats.TexturesInUse : Stats.BuffersInUse) += 1;
        // Bytes counts free entries too, so it covers all the memory the pool holds.
        Stats.Bytes += E->Bytes;
    }
    Stats.Allocations = Allocations;
    return Stats;
}

void FRenderTargetPool::FillUnusedForTest(FRHICommandListImmediate& RHICmdList, uint8 Value)
{
    std::vector<std::shared_ptr<FEntry>> Unused;
    {
        std::lock_guard<std::mutex> Lock(Mutex);
        for (const std::shared_ptr<FEntry>& E : Entries)
            if (!E->bInUse)
                Unused.push_back(E);
    }
    // The writes happen outside the lock, through temporary RHI objects over each entry's memory.
    for (const std::shared_ptr<FEntry>& E : Unused)
    {
        if (E->bTexture)
        {
            FRHITextureDesc Desc;
            Desc.Extent = E->Extent;
            Desc.Format = E->Format;
            Desc.Flags = E->Flags;
            TRefCountPtr<FRHITexture> View(new FRHITexture(Desc, TEXT("PoolFill"), E->Texture));
            // The size is width times height times block bytes: a 4 by 4 texture with 4-byte
            // blocks fills 64 bytes.
            const uint64 Bytes = uint64(E->Extent.X) * E->Extent.Y * GPixelFormats[E->Format].BlockBytes;
            TArray<uint8> Fill;
            Fill.Init(Value, int32(Bytes));
            RHIUpdateTexture(RHICmdList, View, Fill.GetData(), Bytes);
        }
        else
        {
            TRefCountPtr<FRHIBuffer> View(new FRHIBuffer(E->BufferDesc, TEXT("PoolFill"), E->Buffer));
            const uint32 Bytes = std::max<uint32>(E->Size, 4);
            if (void* Data = RHILockBuffer(View, 0, Bytes, RLM_WriteOnly))
            {
                std::memset(Data, Value, Bytes);
                RHIUnlockBuffer(View);
            }
        }
    }
    // The writes land before any later work reads the memory.
    RHICmdList.ImmediateFlush(EImmediateFlushType::FlushRHIThread);
}
