/*
 * Caches one immutable sampler, blend, rasterizer or depth-stencil state for each combination of
 * template arguments. The state is created on the first GetRHI call and kept for the rest of the
 * program. Each instantiation is its own class with its own function-local static, so every caller
 * that asks for the same arguments gets the same pointer, and C++ runs that static's initializer
 * once even when threads race.
 */
#pragma once
// Immutable RHI states shared by everyone who asks for the same parameters.
#include "RHIResources.h"

TRefCountPtr<FRHISamplerState> RHICreateSamplerState(const FSamplerStateInitializerRHI& Init);

template <ESamplerFilter Filter = SF_Point, ESamplerAddressMode AddressU = AM_Clamp,
          ESamplerAddressMode AddressV = AM_Clamp, ESamplerAddressMode AddressW = AM_Clamp>
class TStaticSamplerState
{
public:
    static FRHISamplerState* GetRHI()
    {
        static TRefCountPtr<FRHISamplerState> State =
            RHICreateSamplerState(FSamplerStateInitializerRHI(Filter, AddressU, AddressV, AddressW));
        // The raw pointer stays valid after return because the static keeps its reference until
        // program exit.
        return State;
    }
};

template <EColorWriteMask WriteMask = CW_RGBA, EBlendOperation ColorOp = BO_Add,
          EBlendFactor ColorSrc = BF_One, EBlendFactor ColorDest = BF_Zero>
class TStaticBlendState
{
public:
    static FRHIBlendState* GetRHI()
    {
        static TRefCountPtr<FRHIBlendState> State(
            new FRHIBlendState(WriteMask, ColorOp, ColorSrc, ColorDest));
        return State;
    }
};
// Only the write mask varies here; the rest stay at Add with One and Zero, so the source
// overwrites the destination.
template <EColorWriteMask WriteMask = CW_RGBA>
using TStaticBlendStateWriteMask = TStaticBlendState<WriteMask>;

template <ERasterizerFillMode FillMode = FM_Solid, ERasterizerCullMode CullMode = CM_None>
class TStaticRasterizerState
{
public:
    static FRHIRasterizerState* GetRHI()
    {
        static TRefCountPtr<FRHIRasterizerState> State(new FRHIRasterizerState(FillMode, CullMode));
        return State;
    }
};

template <bool bEnableDepthWrite = true, ECompareFunction DepthTest = CF_DepthNearOrEqual>
class TStaticDepthStencilState
{
public:
    static FRHIDepthStencilState* GetRHI()
    {
        static TRefCountPtr<FRHIDepthStencilState> State(
            new FRHIDepthStencilState(bEnableDepthWrite, DepthTest));
        return State;
    }
};
