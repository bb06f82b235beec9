#pragma once
// GBuffer channels a capture can produce besides its colour image: the channel vocabulary, the registry of
// channel descriptors (display name, pixel format, order, whether it can be captured) and the per-capture
// set of channel render targets with the functions that create and release them.
#include "CoreMinimal.h"
#include "HAL/CriticalSection.h"
#include "PixelFormat.h"
#include "SceneViewExtension.h"
#include "UObject/ObjectMacros.h"
#include "View_GBufferCapture.generated.h"

class UTextureRenderTarget2D;
class AActor;
class UPrimitiveComponent;
class FRDGBuilder;
class FRDGTexture;
class FSceneViewStateInterface;
struct FTalmeroCapture;
struct FPostProcessingInputs;

/** GBuffer 通道类型
 ★ 精简版：5个核心通道（去掉冗余的SceneColor） */
UENUM(BlueprintType)
enum class ECaveGBufferChannel : uint8
{
    ZDepth = 0,      /** 深度通道 */
    WorldNormal = 1, /** 世界空间法线 (GBufferA) */
    ObjectID = 2,    /** 物体ID (基础伪彩色显示) */
    Cryptomatte = 3, /** Cryptomatte (商用级float32 ID，符合行业规范) */
    Reflection = 4,  /** 反射通道 */
    Refraction = 5,  /** 折射通道 */
    Alpha = 6,       /** ★ Alpha/遮罩通道 */
    MAX = 7 UMETA(Hidden)
};

/** GBuffer 模式 */
UENUM(BlueprintType)
enum class ECaveGBufferMode : uint8
{
    Off = 0,      /** 关闭 */
    Raw = 1,      /** Raw模式 - 直接拷贝GBuffer（当前实现） */
    Standard = 2, /** Standard模式 - 未来扩展 */
    MAX = 3 UMETA(Hidden)
};

// Number of channel slots of a capture: one per channel ZDepth to Alpha.
inline constexpr int32 CaveGBufferChannelCount = static_cast<int32>(ECaveGBufferChannel::MAX);

struct TALMERO_API FChannelDescriptor
{
    ECaveGBufferChannel Channel = ECaveGBufferChannel::MAX;
    FName Name;
    // EPixelFormat value of the channel's render target.
    int32 PixelFormat = PF_Unknown;
    int32 SortOrder = 0;
    bool bImplemented = false;
};

// The channels known to the system, in registration order. Built once with the built-in rows.
class TALMERO_API FChannelRegistry
{
public:
    static FChannelRegistry& Get();

    FChannelRegistry(const FChannelRegistry&) = default;
    FChannelRegistry(FChannelRegistry&&) = default;
    FChannelRegistry& operator=(const FChannelRegistry&) = default;
    FChannelRegistry& operator=(FChannelRegistry&&) = default;

    void RegisterBuiltinChannels();
    // Replaces the entry of the same channel in place, or appends.
    void RegisterChannel(const FChannelDescriptor& Descriptor);

    int32 GetChannelCount() const;
    // First entry of the channel; null when it is not registered.
    const FChannelDescriptor* GetChannelDescriptor(ECaveGBufferChannel Channel) const;
    uint32 GetFullMask() const;
    uint32 GetImplementedMask() const;
    int32 GetImplementedChannelCount() const;

    TArray<FChannelDescriptor> Channels;

private:
    FChannelRegistry();
};

// The channel render targets of one capture, indexed by channel.
struct TALMERO_API FCaveGBufferConfig
{
    struct FSlot
    {
        // The channel is captured.
        bool bEnabled = false;
        // The target was written in the current frame.
        bool bWritten = false;
        UTextureRenderTarget2D* RenderTarget = nullptr;
        // EPixelFormat value; the registry's format replaces it on first use.
        uint8 Format = PF_R8G8B8A8;
    };

    FSlot Slots[CaveGBufferChannelCount];
    // Capture key of the last finished capture of this capture record.
    uint64 LastCaptureKey = 0;
    bool bFormatsInitialized = false;
};

namespace CaveGBuffer
{
// Enables exactly the channels of ChannelMask (bit i = channel i): their targets are created or resized to
// Width x Height, the targets of the other channels are released.
TALMERO_API void InitChannels(FCaveGBufferConfig& Config, uint32 ChannelMask, int32 Width, int32 Height);

// Process-wide channel mask and preview channel for other modules; the capture road keeps its own per
// instance.
TALMERO_API uint32 GetChannelMask();
TALMERO_API void SetChannelMask(uint32 Mask);
// 0 = no preview, n = channel n - 1.
TALMERO_API int32 GetPreviewChannelIndex();
// Indices outside 0 to 7 are ignored.
TALMERO_API void SetPreviewChannel(int32 Index);
// The previewed channel when it is also in the channel mask, else MAX.
TALMERO_API ECaveGBufferChannel GetPreviewChannel();
// The registry's display name, "Unknown" for an unregistered value.
TALMERO_API const TCHAR* GetChannelName(ECaveGBufferChannel Channel);

// Module-internal.
// Copies the registry's formats into the slots, once.
void InitChannelFormats(FCaveGBufferConfig& Config);
// Creates a rooted target of the size and format, or resizes an existing one (same size: nothing).
void CreateChannelTarget(UTextureRenderTarget2D*& Target, uint32 Width, uint32 Height, uint8 Format);
// Releases the slot's target (if any) and clears its flags.
void ReleaseChannelTarget(FCaveGBufferConfig::FSlot& Slot);
void ReleaseChannels(FCaveGBufferConfig& Config);
} // namespace CaveGBuffer

