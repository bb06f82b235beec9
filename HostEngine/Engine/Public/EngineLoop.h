#pragma once
// The engine's frame loop. One Tick is one frame: the editor's timer manager, then every registered
// world (its timer manager, its ticking actors and components, with LEVELTICK_All), then the frame
// counter moves on and FCoreDelegates::OnEndFrame is broadcast (viewports draw and hand their frame to
// the render thread from there). While a play-in-editor world exists, editor worlds are not ticked. Init and
// Exit are the engine's start-up and exit around the frames.
#include "CoreMinimal.h"

class FEngineLoop
{
public:
    // Engine start-up: loads (and so starts) every module made known so far, then broadcasts
    // FCoreDelegates::OnPostEngineInit, once per process however often it is called.
    void Init();
    bool IsEngineInitialized() const { return bInitialized; }
    void Tick(float DeltaTime = 1.0f / 60.0f);
    // Engine exit: shuts every loaded module down, the last loaded first. Init may run again afterwards
    // (tests), without a second post-init broadcast.
    void Exit();

private:
    bool bInitialized = false;
    bool bPostEngineInitBroadcast = false;
};

extern FEngineLoop GEngineLoop;
// Frames completed since start.
extern uint64 GFrameCounter;
