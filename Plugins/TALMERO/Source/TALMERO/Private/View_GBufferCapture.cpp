#include "View_GBufferCapture.h"
#include "GlobalShader.h"
#include "RenderGraphResources.h"
#include "ShaderParameterStruct.h"
#include "Engine/TextureRenderTarget2D.h"
#include "TextureResource.h"
#include <atomic>
#include <mutex>
#include <string>
#include <unordered_set>

FChannelRegistry& FChannelRegistry::Get()
{
    static FChannelRegistry Registry;
    return Registry;
}

FChannelRegistry::FChannelRegistry()
{
    RegisterBuiltinChannels();
}

void FChannelRegistry::RegisterBuiltinChannels()
{
    struct FRow
    {
        ECaveGBufferChannel Channel;
        const TCHAR* Name;
        int32 SortOrder;
        bool bImplemented;
    };
    // Reflection and refraction sort after Alpha: the panel lists what can be captured first.
    static const FRow Rows[] = {
        {ECaveGBufferChannel::ZDepth, TEXT("ZDepth"), 0, true},
        {ECaveGBufferChannel::WorldNormal, TEXT("Normal"), 1, true},
        {ECaveGBufferChannel::ObjectID, TEXT("ObjectID"), 2, true},
        {ECaveGBufferChannel::Cryptomatte, TEXT("Cryptomatte"), 3, true},
        {ECaveGBufferChannel::Reflection, TEXT("Reflection"), 5, false},
        {ECaveGBufferChannel::Refraction, TEXT("Refraction"), 6, false},
        {ECaveGBufferChannel::Alpha, TEXT("Alpha"), 4, true},
    };
    for (const FRow& Row : Rows)
    {
        FChannelDescriptor Descriptor;
        Descriptor.Channel = Row.Channel;
        Descriptor.Name = FName(Row.Name);
        Descriptor.PixelFormat = PF_FloatRGBA;
        Descriptor.SortOrder = Row.SortOrder;
        Descriptor.bImplemented = Row.bImplemented;
        RegisterChannel(Descriptor);
    }
}

void FChannelRegistry::RegisterChannel(const FChannelDescriptor& Descriptor)
{
    for (FChannelDescriptor& Existing : Channels)
    {
        if (Existing.Channel == Descriptor.Channel)
        {
            Existing = Descriptor;
            return;
        }
    }
    Channels.Add(Descriptor);
}

int32 FChannelRegistry::GetChannelCount() const
{
    return Channels.Num();
}

const FChannelDescriptor* FChannelRegistry::GetChannelDescriptor(ECaveGBufferChannel Channel) const
{
    for (const FChannelDescriptor& Descriptor : Channels)
    {
        if (Descriptor.Channel == Channel)
        {
            return &Descriptor;
        }
    }
    return nullptr;
}

namespace
{
uint32 ChannelBit(ECaveGBufferChannel Channel)
{
    const uint32 Index = static_cast<uint32>(Channel);
    return Index < 32 ? (1u << Index) : 0u;
}
} // namespace

uint32 FChannelRegistry::GetFullMask() const
{
    uint32 Mask = 0;
    for (const FChannelDescriptor& Descriptor : Channels)
    {
        Mask |= ChannelBit(Descriptor.Channel);
    }
    return Mask;
}

uint32 FChannelRegistry::GetImplementedMask() const
{
    uint32 Mask = 0;
    for (const FChannelDescriptor& Descriptor : Channels)
    {
        if (Descriptor.bImplemented)
        {
            Mask |= ChannelBit(Descriptor.Channel);
        }
    }
    return Mask;
}

int32 FChannelRegistry::GetImplementedChannelCount() const
{
    int32 Count = 0;
    for (const FChannelDescriptor& Descriptor : Channels)
    {
        if (Descriptor.bImplemented)
        {
            ++Count;
        }
    }
    return Count;
}

