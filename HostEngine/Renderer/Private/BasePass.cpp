/*
 * Builds the scene part of a view. It creates the view's colour, depth, G-buffer and hit-proxy
 * targets in the render graph and adds one raster pass. That pass first draws a procedural sky
 * over the whole rectangle and then, if any boxes survived, draws each box as an instance of a
 * unit cube. Box transforms are turned into per-instance rows on the calling thread, with
 * positions made relative to the view origin. The pass lambda captures those rows, the shader
 * handles and a shared flag that it reads again when the graph executes. The cube geometry and the
 * instance buffers are created inside the pass each time it runs.
 */
#include "BasePass.h"

#include "CommonRenderResources.h"
#include "GlobalShader.h"
#include "PipelineStateCache.h"
#include "RHIStaticStates.h"

#include <cmath>
#include <cstring>
#include <memory>

DEFINE_LOG_CATEGORY_STATIC(LogBasePass, Log, All);

// Has no bound members of its own: its inputs are set by HLSL name through the scratch batch in
// the sky draw.
class FSkyPS : public FGlobalShader
{
    DECLARE_GLOBAL_SHADER(FSkyPS);

public:
    FSkyPS() = default;
    explicit FSkyPS(const ShaderMetaType::CompiledShaderInitializerType& Initializer)
        : FGlobalShader(Initializer)
    {
    }
};
IMPLEMENT_GLOBAL_SHADER(FSkyPS, "/Engine/Renderer/ProceduralScene.usf", "SkyPS", SF_Pixel);

// The vertex half of the box draw. It reads cube corners from stream 0 and FBoxInstance rows from
// stream 1, using the layout that GetBoxDeclaration sets up.
class FSceneBoxesVS : public FGlobalShader
{
    DECLARE_GLOBAL_SHADER(FSceneBoxesVS);

public:
    FSceneBoxesVS() = default;
    explicit FSceneBoxesVS(const ShaderMetaType::CompiledShaderInitializerType& Initializer)
        : FGlobalShader(Initializer)
    {
    }
};
IMPLEMENT_GLOBAL_SHADER(FSceneBoxesVS, "/Engine/Renderer/SceneBoxes.usf", "BoxVS", SF_Vertex);

class FSceneBoxesPS : public FGlobalShader
{
    DECLARE_GLOBAL_SHADER(FSceneBoxesPS);

public:
    FSceneBoxesPS() = default;
    explicit FSceneBoxesPS(const ShaderMetaType::CompiledShaderInitializerType& Initializer)
        : FGlobalShader(Initializer)
    {
    }
};
IMPLEMENT_GLOBAL_SHADER(FSceneBoxesPS, "/Engine/Renderer/SceneBoxes.usf", "BoxPS", SF_Pixel);

