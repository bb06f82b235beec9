#pragma once
// Binding a graphics pipeline described by an initializer.
#include "RHICommandList.h"

inline void SetGraphicsPipelineState(FRHICommandList& RHICmdList,
                                     const FGraphicsPipelineStateInitializer& Init, uint32 StencilRef = 0)
{
    RHICmdList.SetGraphicsPipelineStateDirect(Init, StencilRef);
}
