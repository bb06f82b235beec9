#include "EngineLoop.h"
#include "Editor/EditorEngine.h"
#include "Engine/World.h"
#include "RenderTargetPool.h"
#include "RenderingThread.h"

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
    // After the frame's render work: transient targets no frame has used for a while are freed.
    ENQUEUE_RENDER_COMMAND(TickRenderTargetPool)
    ([](FRHICommandListImmediate&) { GRenderTargetPool.TickPoolElements(); });
}