namespace
{
// Unit cube: four corners per face (so each face has its own normal), two triangles per face.
struct FCubeVertex
{
    // A corner of the cube that spans -1 to 1 on each axis.
    float Position[3];
    // The face normal: ±1 on the face's axis and 0 on the other two.
    float Normal[3];
};

// One box as the vertex shader reads it: axes and origin of its cube-to-translated-world matrix, the
// inverse-transpose rows, colours and hit-proxy colour.
struct FBoxInstance
{
    // Ten float4 rows, 160 bytes in all. Their order must match the ten per-instance elements in
    // GetBoxDeclaration (attributes 2 to 11, at offsets 0 to 144).
    float AxisX[4];
    float AxisY[4];
    float AxisZ[4];
    float Origin[4];
    float NormalX[4];
    float NormalY[4];
    float NormalZ[4];
    float BaseColor[4];
    float EmissiveColor[4];
    float HitProxyColor[4];
};
// 24 vertices are 6 faces with 4 corners each; 12 triangles are 6 faces with 2 each.
constexpr uint32 NumCubeVertices = 24;
constexpr uint32 NumCubeTriangles = 12;

// Faces 2k and 2k+1 share axis k, at -1 and +1 on it. U and V are the next two axes in cyclic
// order. For example, face 5 has Axis 2 and Sign +1, so U is 0 and V is 1, and its corners run
// (-1,-1), (1,-1), (1,1), (-1,1) in X and Y at Z = +1.
void MakeCube(FCubeVertex (&Vertices)[NumCubeVertices], uint32 (&Indices)[NumCubeTriangles * 3])
{
    for (int32 Face = 0; Face < 6; ++Face)
    {
        const int32 Axis = Face / 2;
        const float Sign = (Face % 2) ? 1.0f : -1.0f;
        const int32 U = (Axis + 1) % 3, V = (Axis + 2) % 3;
        static constexpr float Corners[4][2] = {{-1, -1}, {1, -1}, {1, 1}, {-1, 1}};
        for (int32 C = 0; C < 4; ++C)
        {
            FCubeVertex& Vtx = Vertices[Face * 4 + C];
            Vtx.Position[Axis] = Sign;
            Vtx.Position[U] = Corners[C][0];
            Vtx.Position[V] = Corners[C][1];
            Vtx.Normal[0] = Vtx.Normal[1] = Vtx.Normal[2] = 0.0f;
            Vtx.Normal[Axis] = Sign;
        }
        const uint32 Base = uint32(Face * 4);
        // Splits the face's quad into triangles (0,1,2) and (0,2,3), so both triangles keep the
        // winding of the corner order.
        const uint32 Quad[6] = {Base, Base + 1, Base + 2, Base, Base + 2, Base + 3};
        for (int32 I = 0; I < 6; ++I)
            Indices[Face * 6 + I] = Quad[I];
    }
}

// Built once, on the first call, and then kept. Stream 0 carries the position at offset 0 and the
// normal at offset 12 (attributes 0 and 1). Stream 1 carries ten float4 attributes that step 16
// bytes apart.
FRHIVertexDeclaration* GetBoxDeclaration()
{
    static TRefCountPtr<FRHIVertexDeclaration> Declaration = []
    {
        FVertexDeclarationElementList Elements;
        // The strides come to 24 bytes per vertex and 160 per instance, which both fit in uint16.
        const uint16 VertexStride = sizeof(FCubeVertex);
        const uint16 InstanceStride = sizeof(FBoxInstance);
        Elements.Add(FVertexElement(0, 0, VET_Float3, 0, VertexStride));
        Elements.Add(FVertexElement(0, 12, VET_Float3, 1, VertexStride));
        for (uint8 I = 0; I < 10; ++I)
            Elements.Add(FVertexElement(1, uint8(I * 16), VET_Float4, uint8(2 + I), InstanceStride, true));
        return RHICreateVertexDeclaration(Elements);
    }();
    return Declaration;
}

// Narrows the double vector to float. W defaults to 0, for directions; the origin row passes 1.
void SetRow(float (&Out)[4], const FVector& V, float W = 0.0f)
{
    Out[0] = float(V.X);
    Out[1] = float(V.Y);
    Out[2] = float(V.Z);
    Out[3] = W;
}

void SetColor(float (&Out)[4], const FLinearColor& C)
{
    Out[0] = C.R;
    Out[1] = C.G;
    Out[2] = C.B;
    Out[3] = C.A;
}

// Creates a static buffer of Count elements and fills it through a write-only lock. An index
// buffer uses sizeof(T) as its stride, so the 36 uint32 cube indices give a 4-byte stride and 144
// bytes. Returns null when creation or locking fails.
template <typename T>
TRefCountPtr<FRHIBuffer> CreateFilledBuffer(const T* Data, uint32 Count, bool bIndex, const TCHAR* Name)
{
    FRHIResourceCreateInfo CreateInfo(Name);
    const uint32 Size = uint32(sizeof(T)) * Count;
    TRefCountPtr<FRHIBuffer> Buffer = bIndex ? RHICreateIndexBuffer(sizeof(T), Size, BUF_Static, CreateInfo)
                                             : RHICreateVertexBuffer(Size, BUF_Static, CreateInfo);
    if (!Buffer)
        return nullptr;
    void* Mapped = RHILockBuffer(Buffer, 0, Size, RLM_WriteOnly);
    if (!Mapped)
        return nullptr;
    std::memcpy(Mapped, Data, Size);
    RHIUnlockBuffer(Buffer);
    return Buffer;
}
} // namespace

