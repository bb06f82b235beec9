#pragma once
// The one holder of every camera instance's state: the instance records, the per-instance view extensions
// and a registry of the render targets it made. Components, the frame road and the details panel reach
// everything per instance through it, by instance ID (IDs ignore ASCII letter case).
#include "CoreMinimal.h"
#include "SysMgr_CaveTypes.h"
#include "SysMgr_UVProcessor.h"

class UTextureRenderTarget2D;
class UVRCameraComponent;
class FTalmeroViewExtension;
class FRHICommandListImmediate;
class UWorld;
class AActor;
class USceneCaptureComponent2D;

class TALMERO_API FTalmeroSystemManager
{
public:
    static FTalmeroSystemManager& Get();

    FTalmeroSystemManager(const FTalmeroSystemManager&) = delete;
    FTalmeroSystemManager& operator=(const FTalmeroSystemManager&) = delete;

    // The effective post-process override mask of a stored one: the flags the system always needs are set,
    // those it never allows are cleared, the rest are taken from the stored value.
    static uint32 NormalizePostProcessOverrideMask(uint32 StoredMask);

    // ---- Registration (game thread) ----
    // Finds or adds the record and points it at the component.
    void RegisterComponent(const FString& InstanceID, UVRCameraComponent* Component);
    // Drops the component reference; the record, its render targets and settings stay.
    void UnregisterComponent(const FString& InstanceID);

    // ---- Lookup ----
    // Null when there is no record. The pointer stays valid while the record is not removed.
    FTalmeroInstanceData* GetInstanceData(const FString& InstanceID);
    const FTalmeroInstanceData* GetInstanceData(const FString& InstanceID) const;
    bool HasInstance(const FString& InstanceID) const;
    int32 GetInstanceCount() const;
    TArray<FString> GetAllInstanceIDs() const;

