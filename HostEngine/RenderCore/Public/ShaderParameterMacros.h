/*
 * Builds shader parameter structs from macros and records a table of their members the first time
 * it is asked for. Each member macro declares a public field and a private static append function
 * overloaded on a fresh empty tag type. A typedef chain names each member's tag after the previous
 * one, so the append call for the last tag recurses back to the head and adds the members in
 * declaration order. FShaderParametersMetadata keeps that table: name, HLSL type text, base type,
 * size and an accessor per member. Render-target outputs go into FRenderTargetBindingSlots, and
 * TShaderParameterBaseType maps C++ value types to base types.
 */
#pragma once
// Shader parameter structs. Each member is bound to the shader parameter of the same HLSL name when the
// struct is applied to a shader (SetShaderParameters); members the compiled shader does not use are
// skipped, while a parameter the shader uses and no member fills is a binding error at the dispatch or draw.
//
//   BEGIN_SHADER_PARAMETER_STRUCT(FParameters, )
//       SHADER_PARAMETER_TEXTURE(Texture2D, InputTexture)
//       SHADER_PARAMETER_SAMPLER(SamplerState, InputTextureSampler)
//       SHADER_PARAMETER_UAV(RWTexture2D<float4>, OutputTexture)
//       SHADER_PARAMETER(FUintVector2, OutputResolution)
//   END_SHADER_PARAMETER_STRUCT()
#include "CoreMinimal.h"
#include "Math/Matrix.h"
#include "RHIResources.h"

// Structs store only pointers to these, so forward declarations are enough.
class FRDGTexture;
class FRDGTextureSRV;
class FRDGTextureUAV;
class FRDGBuffer;
class FRDGBufferSRV;
class FRDGBufferUAV;
using FRDGTextureRef = FRDGTexture*;
using FRDGTextureSRVRef = FRDGTextureSRV*;
using FRDGTextureUAVRef = FRDGTextureUAV*;
using FRDGBufferRef = FRDGBuffer*;
using FRDGBufferSRVRef = FRDGBufferSRV*;
using FRDGBufferUAVRef = FRDGBufferUAV*;

// The UBMT_RDG_* kinds hold render-graph pointers, UBMT_TEXTURE, SRV, UAV and SAMPLER hold raw RHI
// pointers, and the numeric kinds hold plain values; UBMT_RENDER_TARGET_BINDING_SLOTS marks the
// output-slot member.
enum EUniformBufferBaseType : uint8
{
    UBMT_INVALID,
    UBMT_BOOL,
    UBMT_INT32,
    UBMT_UINT32,
    UBMT_FLOAT32,
    UBMT_TEXTURE,
    UBMT_SRV,
    UBMT_UAV,
    UBMT_SAMPLER,
    UBMT_RDG_TEXTURE,
    UBMT_RDG_TEXTURE_SRV,
    UBMT_RDG_TEXTURE_UAV,
    UBMT_RDG_BUFFER_SRV,
    UBMT_RDG_BUFFER_UAV,
    UBMT_RENDER_TARGET_BINDING_SLOTS,
};

class FShaderParametersMetadata
{
public:
    struct FMember
    {
        const TCHAR* Name;
        const TCHAR* ShaderType; // HLSL type as written in the declaration ("Texture2D", "uint2", ...)
        EUniformBufferBaseType BaseType;
        // sizeof the C++ field: 8 for an FUintVector2 of two uint32, or a pointer's size for the
        // resource kinds.
        uint32 Size;
        // Given the address of a whole struct, returns the address of this member inside it, so a
        // reader can reach the value without knowing the C++ struct type.
        const void* (*Get)(const void* Struct);
    };
    // Members are moved in; END_SHADER_PARAMETER_STRUCT passes them in declaration order.
    FShaderParametersMetadata(const TCHAR* InName, TArray<FMember> InMembers)
        : StructTypeName(InName), Members(std::move(InMembers))
    {
    }
    const TCHAR* GetStructTypeName() const { return StructTypeName; }
    const TArray<FMember>& GetMembers() const { return Members; }
    const FMember* FindMember(const FString& Name) const;
    bool HasRenderTargets() const;

private:
    // Points at the literal from zzStructName, which lives for the whole program.
    const TCHAR* StructTypeName;
    TArray<FMember> Members;
};

struct FRenderTargetBinding
{
    FRenderTargetBinding() = default;
    // Callers usually give only the texture and load action, which leaves mip 0 and array slice
    // -1.
    FRenderTargetBinding(FRDGTexture* InTexture, ERenderTargetLoadAction InLoadAction, uint8 InMipIndex = 0,
                         int16 InArraySlice = -1)
        : Texture(InTexture), LoadAction(InLoadAction), MipIndex(InMipIndex), ArraySlice(InArraySlice)
    {
    }
    FRDGTexture* GetTexture() const { return Texture; }
    ERenderTargetLoadAction GetLoadAction() const { return LoadAction; }
    uint8 GetMipIndex() const { return MipIndex; }
    int16 GetArraySlice() const { return ArraySlice; }
    void SetTexture(FRDGTexture* In) { Texture = In; }
    void SetLoadAction(ERenderTargetLoadAction In) { LoadAction = In; }
    // Only the texture decides validity; the load action is not looked at.
    bool IsValid() const { return Texture != nullptr; }

private:
    FRDGTexture* Texture = nullptr;
    ERenderTargetLoadAction LoadAction = ERenderTargetLoadAction::ENoAction;
    uint8 MipIndex = 0;
    int16 ArraySlice = -1;
};

