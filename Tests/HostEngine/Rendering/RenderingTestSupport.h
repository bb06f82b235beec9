#pragma once
// Shared helpers of the rendering tests: the test shader directory and game-thread read-back.
#include "CoreMinimal.h"
#include "RHI.h"
#include "RenderingThread.h"
#include "ShaderCore.h"

#include <string>

namespace RenderingTest
{
// Tests/HostEngine/Rendering/Shaders, mapped as "/Plugin/RenderTest/Private".
inline FString ShaderDir()
{
    std::string File = __FILE__;
    return FString(File.substr(0, File.find_last_of('/')) + "/Shaders");
}

inline void MapTestShaders()
{
    AddShaderSourceDirectoryMapping(TEXT("/Plugin/RenderTest/Private"), ShaderDir());
}

// Reads a texture after every queued command ran.
inline TArray<FLinearColor> ReadPixels(FRHITexture* Texture)
{
    TArray<FLinearColor> Pixels;
    TRefCountPtr<FRHITexture> Ref(Texture);
    ENQUEUE_RENDER_COMMAND(TestReadPixels)
    ([Ref, &Pixels](FRHICommandListImmediate& RHICmdList) { RHIReadTexturePixels(RHICmdList, Ref, Pixels); });
    FlushRenderingCommands();
    return Pixels;
}

inline bool Near(const FLinearColor& A, const FLinearColor& B, float Tolerance)
{
    return std::abs(A.R - B.R) <= Tolerance && std::abs(A.G - B.G) <= Tolerance &&
           std::abs(A.B - B.B) <= Tolerance && std::abs(A.A - B.A) <= Tolerance;
}

inline std::string ToString(const FLinearColor& C)
{
    return "(" + std::to_string(C.R) + ", " + std::to_string(C.G) + ", " + std::to_string(C.B) + ", " +
           std::to_string(C.A) + ")";
}
} // namespace RenderingTest