namespace CaveGBuffer
{
namespace
{
std::atomic<uint32> GChannelMask{7};
std::atomic<int32> GPreviewChannelIndex{0};
} // namespace

uint32 GetChannelMask()
{
    return GChannelMask.load();
}

void SetChannelMask(uint32 Mask)
{
    GChannelMask.store(Mask);
}

int32 GetPreviewChannelIndex()
{
    return GPreviewChannelIndex.load();
}

void SetPreviewChannel(int32 Index)
{
    if (Index >= 0 && Index <= 7)
    {
        GPreviewChannelIndex.store(Index);
    }
}

ECaveGBufferChannel GetPreviewChannel()
{
    const int32 Index = GPreviewChannelIndex.load();
    if (Index >= 1 && Index <= 7 && (GChannelMask.load() & (1u << (Index - 1))) != 0)
    {
        return static_cast<ECaveGBufferChannel>(Index - 1);
    }
    return ECaveGBufferChannel::MAX;
}

const TCHAR* GetChannelName(ECaveGBufferChannel Channel)
{
    const FChannelDescriptor* Descriptor = FChannelRegistry::Get().GetChannelDescriptor(Channel);
    if (!Descriptor)
    {
        return TEXT("Unknown");
    }
    // Callers keep the pointer; names live in a node-based pool so that registry growth never moves them.
    static std::mutex PoolLock;
    static std::unordered_set<std::u16string> Pool;
    std::lock_guard<std::mutex> Guard(PoolLock);
    return Pool.insert(Descriptor->Name.ToString().GetStd()).first->c_str();
}

void InitChannelFormats(FCaveGBufferConfig& Config)
{
    if (Config.bFormatsInitialized)
    {
        return;
    }
    for (const FChannelDescriptor& Descriptor : FChannelRegistry::Get().Channels)
    {
        const int32 Index = static_cast<int32>(Descriptor.Channel);
        if (Index < CaveGBufferChannelCount)
        {
            Config.Slots[Index].Format = static_cast<uint8>(Descriptor.PixelFormat & 0xFF);
        }
    }
    Config.bFormatsInitialized = true;
}

void InitChannels(FCaveGBufferConfig& Config, uint32 ChannelMask, int32 Width, int32 Height)
{
    InitChannelFormats(Config);
    for (int32 Index = 0; Index < CaveGBufferChannelCount; ++Index)
    {
        Config.Slots[Index].bEnabled = (ChannelMask & (1u << Index)) != 0;
    }
    for (FCaveGBufferConfig::FSlot& Slot : Config.Slots)
    {
        if (Slot.bEnabled)
        {
            CreateChannelTarget(Slot.RenderTarget, static_cast<uint32>(Width), static_cast<uint32>(Height),
                                Slot.Format);
        }
        else if (Slot.RenderTarget)
        {
            ReleaseChannelTarget(Slot);
        }
    }
}

void CreateChannelTarget(UTextureRenderTarget2D*& Target, uint32 Width, uint32 Height, uint8 Format)
{
    if (!Target)
    {
        Target = NewObject<UTextureRenderTarget2D>(GetTransientPackage());
        if (!Target)
        {
            return;
        }
        Target->AddToRoot();
        Target->InitCustomFormat(Width, Height, static_cast<EPixelFormat>(Format), true);
        Target->UpdateResourceImmediate(true);
        return;
    }
    // A changed format alone keeps the target: formats only change with the registry, sizes every resize.
    if (static_cast<uint32>(Target->SizeX) == Width && static_cast<uint32>(Target->SizeY) == Height)
    {
        return;
    }
    Target->InitCustomFormat(Width, Height, static_cast<EPixelFormat>(Format), true);
    Target->UpdateResourceImmediate(true);
}

void ReleaseChannelTarget(FCaveGBufferConfig::FSlot& Slot)
{
    if (UTextureRenderTarget2D* Target = Slot.RenderTarget)
    {
        Target->ReleaseResource();
        Target->RemoveFromRoot();
        Target->ConditionalBeginDestroy();
        Slot.RenderTarget = nullptr;
    }
    Slot.bEnabled = false;
    Slot.bWritten = false;
}

void ReleaseChannels(FCaveGBufferConfig& Config)
{
    for (FCaveGBufferConfig::FSlot& Slot : Config.Slots)
    {
        ReleaseChannelTarget(Slot);
    }
    Config.bFormatsInitialized = false;
}
} // namespace CaveGBuffer

// ---- Shaders of the channel preview and the object-ID remap ----
// Full-screen pixel passes; they need SM5 (depth reads and structured buffers in pixel shaders).

namespace
{
bool ShouldCompileGBufferShader(const FGlobalShaderPermutationParameters& Parameters)
{
    const FShaderPermutationNone PermutationVector(Parameters.PermutationId);
    (void)PermutationVector;
    return IsFeatureLevelSupported(Parameters.Platform, ERHIFeatureLevel::SM5);
}

void ModifyGBufferShaderEnvironment(const FGlobalShaderPermutationParameters& Parameters,
                                    FShaderCompilerEnvironment& OutEnvironment)
{
    const FShaderPermutationNone PermutationVector(Parameters.PermutationId);
    (void)PermutationVector;
    FGlobalShader::ModifyCompilationEnvironment(Parameters, OutEnvironment);
}
} // namespace

// Draws the scene depth of a capture's view as the depth channel.
class FCaveDepthCopyPS : public FGlobalShader
{
public:
    DECLARE_GLOBAL_SHADER(FCaveDepthCopyPS);
    SHADER_USE_PARAMETER_STRUCT(FCaveDepthCopyPS, FGlobalShader);

