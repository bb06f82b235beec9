/*
 * Tracks how many RHI resources of each type are alive, holds the per-format info table and the
 * shared clear-value constants, and defines the resource wrappers that pair engine-side metadata
 * with a shared backend object. Each FRHIResource constructor and destructor adjusts the counter
 * for its type, so GetNumLive reports objects currently alive. Shader construction copies the
 * backend reflection into a flat parameter list, which FindParameter then searches by name.
 */
#include "RHIResources.h"
#include "RHIPrivate.h"

#include "VulkanBackend.h"

#include <atomic>

namespace
{
// One counter per resource type, indexed by ERHIResourceType; relaxed ordering is enough because
// the counts order no other memory.
std::atomic<int32> GLiveResources[RRT_Num];
}

// The table is indexed by EPixelFormat, so its rows must stay in enum order and a new format needs
// its row at the matching position.
const FPixelFormatInfo GPixelFormats[PF_MAX] = {
    {TEXT("PF_Unknown"), 0, 0, false},
    {TEXT("PF_A32B32G32R32F"), 16, 4, true},
    {TEXT("PF_B8G8R8A8"), 4, 4, true},
    {TEXT("PF_G8"), 1, 1, false},
    {TEXT("PF_G16"), 2, 1, false},
    {TEXT("PF_DXT1"), 0, 3, false},
    {TEXT("PF_DXT3"), 0, 4, false},
    {TEXT("PF_DXT5"), 0, 4, false},
    {TEXT("PF_UYVY"), 0, 4, false},
    {TEXT("PF_FloatRGB"), 8, 3, true},
    {TEXT("PF_FloatRGBA"), 8, 4, true},
    {TEXT("PF_DepthStencil"), 4, 1, true},
    {TEXT("PF_ShadowDepth"), 4, 1, true},
    {TEXT("PF_R32_FLOAT"), 4, 1, true},
    {TEXT("PF_G16R16"), 4, 2, false},
    {TEXT("PF_G16R16F"), 4, 2, true},
    {TEXT("PF_G16R16F_FILTER"), 4, 2, true},
    {TEXT("PF_G32R32F"), 8, 2, true},
    {TEXT("PF_A2B10G10R10"), 4, 4, false},
    {TEXT("PF_A16B16G16R16"), 8, 4, false},
    {TEXT("PF_D24"), 4, 1, false},
    {TEXT("PF_R16F"), 2, 1, true},
    {TEXT("PF_R16F_FILTER"), 2, 1, true},
    {TEXT("PF_BC5"), 0, 2, false},
    {TEXT("PF_V8U8"), 2, 2, false},
    {TEXT("PF_A1"), 0, 1, false},
    {TEXT("PF_FloatR11G11B10"), 8, 3, true},
    {TEXT("PF_A8"), 1, 1, false},
    {TEXT("PF_R32_UINT"), 4, 1, true},
    {TEXT("PF_R32_SINT"), 4, 1, false},
    {TEXT("PF_PVRTC2"), 0, 4, false},
    {TEXT("PF_PVRTC4"), 0, 4, false},
    {TEXT("PF_R16_UINT"), 2, 1, false},
    {TEXT("PF_R16_SINT"), 2, 1, false},
    {TEXT("PF_R16G16B16A16_UINT"), 8, 4, false},
    {TEXT("PF_R16G16B16A16_SINT"), 8, 4, false},
    {TEXT("PF_R5G6B5_UNORM"), 2, 3, false},
    {TEXT("PF_R8G8B8A8"), 4, 4, true},
    {TEXT("PF_A8R8G8B8"), 4, 4, true},
    {TEXT("PF_BC4"), 0, 1, false},
    {TEXT("PF_R8G8"), 2, 2, false},
};

const TCHAR* GetPixelFormatString(EPixelFormat Format)
{
    // An out-of-range value returns "PF_Invalid" instead of reading past the table.
    return Format < PF_MAX ? GPixelFormats[Format].Name : TEXT("PF_Invalid");
}

FRHIResource::FRHIResource(ERHIResourceType InType) : Type(InType)
{
    // Type indexes the array without a check here, so it must be below RRT_Num.
    GLiveResources[Type].fetch_add(1, std::memory_order_relaxed);
}

FRHIResource::~FRHIResource()
{
    GLiveResources[Type].fetch_sub(1, std::memory_order_relaxed);
}

int32 FRHIResource::GetNumLive(ERHIResourceType Type)
{
    // An out-of-range type returns 0 instead of indexing past the array.
    return Type < RRT_Num ? GLiveResources[Type].load() : 0;
}

// Built in a lambda because None sets Kind directly instead of taking a colour.
const FClearValueBinding FClearValueBinding::None = []
{
    FClearValueBinding B;
    B.Kind = EKind::None;
    return B;
}();
const FClearValueBinding FClearValueBinding::Black(FLinearColor(0, 0, 0, 1));
const FClearValueBinding FClearValueBinding::BlackMaxAlpha(FLinearColor(0, 0, 0, 1));
const FClearValueBinding FClearValueBinding::White(FLinearColor(1, 1, 1, 1));
const FClearValueBinding FClearValueBinding::Transparent(FLinearColor(0, 0, 0, 0));
const FClearValueBinding FClearValueBinding::DepthFar(FLinearColor(0, 0, 0, 0));

