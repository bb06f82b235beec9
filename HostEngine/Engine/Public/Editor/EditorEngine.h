#pragma once
// The editor engine: present (GEditor non-null) only when the process runs as the editor. It has a timer
// manager of its own, ticked by the engine loop before the worlds.
#include "Engine/Engine.h"
#include "Engine/TimerManager.h"

class UWorld;

class UEditorEngine : public UEngine
{
    DECLARE_HOST_CLASS(UEditorEngine, UEngine, "Engine", "", CLASS_Native)
public:
    UEditorEngine();

    TSharedRef<FTimerManager> GetTimerManager() const { return TimerManager; }
    // Play in editor: makes the play world from EditorWorld (UWorld::DuplicateWorldForPIE) and begins play in
    // it. While it runs, the engine loop ticks the play world and not the editor's. Null when a session
    // already runs or the world cannot be duplicated.
    UWorld* PlayInEditor(UWorld* EditorWorld);
    // Ends the session: the play world ends play, is destroyed and collected.
    void EndPlayMap();
    UWorld* PlayWorld = nullptr;

    // Headless: counted, and announced to whoever draws viewports.
    void RedrawAllViewports(bool bInvalidateHitProxies = true);
    int32 GetRedrawAllViewportsCount() const { return RedrawCount; }
    void AddReferencedObjects(FReferenceCollector& Collector) override;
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