struct FDepthStencilBinding
{
    FRDGTexture* Texture = nullptr;
    FRDGTexture* GetTexture() const { return Texture; }
};

struct FRenderTargetBindingSlots
{
    // Eight colour slots; operator[] indexes them directly, so Index must be below 8.
    FRenderTargetBinding Output[8];
    FDepthStencilBinding DepthStencil;
    FRenderTargetBinding& operator[](uint32 Index) { return Output[Index]; }
    const FRenderTargetBinding& operator[](uint32 Index) const { return Output[Index]; }
    int32 GetActiveCount() const;
};

// Every type without a specialisation below is tagged UBMT_FLOAT32, for example float, FVector4f
// or FMatrix44f; only int32, FIntPoint, uint32 and FUintVector2 get integer tags.
template <typename T> struct TShaderParameterBaseType
{
    static constexpr EUniformBufferBaseType Value = UBMT_FLOAT32;
};
template <> struct TShaderParameterBaseType<int32>
{
    static constexpr EUniformBufferBaseType Value = UBMT_INT32;
};
template <> struct TShaderParameterBaseType<FIntPoint>
{
    static constexpr EUniformBufferBaseType Value = UBMT_INT32;
};
template <> struct TShaderParameterBaseType<uint32>
{
    static constexpr EUniformBufferBaseType Value = UBMT_UINT32;
};
template <> struct TShaderParameterBaseType<FUintVector2>
{
    static constexpr EUniformBufferBaseType Value = UBMT_UINT32;
};

