/*
 * Records render graph resources and passes on a builder and runs them in one Execute call. The
 * builder owns every resource registered or created through it and hands them out as raw refs that
 * stay valid while it lives. Textures and buffers created here take their memory from the render
 * target pool. Execute performs the queued uploads, runs the passes in the order they were added,
 * and then turns queued extractions into pooled targets that outlive the builder.
 */
#include "RenderGraphBuilder.h"
#include "RenderGraphUtils.h"
#include "ScreenPass.h"

#include <cstring>

namespace
{
class FPooledRenderTarget : public IPooledRenderTarget
{
public:
    // The wrapper holds its own reference to the texture, so an extracted texture stays alive
    // after the builder is gone; the desc is a snapshot taken here.
    FPooledRenderTarget(FRHITexture* InTexture, const TCHAR* Name) : Texture(InTexture)
    {
        Desc.Extent = InTexture->GetSizeXY();
        Desc.Format = InTexture->GetFormat();
        Desc.Flags = InTexture->GetFlags();
        // A null name falls back to the texture's own name.
        Desc.DebugName = Name ? FString(Name) : InTexture->GetName();
    }
    FRHITexture* GetRHI() const override { return Texture; }
    const FPooledRenderTargetDesc& GetDesc() const override { return Desc; }

private:
    TRefCountPtr<FRHITexture> Texture;
    FPooledRenderTargetDesc Desc;
};

FRDGTextureDesc DescOf(FRHITexture* Texture)
{
    FRDGTextureDesc Desc;
    Desc.Extent = Texture->GetSizeXY();
    Desc.Format = Texture->GetFormat();
    Desc.Flags = Texture->GetFlags();
    Desc.ClearValue = Texture->GetClearBinding();
    return Desc;
}
} // namespace

TRefCountPtr<IPooledRenderTarget> CreateRenderTarget(FRHITexture* Texture, const TCHAR* Name)
{
    if (!Texture)
        return nullptr;
    return TRefCountPtr<IPooledRenderTarget>(new FPooledRenderTarget(Texture, Name));
}

FRDGBuilder::FRDGBuilder(FRHICommandListImmediate& InRHICmdList, FRDGEventName InName, ERDGBuilderFlags Flags)
    : RHICmdList(InRHICmdList), Name(InName.Name)
{
    (void)Flags;
}

FRDGBuilder::~FRDGBuilder()
{
    // Only Execute removes passes, so this warning fires when Execute never ran or when passes
    // were added while it ran.
    if (!Passes.empty())
        KX_LOG(LogRHI, Warning, TEXT("Render graph %s destroyed with %d passes that never ran"), *Name,
               int32(Passes.size()));
}

FRDGTextureRef
FRDGBuilder::RegisterExternalTexture(const TRefCountPtr<IPooledRenderTarget>& ExternalPooledTexture,
                                     const TCHAR* NameIfNotRegistered, ERDGTextureFlags Flags)
{
    (void)Flags;
    if (!ExternalPooledTexture || !ExternalPooledTexture->GetRHI())
        return nullptr;
    // A null name falls back to the pooled target's debug name.
    return RegisterExternalTexture(ExternalPooledTexture->GetRHI(),
                                   NameIfNotRegistered ? NameIfNotRegistered
                                                       : *ExternalPooledTexture->GetDesc().DebugName);
}

FRDGTextureRef FRDGBuilder::RegisterExternalTexture(FRHITexture* Texture, const TCHAR* InName)
{
    if (!Texture)
        return nullptr;
    // Registering the same RHI texture twice returns the first ref, so every pass that touches it
    // shares one graph texture.
    if (FRDGTextureRef Existing = FindExternalTexture(Texture))
        return Existing;
    auto* Result = new FRDGTexture(InName, DescOf(Texture), Texture, true);
    Resources.emplace_back(Result);
    return Result;
}

FRDGTextureRef FRDGBuilder::FindExternalTexture(FRHITexture* Texture) const
{
    // This is a linear scan over every resource; textures made by CreateTexture are not external
    // and never match.
    for (const auto& Resource : Resources)
        if (auto* T = dynamic_cast<FRDGTexture*>(Resource.get());
            T && T->IsExternal() && T->GetRHI() == Texture)
            return T;
    return nullptr;
}

