#pragma once
// Pooled render targets: a reference-counted wrapper around an RHI texture that the render graph can
// register as an external texture.
#include "RHI.h"

struct FPooledRenderTargetDesc
{
    FIntPoint Extent = FIntPoint(0, 0);
    EPixelFormat Format = PF_Unknown;
    ETextureCreateFlags Flags = TexCreate_None;
    FString DebugName;
};

class IPooledRenderTarget : public FRefCountBase
{
public:
    virtual FRHITexture* GetRHI() const = 0;
    virtual const FPooledRenderTargetDesc& GetDesc() const = 0;
    bool IsValid() const { return GetRHI() != nullptr; }
};

// Wraps an existing texture (null texture: null result).
TRefCountPtr<IPooledRenderTarget> CreateRenderTarget(FRHITexture* Texture, const TCHAR* Name);
