/*
 * Defines the global engine pointer and keeps the engine it points to reported to the collector
 * through a static referencer, alongside the engine's own viewport reference.
 */
#include "Engine/Engine.h"
#include "Engine/GameViewportClient.h"

UEngine* GEngine = nullptr;

namespace
{
// The engine object lives as long as it is installed.
class FEngineReferencer final : public FGCObject
{
public:
    void AddReferencedObjects(FReferenceCollector& Collector) override
    {
        UEngine* const& Engine = GEngine;
        Collector.AddReferencedObject(Engine);
    }
    FString GetReferencerName() const override { return TEXT("GEngine"); }
};
FEngineReferencer GEngineReferencer;
} // namespace

void UEngine::AddOnScreenDebugMessage(int32 Key, float TimeToDisplay, FColor DisplayColor,
                                      const FString& DebugMessage, bool bNewerOnTop,
                                      const FVector2D& TextScale)
{
    // Each call appends a new entry; a message with an existing Key is added again rather than
    // replacing the old one.
    OnScreenMessages.Add(
        FOnScreenMessage{Key, TimeToDisplay, DisplayColor, DebugMessage, bNewerOnTop, TextScale});
}

void UEngine::AddReferencedObjects(FReferenceCollector& Collector)
{
    Super::AddReferencedObjects(Collector);
    Collector.AddReferencedObject(GameViewport);
}
