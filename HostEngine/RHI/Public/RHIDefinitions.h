/*
 * Shared enumerations for the RHI: resource access states, buffer and texture creation flags,
 * render-target load and store actions, and fixed-function pipeline values. The ENUM_CLASS_FLAGS
 * macro gives a scoped enum bitwise operators, so flag sets can be combined and masked without
 * casts. EnumHasAnyFlags and EnumHasAllFlags then test those sets. The declared free functions map
 * feature levels to shader platforms and split the combined render-target actions into their
 * separate load and store parts.
 */
#pragma once
// Enumerations and flags shared by the RHI, the render thread code and the shaders' C++ side.
#include "HAL/Platform.h"
#include "PixelFormat.h"
#include <type_traits>

// Each operator casts to the enum's underlying integer, combines the values, and casts back. A
// result can therefore hold a bit pattern that names no enumerator: for example,
// ~ERHIAccess::Unknown has all 32 bits set. operator! is true only when no bit is set, so `!(Flags
// & X)` tests that X is absent. The macro defines free functions, so use it once per enum, at
// namespace scope, after the enum.
#define ENUM_CLASS_FLAGS(Enum)                                                                               \
    inline constexpr Enum operator|(Enum A, Enum B)                                                          \
    {                                                                                                        \
        return Enum(std::underlying_type_t<Enum>(A) | std::underlying_type_t<Enum>(B));                      \
    }                                                                                                        \
    inline constexpr Enum operator&(Enum A, Enum B)                                                          \
    {                                                                                                        \
        return Enum(std::underlying_type_t<Enum>(A) & std::underlying_type_t<Enum>(B));                      \
    }                                                                                                        \
    inline constexpr Enum operator~(Enum A)                                                                  \
    {                                                                                                        \
        return Enum(~std::underlying_type_t<Enum>(A));                                                       \
    }                                                                                                        \
    inline Enum& operator|=(Enum& A, Enum B)                                                                 \
    {                                                                                                        \
        return A = A | B;                                                                                    \
    }                                                                                                        \
    inline Enum& operator&=(Enum& A, Enum B)                                                                 \
    {                                                                                                        \
        return A = A & B;                                                                                    \
    }                                                                                                        \
    inline constexpr bool operator!(Enum A)                                                                  \
    {                                                                                                        \
        return !std::underlying_type_t<Enum>(A);                                                             \
    }

// True when the two sets share at least one bit, so a zero Contains always gives false. Example:
// SRVCompute (16) against SRVMask (48) gives 16 & 48 = 16, which is nonzero, so the result is
// true.
template <typename Enum> constexpr bool EnumHasAnyFlags(Enum Flags, Enum Contains)
{
    return (std::underlying_type_t<Enum>(Flags) & std::underlying_type_t<Enum>(Contains)) != 0;
}
// True only when every bit of Contains is set in Flags, so a zero Contains always gives true.
// Example: SRVCompute (16) against SRVMask (48) gives 16 & 48 = 16, which is not 48, so the result
// is false.
template <typename Enum> constexpr bool EnumHasAllFlags(Enum Flags, Enum Contains)
{
    return (std::underlying_type_t<Enum>(Flags) & std::underlying_type_t<Enum>(Contains)) ==
           std::underlying_type_t<Enum>(Contains);
}

namespace ERHIFeatureLevel
{
// The values are fixed numbers, and Num is one past the highest level, so arrays indexed by
// feature level can be sized with it.
enum Type : int32
{
    ES2_REMOVED = 0,
    ES3_1 = 1,
    SM4_REMOVED = 2,
    SM5 = 3,
    SM6 = 4,
    Num = 5,
};
}

// One shader platform per feature level in the stand-in.
enum EShaderPlatform : uint16
{
    // Platforms count up from 0, with SP_NumPlatforms as the count. The mapping to and from
    // feature levels is done by the functions below, not by these numbers.
    SP_VULKAN_ES3_1 = 0,
    SP_VULKAN_SM5 = 1,
    SP_VULKAN_SM6 = 2,
    SP_NumPlatforms = 3,
};

EShaderPlatform GetFeatureLevelShaderPlatform(ERHIFeatureLevel::Type FeatureLevel);
ERHIFeatureLevel::Type GetMaxSupportedFeatureLevel(EShaderPlatform Platform);
bool IsFeatureLevelSupported(EShaderPlatform Platform, ERHIFeatureLevel::Type FeatureLevel);

// The frequencies are not contiguous: vertex is 0, pixel is 5 and compute is 6. An array indexed
// by frequency and sized by SF_NumFrequencies therefore has 7 slots, only three of which are named
// here.
enum EShaderFrequency : uint8
{
    SF_Vertex = 0,
    SF_Pixel = 5,
    SF_Compute = 6,
    SF_NumFrequencies = 7,
};

