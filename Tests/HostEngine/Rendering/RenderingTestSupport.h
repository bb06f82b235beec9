#pragma once
// Shared helpers of the rendering tests: the test shader directory, the test shaders' compilation
// environment and pipeline, and game-thread read-back.
#include "CommonRenderResources.h"
#include "CoreMinimal.h"
#include "GlobalShader.h"
#include "PipelineStateCache.h"
#include "RHI.h"
#include "RHIStaticStates.h"
#include "RenderingThread.h"
#include "ShaderCore.h"

#include <cstring>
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

// The defines TestCompute.usf is compiled with, whichever shader type declares it.
inline void ModifyTestComputeEnvironment(const FGlobalShaderPermutationParameters& Parameters,
                                         FShaderCompilerEnvironment& Environment)
{
    FGlobalShader::ModifyCompilationEnvironment(Parameters, Environment);
    Environment.SetDefine(TEXT("THREADGROUP_SIZE_X"), 8);
    Environment.SetDefine(TEXT("THREADGROUP_SIZE_Y"), 4);
    Environment.SetDefine(TEXT("TEST_BIAS_MULTIPLIER"), 2);
    Environment.CompilerFlags.Add(CFLAG_AllowTypedUAVLoads);
}

// The "Offsets" buffer of TestPixel.usf: one int32 Value, as a shader resource view.
inline TRefCountPtr<FRHIShaderResourceView> MakeOffsetsView(const TCHAR* Name, int32 Value)
{
    FRHIResourceCreateInfo CreateInfo(Name);
    TRefCountPtr<FRHIBuffer> Buffer = RHICreateVertexBuffer(4, BUF_Static | BUF_ShaderResource, CreateInfo);
    std::memcpy(RHILockBuffer(Buffer, 0, 4, RLM_WriteOnly), &Value, 4);
    RHIUnlockBuffer(Buffer);
    return RHICreateShaderResourceView(Buffer, 4, PF_R32_SINT);
}

// Opaque full-screen triangle pipeline (no depth, no culling) for the render targets of the current pass;
// the caller sets it, after a viewport if it wants one.
inline FGraphicsPipelineStateInitializer FullscreenPipelineInit(FRHICommandList& RHICmdList,
                                                                FRHIVertexShader* VS, FRHIPixelShader* PS)
{
    FGraphicsPipelineStateInitializer Init;
    RHICmdList.ApplyCachedRenderTargets(Init);
    Init.BlendState = TStaticBlendState<>::GetRHI();
    Init.RasterizerState = TStaticRasterizerState<FM_Solid, CM_None>::GetRHI();
    Init.DepthStencilState = TStaticDepthStencilState<false, CF_Always>::GetRHI();
    Init.BoundShaderState.VertexDeclarationRHI = GEmptyVertexDeclaration.VertexDeclarationRHI;
    Init.BoundShaderState.VertexShaderRHI = VS;
    Init.BoundShaderState.PixelShaderRHI = PS;
    Init.PrimitiveType = PT_TriangleList;
    return Init;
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