// Opens a 16-byte-aligned struct in private scope. zzFirstMemberId tags the empty head of the
// chain, and its append function adds nothing, which ends the recursion. The trailing typedef is
// left open; the first member macro completes it as zzMemberId##Name, or END completes it as
// zzLastMemberId when the struct has no members.
#define BEGIN_SHADER_PARAMETER_STRUCT(StructTypeName, PrefixKeywords)                                        \
    struct alignas(16) StructTypeName                                                                        \
    {                                                                                                        \
    private:                                                                                                 \
        using zzThisStruct = StructTypeName;                                                                 \
        static constexpr const TCHAR* zzStructName() { return TEXT(#StructTypeName); }                       \
        struct zzFirstMemberId                                                                               \
        {                                                                                                    \
        };                                                                                                   \
        static void zzAppendMembers(zzFirstMemberId, TArray<FShaderParametersMetadata::FMember>&) {}         \
        typedef zzFirstMemberId

// Completes the previous typedef, so zzMemberId##MemberName names the tag before this member. It
// declares the field public, then returns to private. Its append function first calls the overload
// for that earlier tag and then adds its own entry, so for members A then B the call on B's tag
// yields [A, B]. It ends with a new open typedef for the next macro. Initializer is {} for values,
// which value-initialises them (zero for integers), and = nullptr for resource pointers.
#define INTERNAL_SHADER_PARAMETER_MEMBER(BaseType, ShaderTypeText, CppType, MemberName, Initializer)         \
    zzMemberId##MemberName;                                                                                  \
                                                                                                             \
public:                                                                                                      \
    CppType MemberName Initializer;                                                                          \
                                                                                                             \
private:                                                                                                     \
    struct zzNextMemberId##MemberName                                                                        \
    {                                                                                                        \
    };                                                                                                       \
    static const void* zzGet##MemberName(const void* S)                                                      \
    {                                                                                                        \
        return &static_cast<const zzThisStruct*>(S)->MemberName;                                             \
    }                                                                                                        \
    static void zzAppendMembers(zzNextMemberId##MemberName, TArray<FShaderParametersMetadata::FMember>& Out) \
    {                                                                                                        \
        zzAppendMembers(zzMemberId##MemberName(), Out);                                                      \
        Out.Add({TEXT(#MemberName), TEXT(ShaderTypeText), BaseType, uint32(sizeof(CppType)),                 \
                 &zzGet##MemberName});                                                                       \
    }                                                                                                        \
    typedef zzNextMemberId##MemberName

// The HLSL type text is the stringised C++ type; for example, SHADER_PARAMETER(FUintVector2,
// OutputResolution) records "FUintVector2" with UBMT_UINT32 and size 8.
#define SHADER_PARAMETER(MemberType, MemberName)                                                             \
    INTERNAL_SHADER_PARAMETER_MEMBER(TShaderParameterBaseType<MemberType>::Value, #MemberType, MemberType,   \
                                     MemberName, {})
// The first argument only becomes the HLSL type text; the field is always a raw FRHITexture*
// starting null.
#define SHADER_PARAMETER_TEXTURE(ShaderType, MemberName)                                                     \
    INTERNAL_SHADER_PARAMETER_MEMBER(UBMT_TEXTURE, #ShaderType, FRHITexture*, MemberName, = nullptr)
#define SHADER_PARAMETER_SRV(ShaderType, MemberName)                                                         \
    INTERNAL_SHADER_PARAMETER_MEMBER(UBMT_SRV, #ShaderType, FRHIShaderResourceView*, MemberName, = nullptr)
#define SHADER_PARAMETER_UAV(ShaderType, MemberName)                                                         \
    INTERNAL_SHADER_PARAMETER_MEMBER(UBMT_UAV, #ShaderType, FRHIUnorderedAccessView*, MemberName, = nullptr)
#define SHADER_PARAMETER_SAMPLER(ShaderType, MemberName)                                                     \
    INTERNAL_SHADER_PARAMETER_MEMBER(UBMT_SAMPLER, #ShaderType, FRHISamplerState*, MemberName, = nullptr)
// The RDG variants hold render-graph handles instead of RHI objects; the graph supplies the RHI
// object behind each handle.
#define SHADER_PARAMETER_RDG_TEXTURE(ShaderType, MemberName)                                                 \
    INTERNAL_SHADER_PARAMETER_MEMBER(UBMT_RDG_TEXTURE, #ShaderType, FRDGTexture*, MemberName, = nullptr)
#define SHADER_PARAMETER_RDG_TEXTURE_SRV(ShaderType, MemberName)                                             \
    INTERNAL_SHADER_PARAMETER_MEMBER(UBMT_RDG_TEXTURE_SRV, #ShaderType, FRDGTextureSRV*, MemberName,         \
                                     = nullptr)
#define SHADER_PARAMETER_RDG_TEXTURE_UAV(ShaderType, MemberName)                                             \
    INTERNAL_SHADER_PARAMETER_MEMBER(UBMT_RDG_TEXTURE_UAV, #ShaderType, FRDGTextureUAV*, MemberName,         \
                                     = nullptr)
#define SHADER_PARAMETER_RDG_BUFFER_SRV(ShaderType, MemberName)                                              \
    INTERNAL_SHADER_PARAMETER_MEMBER(UBMT_RDG_BUFFER_SRV, #ShaderType, FRDGBufferSRV*, MemberName, = nullptr)
#define SHADER_PARAMETER_RDG_BUFFER_UAV(ShaderType, MemberName)                                              \
    INTERNAL_SHADER_PARAMETER_MEMBER(UBMT_RDG_BUFFER_UAV, #ShaderType, FRDGBufferUAV*, MemberName, = nullptr)
// Takes no name: the field is always called RenderTargets, so a struct can hold only one, and its
// HLSL type text is empty.
#define RENDER_TARGET_BINDING_SLOTS()                                                                        \
    INTERNAL_SHADER_PARAMETER_MEMBER(UBMT_RENDER_TARGET_BINDING_SLOTS, "", FRenderTargetBindingSlots,        \
                                     RenderTargets, {})

// Names the final tag, so zzAppendMembers(zzLastMemberId()) walks the whole chain. The table is a
// function-local static, so it is built on the first call and then reused. Under C++ rules for
// static locals, concurrent first calls still build it once, and the returned pointer stays valid
// for the rest of the program. FTypeInfo forwards to the same function. The closing brace and
// semicolon end the struct opened by BEGIN.
#define END_SHADER_PARAMETER_STRUCT()                                                                        \
    zzLastMemberId;                                                                                          \
                                                                                                             \
public:                                                                                                      \
    static const FShaderParametersMetadata* GetStructMetadata()                                              \
    {                                                                                                        \
        static const FShaderParametersMetadata Metadata = []                                                 \
        {                                                                                                    \
            TArray<FShaderParametersMetadata::FMember> Members;                                              \
            zzAppendMembers(zzLastMemberId(), Members);                                                      \
            return FShaderParametersMetadata(zzStructName(), std::move(Members));                            \
        }();                                                                                                 \
        return &Metadata;                                                                                    \
    }                                                                                                        \
    struct FTypeInfo                                                                                         \
    {                                                                                                        \
        static const FShaderParametersMetadata* GetStructMetadata()                                          \
        {                                                                                                    \
            return zzThisStruct::GetStructMetadata();                                                        \
        }                                                                                                    \
    };                                                                                                       \
    }                                                                                                        \
    ;

// Global parameter structs expand to plain parameter structs; these macros add nothing of their
// own.
#define BEGIN_GLOBAL_SHADER_PARAMETER_STRUCT(StructTypeName, PrefixKeywords)                                 \
    BEGIN_SHADER_PARAMETER_STRUCT(StructTypeName, PrefixKeywords)
#define END_GLOBAL_SHADER_PARAMETER_STRUCT() END_SHADER_PARAMETER_STRUCT()
