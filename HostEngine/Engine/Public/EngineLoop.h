#pragma once
// The engine's frame loop. One Tick is one frame: the editor's timer manager, then every registered
// world (its timer manager, its ticking actors and components, with LEVELTICK_All), then the frame
// counter moves on and FCoreDelegates::OnEndFrame is broadcast (viewports draw and hand their frame to
// the render thread from there).
#include "CoreMinimal.h"

class FEngineLoop
{
public:
    void Tick(float DeltaTime = 1.0f / 60.0f);
};

extern FEngineLoop GEngineLoop;
// Frames completed since start.
extern uint64 GFrameCounter;
