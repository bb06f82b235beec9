#include "EngineLoop.h"
#include "Editor/EditorEngine.h"
#include "Engine/World.h"

FEngineLoop GEngineLoop;
uint64 GFrameCounter = 0;

void FEngineLoop::Tick(float DeltaTime)
{
    if (GEditor)
        GEditor->GetTimerManager()->Tick(DeltaTime);

    // Weak: a world may be destroyed by what another world's frame runs.
    TArray<TWeakObjectPtr<UWorld>> Worlds;
    for (UWorld* World : UWorld::GetRegisteredWorlds())
        Worlds.Add(TWeakObjectPtr<UWorld>(World));
    for (const TWeakObjectPtr<UWorld>& Weak : Worlds)
        if (UWorld* World = Weak.Get())
            World->Tick(LEVELTICK_All, DeltaTime);

    ++GFrameCounter;
    FCoreDelegates::OnEndFrame.Broadcast();
}
