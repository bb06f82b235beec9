#include "EngineLoop.h"
#include "Editor/EditorEngine.h"
#include "Engine/World.h"
#include "RenderTargetPool.h"
#include "RenderingThread.h"
#include "Modules/ModuleManager.h"

FEngineLoop GEngineLoop;
uint64 GFrameCounter = 0;

void FEngineLoop::Tick(float DeltaTime)
{
    if (GEditor)
        GEditor->GetTimerManager()->Tick(DeltaTime);

    // Weak: a world may be destroyed by what another world's frame runs.
    TArray<TWeakObjectPtr<UWorld>> Worlds;
    // While a play session runs, the editor's worlds wait.
    const TArray<UWorld*> Registered = UWorld::GetRegisteredWorlds();
    const bool bPlaying = Registered.ContainsByPredicate([](const UWorld* World)
                                                         { return World->WorldType == EWorldType::PIE; });
    for (UWorld* World : Registered)
        if (!bPlaying || World->WorldType != EWorldType::Editor)
            Worlds.Add(TWeakObjectPtr<UWorld>(World));
    for (const TWeakObjectPtr<UWorld>& Weak : Worlds)
        if (UWorld* World = Weak.Get())
            World->Tick(LEVELTICK_All, DeltaTime);

    ++GFrameCounter;
    FCoreDelegates::OnEndFrame.Broadcast();
    // After the frame's render work: transient targets no frame has used for a while are freed, then the
    // memory blocks left empty for a while.
    ENQUEUE_RENDER_COMMAND(TickRenderTargetPool)
    (
        [](FRHICommandListImmediate&)
        {
            GRenderTargetPool.TickPoolElements();
            RHIEndFrame();
        });
}

void FEngineLoop::Init()
{
    if (bInitialized)
        return;
    for (const FName& Name : FModuleManager::Get().GetRegisteredModuleNames())
        FModuleManager::Get().LoadModule(Name);
    bInitialized = true;
    if (!bPostEngineInitBroadcast)
    {
        bPostEngineInitBroadcast = true;
        FCoreDelegates::OnPostEngineInit.Broadcast();
    }
}

void FEngineLoop::Exit()
{
    FModuleManager::Get().UnloadModulesAtShutdown();
    bInitialized = false;
}
