/*
 * Descriptions and wrappers for render graph textures, buffers and their views. Each wrapper holds
 * a reference-counted RHI object and a const copy of its description. Views also keep a raw
 * pointer to their parent and take its name, so a parent must outlive its views. FRDGResource
 * stores the name and forbids copying, so wrappers are passed around by pointer. TRDGUniformBuffer
 * holds its own copy of a parameter struct that several passes read.
 */
#pragma once
// Render graph resources. Graph textures and buffers are backed by real RHI resources from the moment they
// are created or registered; the graph only orders the passes that use them.
#include "RHI.h"
#include "RenderGraphDefinitions.h"
#include "RenderTargetPool.h"
#include "ShaderParameterMacros.h"

// Defaults describe a 0x0 texture of unknown format with one mip and one sample; Create2D leaves
// NumMips and NumSamples at those defaults.
struct FRDGTextureDesc
{
    FIntPoint Extent = FIntPoint(0, 0);
    EPixelFormat Format = PF_Unknown;
    ETextureCreateFlags Flags = TexCreate_None;
    FClearValueBinding ClearValue;
    uint8 NumMips = 1;
    uint8 NumSamples = 1;

    static FRDGTextureDesc Create2D(FIntPoint InExtent, EPixelFormat InFormat, FClearValueBinding InClear,
                                    ETextureCreateFlags InFlags)
    {
        FRDGTextureDesc D;
        D.Extent = InExtent;
        D.Format = InFormat;
        D.ClearValue = InClear;
        D.Flags = InFlags;
        return D;
    }
};

class FRDGResource
{
public:
    // A null name is stored as empty, so GetName never returns null.
    explicit FRDGResource(const TCHAR* InName) : Name(InName ? InName : TEXT("")) {}
    virtual ~FRDGResource() = default;
    FRDGResource(const FRDGResource&) = delete;
    FRDGResource& operator=(const FRDGResource&) = delete;
    // The pointer is valid only while this resource lives and its name is unchanged.
    const TCHAR* GetName() const { return *Name; }

private:
    FString Name;
};

class FRDGTexture : public FRDGResource
{
public:
    FRDGTexture(const TCHAR* InName, const FRDGTextureDesc& InDesc, TRefCountPtr<FRHITexture> InTexture,
                bool bInExternal)
        : FRDGResource(InName), Desc(InDesc), Texture(std::move(InTexture)), bExternal(bInExternal)
    {
    }
    // Const, so a texture's description cannot change after construction.
    const FRDGTextureDesc Desc;
    FRHITexture* GetRHI() const { return Texture; }
    bool IsExternal() const { return bExternal; }

private:
    TRefCountPtr<FRHITexture> Texture;
    bool bExternal;
};

struct FRDGTextureSRVDesc
{
    FRDGTexture* Texture = nullptr;
    uint8 MipLevel = 0;
    FRDGTextureSRVDesc() = default;
    explicit FRDGTextureSRVDesc(FRDGTexture* InTexture) : Texture(InTexture) {}
    static FRDGTextureSRVDesc Create(FRDGTexture* InTexture) { return FRDGTextureSRVDesc(InTexture); }
};

class FRDGTextureSRV : public FRDGResource
{
public:
    // Takes its name from the parent texture, or an empty name when the description has none.
    FRDGTextureSRV(const FRDGTextureSRVDesc& InDesc, TRefCountPtr<FRHIShaderResourceView> InView)
        : FRDGResource(InDesc.Texture ? InDesc.Texture->GetName() : nullptr), Desc(InDesc),
          View(std::move(InView))
    {
    }
    const FRDGTextureSRVDesc Desc;
    FRDGTexture* GetParent() const { return Desc.Texture; }
    FRHIShaderResourceView* GetRHI() const { return View; }

private:
    TRefCountPtr<FRHIShaderResourceView> View;
};

struct FRDGTextureUAVDesc
{
    FRDGTexture* Texture = nullptr;
    uint8 MipLevel = 0;
    FRDGTextureUAVDesc() = default;
    // MipLevel 0 is the full-size mip.
    explicit FRDGTextureUAVDesc(FRDGTexture* InTexture, uint8 InMipLevel = 0)
        : Texture(InTexture), MipLevel(InMipLevel)
    {
    }
};