enum ESamplerFilter
{
    SF_Point,
    SF_Bilinear,
    SF_Trilinear,
    SF_AnisotropicPoint,
    SF_AnisotropicLinear,
};

enum ESamplerAddressMode
{
    AM_Wrap,
    AM_Clamp,
    AM_Mirror,
    AM_Border,
};

enum EPrimitiveType
{
    PT_TriangleList,
    PT_TriangleStrip,
    PT_LineList,
    PT_QuadList,
    PT_PointList,
};

// Resource states a transition names. The stand-in records them; the Vulkan layer derives its own barriers.
enum class ERHIAccess : uint32
{
    // Each state is a single bit, so one transition can name several states at once.
    Unknown = 0,
    CPURead = 1 << 0,
    Present = 1 << 1,
    IndirectArgs = 1 << 2,
    VertexOrIndexBuffer = 1 << 3,
    SRVCompute = 1 << 4,
    SRVGraphics = 1 << 5,
    CopySrc = 1 << 6,
    ResolveSrc = 1 << 7,
    DSVRead = 1 << 8,
    UAVCompute = 1 << 9,
    UAVGraphics = 1 << 10,
    RTV = 1 << 11,
    CopyDest = 1 << 12,
    ResolveDst = 1 << 13,
    DSVWrite = 1 << 14,
    // SRVMask is 16 | 32 = 48, and UAVMask is 512 | 1024 = 1536.
    SRVMask = SRVCompute | SRVGraphics,
    UAVMask = UAVCompute | UAVGraphics,
    // ReadOnlyMask covers bits 0 through 8 and WritableMask covers bits 9 through 14. The two
    // masks do not overlap and together cover every single-bit state, so any state that shares a
    // bit with WritableMask includes a write.
    ReadOnlyMask = CPURead | Present | IndirectArgs | VertexOrIndexBuffer | SRVCompute | SRVGraphics |
                   CopySrc | ResolveSrc | DSVRead,
    WritableMask = UAVCompute | UAVGraphics | RTV | CopyDest | ResolveDst | DSVWrite,
};
ENUM_CLASS_FLAGS(ERHIAccess)

enum class EBufferUsageFlags : uint32
{
    None = 0,
    Static = 1 << 0,
    Dynamic = 1 << 1,
    Volatile = 1 << 2,
    UnorderedAccess = 1 << 3,
    ByteAddressBuffer = 1 << 4,
    SourceCopy = 1 << 5,
    // Bits 6 and 7 are unused, and so are several bits between the named flags, so values cannot
    // be assumed to be contiguous.
    StructuredBuffer = 1 << 8,
    ShaderResource = 1 << 12,
    VertexBuffer = 1 << 14,
    IndexBuffer = 1 << 15,
};
ENUM_CLASS_FLAGS(EBufferUsageFlags)
using EBufferUsageFlags_t = EBufferUsageFlags;
// Unscoped-style constants for the scoped enumerators, so call sites can write BUF_Static without
// the enum name. SourceCopy has no alias here.
inline constexpr EBufferUsageFlags BUF_None = EBufferUsageFlags::None;
inline constexpr EBufferUsageFlags BUF_Static = EBufferUsageFlags::Static;
inline constexpr EBufferUsageFlags BUF_Dynamic = EBufferUsageFlags::Dynamic;
inline constexpr EBufferUsageFlags BUF_Volatile = EBufferUsageFlags::Volatile;
inline constexpr EBufferUsageFlags BUF_UnorderedAccess = EBufferUsageFlags::UnorderedAccess;
inline constexpr EBufferUsageFlags BUF_ByteAddressBuffer = EBufferUsageFlags::ByteAddressBuffer;
inline constexpr EBufferUsageFlags BUF_StructuredBuffer = EBufferUsageFlags::StructuredBuffer;
inline constexpr EBufferUsageFlags BUF_ShaderResource = EBufferUsageFlags::ShaderResource;
inline constexpr EBufferUsageFlags BUF_VertexBuffer = EBufferUsageFlags::VertexBuffer;
inline constexpr EBufferUsageFlags BUF_IndexBuffer = EBufferUsageFlags::IndexBuffer;

