/*
 * Helpers that pass loose shader parameters, by name, either into a batch of parameters or
 * straight to a command list. Every setter first checks IsBound: for a value parameter that means
 * a nonzero byte size, and for a resource parameter it means the flag that Bind stored. An unbound
 * parameter writes nothing. The batched forms only fill the batch, so the caller must still hand
 * it over with SetBatchedShaderParameters. The command-list forms issue each value by itself.
 */
#pragma once
// Setting loose shader parameters (FShaderParameter / FShaderResourceParameter). Unbound parameters are
// ignored, so optional parameters can be set unconditionally.
#include "RHICommandList.h"
#include "ShaderParameters.h"

// Writes sizeof(T) bytes from Value under the parameter's name. ElementIndex is accepted and then
// discarded, so a call with index 2 writes the same bytes to the same name as index 0.
template <typename T>
void SetShaderValue(FRHIBatchedShaderParameters& Batched, const FShaderParameter& Parameter, const T& Value,
                    uint32 ElementIndex = 0)
{
    (void)ElementIndex;
    if (Parameter.IsBound())
        Batched.SetShaderParameter(Parameter.GetName(), &Value, uint32(sizeof(T)));
}
// The byte count is sizeof(T) * NumElements; for example, four FVector4f values give 64 bytes. The
// product is narrowed to uint32, and Values must point at NumElements items.
template <typename T>
void SetShaderValueArray(FRHIBatchedShaderParameters& Batched, const FShaderParameter& Parameter,
                         const T* Values, uint32 NumElements)
{
    if (Parameter.IsBound())
        Batched.SetShaderParameter(Parameter.GetName(), Values, uint32(sizeof(T) * NumElements));
}
inline void SetSRVParameter(FRHIBatchedShaderParameters& Batched, const FShaderResourceParameter& Parameter,
                            FRHIShaderResourceView* SRV)
{
    if (Parameter.IsBound())
        Batched.SetShaderResourceViewParameter(Parameter.GetName(), SRV);
}
inline void SetUAVParameter(FRHIBatchedShaderParameters& Batched, const FShaderResourceParameter& Parameter,
                            FRHIUnorderedAccessView* UAV)
{
    if (Parameter.IsBound())
        Batched.SetUAVParameter(Parameter.GetName(), UAV);
}
inline void SetSamplerParameter(FRHIBatchedShaderParameters& Batched,
                                const FShaderResourceParameter& Parameter, FRHISamplerState* Sampler)
{
    if (Parameter.IsBound())
        Batched.SetShaderSampler(Parameter.GetName(), Sampler);
}
inline void SetTextureParameter(FRHIBatchedShaderParameters& Batched,
                                const FShaderResourceParameter& Parameter, FRHITexture* Texture)
{
    if (Parameter.IsBound())
        Batched.SetShaderTexture(Parameter.GetName(), Texture);
}
// The texture and the sampler are checked on their own, so a bound texture with an unbound sampler
// still gets its texture set, and the reverse also holds.
inline void SetTextureParameter(FRHIBatchedShaderParameters& Batched,
                                const FShaderResourceParameter& TextureParameter,
                                const FShaderResourceParameter& SamplerParameter, FRHISamplerState* Sampler,
                                FRHITexture* Texture)
{
    SetTextureParameter(Batched, TextureParameter, Texture);
    SetSamplerParameter(Batched, SamplerParameter, Sampler);
}

// Direct forms on a command list: the values go to the shader bound next (or bound already).
template <typename T>
void SetShaderValue(FRHIComputeCommandList& RHICmdList, FRHIShader* Shader, const FShaderParameter& Parameter,
                    const T& Value, uint32 ElementIndex = 0)
{
    (void)ElementIndex;
    if (Parameter.IsBound())
        RHICmdList.SetShaderParameter(Shader, Parameter.GetName(), &Value, uint32(sizeof(T)));
}
inline void SetSRVParameter(FRHIComputeCommandList& RHICmdList, FRHIShader* Shader,
                            const FShaderResourceParameter& Parameter, FRHIShaderResourceView* SRV)
{
    if (Parameter.IsBound())
        RHICmdList.SetShaderResourceViewParameter(Shader, Parameter.GetName(), SRV);
}
inline void SetUAVParameter(FRHIComputeCommandList& RHICmdList, FRHIShader* Shader,
                            const FShaderResourceParameter& Parameter, FRHIUnorderedAccessView* UAV)
{
    if (Parameter.IsBound())
        RHICmdList.SetUAVParameter(Shader, Parameter.GetName(), UAV);
}
inline void SetSamplerParameter(FRHIComputeCommandList& RHICmdList, FRHIShader* Shader,
                                const FShaderResourceParameter& Parameter, FRHISamplerState* Sampler)
{
    if (Parameter.IsBound())
        RHICmdList.SetShaderSampler(Shader, Parameter.GetName(), Sampler);
}
inline void SetTextureParameter(FRHIComputeCommandList& RHICmdList, FRHIShader* Shader,
                                const FShaderResourceParameter& TextureParameter,
                                const FShaderResourceParameter& SamplerParameter, FRHISamplerState* Sampler,
                                FRHITexture* Texture)
{
    // Unlike the batched pair, the texture check is written inline here, while the sampler still
    // goes through the checked helper above.
    if (TextureParameter.IsBound())
        RHICmdList.SetShaderTexture(Shader, TextureParameter.GetName(), Texture);
    SetSamplerParameter(RHICmdList, Shader, SamplerParameter, Sampler);
}