    // ---- Single-field accessors ----
    // A getter of an ID without a record answers a fixed fallback; a setter then does nothing.
    uint32 GetGBufferChannelMask(const FString& InstanceID) const;
    void SetGBufferChannelMask(const FString& InstanceID, uint32 Mask);
    int32 GetPreviewChannelIndex(const FString& InstanceID) const;
    void SetPreviewChannelIndex(const FString& InstanceID, int32 Index);
    bool IsActivated(const FString& InstanceID) const;
    void SetActivated(const FString& InstanceID, bool bActivated);
    FString GetUserDisplayName(const FString& InstanceID) const;
    void SetUserName(const FString& InstanceID, const FString& UserName);
    int32 GetVRProjectionMode(const FString& InstanceID) const;
    void SetVRProjectionMode(const FString& InstanceID, int32 Mode);
    int32 GetInUVID(const FString& InstanceID) const;
    void SetInUVID(const FString& InstanceID, int32 UVID);
    int32 GetOutUVID(const FString& InstanceID) const;
    void SetOutUVID(const FString& InstanceID, int32 UVID);
    float GetResolutionScale(const FString& InstanceID) const;
    void SetResolutionScale(const FString& InstanceID, float Scale);
    int32 GetCaptureType(const FString& InstanceID) const;
    void SetCaptureType(const FString& InstanceID, int32 Type);
    int32 GetRenderType(const FString& InstanceID) const;
    void SetRenderType(const FString& InstanceID, int32 Type);
    int32 GetCAVEOutputMode(const FString& InstanceID) const;
    void SetCAVEOutputMode(const FString& InstanceID, int32 Mode);
    int32 GetCAVEOutputScreen(const FString& InstanceID) const;
    void SetCAVEOutputScreen(const FString& InstanceID, int32 Screen);
    int32 GetCAVERenderMode(const FString& InstanceID) const;
    void SetCAVERenderMode(const FString& InstanceID, int32 Mode);
    float GetHorizontalAngle(const FString& InstanceID) const;
    void SetHorizontalAngle(const FString& InstanceID, float Angle);
    float GetVerticalAngle(const FString& InstanceID) const;
    void SetVerticalAngle(const FString& InstanceID, float Angle);
    int32 GetCaptureResolution(const FString& InstanceID) const;
    void SetCaptureResolution(const FString& InstanceID, int32 Resolution);
    float GetHorizontalFOV(const FString& InstanceID) const;
    void SetHorizontalFOV(const FString& InstanceID, float FOV);
    float GetVerticalFOV(const FString& InstanceID) const;
    void SetVerticalFOV(const FString& InstanceID, float FOV);
    FVector GetCameraPosition(const FString& InstanceID) const;
    void SetCameraPosition(const FString& InstanceID, const FVector& Position);
    float GetCameraFOV(const FString& InstanceID) const;
    void SetCameraFOV(const FString& InstanceID, float FOV);
    float GetEdgeThickness(const FString& InstanceID) const;
    void SetEdgeThickness(const FString& InstanceID, float Thickness);
    bool GetShowEdges(const FString& InstanceID) const;
    void SetShowEdges(const FString& InstanceID, bool bShow);
    FLinearColor GetEdgeColor(const FString& InstanceID) const;
    void SetEdgeColor(const FString& InstanceID, const FLinearColor& Color);
    bool GetIfResLim(const FString& InstanceID) const;
    void SetIfResLim(const FString& InstanceID, bool bLimit);
    int32 GetTargetCaptureFPS(const FString& InstanceID) const;
    void SetTargetCaptureFPS(const FString& InstanceID, int32 FPS);
    float GetExposureValue(const FString& InstanceID) const;
    void SetExposureValue(const FString& InstanceID, float Exposure);
    bool GetEnableTonemapping(const FString& InstanceID) const;
    void SetEnableTonemapping(const FString& InstanceID, bool bEnable);
    // The effective mask; the setter stores the raw value.
    uint32 GetPostProcessOverrideMask(const FString& InstanceID) const;
    void SetPostProcessOverrideMask(const FString& InstanceID, uint32 Mask);
    bool IsPostProcessOverrideEnabled(const FString& InstanceID, uint32 Flags) const;
    void SetPostProcessOverrideEnabled(const FString& InstanceID, uint32 Flags, bool bEnable);
    int32 GetAccumulationSampleCount(const FString& InstanceID) const;
    void SetAccumulationSampleCount(const FString& InstanceID, int32 Count);
    bool GetAutoDepthRange(const FString& InstanceID) const;
    void SetAutoDepthRange(const FString& InstanceID, bool bAuto);
    float GetDepthNearMeters(const FString& InstanceID) const;
    void SetDepthNearMeters(const FString& InstanceID, float Meters);
    float GetDepthFarMeters(const FString& InstanceID) const;
    void SetDepthFarMeters(const FString& InstanceID, float Meters);
    bool IsDepthRangeInitialized(const FString& InstanceID) const;
    void RestoreDepthRangeSettings(const FString& InstanceID, bool bAuto, float Near, float Far,
                                   bool bInitialized);
    FIntPoint GetTheoreticalOutputResolution(const FString& InstanceID) const;
    // Size of the processed render target (1920 x 1080 without one).
    FIntPoint GetActualRenderResolution(const FString& InstanceID) const;
    FIntPoint GetFinalOutputResolution(const FString& InstanceID) const;

    // ---- Texture registry ----
    // Weak references to the render targets the manager made and has not released yet.
    void RegisterTexture(UTextureRenderTarget2D* Texture);
    void UnregisterTexture(UTextureRenderTarget2D* Texture);
    // Diagnostics of the registry: whether this live texture is registered, and how many registered
    // textures are still alive.
    bool IsTextureRegistered(const UTextureRenderTarget2D* Texture) const;
    int32 GetNumLiveRegisteredTextures() const;

    // ---- Diagnostics ----
    // Multi-line state of one instance as it really is (textures, limits, captures).
    FString GetInstanceStatusReport(const FString& InstanceID) const;

