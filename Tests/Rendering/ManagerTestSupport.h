#pragma once
// Fixture of the manager's rendering operations: a world with a scene, a camera actor whose camera is the
// plugin's component, that component registered with the manager under its own instance ID, and a small data
// set put straight into the instance's record.
#include "RenderingTestSupport.h"
#include "SysMgr_SystemManager.h"
#include "SysMgr_ViewExtension.h"
#include "VRCameraComponent.h"

#include "Camera/CameraActor.h"
#include "Engine/TextureRenderTarget2D.h"
#include "Engine/World.h"
#include "TextureResource.h"

#include <functional>

// Reaches the manager's private helpers the way its own operations use them.
class FTalmeroSystemManagerTestAccess
{
public:
    static void ReleaseRenderTarget(UTextureRenderTarget2D*& Target)
    {
        FTalmeroSystemManager::Get().ReleaseRenderTarget(Target);
    }
    static TSharedPtr<FTalmeroViewExtension> FindViewExtension(const FString& InstanceID)
    {
        const TSharedPtr<FTalmeroViewExtension>* Found =
            FTalmeroSystemManager::Get().ViewExtensions.Find(InstanceID);
        return Found ? *Found : TSharedPtr<FTalmeroViewExtension>();
    }

    // The manager's lock, taken the way the frame road holds it.
    static void Lock() { FTalmeroSystemManager::Get().CriticalSection.Lock(); }
    static void Unlock() { FTalmeroSystemManager::Get().CriticalSection.Unlock(); }
    static bool TryLock() { return FTalmeroSystemManager::Get().CriticalSection.TryLock(); }
    static uint64 GetCaptureFrameCounter() { return FTalmeroSystemManager::Get().CaptureFrameCounter; }
    // Entries of the texture registry, stale ones included (a weak reference outlives its texture).
    static int32 NumTextureRegistryEntries() { return FTalmeroSystemManager::Get().RegisteredTextures.Num(); }
    static void DirectSceneRender(UWorld* World, const FString& InstanceID, int32 CaptureIndex)
    {
        FTalmeroSystemManager::Get().DirectSceneRender(World, InstanceID, CaptureIndex);
    }
    static FTalmeroSystemManager::FSceneCapturePool* FindCapturePool(const FString& InstanceID)
    {
        return FTalmeroSystemManager::Get().CapturePools.Find(InstanceID);
    }
    // Resets the instance's pool and forgets it.
    static void RemoveCapturePool(const FString& InstanceID)
    {
        FTalmeroSystemManager& Manager = FTalmeroSystemManager::Get();
        if (FTalmeroSystemManager::FSceneCapturePool* Pool = Manager.CapturePools.Find(InstanceID))
        {
            Pool->Reset();
            Manager.CapturePools.Remove(InstanceID);
        }
    }
};

// A camera actor whose camera component is the plugin's.
class ATalmeroTestCameraActor : public ACameraActor
{
    DECLARE_HOST_CLASS(ATalmeroTestCameraActor, ACameraActor, "Tests", "", CLASS_Native)
public:
    explicit ATalmeroTestCameraActor(const FObjectInitializer& ObjectInitializer)
        : ACameraActor(
              ObjectInitializer.SetDefaultSubobjectClass<UVRCameraComponent>(TEXT("CameraComponent")))
    {
    }
    UVRCameraComponent* GetVRCamera() const { return Cast<UVRCameraComponent>(GetCameraComponent()); }

    // Runs while the actor is being destroyed, before it and its components become garbage.
    std::function<void()> OnDestroyed;
    void Destroyed() override
    {
        if (OnDestroyed)
            OnDestroyed();
        ACameraActor::Destroyed();
    }
};

struct FTestScreen
{
    int32 ScreenID;
    int32 ResolutionX;
    int32 ResolutionY;
};

class FManagerRenderingTest : public FRenderingTest
{
protected:
    void SetUp() override
    {
        FRenderingTest::SetUp();
        World = UWorld::CreateWorld(EWorldType::Game, true);
        ASSERT_NE(World, nullptr);
        Camera = World->SpawnActor<ATalmeroTestCameraActor>(FVector(100, -40, 150), FRotator(5, 30, 0));
        ASSERT_NE(Camera, nullptr);
        Component = Camera->GetVRCamera();
        ASSERT_NE(Component, nullptr);
        ID = Component->InstanceID;
        // The camera registered itself (restored its settings, made its first build); each test starts from a
        // fresh record, and nothing of that build left scheduled, instead.
        Manager().CleanupCaveComponents(ID);
        World->GetTimerManager().ClearAllTimers();
        Manager().RegisterComponent(ID, Component);
    }

