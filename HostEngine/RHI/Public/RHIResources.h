#pragma once
// RHI resources: textures, buffers, views, samplers, shaders and fixed-function states. All are intrusively
// reference counted (TRefCountPtr); the GPU memory behind a texture or buffer is freed when its last
// reference is dropped, on whichever thread that happens, once no recorded GPU work still uses it.
#include "CoreMinimal.h"
#include "RHIDefinitions.h"
#include "Templates/RefCounting.h"
#include <memory>

namespace vkrhi
{
class Texture;
class Buffer;
struct CompiledShader;
} // namespace vkrhi

enum ERHIResourceType : uint8
{
    RRT_None,
    RRT_SamplerState,
    RRT_RasterizerState,
    RRT_DepthStencilState,
    RRT_BlendState,
    RRT_VertexDeclaration,
    RRT_VertexShader,
    RRT_PixelShader,
    RRT_ComputeShader,
    RRT_Buffer,
    RRT_Texture,
    RRT_ShaderResourceView,
    RRT_UnorderedAccessView,
    RRT_Num,
};

class FRHIResource : public FRefCountBase
{
public:
    explicit FRHIResource(ERHIResourceType InType);
    ~FRHIResource() override;
    ERHIResourceType GetType() const { return Type; }

    // Live RHI objects of one type (tests check that releases really happen).
    static int32 GetNumLive(ERHIResourceType Type);

private:
    ERHIResourceType Type;
};

struct FClearValueBinding
{
    enum class EKind : uint8
    {
        None,
        Color,
    };
    EKind Kind = EKind::Color;
    FLinearColor Color = FLinearColor(0, 0, 0, 1);

    FClearValueBinding() = default;
    explicit FClearValueBinding(const FLinearColor& InColor) : Kind(EKind::Color), Color(InColor) {}
    bool operator==(const FClearValueBinding& O) const { return Kind == O.Kind && Color == O.Color; }
    FLinearColor GetClearColor() const { return Color; }

    static const FClearValueBinding None;
    static const FClearValueBinding Black;
    static const FClearValueBinding BlackMaxAlpha;
    static const FClearValueBinding White;
    static const FClearValueBinding Transparent;
    // Depth targets clear to Color.R: 0, the far plane of reversed Z.
    static const FClearValueBinding DepthFar;
};

struct FRHITextureDesc
{
    FIntPoint Extent = FIntPoint(0, 0);
    EPixelFormat Format = PF_Unknown;
    ETextureCreateFlags Flags = TexCreate_None;
    FClearValueBinding ClearValue;
    uint8 NumMips = 1;
    uint8 NumSamples = 1;
    uint16 Depth = 1;
    uint16 ArraySize = 1;
};

class FRHITexture : public FRHIResource
{
public:
    ~FRHITexture() override;
    const FRHITextureDesc& GetDesc() const { return Desc; }
    FIntPoint GetSizeXY() const { return Desc.Extent; }
    uint32 GetSizeX() const { return uint32(Desc.Extent.X); }
    uint32 GetSizeY() const { return uint32(Desc.Extent.Y); }
    FIntVector GetSizeXYZ() const { return FIntVector(Desc.Extent.X, Desc.Extent.Y, 1); }
    EPixelFormat GetFormat() const { return Desc.Format; }
    ETextureCreateFlags GetFlags() const { return Desc.Flags; }
    uint32 GetNumMips() const { return Desc.NumMips; }
    uint32 GetNumSamples() const { return Desc.NumSamples; }
    const FClearValueBinding& GetClearBinding() const { return Desc.ClearValue; }
    FLinearColor GetClearColor() const { return Desc.ClearValue.Color; }
    const FString& GetName() const { return Name; }
    FRHITexture* GetTexture2D() { return this; }
    // GPU memory bound to the texture, in bytes.
    uint64 GetAllocatedBytes() const;

    // Stand-in internals (used by the RHI's command list).
    const std::shared_ptr<vkrhi::Texture>& GetImpl() const { return Impl; }
    FRHITexture(const FRHITextureDesc& InDesc, const FString& InName, std::shared_ptr<vkrhi::Texture> InImpl);

private:
    FRHITextureDesc Desc;
    FString Name;
    std::shared_ptr<vkrhi::Texture> Impl;
};
using FRHITexture2D = FRHITexture;
using FTextureRHIRef = TRefCountPtr<FRHITexture>;
using FTexture2DRHIRef = TRefCountPtr<FRHITexture>;