// The backend pointer is moved in, and the base constructor counts the object as a texture.
FRHITexture::FRHITexture(const FRHITextureDesc& InDesc, const FString& InName,
                         std::shared_ptr<vkrhi::Texture> InImpl)
    : FRHIResource(RRT_Texture), Desc(InDesc), Name(InName), Impl(std::move(InImpl))
{
}

FRHITexture::~FRHITexture() = default;

uint64 FRHITexture::GetAllocatedBytes() const
{
    return Impl ? Impl->AllocatedBytes() : 0;
}

FRHIBuffer::FRHIBuffer(const FRHIBufferDesc& InDesc, const FString& InName,
                       std::shared_ptr<vkrhi::Buffer> InImpl)
    : FRHIResource(RRT_Buffer), Desc(InDesc), Name(InName), Impl(std::move(InImpl))
{
}

FRHIBuffer::~FRHIBuffer() = default;

uint64 FRHIBuffer::GetAllocatedBytes() const
{
    // A wrapper without a backend object reports 0 bytes; the texture version behaves the same
    // way.
    return Impl ? Impl->AllocatedBytes() : 0;
}

FRHIShaderResourceView::FRHIShaderResourceView(FRHIBuffer* InBuffer, uint32 InStride, EPixelFormat InFormat)
    : FRHIResource(RRT_ShaderResourceView), Buffer(InBuffer), Stride(InStride), Format(InFormat)
{
}

// A null texture leaves Format at PF_Unknown.
FRHIShaderResourceView::FRHIShaderResourceView(FRHITexture* InTexture, uint8 InMipLevel)
    : FRHIResource(RRT_ShaderResourceView), Texture(InTexture),
      Format(InTexture ? InTexture->GetFormat() : PF_Unknown), MipLevel(InMipLevel)
{
}

FRHIUnorderedAccessView::FRHIUnorderedAccessView(FRHITexture* InTexture, uint32 InMipLevel)
    : FRHIResource(RRT_UnorderedAccessView), Texture(InTexture), MipLevel(InMipLevel)
{
}

FRHIUnorderedAccessView::FRHIUnorderedAccessView(FRHIBuffer* InBuffer)
    : FRHIResource(RRT_UnorderedAccessView), Buffer(InBuffer)
{
}

FRHIShader::FRHIShader(ERHIResourceType InType, EShaderFrequency InFrequency,
                       std::shared_ptr<const vkrhi::CompiledShader> In)
    : FRHIResource(InType), Frequency(InFrequency), Impl(std::move(In))
{
    // Without a compiled shader, the entry point, name, thread group size and parameters all keep
    // their defaults.
    if (!Impl)
        return;
    EntryPoint = FString(Impl->EntryPoint);
    SourceName = FString(Impl->Name);
    const vkrhi::ShaderReflection& R = Impl->Reflection;
    // The thread group size is taken from reflection and converted to int32 on each axis.
    ThreadGroupSize =
        FIntVector(int32(R.ThreadGroupSize[0]), int32(R.ThreadGroupSize[1]), int32(R.ThreadGroupSize[2]));
    for (const vkrhi::ShaderResource& Res : R.Resources)
    {
        FRHIShaderParameterInfo Info;
        Info.Name = FString(Res.Name);
        switch (Res.Kind)
        {
        case vkrhi::ResourceKind::SampledTexture:
            Info.Kind = FRHIShaderParameterInfo::EKind::Texture;
            break;
        // Writable textures and read-write structured buffers both map to UAV, so Kind alone does
        // not tell them apart.
        case vkrhi::ResourceKind::StorageTexture:
        case vkrhi::ResourceKind::RWStructuredBuffer:
            Info.Kind = FRHIShaderParameterInfo::EKind::UAV;
            break;
        case vkrhi::ResourceKind::Sampler:
            Info.Kind = FRHIShaderParameterInfo::EKind::Sampler;
            break;
        case vkrhi::ResourceKind::StructuredBuffer:
            Info.Kind = FRHIShaderParameterInfo::EKind::SRVBuffer;
            break;
        case vkrhi::ResourceKind::UniformBlock:
            Info.Kind = FRHIShaderParameterInfo::EKind::UniformBlock;
            break;
        }
        Parameters.Add(Info);
    }
    // Uniform block members are appended after every resource entry, as Value entries carrying the
    // member's Offset and Size from reflection.
    for (const vkrhi::UniformBlockLayout& Block : R.UniformBlocks)
    {
        for (const vkrhi::UniformMember& Member : Block.Members)
        {
            FRHIShaderParameterInfo Info;
            Info.Name = FString(Member.Name);
            Info.Kind = FRHIShaderParameterInfo::EKind::Value;
            Info.Offset = Member.Offset;
            Info.Size = Member.Size;
            Parameters.Add(Info);
        }
    }
}

FRHIShader::~FRHIShader() = default;

// Performs a linear search and returns the first match; because resources come before uniform
// members, a resource wins when a member shares its name. Returns null when nothing matches.
const FRHIShaderParameterInfo* FRHIShader::FindParameter(const FString& InName) const
{
    for (const FRHIShaderParameterInfo& P : Parameters)
        if (P.Name.Equals(InName))
            return &P;
    return nullptr;
}
