#pragma once
// Fixture of the UV precompute tests: a live RHI with the plugin's shaders mapped, an editor world with a
// registered camera component, and instance records prepared with a loaded data set and capture targets (the
// state the capture-target road leaves), so that a precompute runs end to end through the render commands.
#include "Engine/TextureRenderTarget2D.h"
#include "Engine/World.h"
#include "GlobalShader.h"
#include "Misc/Guid.h"
#include "RHI.h"
#include "RenderingThread.h"
#include "ShaderCore.h"
#include "SysMgr_SystemManager.h"
#include "TextureResource.h"
#include "UVPrecomputeSupport.h"
#include "VRCameraComponent.h"
#include <gtest/gtest.h>

// Lets tests hold the manager's lock the way its long operations do.
class FTalmeroSystemManagerTestAccess
{
public:
    static FCriticalSection& Lock(FTalmeroSystemManager& Manager) { return Manager.CriticalSection; }
    static bool GetSequenceRenderingState(FTalmeroSystemManager& Manager, FIntPoint& OutSize)
    {
        return Manager.GetSequenceRenderingState(OutSize);
    }
    static bool ShouldApplyEditorResolutionLimit(FTalmeroSystemManager& Manager, UWorld* World)
    {
        return Manager.ShouldApplyEditorResolutionLimit(World);
    }
    static bool ShouldUseHighQualityRendering(FTalmeroSystemManager& Manager, UWorld* World)
    {
        return Manager.ShouldUseHighQualityRendering(World);
    }
};

namespace talmero::uvtest
{

inline FTalmeroSystemManager& Manager()
{
    return FTalmeroSystemManager::Get();
}

class FUVPrecomputeTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Commands run inline unless a test starts the render thread itself.
        ASSERT_TRUE(InitInlineRendering()) << "no Vulkan device";
        World = UWorld::CreateWorld(EWorldType::Editor, false);
    }

    void TearDown() override
    {
        if (IsRenderingThreadRunning())
            StopRenderingThread();
        FlushRenderingCommands();
        Manager().ApplyPendingUVResults();
        GlobalShaderTestHooks::ResetDisabledShaderTypes();
        GlobalShaderTestHooks::ResetExtraDefines();
        if (World)
            World->DestroyWorld();
        RemoveShaderSourceDirectoryMapping(TEXT("/Plugin/TALMERO"));
    }

    static FString NewID() { return FGuid::NewGuid().ToString(EGuidFormats::Digits); }

    // A render target of the given size, rooted for the test's life.
    static UTextureRenderTarget2D* MakeTarget(int32 Width, int32 Height)
    {
        UTextureRenderTarget2D* Target = NewObject<UTextureRenderTarget2D>();
        Target->AddToRoot();
        Target->InitAutoFormat(uint32(Width), uint32(Height));
        Target->UpdateResourceImmediate(true);
        return Target;
    }

    // A camera component on an actor of the test's world, registered.
    UVRCameraComponent* MakeComponent()
    {
        AActor* Actor = World->SpawnActor<AActor>();
        UVRCameraComponent* Component = NewObject<UVRCameraComponent>(Actor);
        Component->RegisterComponent();
        return Component;
    }

    // An instance whose data set is loaded and whose screens all have an active capture target; the output
    // is OutputSize (no processed target when it is zero).
    FString MakeInstance(const FConfigPair& Pair, int32 OutUVID, int32 RenderMode, FIntPoint OutputSize)
    {
        const FString ID = NewID();
        Manager().RegisterComponent(ID, MakeComponent());
        FTalmeroInstanceData& Record = *Manager().GetInstanceData(ID);
        Record.ConfigData = Pair;
        Record.bConfigDataLoaded = true;
        Record.OutUVID = OutUVID;
        Record.CAVERenderMode = RenderMode;
        Record.CameraPosition = Pair.CameraParams.CameraPosition;
        Record.CameraFOV = Pair.CameraParams.CameraFOV;
        if (OutputSize.X > 0)
            Record.ProcessedRenderTarget = MakeTarget(OutputSize.X, OutputSize.Y);
        Record.CaveCaptures.SetNum(Pair.InputConfigs.Num());
        for (int32 I = 0; I < Pair.InputConfigs.Num(); ++I)
        {
            Record.CaveCaptures[I].RenderTarget = MakeTarget(16, 16);
            Record.CaveCaptures[I].CropRegion = Pair.InputConfigs[I].CropRegion;
            Record.CaveCaptures[I].bIsActive = true;
        }
        return ID;
    }

    static FTalmeroInstanceData& Record(const FString& ID) { return *Manager().GetInstanceData(ID); }

    // The contract the GPU must fulfil for one screen, from the record's own settings.
    static mapref::FMappingContract ContractOf(const FString& ID, int32 Screen)
    {
        const FTalmeroInstanceData& R = Record(ID);
        const UTextureRenderTarget2D* Mapping = R.CaveCaptures[Screen].PrecomputedUV;
        return uvtest::ContractOf(R, Screen, Mapping->SizeX, Mapping->SizeY);
    }

    // The mapping texture's pixels, read back from the GPU (top row first).
    static TArray<FLinearColor> ReadPixels(UTextureRenderTarget2D* Texture)
    {
        return ReadRenderTargetPixels(Texture);
    }

    UWorld* World = nullptr;
};

} // namespace talmero::uvtest