class FRDGTextureUAV : public FRDGResource
{
public:
    FRDGTextureUAV(const FRDGTextureUAVDesc& InDesc, TRefCountPtr<FRHIUnorderedAccessView> InView)
        : FRDGResource(InDesc.Texture ? InDesc.Texture->GetName() : nullptr), Desc(InDesc),
          View(std::move(InView))
    {
    }
    const FRDGTextureUAVDesc Desc;
    FRDGTexture* GetParent() const { return Desc.Texture; }
    FRHIUnorderedAccessView* GetRHI() const { return View; }

private:
    TRefCountPtr<FRHIUnorderedAccessView> View;
};

// Defaults to one one-byte element, usable as a structured shader resource.
struct FRDGBufferDesc
{
    uint32 BytesPerElement = 1;
    uint32 NumElements = 1;
    EBufferUsageFlags Usage = BUF_StructuredBuffer | BUF_ShaderResource;

    // Computed in uint32, so 65536 elements of 65536 bytes wrap to 0.
    uint32 GetSize() const { return BytesPerElement * NumElements; }
    static FRDGBufferDesc CreateStructuredDesc(uint32 InBytesPerElement, uint32 InNumElements)
    {
        FRDGBufferDesc D;
        D.BytesPerElement = InBytesPerElement;
        D.NumElements = InNumElements;
        return D;
    }
    // Same sizes as CreateStructuredDesc, but marked as a vertex buffer instead of a structured
    // buffer.
    static FRDGBufferDesc CreateBufferDesc(uint32 InBytesPerElement, uint32 InNumElements)
    {
        FRDGBufferDesc D = CreateStructuredDesc(InBytesPerElement, InNumElements);
        D.Usage = BUF_VertexBuffer | BUF_ShaderResource;
        return D;
    }
};

class FRDGBuffer : public FRDGResource
{
public:
    FRDGBuffer(const TCHAR* InName, const FRDGBufferDesc& InDesc, TRefCountPtr<FRHIBuffer> InBuffer)
        : FRDGResource(InName), Desc(InDesc), Buffer(std::move(InBuffer))
    {
    }
    const FRDGBufferDesc Desc;
    FRHIBuffer* GetRHI() const { return Buffer; }

private:
    TRefCountPtr<FRHIBuffer> Buffer;
};

struct FRDGBufferSRVDesc
{
    FRDGBuffer* Buffer = nullptr;
    EPixelFormat Format = PF_Unknown;
    FRDGBufferSRVDesc() = default;
    explicit FRDGBufferSRVDesc(FRDGBuffer* InBuffer) : Buffer(InBuffer) {}
    FRDGBufferSRVDesc(FRDGBuffer* InBuffer, EPixelFormat InFormat) : Buffer(InBuffer), Format(InFormat) {}
};

class FRDGBufferSRV : public FRDGResource
{
public:
    FRDGBufferSRV(const FRDGBufferSRVDesc& InDesc, TRefCountPtr<FRHIShaderResourceView> InView)
        : FRDGResource(InDesc.Buffer ? InDesc.Buffer->GetName() : nullptr), Desc(InDesc),
          View(std::move(InView))
    {
    }
    const FRDGBufferSRVDesc Desc;
    FRDGBuffer* GetParent() const { return Desc.Buffer; }
    FRHIShaderResourceView* GetRHI() const { return View; }

private:
    TRefCountPtr<FRHIShaderResourceView> View;
};

class FRDGBufferUAV : public FRDGResource
{
public:
    // Unlike the other views it has no description; it keeps only its parent buffer and that
    // buffer's name.
    FRDGBufferUAV(FRDGBuffer* InBuffer, TRefCountPtr<FRHIUnorderedAccessView> InView)
        : FRDGResource(InBuffer ? InBuffer->GetName() : nullptr), Buffer(InBuffer), View(std::move(InView))
    {
    }
    FRDGBuffer* GetParent() const { return Buffer; }
    FRHIUnorderedAccessView* GetRHI() const { return View; }

private:
    FRDGBuffer* Buffer;
    TRefCountPtr<FRHIUnorderedAccessView> View;
};

// A parameter block shared by several passes (the scene textures of a view).
template <typename ParameterStructType> class TRDGUniformBuffer
{
public:
    // Copies the struct, so later edits to the caller's struct do not reach passes reading this
    // buffer.
    explicit TRDGUniformBuffer(const ParameterStructType& InParameters) : Parameters(InParameters) {}
    const ParameterStructType* GetParameters() const { return &Parameters; }
    const ParameterStructType* operator->() const { return &Parameters; }

private:
    ParameterStructType Parameters;
};
// A plain pointer with no reference counting; the buffer must outlive every pass that holds it.
template <typename ParameterStructType> using TRDGUniformBufferRef = TRDGUniformBuffer<ParameterStructType>*;