FRDGBufferRef FRDGBuilder::RegisterExternalBuffer(FRHIBuffer* Buffer, const TCHAR* InName)
{
    if (!Buffer)
        return nullptr;
    FRDGBufferDesc Desc;
    // A zero stride treats the buffer as 4-byte elements: 100 bytes give 25 elements, and a
    // 10-byte buffer with stride 4 gives 2, dropping the remainder.
    Desc.BytesPerElement = Buffer->GetStride() ? Buffer->GetStride() : 4;
    Desc.NumElements = Buffer->GetSize() / Desc.BytesPerElement;
    Desc.Usage = Buffer->GetUsage();
    // No lookup is done here, so each call yields a new graph buffer.
    auto* Result = new FRDGBuffer(InName, Desc, Buffer);
    Resources.emplace_back(Result);
    return Result;
}

FRDGTextureRef FRDGBuilder::CreateTexture(const FRDGTextureDesc& Desc, const TCHAR* InName,
                                          ERDGTextureFlags Flags)
{
    (void)Flags;
    FRHITextureCreateDesc CreateDesc =
        FRHITextureCreateDesc::Create2D(InName, Desc.Extent.X, Desc.Extent.Y, Desc.Format);
    // Shader-resource use is always added so CreateSRV can view the texture, but the graph texture
    // keeps the caller's desc without it. Only 2D textures are made, and the flags argument is
    // ignored.
    CreateDesc.SetFlags(Desc.Flags | TexCreate_ShaderResource).SetClearValue(Desc.ClearValue);
    // This is null when the pool cannot make the memory, and in that case nothing is recorded.
    TRefCountPtr<FRHITexture> Texture = GRenderTargetPool.FindFreeTexture(CreateDesc);
    if (!Texture)
        return nullptr;
    auto* Result = new FRDGTexture(InName, Desc, Texture, false);
    Resources.emplace_back(Result);
    return Result;
}

FRDGBufferRef FRDGBuilder::CreateBuffer(const FRDGBufferDesc& Desc, const TCHAR* InName)
{
    TRefCountPtr<FRHIBuffer> Buffer =
        GRenderTargetPool.FindFreeBuffer(Desc.GetSize(), Desc.Usage, Desc.BytesPerElement, InName);
    if (!Buffer)
        return nullptr;
    auto* Result = new FRDGBuffer(InName, Desc, Buffer);
    Resources.emplace_back(Result);
    return Result;
}

FRDGTextureSRVRef FRDGBuilder::CreateSRV(const FRDGTextureSRVDesc& Desc)
{
    if (!Desc.Texture)
        return nullptr;
    auto* Result =
        new FRDGTextureSRV(Desc, RHICreateShaderResourceView(Desc.Texture->GetRHI(), Desc.MipLevel));
    Resources.emplace_back(Result);
    return Result;
}

FRDGBufferSRVRef FRDGBuilder::CreateSRV(const FRDGBufferSRVDesc& Desc)
{
    if (!Desc.Buffer || !Desc.Buffer->GetRHI())
        return nullptr;
    auto* Result =
        new FRDGBufferSRV(Desc, RHICreateShaderResourceView(Desc.Buffer->GetRHI(),
                                                            Desc.Buffer->Desc.BytesPerElement, Desc.Format));
    Resources.emplace_back(Result);
    return Result;
}

FRDGTextureUAVRef FRDGBuilder::CreateUAV(const FRDGTextureUAVDesc& Desc)
{
    if (!Desc.Texture)
        return nullptr;
    TRefCountPtr<FRHIUnorderedAccessView> View =
        RHICreateUnorderedAccessView(Desc.Texture->GetRHI(), Desc.MipLevel);
    // A failed view creation returns null rather than a ref wrapping nothing.
    if (!View)
        return nullptr;
    auto* Result = new FRDGTextureUAV(Desc, View);
    Resources.emplace_back(Result);
    return Result;
}

void FRDGBuilder::QueueBufferUpload(FRDGBufferRef Buffer, const void* InitialData, uint64 InitialDataSize,
                                    ERDGInitialDataFlags Flags)
{
    (void)Flags;
    if (!Buffer || !InitialData || InitialDataSize == 0)
        return;
    FUpload Upload;
    Upload.Buffer = Buffer;
    // The data is copied now, so the caller may free its memory as soon as this returns; it
    // reaches the GPU only during Execute.
    Upload.Data = TArray<uint8>(static_cast<const uint8*>(InitialData), int32(InitialDataSize));
    Uploads.push_back(std::move(Upload));
}

