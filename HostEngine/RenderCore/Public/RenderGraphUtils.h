/*
 * Graph helpers that create filled structured buffers and add copy and clear passes, plus
 * FComputeShaderUtils for compute work. Group counts round up so every thread gets a slot. AddPass
 * wraps Dispatch in a compute pass that reads Parameters through the captured pointer only when
 * the graph executes.
 */
#pragma once
// Helpers over the render graph and compute dispatch.
#include "GlobalShader.h"
#include "RenderGraphBuilder.h"
#include "ShaderParameterStruct.h"

// A structured buffer filled with InitialData (NumElements elements of BytesPerElement bytes).
FRDGBufferRef CreateStructuredBuffer(FRDGBuilder& GraphBuilder, const TCHAR* Name, uint32 BytesPerElement,
                                     uint32 NumElements, const void* InitialData, uint64 InitialDataSize,
                                     ERDGInitialDataFlags InitialDataFlags = ERDGInitialDataFlags::None);
// Size and count come from the array, and the byte size is computed in 64 bits; an empty array
// passes 0 elements and 0 bytes.
template <typename ElementType>
FRDGBufferRef CreateStructuredBuffer(FRDGBuilder& GraphBuilder, const TCHAR* Name,
                                     const TArray<ElementType>& Data)
{
    return CreateStructuredBuffer(GraphBuilder, Name, uint32(sizeof(ElementType)), uint32(Data.Num()),
                                  Data.GetData(), uint64(Data.Num()) * sizeof(ElementType));
}

// Copies InputTexture into OutputTexture (whole texture when Info.Size is zero).
void AddCopyTexturePass(FRDGBuilder& GraphBuilder, FRDGTextureRef InputTexture, FRDGTextureRef OutputTexture,
                        const FRHICopyTextureInfo& CopyInfo);
void AddCopyTexturePass(FRDGBuilder& GraphBuilder, FRDGTextureRef InputTexture, FRDGTextureRef OutputTexture,
                        FIntPoint InputPosition = FIntPoint(0, 0), FIntPoint OutputPosition = FIntPoint(0, 0),
                        FIntPoint Size = FIntPoint(0, 0));
void AddClearRenderTargetPass(FRDGBuilder& GraphBuilder, FRDGTextureRef Texture,
                              const FLinearColor& ClearColor);

struct FComputeShaderUtils
{
    // Ceiling division: 100 threads in groups of 64 give 2 groups. GroupSize must be positive,
    // since 0 divides by zero; Y and Z are 1.
    static FIntVector GetGroupCount(int32 ThreadCount, int32 GroupSize)
    {
        return FIntVector((ThreadCount + GroupSize - 1) / GroupSize, 1, 1);
    }
    // Rounds up per axis: 1920x1080 threads with 8x8 groups give 240x135x1.
    static FIntVector GetGroupCount(FIntPoint ThreadCount, FIntPoint GroupSize)
    {
        return FIntVector((ThreadCount.X + GroupSize.X - 1) / GroupSize.X,
                          (ThreadCount.Y + GroupSize.Y - 1) / GroupSize.Y, 1);
    }
    // Square groups: 17x9 threads with size 8 give 3x2x1.
    static FIntVector GetGroupCount(FIntPoint ThreadCount, int32 GroupSize)
    {
        return GetGroupCount(ThreadCount, FIntPoint(GroupSize, GroupSize));
    }

    // Binds the compute pipeline, sets the parameter struct and dispatches.
    template <typename TShaderClass>
    static void Dispatch(FRHIComputeCommandList& RHICmdList, const TShaderRef<TShaderClass>& ComputeShader,
                         const typename TShaderClass::FParameters& Parameters, FIntVector GroupCount)
    {
        // The same ShaderRHI that is bound here is passed to SetShaderParameters, so parameters go
        // to the shader now in use.
        FRHIComputeShader* ShaderRHI = ComputeShader.GetComputeShader();
        RHICmdList.SetComputeShader(ShaderRHI);
        SetShaderParameters(RHICmdList, ComputeShader, ShaderRHI, Parameters);
        RHICmdList.DispatchComputeShader(uint32(GroupCount.X), uint32(GroupCount.Y), uint32(GroupCount.Z));
    }

    // Parameters is dereferenced only when the graph executes, so it must live until then; memory
    // from AllocParameters lasts until the builder is destroyed.
    template <typename TShaderClass>
    static void AddPass(FRDGBuilder& GraphBuilder, FRDGEventName&& PassName,
                        const TShaderRef<TShaderClass>& ComputeShader,
                        typename TShaderClass::FParameters* Parameters, FIntVector GroupCount)
    {
        GraphBuilder.AddPass(std::move(PassName), Parameters, ERDGPassFlags::Compute,
                             [ComputeShader, Parameters, GroupCount](FRHIComputeCommandList& RHICmdList)
                             { Dispatch(RHICmdList, ComputeShader, *Parameters, GroupCount); });
    }
};