struct FRHIBufferDesc
{
    uint32 Size = 0;
    uint32 Stride = 0;
    EBufferUsageFlags Usage = BUF_None;
};

class FRHIBuffer : public FRHIResource
{
public:
    ~FRHIBuffer() override;
    const FRHIBufferDesc& GetDesc() const { return Desc; }
    uint32 GetSize() const { return Desc.Size; }
    uint32 GetStride() const { return Desc.Stride; }
    EBufferUsageFlags GetUsage() const { return Desc.Usage; }
    const FString& GetName() const { return Name; }
    // Bytes of the GPU allocation (at least 4: empty buffers get a minimal allocation so views stay valid).
    uint64 GetAllocatedBytes() const;

    const std::shared_ptr<vkrhi::Buffer>& GetImpl() const { return Impl; }
    FRHIBuffer(const FRHIBufferDesc& InDesc, const FString& InName, std::shared_ptr<vkrhi::Buffer> InImpl);

    // Lock state, kept by RHILockBuffer/RHIUnlockBuffer.
    bool bLocked = false;

private:
    FRHIBufferDesc Desc;
    FString Name;
    std::shared_ptr<vkrhi::Buffer> Impl;
};
using FBufferRHIRef = TRefCountPtr<FRHIBuffer>;
using FVertexBufferRHIRef = TRefCountPtr<FRHIBuffer>;
using FStructuredBufferRHIRef = TRefCountPtr<FRHIBuffer>;
using FRHIVertexBuffer = FRHIBuffer;
using FRHIStructuredBuffer = FRHIBuffer;

// A view of a buffer (typed elements of Stride bytes in Format, read in shaders as StructuredBuffer<T> or
// Buffer<T>) or of a texture (Texture2D).
class FRHIShaderResourceView : public FRHIResource
{
public:
    FRHIShaderResourceView(FRHIBuffer* InBuffer, uint32 InStride, EPixelFormat InFormat);
    FRHIShaderResourceView(FRHITexture* InTexture, uint8 InMipLevel);
    FRHIBuffer* GetBuffer() const { return Buffer; }
    FRHITexture* GetTexture() const { return Texture; }
    uint32 GetStride() const { return Stride; }
    EPixelFormat GetFormat() const { return Format; }
    uint32 GetNumElements() const { return Buffer && Stride ? Buffer->GetSize() / Stride : 0; }

private:
    TRefCountPtr<FRHIBuffer> Buffer;
    TRefCountPtr<FRHITexture> Texture;
    uint32 Stride = 0;
    EPixelFormat Format = PF_Unknown;
    uint8 MipLevel = 0;
};
using FShaderResourceViewRHIRef = TRefCountPtr<FRHIShaderResourceView>;

class FRHIUnorderedAccessView : public FRHIResource
{
public:
    FRHIUnorderedAccessView(FRHITexture* InTexture, uint32 InMipLevel);
    explicit FRHIUnorderedAccessView(FRHIBuffer* InBuffer);
    FRHITexture* GetTexture() const { return Texture; }
    FRHIBuffer* GetBuffer() const { return Buffer; }
    uint32 GetMipLevel() const { return MipLevel; }

private:
    TRefCountPtr<FRHITexture> Texture;
    TRefCountPtr<FRHIBuffer> Buffer;
    uint32 MipLevel = 0;
};
using FUnorderedAccessViewRHIRef = TRefCountPtr<FRHIUnorderedAccessView>;

struct FSamplerStateInitializerRHI
{
    ESamplerFilter Filter = SF_Point;
    ESamplerAddressMode AddressU = AM_Wrap;
    ESamplerAddressMode AddressV = AM_Wrap;
    ESamplerAddressMode AddressW = AM_Wrap;