enum class ETextureCreateFlags : uint64
{
    None = 0,
    // The flags use a 64-bit underlying type with 1ull shifts, so flags at bit 32 or higher can be
    // added without overflowing a plain int shift.
    RenderTargetable = 1ull << 0,
    ResolveTargetable = 1ull << 1,
    DepthStencilTargetable = 1ull << 2,
    ShaderResource = 1ull << 3,
    SRGB = 1ull << 4,
    CPUWritable = 1ull << 5,
    NoTiling = 1ull << 6,
    Dynamic = 1ull << 8,
    UAV = 1ull << 16,
};
ENUM_CLASS_FLAGS(ETextureCreateFlags)
inline constexpr ETextureCreateFlags TexCreate_None = ETextureCreateFlags::None;
inline constexpr ETextureCreateFlags TexCreate_RenderTargetable = ETextureCreateFlags::RenderTargetable;
inline constexpr ETextureCreateFlags TexCreate_ResolveTargetable = ETextureCreateFlags::ResolveTargetable;
inline constexpr ETextureCreateFlags TexCreate_DepthStencilTargetable =
    ETextureCreateFlags::DepthStencilTargetable;
inline constexpr ETextureCreateFlags TexCreate_ShaderResource = ETextureCreateFlags::ShaderResource;
inline constexpr ETextureCreateFlags TexCreate_SRGB = ETextureCreateFlags::SRGB;
inline constexpr ETextureCreateFlags TexCreate_UAV = ETextureCreateFlags::UAV;
inline constexpr ETextureCreateFlags TexCreate_Dynamic = ETextureCreateFlags::Dynamic;

enum EResourceLockMode
{
    RLM_ReadOnly,
    RLM_WriteOnly,
    RLM_WriteOnly_NoOverwrite,
};

enum class ERenderTargetLoadAction : uint8
{
    ENoAction,
    ELoad,
    EClear,
};
enum class ERenderTargetStoreAction : uint8
{
    ENoAction,
    EStore,
    EMultisampleResolve,
};

// Each value packs a load action and a store action together; GetLoadAction and GetStoreAction
// below split them apart.
enum class ERenderTargetActions : uint8
{
    DontLoad_DontStore,
    DontLoad_Store,
    Clear_Store,
    Load_Store,
    Clear_DontStore,
    Load_DontStore,
};
ERenderTargetLoadAction GetLoadAction(ERenderTargetActions Actions);
ERenderTargetStoreAction GetStoreAction(ERenderTargetActions Actions);

// What a render pass does with its depth target (the stand-in has no stencil).
enum class EDepthStencilTargetActions : uint8
{
    // Only the depth load action has a getter declared here.
    DontLoad_DontStore,
    DontLoad_StoreDepthStencil,
    ClearDepthStencil_StoreDepthStencil,
    LoadDepthStencil_StoreDepthStencil,
    ClearDepthStencil_DontStoreDepthStencil,
    LoadDepthStencil_DontStoreDepthStencil,
};
ERenderTargetLoadAction GetDepthLoadAction(EDepthStencilTargetActions Actions);

enum class ERHIPipeline : uint8
{
    Graphics = 1 << 0,
    AsyncCompute = 1 << 1,
    // All is 1 | 2 = 3. The flag operators let pipeline sets be masked against Graphics or
    // AsyncCompute.
    All = Graphics | AsyncCompute,
};
ENUM_CLASS_FLAGS(ERHIPipeline)

// Fixed-function state values of the graphics pipeline. Full-screen passes are the only raster work of the
// stand-in: the state is recorded and checked for the values it supports.
enum EBlendOperation
{
    BO_Add,
    BO_Subtract,
    BO_Min,
    BO_Max,
};
enum EBlendFactor
{
    BF_Zero,
    BF_One,
    BF_SourceColor,
    BF_InverseSourceColor,
    BF_SourceAlpha,
    BF_InverseSourceAlpha,
};
enum EColorWriteMask
{
    // Each channel is one bit, so CW_RGB is 7 and CW_RGBA is 15. CW_NONE disables every channel.
    CW_RED = 0x01,
    CW_GREEN = 0x02,
    CW_BLUE = 0x04,
    CW_ALPHA = 0x08,
    CW_NONE = 0,
    CW_RGB = CW_RED | CW_GREEN | CW_BLUE,
    CW_RGBA = CW_RED | CW_GREEN | CW_BLUE | CW_ALPHA,
};
enum ERasterizerFillMode
{
    FM_Point,
    FM_Wireframe,
    FM_Solid,
};
enum ERasterizerCullMode
{
    CM_None,
    CM_CW,
    CM_CCW,
};
enum ECompareFunction
{
    CF_Less,
    CF_LessEqual,
    CF_Greater,
    CF_GreaterEqual,
    CF_Equal,
    CF_NotEqual,
    CF_Never,
    CF_Always,
    // These aliases name comparisons by depth direction. Because "near" maps to Greater, nearer
    // surfaces carry larger depth values (reversed Z), and "farther" maps to Less.
    CF_DepthNearOrEqual = CF_GreaterEqual,
    CF_DepthNear = CF_Greater,
    CF_DepthFartherOrEqual = CF_LessEqual,
    CF_DepthFarther = CF_Less,
};
