/*
 * Implements the renderer module. On the game thread, a family's extension setup hooks run, and
 * then the family, its views, each view's post-process materials and the scene boxes are copied
 * into a snapshot that a render command owns. On the render thread, each view builds its own
 * graph: base passes, extension hooks, before-tonemap materials, a tonemap copy, after-tonemap
 * materials and callbacks, then a copy into the family's target. Material pixel shaders are
 * compiled on first use and cached under a mutex. A shared flag, set just before each graph
 * executes, lets the scene and tonemap draws be skipped when nothing reads the scene.
 */
#include "RendererInterface.h"

#include "BasePass.h"
#include "SceneCaptureRendering.h"

#include "CanvasTypes.h"
#include "Engine/TextureRenderTarget2D.h"
#include "GlobalShader.h"
#include "Materials/MaterialInterface.h"
#include "Materials/Material.h"
#include "PixelShaderUtils.h"
#include "PostProcess/PostProcessInputs.h"
#include "PostProcess/PostProcessMaterialInputs.h"
#include "ProceduralScene.h"
#include "RenderGraphUtils.h"
#include "RenderingThread.h"
#include "SceneInterface.h"
#include "SceneViewExtension.h"
#include "TextureResource.h"
#include "Viewport.h"

#include <atomic>
#include <map>
#include <memory>
#include <mutex>

DEFINE_LOG_CATEGORY_STATIC(LogRenderer, Log, All);

namespace
{
const TCHAR* const GRendererShaderDirectory = TEXT("/Engine/Renderer");

// Adds the mapping only when none exists for the directory, so an existing mapping is kept. It
// runs at the start of every family, before the render command that uses these shaders is queued.
void EnsureShaderDirectory()
{
    const TMap<FString, FString> Mappings = AllShaderSourceDirectoryMappings();
    if (!Mappings.Contains(FString(GRendererShaderDirectory)))
        AddShaderSourceDirectoryMapping(GRendererShaderDirectory, FString(HOSTENGINE_RENDERER_SHADER_DIR));
}
} // namespace

// The general copy shader, chosen by AddCopyPass when the input and output rectangles differ in
// size, so it must rescale using bilinear sampling. Mode is 1 for the tonemap copy and 0 for plain
// copies, and ColorGain carries the view's colour gain.
class FPostProcessCopyPS : public FGlobalShader
{
public:
    DECLARE_GLOBAL_SHADER(FPostProcessCopyPS);
    SHADER_USE_PARAMETER_STRUCT(FPostProcessCopyPS, FGlobalShader);
    BEGIN_SHADER_PARAMETER_STRUCT(FParameters, )
    SHADER_PARAMETER_RDG_TEXTURE(Texture2D, InputTexture)
    SHADER_PARAMETER_SAMPLER(SamplerState, InputSampler)
    SHADER_PARAMETER(FVector2f, InputRectMin)
    SHADER_PARAMETER(FVector2f, InputRectSize)
    SHADER_PARAMETER(FVector2f, InputExtent)
    SHADER_PARAMETER(FVector2f, OutputRectMin)
    SHADER_PARAMETER(FVector2f, OutputRectSize)
    SHADER_PARAMETER(FVector4f, ColorGain)
    SHADER_PARAMETER(uint32, Mode)
    RENDER_TARGET_BINDING_SLOTS()
    END_SHADER_PARAMETER_STRUCT()
};
IMPLEMENT_GLOBAL_SHADER(FPostProcessCopyPS, "/Engine/Renderer/PostProcessCopy.usf", "MainPS", SF_Pixel);

// The copy between rectangles of the same size, which is every copy of the usual frame.
class FPostProcessExactCopyPS : public FGlobalShader
{
public:
    DECLARE_GLOBAL_SHADER(FPostProcessExactCopyPS);
    using FParameters = FPostProcessCopyPS::FParameters;
    SHADER_USE_PARAMETER_STRUCT(FPostProcessExactCopyPS, FGlobalShader);
};
IMPLEMENT_GLOBAL_SHADER(FPostProcessExactCopyPS, "/Engine/Renderer/PostProcessCopy.usf", "ExactPS", SF_Pixel);