    FSamplerStateInitializerRHI() = default;
    FSamplerStateInitializerRHI(ESamplerFilter InFilter, ESamplerAddressMode U = AM_Wrap,
                                ESamplerAddressMode V = AM_Wrap, ESamplerAddressMode W = AM_Wrap)
        : Filter(InFilter), AddressU(U), AddressV(V), AddressW(W)
    {
    }
};

class FRHISamplerState : public FRHIResource
{
public:
    explicit FRHISamplerState(const FSamplerStateInitializerRHI& In)
        : FRHIResource(RRT_SamplerState), Init(In)
    {
    }
    const FSamplerStateInitializerRHI& GetInitializer() const { return Init; }

private:
    FSamplerStateInitializerRHI Init;
};
using FSamplerStateRHIRef = TRefCountPtr<FRHISamplerState>;

// A reflected parameter of a compiled shader (what the shader declares, by its HLSL name).
struct FRHIShaderParameterInfo
{
    enum class EKind : uint8
    {
        Value,     // member of the loose-globals block or of a cbuffer
        Texture,   // Texture2D
        UAV,       // RWTexture2D / RWStructuredBuffer
        SRVBuffer, // StructuredBuffer / ByteAddressBuffer
        Sampler,   // SamplerState
        UniformBlock,
    };
    FString Name;
    EKind Kind = EKind::Value;
    uint32 Offset = 0; // values: byte offset in their block
    uint32 Size = 0;   // values: bytes
};

class FRHIShader : public FRHIResource
{
public:
    FRHIShader(ERHIResourceType InType, EShaderFrequency InFrequency,
               std::shared_ptr<const vkrhi::CompiledShader> In);
    ~FRHIShader() override;
    EShaderFrequency GetFrequency() const { return Frequency; }
    const FString& GetEntryPoint() const { return EntryPoint; }
    const FString& GetSourceName() const { return SourceName; }
    const TArray<FRHIShaderParameterInfo>& GetParameters() const { return Parameters; }
    const FRHIShaderParameterInfo* FindParameter(const FString& Name) const;
    // Compute shaders: the [numthreads] of the entry point.
    FIntVector GetThreadGroupSize() const { return ThreadGroupSize; }

    const std::shared_ptr<const vkrhi::CompiledShader>& GetImpl() const { return Impl; }

private:
    EShaderFrequency Frequency;
    FString EntryPoint;
    FString SourceName;
    TArray<FRHIShaderParameterInfo> Parameters;
    FIntVector ThreadGroupSize = FIntVector(1, 1, 1);
    std::shared_ptr<const vkrhi::CompiledShader> Impl;
};
class FRHIGraphicsShader : public FRHIShader
{
public:
    using FRHIShader::FRHIShader;
};
class FRHIVertexShader : public FRHIGraphicsShader
{
public:
    explicit FRHIVertexShader(std::shared_ptr<const vkrhi::CompiledShader> In)
        : FRHIGraphicsShader(RRT_VertexShader, SF_Vertex, std::move(In))
    {
    }
};
class FRHIPixelShader : public FRHIGraphicsShader
{
public:
    explicit FRHIPixelShader(std::shared_ptr<const vkrhi::CompiledShader> In)
        : FRHIGraphicsShader(RRT_PixelShader, SF_Pixel, std::move(In))
    {
    }
};
class FRHIComputeShader : public FRHIShader
{
public:
    explicit FRHIComputeShader(std::shared_ptr<const vkrhi::CompiledShader> In)
        : FRHIShader(RRT_ComputeShader, SF_Compute, std::move(In))
    {
    }
};
using FShaderRHIRef = TRefCountPtr<FRHIShader>;
using FVertexShaderRHIRef = TRefCountPtr<FRHIVertexShader>;
using FPixelShaderRHIRef = TRefCountPtr<FRHIPixelShader>;
using FComputeShaderRHIRef = TRefCountPtr<FRHIComputeShader>;

