#pragma once
// The editor engine: present (GEditor non-null) only when the process runs as the editor. It has a timer
// manager of its own, ticked by the engine loop before the worlds.
#include "Engine/Engine.h"
#include "Engine/TimerManager.h"

class UEditorEngine : public UEngine
{
    DECLARE_HOST_CLASS(UEditorEngine, UEngine, "Engine", "", CLASS_Native)
public:
    UEditorEngine();

    TSharedRef<FTimerManager> GetTimerManager() const { return TimerManager; }
    // Headless: counted, and announced to whoever draws viewports.
    void RedrawAllViewports(bool bInvalidateHitProxies = true);
    int32 GetRedrawAllViewportsCount() const { return RedrawCount; }
    TMulticastDelegate<void(bool)>& OnRedrawAllViewports() { return RedrawDelegate; }

private:
    TSharedRef<FTimerManager> TimerManager;
    TMulticastDelegate<void(bool)> RedrawDelegate;
    int32 RedrawCount = 0;
};

// The editor engine; null outside the editor (and in tests that simulate its absence).
extern UEditorEngine* GEditor;
// Whether the process runs as the editor.
extern bool GIsEditor;
