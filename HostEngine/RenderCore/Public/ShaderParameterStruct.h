#pragma once
// Applying a shader parameter struct to a shader: every member is set under its own name.
#include "RHICommandList.h"
#include "Shader.h"
#include "ShaderParameterMacros.h"

// Adds the members of a parameter struct to Out. Render-target slots are skipped (the render graph binds
// them). Null resources are left unset; a shader that reads one gets a zero resource, and a warning is
// logged when the shader declares the name.
void SetShaderParametersFromStruct(FRHIBatchedShaderParameters& Out,
                                   const FShaderParametersMetadata* Metadata, const void* Parameters,
                                   const FRHIShader* ForShader = nullptr);

template <typename TShaderClass>
void SetShaderParameters(FRHIBatchedShaderParameters& Batched, const TShaderRef<TShaderClass>& Shader,
                         const typename TShaderClass::FParameters& Parameters)
{
    SetShaderParametersFromStruct(Batched, TShaderClass::FParameters::GetStructMetadata(), &Parameters,
                                  Shader.IsValid() ? Shader->GetRHIShaderBase() : nullptr);
}

template <typename TShaderClass>
void SetShaderParameters(FRHIComputeCommandList& RHICmdList, const TShaderRef<TShaderClass>& Shader,
                         FRHIComputeShader* ShaderRHI, const typename TShaderClass::FParameters& Parameters)
{
    (void)Shader;
    FRHIBatchedShaderParameters& Batched = RHICmdList.GetScratchShaderParameters();
    SetShaderParametersFromStruct(Batched, TShaderClass::FParameters::GetStructMetadata(), &Parameters,
                                  ShaderRHI);
    RHICmdList.SetBatchedShaderParameters(ShaderRHI, Batched);
}

template <typename TShaderClass>
void SetShaderParameters(FRHICommandList& RHICmdList, const TShaderRef<TShaderClass>& Shader,
                         FRHIGraphicsShader* ShaderRHI, const typename TShaderClass::FParameters& Parameters)
{
    (void)Shader;
    FRHIBatchedShaderParameters& Batched = RHICmdList.GetScratchShaderParameters();
    SetShaderParametersFromStruct(Batched, TShaderClass::FParameters::GetStructMetadata(), &Parameters,
                                  ShaderRHI);
    RHICmdList.SetBatchedShaderParameters(ShaderRHI, Batched);
}

// UAVs stay bound only for the dispatch that used them; nothing to unset.
template <typename TShaderClass>
void UnsetShaderUAVs(FRHIComputeCommandList&, const TShaderRef<TShaderClass>&, FRHIComputeShader*)
{
}
