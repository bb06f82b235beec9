/*
 * Holds the editor's global engine object and its play session: a static referencer reports
 * GEditor to the collector, PlayInEditor creates at most one live play world at a time, and
 * EndPlayMap tears it down.
 */
#include "Editor/EditorEngine.h"
#include "Engine/World.h"
#include "RenderingThread.h"

UEditorEngine* GEditor = nullptr;
bool GIsEditor = false;

namespace
{
// The editor engine lives as long as it is installed.
class FEditorEngineReferencer final : public FGCObject
{
public:
    void AddReferencedObjects(FReferenceCollector& Collector) override
    {
        UEditorEngine* const& Editor = GEditor;
        // The global is read at every collection, so whatever GEditor points to at that moment is
        // the object reported.
        Collector.AddReferencedObject(Editor);
    }
    FString GetReferencerName() const override { return TEXT("GEditor"); }
};
FEditorEngineReferencer GEditorReferencer;
} // namespace

UEditorEngine::UEditorEngine() : TimerManager(MakeShared<FTimerManager>()) {}

void UEditorEngine::RedrawAllViewports(bool bInvalidateHitProxies)
{
    ++RedrawCount;
    RedrawDelegate.Broadcast(bInvalidateHitProxies);
}

UWorld* UEditorEngine::PlayInEditor(UWorld* EditorWorld)
{
    // A live play world blocks a second session, and the caller gets null.
    if (IsValid(PlayWorld))
        return nullptr;
    PlayWorld = UWorld::DuplicateWorldForPIE(EditorWorld);
    return PlayWorld;
}

void UEditorEngine::EndPlayMap()
{
    if (!PlayWorld)
        return;
    if (IsValid(PlayWorld))
        PlayWorld->DestroyWorld();
    PlayWorld = nullptr;
    // Pending render commands finish before garbage is collected.
    FlushRenderingCommands();
    CollectGarbage(RF_NoFlags, true);
}

void UEditorEngine::AddReferencedObjects(FReferenceCollector& Collector)
{
    Super::AddReferencedObjects(Collector);
    Collector.AddReferencedObject(PlayWorld);
}