bool AddBasePasses(FRDGBuilder& GraphBuilder, const FSceneView& View, const TArray<FSceneBox>& Boxes,
                   FViewSceneTextures& Out, std::shared_ptr<const bool> Needed)
{
    const FIntPoint Size = View.ViewRect.Size();
    const FGlobalShaderMap* ShaderMap = GetGlobalShaderMap(View.GetFeatureLevel());
    TShaderMapRef<FFullscreenTriangleVS> FullscreenVS(ShaderMap);
    TShaderMapRef<FSkyPS> SkyPS(ShaderMap);
    TShaderMapRef<FSceneBoxesVS> BoxVS(ShaderMap);
    TShaderMapRef<FSceneBoxesPS> BoxPS(ShaderMap);
    // All four shaders are checked before any target is made, so on this failure Out is left
    // untouched.
    if (!FullscreenVS.IsValid() || !SkyPS.IsValid() || !BoxVS.IsValid() || !BoxPS.IsValid())
    {
        KX_LOG(LogBasePass, Error, TEXT("The scene shaders are not available"));
        return false;
    }
    Out.SceneColor = CreateTarget(GraphBuilder, Size, PF_FloatRGBA, TEXT("SceneColor"));
    Out.SceneDepth = CreateTarget(GraphBuilder, Size, PF_R32_FLOAT, TEXT("SceneDepth"));
    Out.GBufferA = CreateTarget(GraphBuilder, Size, PF_B8G8R8A8, TEXT("GBufferA"));
    Out.GBufferB = CreateTarget(GraphBuilder, Size, PF_B8G8R8A8, TEXT("GBufferB"));
    Out.GBufferC = CreateTarget(GraphBuilder, Size, PF_B8G8R8A8, TEXT("GBufferC"));
    Out.HitProxy = CreateTarget(GraphBuilder, Size, PF_B8G8R8A8, TEXT("HitProxy"));
    // This depth-stencil target is separate from SceneDepth. It gets the DepthFar clear binding,
    // while SceneDepth is a colour target in the pass's slot list.
    Out.DepthBuffer = GraphBuilder.CreateTexture(FRDGTextureDesc::Create2D(Size, PF_DepthStencil,
                                                                           FClearValueBinding::DepthFar,
                                                                           TexCreate_DepthStencilTargetable),
                                                 TEXT("SceneDepthZ"));
    // A null from any creation returns false, but the targets already assigned stay in Out.
    if (!Out.SceneColor || !Out.SceneDepth || !Out.GBufferA || !Out.GBufferB || !Out.GBufferC ||
        !Out.HitProxy || !Out.DepthBuffer)
        return false;

    // View terms in double precision; the boxes go to the GPU relative to the view origin.
    const FMatrix& P = View.ViewMatrices.GetProjectionMatrix();
    const FMatrix& R = View.ViewMatrices.GetViewRotationMatrix();
    const FVector Origin = View.ViewMatrices.GetViewOrigin();
    // Rotation only, with no translation. Together with the origin-relative box positions, this
    // gives the translated view-projection that the box vertex shader receives.
    const FMatrix TranslatedViewProjection = R * P;

    auto Instances = std::make_shared<TArray<FBoxInstance>>();
    for (const FSceneBox& Box : Boxes)
    {
        const FMatrix& M = Box.LocalToWorld;
        // Skips a singular or near-singular transform (|det| ≤ 1e-12, for example a box scaled to
        // zero on one axis) before Inverse is called. Such a box is left out of the instance
        // count.
        if (std::abs(M.Determinant()) <= 1e-12)
            continue;
        const FMatrix Inverse = M.Inverse();
        FBoxInstance& I = Instances->Emplace_GetRef();
        SetRow(I.AxisX, M.GetScaledAxis(0));
        SetRow(I.AxisY, M.GetScaledAxis(1));
        SetRow(I.AxisZ, M.GetScaledAxis(2));
        // Subtracting the view origin in double before narrowing keeps precision: a box at
        // 1,000,000 units seen from 999,990 is stored as 10.
        SetRow(I.Origin, M.GetOrigin() - Origin, 1.0f);
        // Normals transform by the inverse transpose: row k of it is column k of the inverse.
        SetRow(I.NormalX, Inverse.GetColumn(0));
        SetRow(I.NormalY, Inverse.GetColumn(1));
        SetRow(I.NormalZ, Inverse.GetColumn(2));
        SetColor(I.BaseColor, Box.BaseColor);
        SetColor(I.EmissiveColor, Box.EmissiveColor);
        const FColor Id = Box.HitProxyId.GetColor();
        // Maps each 8-bit channel from 0–255 to 0–1, so 255 becomes 1.0 and 128 becomes about
        // 0.502.
        SetColor(I.HitProxyColor, FLinearColor(Id.R / 255.0f, Id.G / 255.0f, Id.B / 255.0f, Id.A / 255.0f));
    }

    // Captured by value, so the lambda does not read the caller's Out when the graph executes
    // later.
    const FViewSceneTextures Targets = Out;
    // The ref-counted pointers keep the RHI shaders referenced for as long as the lambda copy that
    // captures them.
    TRefCountPtr<FRHIVertexShader> FullscreenVSRHI(FullscreenVS.GetVertexShader());
    TRefCountPtr<FRHIPixelShader> SkyPSRHI(SkyPS.GetPixelShader());
    TRefCountPtr<FRHIVertexShader> BoxVSRHI(BoxVS.GetVertexShader());
    TRefCountPtr<FRHIPixelShader> BoxPSRHI(BoxPS.GetPixelShader());
    // With SkipRenderPass the graph opens no render pass of its own, so the lambda begins and ends
    // its two passes itself.
    GraphBuilder.AddPass(
        FRDGEventName(TEXT("BasePass")), ERDGPassFlags::Raster | ERDGPassFlags::SkipRenderPass,
        [=](FRHICommandList& RHICmdList)
        {
            // Read when the pass executes, not when it is added, so drawing can still be cancelled
            // after AddBasePasses returns.
            if (!*Needed)
                return;
            // This order fixes render-target slots 0 to 5: scene colour, scene depth, GBufferA to
            // GBufferC, then the hit proxy.
            FRHITexture* Colors[6] = {Targets.SceneColor->GetRHI(), Targets.SceneDepth->GetRHI(),
                                      Targets.GBufferA->GetRHI(),   Targets.GBufferB->GetRHI(),
                                      Targets.GBufferC->GetRHI(),   Targets.HitProxy->GetRHI()};
            FRHITexture* Depth = Targets.DepthBuffer->GetRHI();

            // The sky covers every pixel; the depth target starts at the far plane (0).
            RHICmdList.BeginRenderPass(
                FRHIRenderPassInfo(6, Colors, ERenderTargetActions::DontLoad_Store, Depth,
                                   EDepthStencilTargetActions::ClearDepthStencil_StoreDepthStencil),
                TEXT("Sky"));
            {
                SetFullscreenPipeline(RHICmdList, FullscreenVSRHI, SkyPSRHI, Size);
                FRHIBatchedShaderParameters& Params = RHICmdList.GetScratchShaderParameters();
                Params.SetValue(TEXT("ViewForward"), FVector3f(R.GetColumn(2)));
                Params.SetValue(TEXT("ViewRight"), FVector3f(R.GetColumn(0)));
                Params.SetValue(TEXT("ViewUp"), FVector3f(R.GetColumn(1)));
                // Only four projection terms are passed: the X and Y scales from the diagonal, and
                // the row-2 terms P[2][0] and P[2][1].
                Params.SetValue(TEXT("Projection"), FVector4f(float(P.M[0][0]), float(P.M[1][1]),
                                                              float(P.M[2][0]), float(P.M[2][1])));
                // The minimum is 0,0 because every target is sized to the view rectangle itself.
                Params.SetValue(TEXT("ViewRectMin"), FVector2f(0, 0));
                Params.SetValue(TEXT("ViewRectSize"), FVector2f(float(Size.X), float(Size.Y)));
                RHICmdList.SetBatchedShaderParameters(SkyPSRHI, Params);
                // Draws one primitive once: a triangle with no vertex streams, which the empty
                // declaration allows.
                RHICmdList.DrawPrimitive(0, 1, 1);
            }
            RHICmdList.EndRenderPass();
            // With no surviving boxes, the sky pass alone fills the targets.
            if (Instances->IsEmpty())
                return;

            // The cube and all three buffers are rebuilt each time the pass runs, and their
            // references are dropped when the lambda returns.
            FCubeVertex CubeVertices[NumCubeVertices];
            uint32 CubeIndices[NumCubeTriangles * 3];
            MakeCube(CubeVertices, CubeIndices);
            TRefCountPtr<FRHIBuffer> VertexBuffer =
                CreateFilledBuffer(CubeVertices, NumCubeVertices, false, TEXT("SceneBoxVertices"));
            TRefCountPtr<FRHIBuffer> IndexBuffer =
                CreateFilledBuffer(CubeIndices, NumCubeTriangles * 3, true, TEXT("SceneBoxIndices"));
            TRefCountPtr<FRHIBuffer> InstanceBuffer = CreateFilledBuffer(
                Instances->GetData(), uint32(Instances->Num()), false, TEXT("SceneBoxInstances"));
            // If any buffer fails, the box pass is skipped, but the sky already drawn stays in the
            // targets.
            if (!VertexBuffer || !IndexBuffer || !InstanceBuffer)
            {
                KX_LOG(LogBasePass, Error, TEXT("The box buffers could not be made"));
                return;
            }
            // Load on both colour and depth keeps the sky and its cleared depth, so the boxes draw
            // over them.
            RHICmdList.BeginRenderPass(
                FRHIRenderPassInfo(6, Colors, ERenderTargetActions::Load_Store, Depth,
                                   EDepthStencilTargetActions::LoadDepthStencil_StoreDepthStencil),
                TEXT("Boxes"));
            {
                FGraphicsPipelineStateInitializer Init;
                RHICmdList.ApplyCachedRenderTargets(Init);
                Init.BlendState = TStaticBlendState<>::GetRHI();
                Init.RasterizerState = TStaticRasterizerState<>::GetRHI();
                // Reversed Z: nearer is greater.
                Init.DepthStencilState = TStaticDepthStencilState<true, CF_GreaterEqual>::GetRHI();
                Init.BoundShaderState.VertexDeclarationRHI = GetBoxDeclaration();
                Init.BoundShaderState.VertexShaderRHI = BoxVSRHI;
                Init.BoundShaderState.PixelShaderRHI = BoxPSRHI;
                Init.PrimitiveType = PT_TriangleList;
                // The viewport covers the whole target, the same as SetFullscreenPipeline does.
                RHICmdList.SetViewport(0, 0, 0, float(Size.X), float(Size.Y), 1);
                SetGraphicsPipelineState(RHICmdList, Init, 0);
                FRHIBatchedShaderParameters& Params = RHICmdList.GetScratchShaderParameters();
                const TCHAR* Rows[4] = {TEXT("ViewProjectionRow0"), TEXT("ViewProjectionRow1"),
                                        TEXT("ViewProjectionRow2"), TEXT("ViewProjectionRow3")};
                // Each row of the double matrix is narrowed to float separately, and row r goes to
                // ViewProjectionRow r.
                for (int32 Row = 0; Row < 4; ++Row)
                {
                    const double* M = TranslatedViewProjection.M[Row];
                    Params.SetValue(Rows[Row], FVector4f(float(M[0]), float(M[1]), float(M[2]), float(M[3])));
                }
                RHICmdList.SetBatchedShaderParameters(BoxVSRHI, Params);
                RHICmdList.SetStreamSource(0, VertexBuffer, 0);
                RHICmdList.SetStreamSource(1, InstanceBuffer, 0);
                // Draws the 36 indices (12 triangles over vertices 0 to 23) once for each entry in
                // Instances.
                RHICmdList.DrawIndexedPrimitive(IndexBuffer, 0, 0, NumCubeVertices, 0, NumCubeTriangles,
                                                uint32(Instances->Num()));
            }
            RHICmdList.EndRenderPass();
        });
    return true;
}