namespace
{
// A post-process material as the render thread needs it, read on the game thread.
struct FMaterialPassData
{
    FString Name;
    FString ShaderFile;
    FString EntryPoint;
    EBlendableLocation Location = BL_AfterTonemapping;
    // Only scalars whose value the material reports are kept.
    TArray<TPair<FString, float>> Scalars;
    // Texture parameters with no texture or no resource are kept with a null texture, so their
    // sampler is still bound.
    TArray<TPair<FString, TRefCountPtr<FRHITexture>>> Textures;
};

struct FViewSnapshot
{
    // A copy of the game-thread view whose Family pointer is redirected to the snapshot's family.
    std::unique_ptr<FSceneView> View;
    TArray<FMaterialPassData> Materials;
    // What the view draws, taken on the game thread.
    TArray<FSceneBox> Boxes;
};

// Everything one family's rendering needs, owned by the render command (the game-thread family is gone by
// the time it runs).
struct FFamilySnapshot
{
    // Its Views list holds raw pointers to the views owned by the Views array below. Those views
    // live behind unique_ptrs, so growing that array moves the pointers but not the views, and the
    // raw pointers stay valid.
    std::unique_ptr<FSceneViewFamily> Family;
    // Null when the family has no render target; the views still render, but nothing is copied
    // out.
    TRefCountPtr<FRHITexture> Target;
    TArray<FViewSnapshot> Views;
};

FRHITexture* TextureOf(UTexture* Texture)
{
    if (!Texture)
        return nullptr;
    FTextureResource* Resource = Texture->GetResource();
    return Resource ? Resource->TextureRHI.GetReference() : nullptr;
}

// Keeps, in array order, blendables with positive weight whose object is a valid material
// interface with a post-process base material. The weight only decides inclusion and is not passed
// on.
TArray<FMaterialPassData> GatherMaterials(const FSceneView& View)
{
    TArray<FMaterialPassData> Out;
    for (const FWeightedBlendable& Blendable : View.FinalPostProcessSettings.WeightedBlendables.Array)
    {
        if (Blendable.Weight <= 0.0f || !IsValid(Blendable.Object))
            continue;
        const UMaterialInterface* Material = Cast<UMaterialInterface>(Blendable.Object);
        const UMaterial* Base = Material ? Material->GetMaterial() : nullptr;
        if (!Base || Base->MaterialDomain != MD_PostProcess)
            continue;
        FMaterialPassData Data;
        Data.Name = Material->GetName();
        Data.ShaderFile = Base->ShaderFile;
        Data.EntryPoint = Base->ShaderEntryPoint;
        Data.Location = Base->BlendableLocation;
        for (const FName& Name : Material->GetScalarParameterNames())
        {
            float Value = 0.0f;
            if (Material->GetScalarParameterValue(Name, Value))
                Data.Scalars.Add(TPair<FString, float>(Name.ToString(), Value));
        }
        for (const FName& Name : Material->GetTextureParameterNames())
        {
            UTexture* Texture = nullptr;
            // The return value is ignored: an unset parameter leaves Texture null, and the entry
            // is still added.
            Material->GetTextureParameterValue(Name, Texture);
            Data.Textures.Add(TPair<FString, TRefCountPtr<FRHITexture>>(Name.ToString(), TextureOf(Texture)));
        }
        Out.Add(std::move(Data));
    }
    return Out;
}

std::mutex GMaterialShaderMutex;
// Keyed by shader file and entry point, so materials sharing a shader share one compiled result.
std::map<std::pair<std::u16string, std::u16string>, TRefCountPtr<FRHIShader>> GMaterialShaders;
// Starts at 0; if the mappings generation is also 0 at the first call, nothing is cleared, which
// is harmless because the cache is still empty.
uint32 GMaterialShaderGeneration = 0;

// A failed compile is stored as a null shader, so the error is logged once per mappings generation
// rather than on every frame, and callers get null. The whole cache is dropped when the shader
// directory mappings change, so edited mappings take effect.
FRHIPixelShader* GetMaterialShader(const FMaterialPassData& Data)
{
    std::lock_guard<std::mutex> Lock(GMaterialShaderMutex);
    const uint32 Generation = GetShaderSourceDirectoryMappingsGeneration();
    if (Generation != GMaterialShaderGeneration)
    {
        GMaterialShaders.clear();
        GMaterialShaderGeneration = Generation;
    }
    const auto Key = std::make_pair(Data.ShaderFile.GetStd(), Data.EntryPoint.GetStd());
    auto It = GMaterialShaders.find(Key);
    if (It == GMaterialShaders.end())
    {
        FString Errors;
        TRefCountPtr<FRHIShader> Shader = HostEngineRenderCore::CompileShaderFile(
            Data.ShaderFile, Data.EntryPoint, SF_Pixel, FShaderCompilerEnvironment(), Errors);
        if (!Shader)
            KX_LOG(LogRenderer, Error, TEXT("Material %s: its pixel shader %s (%s) does not compile: %s"),
                   *Data.Name, *Data.ShaderFile, *Data.EntryPoint, *Errors);
        It = GMaterialShaders.emplace(Key, Shader).first;
    }
    // The cast holds because every entry was compiled as SF_Pixel.
    return static_cast<FRHIPixelShader*>(It->second.GetReference());
}

// A full-screen draw of the shader; with Needed, it draws only if *Needed is true by the time the graph runs.
template <typename TShaderClass>
void AddGatedFullscreenPass(FRDGBuilder& GraphBuilder, const FGlobalShaderMap* ShaderMap, const TCHAR* Name,
                            const TShaderRef<TShaderClass>& Shader, typename TShaderClass::FParameters* P,
                            const FIntRect& OutputRect, const std::shared_ptr<const bool>& Needed)
{
    // Without a flag this is the standard full-screen pass. With one, the pass is still declared,
    // so the graph keeps its inputs and outputs, but the draw is skipped if the flag is false when
    // the lambda runs. The lambda holds the shared_ptr, so the flag outlives RenderView's scope.
    if (!Needed)
    {
        FPixelShaderUtils::AddFullscreenPass(GraphBuilder, ShaderMap, FRDGEventName(Name), Shader, P,
                                             OutputRect);
        return;
    }
    GraphBuilder.AddPass(FRDGEventName(Name), P, ERDGPassFlags::Raster,
                         [ShaderMap, Shader, P, OutputRect, Needed](FRHICommandList& RHICmdList)
                         {
                             if (*Needed)
                                 FPixelShaderUtils::DrawFullscreenPixelShader(RHICmdList, ShaderMap, Shader,
                                                                              *P, OutputRect);
                         });
}

// Does nothing when the input or output texture is missing. The target is bound with ELoad, so
// pixels outside OutputRect, such as another view's rectangle in the family target, keep their
// contents.
void AddCopyPass(FRDGBuilder& GraphBuilder, const FGlobalShaderMap* ShaderMap, const TCHAR* Name,
                 const FScreenPassTexture& Input, FRDGTextureRef Output, const FIntRect& OutputRect,
                 uint32 Mode, const FLinearColor& Gain, const std::shared_ptr<const bool>& Needed = nullptr)
{
    if (!Input.Texture || !Output)
        return;
    auto* P = GraphBuilder.AllocParameters<FPostProcessCopyPS::FParameters>();
    P->InputTexture = Input.Texture;
    P->InputSampler = TStaticSamplerState<SF_Bilinear, AM_Clamp, AM_Clamp, AM_Clamp>::GetRHI();
    P->InputRectMin = FVector2f(float(Input.ViewRect.Min.X), float(Input.ViewRect.Min.Y));
    P->InputRectSize = FVector2f(float(Input.ViewRect.Width()), float(Input.ViewRect.Height()));
    P->InputExtent = FVector2f(float(Input.Texture->Desc.Extent.X), float(Input.Texture->Desc.Extent.Y));
    P->OutputRectMin = FVector2f(float(OutputRect.Min.X), float(OutputRect.Min.Y));
    P->OutputRectSize = FVector2f(float(OutputRect.Width()), float(OutputRect.Height()));
    P->ColorGain = FVector4f(Gain.R, Gain.G, Gain.B, Gain.A);
    P->Mode = Mode;
    P->RenderTargets[0] = FRenderTargetBinding(Output, ERenderTargetLoadAction::ELoad);
    // A 1920x1080 rect copied into a 1920x1080 rect takes the exact shader; into 960x540 it takes
    // the general one, which rescales. If the chosen shader is unavailable, nothing is drawn;
    // there is no fallback to the other.
    if (Input.ViewRect.Size() == OutputRect.Size())
    {
        TShaderMapRef<FPostProcessExactCopyPS> Shader(ShaderMap);
        if (Shader.IsValid())
            AddGatedFullscreenPass(GraphBuilder, ShaderMap, Name, Shader, P, OutputRect, Needed);
        return;
    }
    TShaderMapRef<FPostProcessCopyPS> Shader(ShaderMap);
    if (Shader.IsValid())
        AddGatedFullscreenPass(GraphBuilder, ShaderMap, Name, Shader, P, OutputRect, Needed);
}

// Returns the input unchanged when the shader, vertex shader, input or new target is missing, so a
// broken material drops out and the chain continues. Otherwise the result is a fresh half-float
// texture the size of the input rect, placed at the origin.
FScreenPassTexture AddMaterialPass(FRDGBuilder& GraphBuilder, const FGlobalShaderMap* ShaderMap,
                                   const FMaterialPassData& Material, const FScreenPassTexture& Input)
{
    FRHIPixelShader* PixelShader = GetMaterialShader(Material);
    TShaderMapRef<FFullscreenTriangleVS> VertexShader(ShaderMap);
    if (!PixelShader || !VertexShader.IsValid() || !Input.Texture)
        return Input;
    const FIntPoint Size = Input.ViewRect.Size();
    FRDGTextureRef Output = CreateTarget(GraphBuilder, Size, PF_FloatRGBA, *Material.Name);
    if (!Output)
        return Input;
    FRDGTextureRef InputTexture = Input.Texture;
    const FIntRect InputRect = Input.ViewRect;
    TRefCountPtr<FRHIVertexShader> VS(VertexShader.GetVertexShader());
    TRefCountPtr<FRHIPixelShader> PS(PixelShader);
    // SkipRenderPass because the lambda opens its own pass with DontLoad_Store: the full-screen
    // triangle covers every pixel, so nothing needs loading. Material is captured by copy because
    // the pass runs after this function returns.
    GraphBuilder.AddPass(
        FRDGEventName(FString::Printf(TEXT("PostProcessMaterial(%s)"), *Material.Name)),
        ERDGPassFlags::Raster | ERDGPassFlags::SkipRenderPass,
        [Material, VS, PS, InputTexture, InputRect, Output, Size](FRHICommandList& RHICmdList)
        {
            RHICmdList.BeginRenderPass(
                FRHIRenderPassInfo(Output->GetRHI(), ERenderTargetActions::DontLoad_Store),
                TEXT("PostProcessMaterial"));
            SetFullscreenPipeline(RHICmdList, VS, PS, Size);
            FRHIBatchedShaderParameters& P = RHICmdList.GetScratchShaderParameters();
            FRHISamplerState* Bilinear =
                TStaticSamplerState<SF_Bilinear, AM_Clamp, AM_Clamp, AM_Clamp>::GetRHI();
            // Every material gets its own parameters and the standard inputs; its shader reads what it needs.
            P.SetAllowUnused(true);
            for (const auto& Scalar : Material.Scalars)
                P.SetValue(Scalar.Key, Scalar.Value);
            for (const auto& Texture : Material.Textures)
            {
                if (Texture.Value)
                    P.SetShaderTexture(Texture.Key, Texture.Value);
                // The sampler name is the parameter name with "Sampler" appended, and it is set
                // even when the texture is null.
                P.SetShaderSampler(Texture.Key + TEXT("Sampler"), Bilinear);
            }
            P.SetShaderTexture(TEXT("PostProcessInput0"), InputTexture->GetRHI());
            P.SetShaderSampler(TEXT("PostProcessInput0Sampler"), Bilinear);
            // Only the input rect's size is passed, not the texture's extent.
            P.SetValue(TEXT("PostProcessInput0Size"),
                       FVector2f(float(InputRect.Width()), float(InputRect.Height())));
            P.SetAllowUnused(false);
            RHICmdList.SetBatchedShaderParameters(PS, P);
            // One primitive: the single full-screen triangle from FFullscreenTriangleVS.
            RHICmdList.DrawPrimitive(0, 1, 1);
            RHICmdList.EndRenderPass();
        });
    return FScreenPassTexture(Output, FIntRect(FIntPoint(0, 0), Size));
}

// Callbacks run in order, each receiving the previous one's picture as scene colour. A callback
// returning an invalid texture leaves the picture as it was, so it can observe without replacing.
FScreenPassTexture RunCallbacks(FRDGBuilder& GraphBuilder, const FSceneView& View,
                                const FAfterPassCallbackDelegateArray& Callbacks, FScreenPassTexture Current,
                                TRDGUniformBufferRef<FSceneTextureUniformParameters> SceneTextures)
{
    for (const FAfterPassCallbackDelegate& Callback : Callbacks)
    {
        if (!Callback.IsBound())
            continue;
        FPostProcessMaterialInputs Inputs;
        Inputs.SetInput(GraphBuilder, EPostProcessMaterialInput::SceneColor, Current);
        Inputs.SceneTextures = SceneTextures;
        const FScreenPassTexture Result = Callback.Execute(GraphBuilder, View, Inputs);
        if (Result.IsValid())
            Current = Result;
    }
    return Current;
}

// Work counting: OwnWork is the graph's pending work after the renderer's own steps. NoteOwnWork
// moves that baseline after the renderer adds passes, and NoteOthersWork sets bOthersAddedWork if
// the count grew since. For example, base passes leave 5; an extension hook adds 2, giving 7,
// which differs from 5, so others added work.
void RenderView(FRHICommandListImmediate& RHICmdList, FFamilySnapshot& Snapshot, FViewSnapshot& ViewData)
{
    FSceneViewFamily& Family = *Snapshot.Family;
    const FSceneView& View = *ViewData.View;
    const FIntRect ViewRect = View.ViewRect;
    const FIntPoint Size = ViewRect.Size();
    // Views with an empty rectangle are skipped entirely, including their extension hooks and
    // OnFrameRendered.
    if (Size.X <= 0 || Size.Y <= 0)
        return;
    const FGlobalShaderMap* ShaderMap = GetGlobalShaderMap(Family.GetFeatureLevel());

    FRDGBuilder GraphBuilder(RHICmdList, FRDGEventName(TEXT("View")));
    FViewSceneTextures Scene;
    // The scene is drawn (and tonemapped) only if something can see it: when a callback replaces the picture
    // and nobody else added work to the view's graph, no pass reads the scene textures, and on the CPU
    // driver the full-screen passes that fill them are most of a view's cost.
    const auto SceneNeeded = std::make_shared<bool>(true);
    // If the base passes cannot be added, the view is abandoned before any extension hook runs for
    // it.
    if (!AddBasePasses(GraphBuilder, View, ViewData.Boxes, Scene, SceneNeeded))
        return;
    // Work the renderer queues itself; anything beyond it was added by someone else, who may read the scene.
    int32 OwnWork = GraphBuilder.GetNumPendingWork();
    bool bOthersAddedWork = false;
    const auto NoteOthersWork = [&]()
    {
        bOthersAddedWork |= GraphBuilder.GetNumPendingWork() != OwnWork;
        OwnWork = GraphBuilder.GetNumPendingWork();
    };
    const auto NoteOwnWork = [&]() { OwnWork = GraphBuilder.GetNumPendingWork(); };
    FRDGTextureRef SceneColor = Scene.SceneColor;
    FSceneTextureUniformParameters SceneTextureParameters;
    SceneTextureParameters.SceneColorTexture = Scene.SceneColor;
    SceneTextureParameters.SceneDepthTexture = Scene.SceneDepth;
    SceneTextureParameters.GBufferATexture = Scene.GBufferA;
    SceneTextureParameters.GBufferBTexture = Scene.GBufferB;
    SceneTextureParameters.GBufferCTexture = Scene.GBufferC;
    auto* SceneTextures =
        GraphBuilder.AllocObject<TRDGUniformBuffer<FSceneTextureUniformParameters>>(SceneTextureParameters);

    FPostProcessingInputs PostInputs;
    PostInputs.SceneTextures = SceneTextures;
    // PreRenderView gets the mutable view copy; the later hooks get it as const.
    for (const FSceneViewExtensionRef& Extension : Family.ViewExtensions)
        Extension->PreRenderView_RenderThread(GraphBuilder, *ViewData.View);
    for (const FSceneViewExtensionRef& Extension : Family.ViewExtensions)
        Extension->PrePostProcessPass_RenderThread(GraphBuilder, View, PostInputs);
    NoteOthersWork();

    // Scene textures are view-sized, so the picture starts at the origin, not at the view's offset
    // in the family target.
    FScreenPassTexture Current(SceneColor, FIntRect(FIntPoint(0, 0), Size));
    FRDGTextureRef Output =
        Snapshot.Target ? GraphBuilder.RegisterExternalTexture(Snapshot.Target, TEXT("ViewFamilyTexture"))
                        : nullptr;
    // The last texture a post-process pass of this view made for itself: nothing else holds or reads it.
    FRDGTextureRef OwnIntermediate = nullptr;
    // A hit-proxy view shows the hit-proxy colours themselves; captures of scene textures show those. Neither
    // is post-processed.
    FRDGTextureRef Unprocessed = nullptr;
    // Captures of scene colour, depth, normals or base colour show that texture directly. The
    // hit-proxy flag below overrides any of them.
    switch (Family.SceneCaptureSource)
    {
    case SCS_SceneColorHDR:
    case SCS_SceneColorHDRNoAlpha:
        Unprocessed = Scene.SceneColor;
        break;
    case SCS_DeviceDepth:
        Unprocessed = Scene.SceneDepth;
        break;
    case SCS_Normal:
        Unprocessed = Scene.GBufferA;
        break;
    case SCS_BaseColor:
        Unprocessed = Scene.GBufferC;
        break;
    default:
        break;
    }
    if (Family.EngineShowFlags.HitProxies)
        Unprocessed = Scene.HitProxy;
    if (Unprocessed)
        Current = FScreenPassTexture(Unprocessed, FIntRect(FIntPoint(0, 0), Size));
    // A material pass reads the scene picture, and so does showing an unprocessed texture.
    bool bSceneRead = Unprocessed != nullptr || !ViewData.Materials.IsEmpty();
    if (Family.EngineShowFlags.PostProcessing && !Unprocessed)
    {
        for (const FMaterialPassData& Material : ViewData.Materials)
            if (Material.Location == BL_BeforeTonemapping)
            {
                Current = AddMaterialPass(GraphBuilder, ShaderMap, Material, Current);
                // A material that fails leaves Current as SceneColor, so OwnIntermediate keeps its
                // earlier value.
                OwnIntermediate = Current.Texture != SceneColor ? Current.Texture : OwnIntermediate;
            }

        FAfterPassCallbackDelegateArray TonemapCallbacks, AfterTonemapCallbacks;
        for (const FSceneViewExtensionRef& Extension : Family.ViewExtensions)
        {
            Extension->SubscribeToPostProcessingPass(EPostProcessingPass::Tonemap, TonemapCallbacks, true);
            Extension->SubscribeToPostProcessingPass(EPostProcessingPass::AfterTonemap, AfterTonemapCallbacks,
                                                     true);
        }

        const FPostProcessSettings& Settings = View.FinalPostProcessSettings;
        const FLinearColor Gain = Settings.bOverride_ColorGain
                                      ? FLinearColor(float(Settings.ColorGain.X), float(Settings.ColorGain.Y),
                                                     float(Settings.ColorGain.Z), float(Settings.ColorGain.W))
                                      : FLinearColor(1, 1, 1, 1);
        // A pass that would only copy, with nobody subscribed to its output, is left out: each costs a
        // full-screen pass and a fresh target per view.
        if (Family.EngineShowFlags.Tonemapper || !TonemapCallbacks.IsEmpty())
        {
            FRDGTextureRef Tonemapped =
                CreateTarget(GraphBuilder, Current.ViewRect.Size(), PF_FloatRGBA, TEXT("Tonemap"));
            AddCopyPass(GraphBuilder, ShaderMap, TEXT("Tonemap"), Current, Tonemapped,
                        FIntRect(FIntPoint(0, 0), Current.ViewRect.Size()),
                        Family.EngineShowFlags.Tonemapper ? 1u : 0u, Gain, SceneNeeded);
            NoteOwnWork();
            // The tonemapped picture fills its whole texture, so the default rect is the full
            // extent.
            Current = FScreenPassTexture(Tonemapped);
            OwnIntermediate = Tonemapped;
            Current = RunCallbacks(GraphBuilder, View, TonemapCallbacks, Current, SceneTextures);
            NoteOthersWork();
        }

        for (const FMaterialPassData& Material : ViewData.Materials)
            if (Material.Location == BL_AfterTonemapping)
            {
                // Compared with the texture before this pass rather than SceneColor, since Current
                // may already be the tonemap output.
                const FRDGTextureRef Before = Current.Texture;
                Current = AddMaterialPass(GraphBuilder, ShaderMap, Material, Current);
                OwnIntermediate = Current.Texture != Before ? Current.Texture : OwnIntermediate;
            }

        if (!AfterTonemapCallbacks.IsEmpty())
        {
            // The callbacks get a full-size half-float texture of their own. Copying into a fresh one costs a
            // full-screen pass per view, so it is skipped when the current texture already is one (the
            // tonemap's or a material's output), and the copy goes straight into the family's target when
            // that target is such a texture (the copy to the output below then has nothing left to do).
            // Either way the texels are the same: same-size copies between half-float textures are exact.
            const auto IsFullHalfFloat = [](FRDGTextureRef Texture, const FIntRect& Rect)
            {
                return Texture && Texture->Desc.Format == PF_FloatRGBA && Rect.Min == FIntPoint(0, 0) &&
                       Rect.Size() == Texture->Desc.Extent;
            };
            // Skipped when Current is this view's own full-size half-float intermediate, for
            // example the 1280x720 PF_FloatRGBA tonemap output at the origin. When the tonemap was
            // left out and no material ran, Current is SceneColor, so it is copied.
            if (!(Current.Texture == OwnIntermediate && IsFullHalfFloat(Current.Texture, Current.ViewRect)))
            {
                const FIntRect CopyRect(FIntPoint(0, 0), Current.ViewRect.Size());
                // The family target is written directly only when the view rect sits at the origin
                // and the target is a half-float texture of exactly that size.
                FRDGTextureRef After =
                    Output && ViewRect == CopyRect && IsFullHalfFloat(Output, ViewRect)
                        ? Output
                        : CreateTarget(GraphBuilder, CopyRect.Size(), PF_FloatRGBA, TEXT("AfterTonemap"));
                AddCopyPass(GraphBuilder, ShaderMap, TEXT("AfterTonemap"), Current, After, CopyRect, 0,
                            FLinearColor(1, 1, 1, 1));
                NoteOwnWork();
                Current = FScreenPassTexture(After, CopyRect);
                // The copy reads Current, which may be the scene, so the scene counts as read.
                bSceneRead = true;
            }
            Current = RunCallbacks(GraphBuilder, View, AfterTonemapCallbacks, Current, SceneTextures);
            NoteOthersWork();
        }
    }

    // What reaches the output is the scene unless it is a texture a callback brought in place of the view's.
    const FRDGTextureRef ViewTextures[] = {Scene.SceneColor,  Scene.SceneDepth, Scene.GBufferA,
                                           Scene.GBufferB,    Scene.GBufferC,   Scene.HitProxy,
                                           Scene.DepthBuffer, OwnIntermediate};
    for (FRDGTextureRef Texture : ViewTextures)
        bSceneRead |= Current.Texture == Texture;
    // The copy is skipped only when the picture is already in the output at the view rect, as when
    // the after-tonemap copy wrote there directly.
    if (Output && !(Current.Texture == Output && Current.ViewRect == ViewRect))
    {
        AddCopyPass(GraphBuilder, ShaderMap, TEXT("ViewFamilyOutput"), Current, Output, ViewRect, 0,
                    FLinearColor(1, 1, 1, 1));
        NoteOwnWork();
    }
    for (const FSceneViewExtensionRef& Extension : Family.ViewExtensions)
        Extension->PostRenderView_RenderThread(GraphBuilder, *ViewData.View);
    NoteOthersWork();
    *SceneNeeded = bSceneRead || bOthersAddedWork;
    GraphBuilder.Execute();
    if (View.State)
        View.State->OnFrameRendered();
}

class FRendererModule final : public IRendererModule
{
public:
    // Hooks run in a fixed order: SetupViewFamily for every extension, then SetupView for each
    // extension and view, then BeginRenderViewFamily. The const_cast lets SetupView change the
    // views before they are copied.
    void BeginRenderingViewFamily(FCanvas* Canvas, FSceneViewFamily* ViewFamily) override
    {
        (void)Canvas;
        if (!ViewFamily)
            return;
        EnsureShaderDirectory();
        for (const FSceneViewExtensionRef& Extension : ViewFamily->ViewExtensions)
            Extension->SetupViewFamily(*ViewFamily);
        for (const FSceneViewExtensionRef& Extension : ViewFamily->ViewExtensions)
            for (const FSceneView* View : ViewFamily->Views)
                Extension->SetupView(*ViewFamily, *const_cast<FSceneView*>(View));
        for (const FSceneViewExtensionRef& Extension : ViewFamily->ViewExtensions)
            Extension->BeginRenderViewFamily(*ViewFamily);

        // Shared with the render command, which keeps it alive after the game-thread family is
        // gone.
        auto Snapshot = std::make_shared<FFamilySnapshot>();
        // Only the render target, scene, show flags, time, extensions, frame number and capture
        // source are carried over; other family fields take what the construction values give.
        FSceneViewFamily::ConstructionValues Values(ViewFamily->RenderTarget, ViewFamily->Scene,
                                                    ViewFamily->EngineShowFlags);
        Values.SetTime(ViewFamily->Time);
        Snapshot->Family = std::make_unique<FSceneViewFamily>(Values);
        Snapshot->Family->ViewExtensions = ViewFamily->ViewExtensions;
        Snapshot->Family->FrameNumber = ViewFamily->FrameNumber;
        Snapshot->Family->SceneCaptureSource = ViewFamily->SceneCaptureSource;
        if (ViewFamily->RenderTarget)
            Snapshot->Target = ViewFamily->RenderTarget->GetRenderTargetTexture();
        for (const FSceneView* View : ViewFamily->Views)
        {
            FViewSnapshot& ViewData = Snapshot->Views.Emplace_GetRef();
            ViewData.View = std::make_unique<FSceneView>(*View);
            ViewData.View->Family = Snapshot->Family.get();
            ViewData.Materials = GatherMaterials(*View);
            // Without a scene the view's box list stays empty. With one, the boxes are filtered by
            // the view's hidden primitives.
            if (ViewFamily->Scene)
            {
                FSceneBoxFilter Filter;
                Filter.HiddenComponents = View->HiddenPrimitives;
                ViewFamily->Scene->GatherBoxes(ViewData.Boxes, &Filter);
            }
            Snapshot->Family->Views.Add(ViewData.View.get());
        }
        // Counted when the family is queued, not when it finishes, so the count can run ahead of
        // the render thread.
        NumFamilies.fetch_add(1);
        ENQUEUE_RENDER_COMMAND(RenderViewFamily)
        (
            [Snapshot](FRHICommandListImmediate& RHICmdList)
            {
                {
                    // Pre-family hooks get a graph of their own, executed before any view's graph.
                    // The post-family hooks likewise get one after all views.
                    FRDGBuilder GraphBuilder(RHICmdList, FRDGEventName(TEXT("ViewFamily")));
                    for (const FSceneViewExtensionRef& Extension : Snapshot->Family->ViewExtensions)
                        Extension->PreRenderViewFamily_RenderThread(GraphBuilder, *Snapshot->Family);
                    GraphBuilder.Execute();
                }
                for (FViewSnapshot& View : Snapshot->Views)
                    RenderView(RHICmdList, *Snapshot, View);
                FRDGBuilder GraphBuilder(RHICmdList, FRDGEventName(TEXT("ViewFamilyEnd")));
                for (const FSceneViewExtensionRef& Extension : Snapshot->Family->ViewExtensions)
                    Extension->PostRenderViewFamily_RenderThread(GraphBuilder, *Snapshot->Family);
                GraphBuilder.Execute();
            });
    }

    uint64 GetNumViewFamiliesRendered() const override { return NumFamilies.load(); }

private:
    std::atomic<uint64> NumFamilies{0};
};
} // namespace

IRendererModule& GetRendererModule()
{
    // Created once with thread-safe static initialization and never deleted, so the reference
    // stays valid during static destruction.
    static FRendererModule* Module = new FRendererModule();
    return *Module;
}

namespace
{
// Scene captures render as soon as the renderer is part of the program, before anyone asked for the module.
[[maybe_unused]] const bool GSceneCaptureRendererInstalled =
    (FSceneInterface::SetSceneCaptureRenderFunction(&RenderSceneCapture), true);
} // namespace
