#pragma once
// Fixture of the life-cycle tests: the engine as the editor (editor engine, an editor world with a scene), a
// live RHI with the plugin's shaders, a small data set in a temporary project, manual engine time, and the
// live-object counters taken at the start so that a test can check that everything it made went away.
#include "Data_ConfigManager.h"
#include "DataSetGen.h"
#include "Editor/EditorEngine.h"
#include "Engine/Engine.h"
#include "Engine/World.h"
#include "EngineLoop.h"
#include "HAL/PlatformTime.h"
#include "RHI.h"
#include "RHIResources.h"
#include "TextureResource.h"
#include "Engine/TextureRenderTarget2D.h"
#include "RendererInterface.h"
#include "RenderingThread.h"
#include "SceneTypes.h"
#include "ShaderCore.h"
#include "SysMgr_SystemManager.h"
#include "TestSupport.h"
#include "UObject/GarbageCollection.h"
#include "VRCamActor.h"
#include "VRCameraComponent.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <ostream>
#include <string>

namespace talmero::lifecycle
{

inline FTalmeroSystemManager& Manager()
{
    return FTalmeroSystemManager::Get();
}

// What is alive in the process: engine objects, GPU textures, buffers and views, renderer view states.
struct FLiveCounts
{
    int32 Objects = 0;
    int32 Textures = 0;
    int32 Buffers = 0;
    int32 Views = 0;
    int32 ViewStates = 0;

    static FLiveCounts Now()
    {
        FlushRenderingCommands();
        FLiveCounts C;
        C.Objects = FUObjectRegistry::NumObjects();
        C.Textures = FRHIResource::GetNumLive(RRT_Texture);
        C.Buffers = FRHIResource::GetNumLive(RRT_Buffer);
        C.Views = FRHIResource::GetNumLive(RRT_ShaderResourceView) +
                  FRHIResource::GetNumLive(RRT_UnorderedAccessView);
        C.ViewStates = FSceneViewStateReference::GetNumLiveStates();
        return C;
    }
    bool operator==(const FLiveCounts& O) const
    {
        return Objects == O.Objects && Textures == O.Textures && Buffers == O.Buffers && Views == O.Views &&
               ViewStates == O.ViewStates;
    }
};

inline void PrintTo(const FLiveCounts& C, std::ostream* Os)
{
    *Os << "{objects " << C.Objects << ", textures " << C.Textures << ", buffers " << C.Buffers << ", views "
        << C.Views << ", view states " << C.ViewStates << "}";
}

class FLifecycleTest : public ::testing::Test
{
protected:
    static constexpr const char* DataSetName = "LifeCave";
    static constexpr float TickSeconds = 1.0f / 60.0f;

    void SetUp() override
    {
        ASSERT_TRUE(InitInlineRendering()) << "no Vulkan device";
        // A box room of five screens; output 1 needs all of them, output 2 only the front wall.
        gen::GenOptions Options;
        Options.UserName = DataSetName;
        Options.CylinderSegments = 0;
        Options.Density = 3;
        Options.CaptureHeight = 48;
        Options.OutputPixelsPerCm = 0.2;
        gen::WriteDataSetFolder(
            gen::Generate(Options),
            std::filesystem::path((Project.DatasDir() + TEXT("/") + DataSetName).ToUtf8()));

        PreviousEditor = GEditor;
        PreviousEngine = GEngine;
        bPreviousIsEditor = GIsEditor;
        GEditor = NewObject<UEditorEngine>();
        GEngine = GEditor;
        GIsEditor = true;
        FPlatformTime::SetManualSeconds(1000.0);

        CollectGarbage(RF_NoFlags, true);
        Baseline = FLiveCounts::Now();
        EditorWorld = UWorld::CreateWorld(EWorldType::Editor, true, FName(TEXT("LifecycleRoom")));
        ASSERT_NE(EditorWorld, nullptr);
    }

    void TearDown() override
    {
        if (IsRenderingThreadRunning())
            StopRenderingThread();
        FlushRenderingCommands();
        if (GEditor && GEditor->PlayWorld)
            GEditor->EndPlayMap();
        if (IsValid(EditorWorld))
            EditorWorld->DestroyWorld();
        FlushRenderingCommands();
        Manager().ApplyPendingUVResults();
        for (const FString& ID : Manager().GetAllInstanceIDs())
            Manager().CleanupCaveComponents(ID);
        GEditor = PreviousEditor;
        GEngine = PreviousEngine;
        GIsEditor = bPreviousIsEditor;
        FPlatformTime::ClearManualSeconds();
        CollectGarbage(RF_NoFlags, true);
        RemoveShaderSourceDirectoryMapping(TEXT("/Plugin/TALMERO"));
    }