    // ---- Capture render targets and screen activation (game thread) ----
    // Rebuilds the capture records from the loaded data set, with a render target for each screen the chosen
    // output needs.
    void CreateCaveComponents(const FString& InstanceID);
    // The size to create instead of Width x Height so that the card can hold it (CustomLimit > 0 caps the
    // sides further). Takes no lock.
    FIntPoint CalculateSafeTextureSize(int32 Width, int32 Height, const FString& DebugName,
                                       int32 CustomLimit) const;
    // The screen IDs the chosen output needs; empty when there is no answer.
    TArray<int32> GetRequiredScreenIDs(const FString& InstanceID) const;
    bool IsScreenRequired(const FString& InstanceID, int32 ScreenID) const;
    // Marks each capture active exactly when the chosen output needs its screen.
    void UpdateCaptureActivationStates(const FString& InstanceID);

    // ---- Render resources and display paths (game thread) ----
    // Sizes and, when needed, (re)creates the processed render target, prepares the camera and sets the
    // display path up one tick later.
    void SetupRenderResources(const FString& InstanceID);
    // Sets up the display path the instance's RenderType chooses: its view extension, or a post-process
    // material among the camera's blendables.
    void LoadPostProcessMaterialDeferred(const FString& InstanceID);
    TSharedPtr<FTalmeroViewExtension> GetOrCreateViewExtension(const FString& InstanceID);
    // Disables the instance's extension and forgets it; the renderer lets go of it when it is done with it.
    void CleanupViewExtension(const FString& InstanceID);
    // Hands the owner actor, the preview state, the camera pose and the processed texture to the extension.
    void UpdateViewExtensionData(const FString& InstanceID);

    // ---- The frame road (game thread) ----
    // One output frame of the instance: repairs its display path, rebuilds instead when its limits changed,
    // captures the screens, composes the output and hands it to the view extension.
    void RenderFrame(const FString& InstanceID);
    // Capture by the renderer: one view per active screen into its capture target, with jittered
    // accumulation and the GBuffer channel preview. The caller holds the lock.
    void RenderCaveViews(UWorld* World, const FString& InstanceID);
    // Creates (or re-sizes) every capture's pair of accumulation targets. The caller holds the lock.
    void PreInitializeAccumulationBuffers(const FString& InstanceID);

    // One instance's pooled scene-capture components: a hidden actor carrying one component per screen.
    // Held weakly: the engine destroys and collects them on its own (play ends, the level unloads, the
    // actor is deleted), and the next frame must then see them gone rather than read freed objects.
    struct FSceneCapturePool
    {
        TWeakObjectPtr<AActor> PoolActor;
        TWeakObjectPtr<UWorld> World;
        // Entry i serves capture i.
        TArray<TWeakObjectPtr<USceneCaptureComponent2D>> CaptureComponents;

        // Destroys the components and the actor.
        void Reset();
    };

    // ---- Modes, data loading and deferred saves (game thread) ----
    // Builds (or fully rebuilds) the instance's resources from its settings; marks it initialised and saves.
    void UpdateMode(const FString& InstanceID);
    // Restores what is missing or stale after the component came back or the editor-limit or sequence state
    // changed; never creates a record and never loads a data set.
    void LoadMode(const FString& InstanceID);
    // Loads the instance's data set; true when it has at least one input configuration.
    bool LoadConfigData(const FString& InstanceID);
    // Saves the instance's settings through its component on the world's next tick.
    void SaveConfigDeferred(const FString& InstanceID);

    // ---- UV mapping precompute ----
    // Game thread: precomputes the UV mapping of every active screen of the instance that has a capture
    // target.
    void CreateCaveUVs(const FString& InstanceID);
    // Fills OutData with the spatial grid of one screen's mesh, over AdvUV in render mode 3, else TargetUV.
    // Reads no manager state and takes no lock.
    void BuildSpatialPartition(const TArray<FUVVertex>& Vertices, const TArray<FIndexedTriangle>& Triangles,
                               FSpatialPartitionData& OutData, int32 CAVERenderMode);
    // Game thread: applies the outcomes of UV precompute commands that finished while the lock was taken, so
    // that the captures' buffers and precompute flags are current. Code that reads those flags calls it
    // first.
    void ApplyPendingUVResults();