void FRDGBuilder::QueueTextureExtraction(FRDGTextureRef Texture,
                                         TRefCountPtr<IPooledRenderTarget>* OutPooledTexture)
{
    // Calls with a null texture or a null destination are dropped without notice.
    if (Texture && OutPooledTexture)
        Extractions.push_back({Texture, OutPooledTexture});
}

void FRDGBuilder::AddPassInternal(FRDGEventName&& PassName, const FShaderParametersMetadata* Metadata,
                                  const void* Parameters, ERDGPassFlags Flags, FPassLambda&& Lambda)
{
    // Parameters is kept as a pointer, so the parameter struct must outlive Execute.
    Passes.push_back({PassName.Name, Metadata, Parameters, Flags, std::move(Lambda)});
}

void FRDGBuilder::Execute()
{
    for (FUpload& Upload : Uploads)
    {
        FRHIBuffer* Buffer = Upload.Buffer->GetRHI();
        // No more than the buffer holds is copied: 100 queued bytes into a 64-byte buffer write
        // 64.
        const uint32 Size = std::min<uint32>(uint32(Upload.Data.Num()), Buffer->GetSize());
        // A failed lock skips that upload without notice.
        if (void* Dest = RHILockBuffer(Buffer, 0, Size, RLM_WriteOnly))
        {
            std::memcpy(Dest, Upload.Data.GetData(), Size);
            RHIUnlockBuffer(Buffer);
        }
    }
    Uploads.clear();

    std::vector<FPass> ToRun;
    // The list is swapped out so that passes added by a running lambda land in the emptied list
    // and do not run in this call.
    ToRun.swap(Passes);
    for (FPass& Pass : ToRun)
    {
        const FRenderTargetBindingSlots* Slots = nullptr;
        if (Pass.Metadata && Pass.Parameters)
            for (const FShaderParametersMetadata::FMember& M : Pass.Metadata->GetMembers())
                if (M.BaseType == UBMT_RENDER_TARGET_BINDING_SLOTS)
                    Slots = static_cast<const FRenderTargetBindingSlots*>(M.Get(Pass.Parameters));
        const bool bRaster = EnumHasAnyFlags(Pass.Flags, ERDGPassFlags::Raster) &&
                             !EnumHasAnyFlags(Pass.Flags, ERDGPassFlags::SkipRenderPass);
        bool bBegan = false;
        if (bRaster)
        {
            if (!Slots || !Slots->Output[0].GetTexture())
            {
                KX_LOG(LogRHI, Error, TEXT("Raster pass %s has no render target"), *Pass.Name);
                // The pass is skipped entirely: its lambda does not run and it is not recorded as
                // executed.
                continue;
            }
            // Only output slot zero is bound, and its store action is always Store.
            const FRenderTargetBinding& Binding = Slots->Output[0];
            ERenderTargetActions Action = ERenderTargetActions::Load_Store;
            // A Clear load action maps to clear-and-store, no-action maps to don't-load-and-store,
            // and any other load action maps to load-and-store.
            if (Binding.GetLoadAction() == ERenderTargetLoadAction::EClear)
                Action = ERenderTargetActions::Clear_Store;
            else if (Binding.GetLoadAction() == ERenderTargetLoadAction::ENoAction)
                Action = ERenderTargetActions::DontLoad_Store;
            RHICmdList.BeginRenderPass(FRHIRenderPassInfo(Binding.GetTexture()->GetRHI(), Action),
                                       *Pass.Name);
            bBegan = true;
        }
        Pass.Lambda(RHICmdList);
        if (bBegan)
            RHICmdList.EndRenderPass();
        ExecutedPasses.Add(Pass.Name);
    }
    for (const FExtraction& E : Extractions)
        *E.Out = CreateRenderTarget(E.Texture->GetRHI(), E.Texture->GetName());
    Extractions.clear();
}