    void TearDown() override
    {
        FlushRenderingCommands();
        Manager().CleanupViewExtension(ID);
        if (FTalmeroInstanceData* Data = Record())
        {
            for (FTalmeroCapture& Capture : Data->CaveCaptures)
                FTalmeroSystemManagerTestAccess::ReleaseRenderTarget(Capture.RenderTarget);
            Data->CaveCaptures.Empty();
            Data->ProcessedTextureRHI = nullptr;
            FTalmeroSystemManagerTestAccess::ReleaseRenderTarget(Data->ProcessedRenderTarget);
            Data->OwnerComponent = nullptr;
        }
        World->DestroyWorld();
        FlushRenderingCommands();
        CollectGarbage(RF_NoFlags, true);
        FRenderingTest::TearDown();
    }

    static FTalmeroSystemManager& Manager() { return FTalmeroSystemManager::Get(); }
    FTalmeroInstanceData* Record() const { return Manager().GetInstanceData(ID); }

    // A loaded data set: one input per screen (in the order given) and one output per entry of Outputs,
    // each output requiring the listed screens.
    void LoadDataSet(const TArray<FTestScreen>& Screens, const TArray<TArray<int32>>& Outputs,
                     int32 OutUVID = 1, FIntPoint OutputResolution = FIntPoint(1920, 1080))
    {
        FTalmeroInstanceData* Data = Record();
        ASSERT_NE(Data, nullptr);
        FConfigPair Pair;
        for (const FTestScreen& Screen : Screens)
        {
            FCaptureComponentConfig Input;
            Input.GetID = Screen.ScreenID;
            Input.CaptureResolutionX = Screen.ResolutionX;
            Input.CaptureResolutionY = Screen.ResolutionY;
            Input.CropRegion = FCropRegion(0.1f * Screen.ScreenID, 0.0f, 0.5f, 1.0f);
            Input.LocationOffset = FVector(Screen.ScreenID, 2 * Screen.ScreenID, 0);
            Input.RotationOffset = FRotator(1.0 * Screen.ScreenID, 30.0 * Screen.ScreenID, 0.5);
            Input.FieldOfView = 60.0f + Screen.ScreenID;
            Pair.InputConfigs.Add(Input);
        }
        for (const TArray<int32>& Required : Outputs)
            Pair.OutputConfigs.Add(
                FOutputConfig(OutputResolution.X, OutputResolution.Y, FCropRegion(0, 0, 1, 1), Required));
        Data->ConfigData = Pair;
        Data->bConfigDataLoaded = true;
        Data->OutUVID = OutUVID;
    }

    // Fills a render target's texture with one colour (render thread, waited for).
    static void FillTarget(UTextureRenderTarget2D* Target, const FLinearColor& Color)
    {
        FillTarget(Target, [&Color](int32, int32) { return Color; });
    }

    // Fills a render target's texture with Colour(X, Y) in half floats (render thread, waited for).
    static void FillTarget(UTextureRenderTarget2D* Target,
                           const std::function<FLinearColor(int32, int32)>& Colour)
    {
        ASSERT_NE(Target, nullptr);
        FTextureRenderTargetResource* Resource = Target->GameThread_GetRenderTargetResource();
        ASSERT_NE(Resource, nullptr);
        TRefCountPtr<FRHITexture> Texture(Resource->GetRenderTargetTexture());
        TArray<uint16> Halves;
        Halves.Reserve(Target->SizeX * Target->SizeY * 4);
        for (int32 Y = 0; Y < Target->SizeY; ++Y)
            for (int32 X = 0; X < Target->SizeX; ++X)
            {
                const FLinearColor C = Colour(X, Y);
                for (const float V : {C.R, C.G, C.B, C.A})
                    Halves.Add(FloatToHalf(V));
            }
        ENQUEUE_RENDER_COMMAND(FillTargetForTest)
        ([Texture, Halves](FRHICommandListImmediate& RHICmdList)
         { RHIUpdateTexture(RHICmdList, Texture, Halves.GetData(), uint64(Halves.Num()) * sizeof(uint16)); });
        FlushRenderingCommands();
    }

    // Runs the world's timers for one tick (deferred work set "for the next tick").
    void TickTimers() { World->GetTimerManager().Tick(1.0f / 60.0f); }

    UWorld* World = nullptr;
    ATalmeroTestCameraActor* Camera = nullptr;
    UVRCameraComponent* Component = nullptr;
    FString ID;
};