// Reads the cached render targets, so it must run after BeginRenderPass. The depth test always
// passes, and the empty declaration means there are no vertex streams.
void SetFullscreenPipeline(FRHICommandList& RHICmdList, FRHIVertexShader* VertexShader,
                           FRHIPixelShader* PixelShader, FIntPoint Size)
{
    FGraphicsPipelineStateInitializer Init;
    RHICmdList.ApplyCachedRenderTargets(Init);
    Init.BlendState = TStaticBlendState<>::GetRHI();
    Init.RasterizerState = TStaticRasterizerState<>::GetRHI();
    Init.DepthStencilState = TStaticDepthStencilState<false, CF_Always>::GetRHI();
    Init.BoundShaderState.VertexDeclarationRHI = GEmptyVertexDeclaration.VertexDeclarationRHI;
    Init.BoundShaderState.VertexShaderRHI = VertexShader;
    Init.BoundShaderState.PixelShaderRHI = PixelShader;
    Init.PrimitiveType = PT_TriangleList;
    RHICmdList.SetViewport(0, 0, 0, float(Size.X), float(Size.Y), 1);
    SetGraphicsPipelineState(RHICmdList, Init, 0);
}

FRDGTextureRef CreateTarget(FRDGBuilder& GraphBuilder, FIntPoint Extent, EPixelFormat Format,
                            const TCHAR* Name)
{
    return GraphBuilder.CreateTexture(
        FRDGTextureDesc::Create2D(Extent, Format, FClearValueBinding::Black, TexCreate_RenderTargetable),
        Name);
}
