#pragma once
// GBuffer channels a capture can produce besides its colour image: the channel vocabulary, the registry of
// channel descriptors (display name, pixel format, order, whether it can be captured) and the per-capture
// set of channel render targets with the functions that create and release them.
#include "CoreMinimal.h"
#include "PixelFormat.h"
#include "UObject/ObjectMacros.h"
#include "View_GBufferCapture.generated.h"

class UTextureRenderTarget2D;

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
