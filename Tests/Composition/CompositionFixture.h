#pragma once
// Fixture of the composition tests: a live RHI with the plugin's shaders mapped, render targets filled with
// known texels, the composition command run through the render-command queue, and read-back.
#include "CompositionReference.h"
#include "Engine/TextureRenderTarget2D.h"
#include "GlobalShader.h"
#include "RHI.h"
#include "RHICommandList.h"
#include "RenderingThread.h"
#include "ShaderCore.h"
#include "SysMgr_RenderFrame.h"
#include "TestSupport.h"
#include "TextureResource.h"
#include <gtest/gtest.h>
#include <cstdint>
#include <vector>

namespace talmero::comptest
{

using compref::FImage;

// The value a half-float texture stores for V.
inline float ToHalf(float V)
{
    return HalfToFloat(FloatToHalf(V));
}

inline void RoundToHalf(FImage& Image)
{
    for (FLinearColor& C : Image.Pixels)
        C = FLinearColor(ToHalf(C.R), ToHalf(C.G), ToHalf(C.B), ToHalf(C.A));
}

// A small deterministic generator, so that every run sees the same fixtures.
class FRandom
{
public:
    explicit FRandom(uint32 Seed) : State(Seed * 2654435761u + 1u) {}
    uint32 Next()
    {
        State ^= State << 13;
        State ^= State >> 17;
        State ^= State << 5;
        return State;
    }
    float Uniform(float Lo, float Hi) { return Lo + (Hi - Lo) * float(Next() % 1000001u) / 1000000.0f; }

private:
    uint32 State;
};

class FCompositionTest : public ::testing::Test
{
protected:
    void SetUp() override { ASSERT_TRUE(InitInlineRendering()) << "no Vulkan device"; }

    void TearDown() override
    {
        FlushRenderingCommands();
        GlobalShaderTestHooks::ResetDisabledShaderTypes();
        for (UTextureRenderTarget2D* Target : Targets)
        {
            Target->ReleaseResource();
            Target->RemoveFromRoot();
        }
        FlushRenderingCommands();
        RemoveShaderSourceDirectoryMapping(TEXT("/Plugin/TALMERO"));
    }

    // An RGBA16F render target holding Image (whose values should be half-representable).
    UTextureRenderTarget2D* MakeTexture(const FImage& Image, bool bUAV = false)
    {
        UTextureRenderTarget2D* Target = NewObject<UTextureRenderTarget2D>();
        Target->AddToRoot();
        Targets.push_back(Target);
        Target->RenderTargetFormat = RTF_RGBA16f;
        Target->bCanCreateUAV = bUAV;
        Target->InitAutoFormat(uint32(Image.Width), uint32(Image.Height));
        Target->UpdateResourceImmediate(false);
        Upload(Target, Image);
        return Target;
    }

    static void Upload(UTextureRenderTarget2D* Target, const FImage& Image)
    {
        std::vector<uint16> Halves;
        Halves.reserve(Image.Pixels.size() * 4);
        for (const FLinearColor& C : Image.Pixels)
        {
            Halves.push_back(FloatToHalf(C.R));
            Halves.push_back(FloatToHalf(C.G));
            Halves.push_back(FloatToHalf(C.B));
            Halves.push_back(FloatToHalf(C.A));
        }
        FTextureRenderTargetResource* Resource = Target->GameThread_GetRenderTargetResource();
        bool bOk = false;
        ENQUEUE_RENDER_COMMAND(UploadForTest)
        (
            [Resource, &Halves, &bOk](FRHICommandListImmediate& RHICmdList)
            {
                bOk = RHIUpdateTexture(RHICmdList, Resource->GetRenderTargetTexture(), Halves.data(),
                                       Halves.size() * sizeof(uint16));
            });
        FlushRenderingCommands();
        EXPECT_TRUE(bOk);
    }

    static FImage Read(UTextureRenderTarget2D* Target)
    {
        FImage Image(Target->SizeX, Target->SizeY);
        const TArray<FLinearColor> Pixels = ReadRenderTargetPixels(Target);
        for (int32 I = 0; I < Pixels.Num(); ++I)
            Image.Pixels[size_t(I)] = Pixels[I];
        return Image;
    }

    // A request over Output with the given values and no entries.
    static FCaveCompositionRequest RequestFor(UTextureRenderTarget2D* Output, const compref::FValues& Values)
    {
        FCaveCompositionRequest Request;
        Request.OutputTexture = Output->GameThread_GetRenderTargetResource()->GetRenderTargetTexture();
        Request.OutputWidth = uint32(Output->SizeX);
        Request.OutputHeight = uint32(Output->SizeY);
        Request.RenderMode = Values.RenderMode;
        Request.ExposureValue = Values.ExposureValue;
        Request.bEnableTonemapping = Values.bTonemap ? 1u : 0u;
        Request.PreExposureCompensation = Values.PreExposure;
        Request.bEnableFXAA = Values.bFXAA ? 1u : 0u;
        return Request;
    }

    // Enqueues the composition command as the frame does and waits for it.
    static void Run(const FCaveCompositionRequest& Request)
    {
        ENQUEUE_RENDER_COMMAND(ComputeShaderCaveRender)
        ([Request](FRHICommandListImmediate& RHICmdList)
         { Request.RenderCaveOutputs_RenderThread(RHICmdList); });
        FlushRenderingCommands();
    }

    std::vector<UTextureRenderTarget2D*> Targets;
};

// Largest difference allowed between the GPU's output and the model: the output is half-float (rounded
// towards zero by the CPU driver), and the sampler's filter weights have a finite sub-texel precision.
inline float Tolerance(float Expected, float NeighbourSpread)
{
    return 2e-3f * std::max(1.0f, std::abs(Expected)) + NeighbourSpread / 128.0f + 1e-4f;
}

} // namespace talmero::comptest