    // clang-format off
    BEGIN_SHADER_PARAMETER_STRUCT(FParameters, )
        SHADER_PARAMETER_RDG_TEXTURE_SRV(Texture2D<float>, SceneDepthTexture)
        SHADER_PARAMETER_SAMPLER(SamplerState, SceneDepthSampler)
        SHADER_PARAMETER(FVector2f, DepthTextureSize)
        SHADER_PARAMETER(FVector2f, ViewRectMin)
        SHADER_PARAMETER(FVector2f, ViewRectSize)
        SHADER_PARAMETER(uint32, OutputMode)
        SHADER_PARAMETER(FMatrix44f, InvViewProjMatrix)
        SHADER_PARAMETER(FVector3f, CameraWorldPos)
        SHADER_PARAMETER(uint32, bAutoDepthRange)
        SHADER_PARAMETER(float, DepthNearCm)
        SHADER_PARAMETER(float, DepthFarCm)
        SHADER_PARAMETER(float, DepthCurveStrength)
        RENDER_TARGET_BINDING_SLOTS()
    END_SHADER_PARAMETER_STRUCT()
    // clang-format on

    static bool ShouldCompilePermutation(const FGlobalShaderPermutationParameters& Parameters)
    {
        return ShouldCompileGBufferShader(Parameters);
    }
    static void ModifyCompilationEnvironment(const FGlobalShaderPermutationParameters& Parameters,
                                             FShaderCompilerEnvironment& OutEnvironment)
    {
        ModifyGBufferShaderEnvironment(Parameters, OutEnvironment);
    }
};

// Draws one GBuffer attachment of a capture's view as a channel (normal, alpha).
class FCaveGBufferCopyPS : public FGlobalShader
{
public:
    DECLARE_GLOBAL_SHADER(FCaveGBufferCopyPS);
    SHADER_USE_PARAMETER_STRUCT(FCaveGBufferCopyPS, FGlobalShader);

    // clang-format off
    BEGIN_SHADER_PARAMETER_STRUCT(FParameters, )
        SHADER_PARAMETER_RDG_TEXTURE(Texture2D, SourceTexture)
        SHADER_PARAMETER_SAMPLER(SamplerState, SourceSampler)
        SHADER_PARAMETER(FVector2f, SourceTextureSize)
        SHADER_PARAMETER(FVector2f, ViewRectMin)
        SHADER_PARAMETER(FVector2f, ViewRectSize)
        SHADER_PARAMETER(uint32, ChannelType)
        RENDER_TARGET_BINDING_SLOTS()
    END_SHADER_PARAMETER_STRUCT()
    // clang-format on

    static bool ShouldCompilePermutation(const FGlobalShaderPermutationParameters& Parameters)
    {
        return ShouldCompileGBufferShader(Parameters);
    }
    static void ModifyCompilationEnvironment(const FGlobalShaderPermutationParameters& Parameters,
                                             FShaderCompilerEnvironment& OutEnvironment)
    {
        ModifyGBufferShaderEnvironment(Parameters, OutEnvironment);
    }
};

// Turns the hit proxies of a capture's view into the stable object IDs of the object-ID channel.
class FCaveObjectIdRemapPS : public FGlobalShader
{
public:
    DECLARE_GLOBAL_SHADER(FCaveObjectIdRemapPS);
    SHADER_USE_PARAMETER_STRUCT(FCaveObjectIdRemapPS, FGlobalShader);

    // clang-format off
    BEGIN_SHADER_PARAMETER_STRUCT(FParameters, )
        SHADER_PARAMETER_RDG_TEXTURE(Texture2D, SourceTexture)
        SHADER_PARAMETER_SAMPLER(SamplerState, SourceSampler)
        SHADER_PARAMETER(FVector2f, SourceTextureSize)
        SHADER_PARAMETER_RDG_BUFFER_SRV(StructuredBuffer<uint>, StableObjectIds)
        SHADER_PARAMETER(uint32, StableObjectIdCount)
        RENDER_TARGET_BINDING_SLOTS()
    END_SHADER_PARAMETER_STRUCT()
    // clang-format on

    static bool ShouldCompilePermutation(const FGlobalShaderPermutationParameters& Parameters)
    {
        return ShouldCompileGBufferShader(Parameters);
    }
    static void ModifyCompilationEnvironment(const FGlobalShaderPermutationParameters& Parameters,
                                             FShaderCompilerEnvironment& OutEnvironment)
    {
        ModifyGBufferShaderEnvironment(Parameters, OutEnvironment);
    }
};

IMPLEMENT_GLOBAL_SHADER(FCaveDepthCopyPS, "/Plugin/TALMERO/Private/GBufferShader.usf", "CopyDepthPS",
                        SF_Pixel);
IMPLEMENT_GLOBAL_SHADER(FCaveGBufferCopyPS, "/Plugin/TALMERO/Private/GBufferShader.usf", "CopyGBufferPS",
                        SF_Pixel);
IMPLEMENT_GLOBAL_SHADER(FCaveObjectIdRemapPS, "/Plugin/TALMERO/Private/GBufferShader.usf", "RemapObjectIdPS",
                        SF_Pixel);