// While a GBuffer channel is previewed, each capture owns one of these: just before post-processing of that
// capture's own view (recognised by its view state) it overwrites the view's scene colour with a picture of
// the channel. Other views (the editor's viewports) gather it too, but it leaves them alone.
class TALMERO_API FGBufferRawCaptureExtension : public FSceneViewExtensionBase
{
public:
    explicit FGBufferRawCaptureExtension(const FAutoRegister& AutoRegister);
    ~FGBufferRawCaptureExtension() override;

    // Starts capturing Channel of the view whose state is ViewState; Near and Far in metres.
    void BeginCapture(FTalmeroCapture* Capture, uint64 CaptureKey, ECaveGBufferChannel Channel,
                      FSceneViewStateInterface* ViewState, bool bAutoDepthRange, float DepthNear,
                      float DepthFar);
    // Stores the key as the capture's last finished one and returns to the idle state.
    void EndCapture();
    // Returns to the idle state without touching the capture or the view state it was keyed to.
    void SafeReset();
    bool IsCapturing() const { return bCapturing; }

    // Game thread: writes the stable object ID of every hit-proxy pixel of HitProxyTarget into
    // ObjectIdTarget.
    void RemapHitProxyToObjectID(UTextureRenderTarget2D* HitProxyTarget,
                                 UTextureRenderTarget2D* ObjectIdTarget,
                                 TSharedRef<TArray<uint32>> StableObjectIds);

    void SetupViewFamily(FSceneViewFamily& InViewFamily) override;
    void SetupView(FSceneViewFamily& InViewFamily, FSceneView& InView) override;
    void BeginRenderViewFamily(FSceneViewFamily& InViewFamily) override;
    void PrePostProcessPass_RenderThread(FRDGBuilder& GraphBuilder, const FSceneView& View,
                                         const FPostProcessingInputs& Inputs) override;
    // Active while capturing a channel.
    bool IsActiveThisFrame_Internal(const FSceneViewExtensionContext& Context) const override;

    // Read-only views of the capture state (tests and diagnostics).
    FTalmeroCapture* GetTargetCapture() const { return TargetCapture; }
    uint64 GetCaptureKey() const { return CaptureKey; }
    FSceneViewStateInterface* GetCaptureViewState() const { return CaptureViewState; }
    ECaveGBufferChannel GetPreviewChannel() const { return PreviewChannel; }
    bool GetAutoDepthRange() const { return bAutoDepthRange; }
    float GetDepthNear() const { return DepthNear; }
    float GetDepthFar() const { return DepthFar; }

private:
    // What the render thread draws with, read as one consistent set.
    struct FPreviewSettings
    {
        FSceneViewStateInterface* ViewState = nullptr;
        ECaveGBufferChannel Channel = ECaveGBufferChannel::MAX;
        bool bAutoDepthRange = true;
        float DepthNear = 0.1f;
        float DepthFar = 100.0f;
    };
    FPreviewSettings ReadPreviewSettings() const;

    void WritePreviewToSceneColor(FRDGBuilder& GraphBuilder, const FSceneView& View,
                                  const FPreviewSettings& Settings, FRDGTexture* SceneColor,
                                  FRDGTexture* SceneDepth, FRDGTexture* GBufferA, FRDGTexture* GBufferC,
                                  const FIntRect& ViewRect);
    bool CopyToRT(FRDGBuilder& GraphBuilder, FRDGTexture* Source, UTextureRenderTarget2D* Target,
                  const TCHAR* Name, const FIntRect& Rect);

    // The game thread writes the capture state while the render thread may still draw an earlier view with
    // it; the lock keeps each read whole. Never held while waiting for anything else.
    mutable FCriticalSection StateLock;
    FTalmeroCapture* TargetCapture = nullptr;
    uint64 CaptureKey = 0;
    bool bCapturing = false;
    FSceneViewStateInterface* CaptureViewState = nullptr;
    ECaveGBufferChannel PreviewChannel = ECaveGBufferChannel::MAX;
    bool bAutoDepthRange = true;
    float DepthNear = 0.1f;
    float DepthFar = 100.0f;
};

namespace CaveGBuffer
{
// Stable object ID of every live hit proxy, indexed by hit-proxy index (0 = no object). Game thread.
TALMERO_API TSharedRef<TArray<uint32>> BuildStableObjectIdRemapLUT();

// Module-internal.
// "<level package>:<GUID>" of an actor with a GUID, else its path name; empty for null.
FString MakeStableObjectKey(const AActor* Actor);
// CRC-32 (the engine's string CRC) of the actor's key, extended by the component and instance for instances;
// 0 only when there is nothing to identify.
uint32 ComputeStableObjectId(const AActor* Actor, const UPrimitiveComponent* Component, int32 InstanceIndex);
} // namespace CaveGBuffer