// Fixed-function states of the graphics pipeline (immutable, shared through the static-state templates).
class FRHIBlendState : public FRHIResource
{
public:
    FRHIBlendState(EColorWriteMask InMask, EBlendOperation InOp, EBlendFactor InSrc, EBlendFactor InDest)
        : FRHIResource(RRT_BlendState), WriteMask(InMask), ColorOp(InOp), ColorSrc(InSrc), ColorDest(InDest)
    {
    }
    EColorWriteMask WriteMask;
    EBlendOperation ColorOp;
    EBlendFactor ColorSrc;
    EBlendFactor ColorDest;
    // True for "source replaces destination": the only blending the stand-in's full-screen passes do.
    bool IsOpaque() const { return ColorOp == BO_Add && ColorSrc == BF_One && ColorDest == BF_Zero; }
};
class FRHIRasterizerState : public FRHIResource
{
public:
    FRHIRasterizerState(ERasterizerFillMode InFill, ERasterizerCullMode InCull)
        : FRHIResource(RRT_RasterizerState), FillMode(InFill), CullMode(InCull)
    {
    }
    ERasterizerFillMode FillMode;
    ERasterizerCullMode CullMode;
};
class FRHIDepthStencilState : public FRHIResource
{
public:
    FRHIDepthStencilState(bool bInWrite, ECompareFunction InTest)
        : FRHIResource(RRT_DepthStencilState), bEnableDepthWrite(bInWrite), DepthTest(InTest)
    {
    }
    bool bEnableDepthWrite;
    ECompareFunction DepthTest;
};
enum EVertexElementType : uint8
{
    VET_None,
    VET_Float1,
    VET_Float2,
    VET_Float3,
    VET_Float4,
    // Four bytes read as 0..1 floats (R first).
    VET_Color,
    VET_UInt,
    VET_MAX,
};

// One vertex shader input: attribute AttributeIndex (the shader's ATTRIBUTEn, declared with
// [[vk::location(n)]]) read at Offset from stream StreamIndex, whose elements are Stride bytes apart and
// advance per vertex, or per instance when bUseInstanceIndex.
struct FVertexElement
{
    uint8 StreamIndex = 0;
    uint8 Offset = 0;
    EVertexElementType Type = VET_None;
    uint8 AttributeIndex = 0;
    uint16 Stride = 0;
    uint16 bUseInstanceIndex = 0;

    FVertexElement() = default;
    FVertexElement(uint8 InStreamIndex, uint8 InOffset, EVertexElementType InType, uint8 InAttributeIndex,
                   uint16 InStride, bool bInUseInstanceIndex = false)
        : StreamIndex(InStreamIndex), Offset(InOffset), Type(InType), AttributeIndex(InAttributeIndex),
          Stride(InStride), bUseInstanceIndex(bInUseInstanceIndex ? 1 : 0)
    {
    }
};
using FVertexDeclarationElementList = TArray<FVertexElement>;

// Vertex input layout; empty for draws whose vertex shader works from the vertex index alone.
class FRHIVertexDeclaration : public FRHIResource
{
public:
    FRHIVertexDeclaration() : FRHIResource(RRT_VertexDeclaration) {}
    explicit FRHIVertexDeclaration(const FVertexDeclarationElementList& InElements)
        : FRHIResource(RRT_VertexDeclaration), Elements(InElements)
    {
    }
    const FVertexDeclarationElementList& GetElements() const { return Elements; }

private:
    FVertexDeclarationElementList Elements;
};
using FBlendStateRHIRef = TRefCountPtr<FRHIBlendState>;
using FRasterizerStateRHIRef = TRefCountPtr<FRHIRasterizerState>;
using FDepthStencilStateRHIRef = TRefCountPtr<FRHIDepthStencilState>;
using FVertexDeclarationRHIRef = TRefCountPtr<FRHIVertexDeclaration>;

struct FBoundShaderStateInput
{
    FRHIVertexDeclaration* VertexDeclarationRHI = nullptr;
    FRHIVertexShader* VertexShaderRHI = nullptr;
    FRHIPixelShader* PixelShaderRHI = nullptr;
};

class FGraphicsPipelineStateInitializer
{
public:
    FBoundShaderStateInput BoundShaderState;
    FRHIBlendState* BlendState = nullptr;
    FRHIRasterizerState* RasterizerState = nullptr;
    FRHIDepthStencilState* DepthStencilState = nullptr;
    EPrimitiveType PrimitiveType = PT_TriangleList;
    uint32 RenderTargetsEnabled = 0;
    EPixelFormat RenderTargetFormats[8] = {};
};
