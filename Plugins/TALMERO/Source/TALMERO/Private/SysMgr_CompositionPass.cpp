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

#include <algorithm>
#include <cmath>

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

FIntRect FCaveCompositionRequest::GetDispatchRect(const FIntRect& CoveredTexels, FIntPoint MappingSize,
                                                  FIntPoint OutputSize)
{
    // Pixel P reads texel floor((P + 0.5) * M / O), the last texel at most; so texels [Lo, Hi) are read by
    // the pixels from Lo * O / M - 0.5 up to Hi * O / M - 0.5, widened by a pixel for the shader's rounding.
    auto Span = [](int32 Lo, int32 Hi, int32 M, int32 O, int32& OutStart, int32& OutEnd)
    {
        Lo = std::clamp(Lo, 0, M);
        Hi = std::clamp(Hi, Lo, M);
        if (Hi <= Lo)
        {
            OutStart = OutEnd = 0;
            return;
        }
        const double Scale = static_cast<double>(O) / static_cast<double>(M);
        OutStart =
            Lo == 0 ? 0 : static_cast<int32>(std::clamp(std::floor(Lo * Scale - 0.5) - 1.0, 0.0, double(O)));
        OutEnd =
            Hi == M ? O : static_cast<int32>(std::clamp(std::ceil(Hi * Scale - 0.5) + 1.0, 0.0, double(O)));
        OutEnd = std::max(OutEnd, OutStart);
    };
    if (MappingSize.X <= 0 || MappingSize.Y <= 0 || OutputSize.X <= 0 || OutputSize.Y <= 0)
    {
        return FIntRect(0, 0, 0, 0);
    }
    FIntRect Rect;
    Span(CoveredTexels.Min.X, CoveredTexels.Max.X, MappingSize.X, OutputSize.X, Rect.Min.X, Rect.Max.X);
    Span(CoveredTexels.Min.Y, CoveredTexels.Max.Y, MappingSize.Y, OutputSize.Y, Rect.Min.Y, Rect.Max.Y);
    if (Rect.Width() <= 0 || Rect.Height() <= 0)
    {
        return FIntRect(0, 0, 0, 0);
    }
    return Rect;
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

    // A dispatch covers the output pixels that its screen's mapping may reach, a rectangle found when the
    // mapping was built; the shader decides which of them belong to the screen. What lies outside would be
    // left untouched by the shader anyway, and costs as much as a covered pixel on some drivers.
    FRHISamplerState* BilinearClamp =
        TStaticSamplerState<SF_Bilinear, AM_Clamp, AM_Clamp, AM_Clamp>::GetRHI();
    FRHISamplerState* PointClamp = TStaticSamplerState<SF_Point, AM_Clamp, AM_Clamp, AM_Clamp>::GetRHI();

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
            const FIntRect Rect = GetDispatchRect(Entry.CoveredTexels, Mapping->GetSizeXY(),
                                                  FIntPoint(int32(OutputWidth), int32(OutputHeight)));
            if (Rect.Width() <= 0 || Rect.Height() <= 0)
            {
                // The screen reaches no pixel of this output.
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
            Parameters.InputTextureSampler = Entry.bNearestSampling ? PointClamp : BilinearClamp;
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
            Parameters.DispatchOrigin = FUintVector2(uint32(Rect.Min.X), uint32(Rect.Min.Y));
            FComputeShaderUtils::Dispatch(RHICmdList, ComputeShader, Parameters,
                                          GetGroupCount(uint32(Rect.Width()), uint32(Rect.Height())));

            // The next screen's dispatch reads and writes what this one wrote.
            RHICmdList.Transition(FRHITransitionInfo(OutputTexture.GetReference(), ERHIAccess::UAVCompute,
                                                     ERHIAccess::UAVCompute));
        }
    }

    RHICmdList.Transition(
        FRHITransitionInfo(OutputTexture.GetReference(), ERHIAccess::UAVCompute, ERHIAccess::SRVMask));
}