    // ---- Cleanup (game thread) ----
    // Removes the instance completely: its pool, GPU resources, view extension and record.
    void CleanupCaveComponents(const FString& InstanceID);
    // Releases the instance's pool and GPU resources; the record and the view extension stay.
    void CleanupCaveComponentsX(const FString& InstanceID);
    // Releases the instance's render targets, view states and GPU buffer references; the records stay.
    void CleanupGPUResources(const FString& InstanceID);
    // Removes every initialised instance whose component is gone.
    void CleanupUnconnectedInstances();

private:
    // Lets tests take the manager's lock the way its own long operations do.
    friend class FTalmeroSystemManagerTestAccess;

    FTalmeroSystemManager();
    ~FTalmeroSystemManager();

    // Find-or-add without a lock of its own: callers hold the lock.
    FTalmeroInstanceData& GetOrCreateInstanceData(const FString& InstanceID);
    // Releases a render target the manager made: unregister it, release its resource, take it out of the root
    // set, begin its destruction, null the pointer. Null is ignored.
    void ReleaseRenderTarget(UTextureRenderTarget2D*& Target);

    // Capture by the pooled scene-capture components of the instance, one screen per call. The caller holds
    // the lock once; this leaves it while the pool is fetched and rebuilt.
    void DirectSceneRender(UWorld* World, const FString& InstanceID, int32 CaptureIndex);
    FSceneCapturePool& GetOrCreateCapturePool(const FString& InstanceID);
    // (Re)builds the pool's actor and components when the world, the screen count or the actor changed.
    void EnsureCapturePoolComponents(FSceneCapturePool& Pool, UWorld* World, const FString& InstanceID);

    TMap<FString, FSceneCapturePool> CapturePools;
    // Counts the captures made while a GBuffer channel is previewed; each one's capture key.
    uint64 CaptureFrameCounter = 0;
    TMap<FString, TSharedPtr<FTalmeroViewExtension>> ViewExtensions;
    TMap<FString, FTalmeroInstanceData> Instances;
    // Recursive: the operations that hold it call others that take it again. Held across render-command
    // flushes and garbage collection, so render-thread code must never wait for it.
    mutable FCriticalSection CriticalSection;
    TSet<TWeakObjectPtr<UTextureRenderTarget2D>> RegisteredTextures;

    // Runs CleanupUnconnectedInstances when some record has lost its component.
    void CheckAndCleanupOrphanedData();

    // ---- Modes ----
    // Whether a movie-scene capture is running, and then the game viewport's size.
    bool GetSequenceRenderingState(FIntPoint& OutSize) const;
    // Editor limits: only in the editor and an editor world.
    bool ShouldApplyEditorResolutionLimit(UWorld* World) const;
    bool ShouldUseHighQualityRendering(UWorld* World) const;
    // The world of the instance's component; null without a valid component.
    UWorld* GetInstanceWorld(const FTalmeroInstanceData& Record) const;

    // ---- UV mapping precompute ----
    void InitializeUVData(const FString& InstanceID, FTalmeroCapture& Capture,
                          const FCaptureComponentConfig& Config);
    void PrecomputeUVMappingForCapture(const FString& InstanceID, int32 CaptureIndex);
    // Bodies of the render commands "CleanupOldUVBuffer" and "PrecomputeUVGPU_Indexed" (render thread).
    void ReleaseOldUVBuffers(FRHICommandListImmediate& RHICmdList, const FString& InstanceID,
                             int32 CaptureIndex);
    void PrecomputeUVOnGPU(FRHICommandListImmediate& RHICmdList, const FUVPrecomputeRequest& Request,
                           uint64 Serial);
    // Queues a command's outcome and applies the queue if the lock is free (never waits for it).
    void QueueUVResult(const TSharedPtr<FUVPrecomputeResult>& Result);
    // Callers hold the lock.
    void ApplyPendingUVResultsLocked();
    void ApplyUVResult(FUVPrecomputeResult& Result);

    // Outcomes of UV precompute commands not applied yet, oldest first. Guarded by UVResultsLock, which is
    // taken after CriticalSection, never the other way round, and never held while waiting for anything.
    FCriticalSection UVResultsLock;
    TArray<TSharedPtr<FUVPrecomputeResult>> PendingUVResults;
    // Per instance and capture index, the serial of the newest precompute request; older outcomes are
    // dropped.
    TMap<FString, TArray<uint64>> LatestUVRequests;
    uint64 UVRequestSerial = 0;
};
