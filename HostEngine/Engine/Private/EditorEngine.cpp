#include "Editor/EditorEngine.h"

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
