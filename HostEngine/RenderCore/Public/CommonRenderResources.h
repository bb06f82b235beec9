#pragma once
// Render resources shared by every full-screen pass.
#include "GlobalShader.h"
#include "RenderResource.h"

template <typename ResourceType> class TGlobalResource : public ResourceType
{
public:
    using ResourceType::ResourceType;
};

// Vertex input layout of passes that draw without vertex buffers.
class FEmptyVertexDeclaration : public FRenderResource
{
public:
    FEmptyVertexDeclaration();
    TRefCountPtr<FRHIVertexDeclaration> VertexDeclarationRHI;
};
extern TGlobalResource<FEmptyVertexDeclaration> GEmptyVertexDeclaration;
extern TGlobalResource<FEmptyVertexDeclaration> GFilterVertexDeclaration;

// One triangle covering the viewport, built from SV_VertexID; passes UV (0,0 top-left .. 1,1 bottom-right) to
// the pixel shader in TEXCOORD0. Source: "/Engine/Private/FullscreenTriangle.usf". Pixel shaders drawn with
// it should read TEXCOORD0 (the Vulkan debug layer reports an output nobody consumes).
class FFullscreenTriangleVS : public FGlobalShader
{
    DECLARE_GLOBAL_SHADER(FFullscreenTriangleVS);

public:
    FFullscreenTriangleVS() = default;
    explicit FFullscreenTriangleVS(const ShaderMetaType::CompiledShaderInitializerType& Initializer)
        : FGlobalShader(Initializer)
    {
    }
};
using FScreenVertexShaderVS = FFullscreenTriangleVS;