FRDGBufferRef CreateStructuredBuffer(FRDGBuilder& GraphBuilder, const TCHAR* Name, uint32 BytesPerElement,
                                     uint32 NumElements, const void* InitialData, uint64 InitialDataSize,
                                     ERDGInitialDataFlags InitialDataFlags)
{
    // Creates a structured buffer from the pool and queues its initial data; with null or empty
    // data, no upload is queued.
    FRDGBufferRef Buffer =
        GraphBuilder.CreateBuffer(FRDGBufferDesc::CreateStructuredDesc(BytesPerElement, NumElements), Name);
    if (Buffer)
        GraphBuilder.QueueBufferUpload(Buffer, InitialData, InitialDataSize, InitialDataFlags);
    return Buffer;
}

void AddCopyTexturePass(FRDGBuilder& GraphBuilder, FRDGTextureRef InputTexture, FRDGTextureRef OutputTexture,
                        const FRHICopyTextureInfo& CopyInfo)
{
    if (!InputTexture || !OutputTexture)
        return;
    GraphBuilder.AddPass(
        RDG_EVENT_NAME("CopyTexture(%s -> %s)", InputTexture->GetName(), OutputTexture->GetName()),
        ERDGPassFlags::Copy,
        [InputTexture, OutputTexture, CopyInfo](FRHICommandList& RHICmdList)
        { RHICmdList.CopyTexture(InputTexture->GetRHI(), OutputTexture->GetRHI(), CopyInfo); });
}

void AddCopyTexturePass(FRDGBuilder& GraphBuilder, FRDGTextureRef InputTexture, FRDGTextureRef OutputTexture,
                        FIntPoint InputPosition, FIntPoint OutputPosition, FIntPoint Size)
{
    FRHICopyTextureInfo Info;
    Info.SourcePosition = FIntVector(InputPosition.X, InputPosition.Y, 0);
    Info.DestPosition = FIntVector(OutputPosition.X, OutputPosition.Y, 0);
    // Depth is one slice whenever X is positive, so a 128 by 64 copy becomes 128 by 64 by 1.
    Info.Size = FIntVector(Size.X, Size.Y, Size.X > 0 ? 1 : 0);
    AddCopyTexturePass(GraphBuilder, InputTexture, OutputTexture, Info);
}

void AddClearRenderTargetPass(FRDGBuilder& GraphBuilder, FRDGTextureRef Texture,
                              const FLinearColor& ClearColor)
{
    if (!Texture)
        return;
    // The flags are None, so Execute opens no render pass and the clear goes through a view
    // instead.
    GraphBuilder.AddPass(RDG_EVENT_NAME("ClearRenderTarget(%s)", Texture->GetName()), ERDGPassFlags::None,
                         [Texture, ClearColor](FRHICommandList& RHICmdList)
                         {
                             TRefCountPtr<FRHIUnorderedAccessView> View;
                             // A clear through a view needs no UAV support of the texture in the Vulkan
                             // layer.
                             View = new FRHIUnorderedAccessView(Texture->GetRHI(), 0);
                             RHICmdList.ClearUAVFloat(
                                 View, FVector4f(ClearColor.R, ClearColor.G, ClearColor.B, ClearColor.A));
                         });
}

FScreenPassTexture::FScreenPassTexture(FRDGTextureRef InTexture) : Texture(InTexture)
{
    if (Texture)
        ViewRect = FIntRect(FIntPoint(0, 0), Texture->Desc.Extent);
}

FScreenPassTexture FScreenPassTexture::CopyFromSlice(FRDGBuilder& GraphBuilder,
                                                     const FScreenPassTextureSlice& Slice)
{
    (void)GraphBuilder;
    if (!Slice.TextureSRV)
        return FScreenPassTexture();
    // Returns the slice's parent texture and rect without copying anything; the builder is unused.
    return FScreenPassTexture(Slice.TextureSRV->GetParent(), Slice.ViewRect);
}

FScreenPassTextureSlice FScreenPassTextureSlice::CreateFromScreenPassTexture(FRDGBuilder& GraphBuilder,
                                                                             const FScreenPassTexture& In)
{
    if (!In.Texture)
        return FScreenPassTextureSlice();
    // Creates a new SRV through the builder on each call.
    return FScreenPassTextureSlice(GraphBuilder.CreateSRV(FRDGTextureSRVDesc(In.Texture)), In.ViewRect);
}

FScreenPassTextureViewport::FScreenPassTextureViewport(const FScreenPassTexture& In) : Rect(In.ViewRect)
{
    if (In.Texture)
        Extent = In.Texture->Desc.Extent;
}