    // Settings stored for ID as a previous run would have left them: the test data set, output Output, the
    // editor limit off (every tick may render), then Edit's changes.
    static void StoreSettings(const FString& ID, const std::function<void(FVRCameraConfig&)>& Edit = {},
                              int32 Output = 1)
    {
        FVRCameraConfig Config;
        Config.UserName = DataSetName;
        Config.OutUVID = Output;
        Config.IfResLim = false;
        if (Edit)
            Edit(Config);
        FVRConfigManager::SaveConfig(ID, Config);
    }

    // A camera actor placed as a level load places it: constructed, its saved ID set (none: a new camera),
    // then registered.
    static AVRCamActor* PlaceCamera(UWorld* World, const FString& ID = FString(),
                                    const FVector& Location = FVector(0, 0, 150))
    {
        const FTransform Pose(FRotator(0, 0, 0), Location);
        AVRCamActor* Camera = World->SpawnActorDeferred<AVRCamActor>(AVRCamActor::StaticClass(), Pose);
        if (!Camera)
            return nullptr;
        if (!ID.IsEmpty())
            Camera->GetVRCameraComponent()->InstanceID = ID;
        Camera->FinishSpawning(Pose);
        Settle();
        return Camera;
    }

    // Lets queued render commands and precompute outcomes land, as the next frame would find them.
    static void Settle()
    {
        FlushRenderingCommands();
        Manager().ApplyPendingUVResults();
    }

    // One engine frame, engine time moving on by Seconds. True when a render command was enqueued during
    // it (a camera rendered; nothing else in these worlds enqueues work).
    static bool Tick(double Seconds = TickSeconds)
    {
        FPlatformTime::AdvanceManualSeconds(Seconds);
        // The engine queues work of its own every frame; a camera's render is its screens' view families.
        const uint64 Before = GetRendererModule().GetNumViewFamiliesRendered();
        GEngineLoop.Tick(static_cast<float>(Seconds));
        const bool bRendered = GetRendererModule().GetNumViewFamiliesRendered() != Before;
        Settle();
        return bRendered;
    }

    // Ticks until the camera's settling period is over; returns the ticks it took.
    static int32 TickUntilSettled(const UVRCameraComponent* Component, int32 Limit = 50)
    {
        int32 Ticks = 0;
        while (Component->IsStabilizing() && Ticks < Limit)
        {
            Tick();
            ++Ticks;
        }
        return Ticks;
    }

    // Paints a render target one colour (half floats, on the render thread, waited for).
    static void FillTarget(UTextureRenderTarget2D* Target, const FLinearColor& Colour)
    {
        ASSERT_NE(Target, nullptr);
        FTextureRenderTargetResource* Resource = Target->GameThread_GetRenderTargetResource();
        ASSERT_NE(Resource, nullptr);
        TRefCountPtr<FRHITexture> Texture(Resource->GetRenderTargetTexture());
        TArray<uint16> Halves;
        for (int32 I = 0; I < Target->SizeX * Target->SizeY; ++I)
            for (const float V : {Colour.R, Colour.G, Colour.B, Colour.A})
                Halves.Add(FloatToHalf(V));
        ENQUEUE_RENDER_COMMAND(FillTargetForTest)
        ([Texture, Halves](FRHICommandListImmediate& RHICmdList)
         { RHIUpdateTexture(RHICmdList, Texture, Halves.GetData(), uint64(Halves.Num()) * sizeof(uint16)); });
        FlushRenderingCommands();
    }

    // How many pixels of the target hold exactly Colour.
    static int32 CountPixels(UTextureRenderTarget2D* Target, const FLinearColor& Colour)
    {
        int32 N = 0;
        for (const FLinearColor& P : ReadRenderTargetPixels(Target))
            N += P == Colour;
        return N;
    }

    static std::string SettingsFileText(const FTempProject& InProject)
    {
        return ReadFileBytes(
            std::filesystem::path((InProject.Dir() + TEXT("/Config/DefaultTalmero.ini")).ToUtf8()));
    }

    FTempProject Project;
    UWorld* EditorWorld = nullptr;
    FLiveCounts Baseline;

private:
    UEditorEngine* PreviousEditor = nullptr;
    UEngine* PreviousEngine = nullptr;
    bool bPreviousIsEditor = false;
};

} // namespace talmero::lifecycle
