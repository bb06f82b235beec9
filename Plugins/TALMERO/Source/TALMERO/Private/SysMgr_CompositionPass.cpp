// The composition pass: the render-thread body of "ComputeShaderCaveRender", which draws each screen's
// capture through its UV mapping into the processed render target.
#include "SysMgr_RenderFrame.h"

#include "Engine/TextureRenderTarget2D.h"
#include "GlobalShader.h"
#include "RHI.h"
#include "RHICommandList.h"
#include "RHIStaticStates.h"
#include "RenderGraphUtils.h"
#include "Sdr_ComputeShader.h"
#include "TextureResource.h"

namespace
{
constexpr uint32 CaveRenderGroupSize = 8;

// The texture behind a render target, or null when the target or its resource is missing.
FRHITexture* TextureOf(const UTextureRenderTarget2D* Target)
{
    if (!Target)
    {
        return nullptr;
    }
    FTextureRenderTargetResource* Resource = Target->GetRenderTargetResource();
    return Resource ? Resource->GetRenderTargetTexture().GetReference() : nullptr;
}
} // namespace

FIntVector FCaveCompositionRequest::GetGroupCount(uint32 Width, uint32 Height)
{
    return FIntVector(static_cast<int32>((Width + CaveRenderGroupSize - 1) / CaveRenderGroupSize),
                      static_cast<int32>((Height + CaveRenderGroupSize - 1) / CaveRenderGroupSize), 1);
}

void FCaveCompositionRequest::RenderCaveOutputs_RenderThread(FRHICommandListImmediate& RHICmdList) const
{
    FGlobalShaderMap* ShaderMap = GetGlobalShaderMap(GetFeatureLevelShaderPlatform(GMaxRHIFeatureLevel));
    TShaderMapRef<FCaveRenderCS> ComputeShader(ShaderMap);
    if (!ComputeShader.IsValid() || !OutputTexture)
    {
        return;
    }

    RHICmdList.Transition(
        FRHITransitionInfo(OutputTexture.GetReference(), ERHIAccess::SRVMask, ERHIAccess::UAVCompute));
    TRefCountPtr<FRHIUnorderedAccessView> OutputUAV =
        RHICmdList.CreateUnorderedAccessView(OutputTexture.GetReference());

    // Every dispatch covers the whole output; the shader decides which pixels belong to its screen.
    const FIntVector GroupCount = GetGroupCount(OutputWidth, OutputHeight);
    FRHISamplerState* BilinearClamp =
        TStaticSamplerState<SF_Bilinear, AM_Clamp, AM_Clamp, AM_Clamp>::GetRHI();

    if (OutputUAV)
    {
        for (const FCaveOutputEntry& Entry : Entries)
        {
            FRHITexture* Source = TextureOf(Entry.SourceTexture);
            FRHITexture* Mapping = TextureOf(Entry.PrecomputedUVTexture);
            if (!Source || !Mapping)
            {
                continue;
            }
            FRHITexture* Mask = TextureOf(Entry.ValidityMaskTexture);

            TArray<FRHITransitionInfo> Reads;
            Reads.Add(FRHITransitionInfo(Source, ERHIAccess::Unknown, ERHIAccess::SRVCompute));
            Reads.Add(FRHITransitionInfo(Mapping, ERHIAccess::Unknown, ERHIAccess::SRVCompute));
            if (Mask)
            {
                Reads.Add(FRHITransitionInfo(Mask, ERHIAccess::Unknown, ERHIAccess::SRVCompute));
            }
            RHICmdList.Transition(Reads);

            FCaveRenderCS::FParameters Parameters;
            Parameters.InputTexture = Source;
            Parameters.InputTextureSampler = BilinearClamp;
            Parameters.PrecomputedUVTexture = Mapping;
            Parameters.ValidityMaskTexture = Mask ? Mask : Mapping;
            Parameters.ValidityMaskSampler = BilinearClamp;
            Parameters.OutputTexture = OutputUAV;
            Parameters.OutputResolution = FUintVector2(OutputWidth, OutputHeight);
            Parameters.UVScale = FVector2f(1.0f, 1.0f);
            Parameters.RenderMode = RenderMode;
            Parameters.ExposureValue = ExposureValue;
            Parameters.bEnableTonemapping = bEnableTonemapping;
            Parameters.PreExposureCompensation = PreExposureCompensation;
            Parameters.bEnableFXAA = bEnableFXAA;
            FComputeShaderUtils::Dispatch(RHICmdList, ComputeShader, Parameters, GroupCount);

            // The next screen's dispatch reads and writes what this one wrote.
            RHICmdList.Transition(FRHITransitionInfo(OutputTexture.GetReference(), ERHIAccess::UAVCompute,
                                                     ERHIAccess::UAVCompute));
        }
    }

    RHICmdList.Transition(
        FRHITransitionInfo(OutputTexture.GetReference(), ERHIAccess::UAVCompute, ERHIAccess::SRVMask));
}
