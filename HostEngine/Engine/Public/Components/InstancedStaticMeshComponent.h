#pragma once
// Instanced boxes: one component draws its box at each of a list of instance transforms (relative to the
// component). Every instance takes the component's extent and colours. Each instance has a hit proxy of its
// own (HInstancedStaticMeshInstance).
#include "Components/BoxComponent.h"

class UInstancedStaticMeshComponent : public UBoxComponent
{
    DECLARE_HOST_CLASS(UInstancedStaticMeshComponent, UBoxComponent, "Engine", "", CLASS_Native)
public:
    UInstancedStaticMeshComponent();
    explicit UInstancedStaticMeshComponent(const FObjectInitializer& ObjectInitializer);

    // Index of the new instance. bWorldSpace: InstanceTransform is in world space, else relative.
    int32 AddInstance(const FTransform& InstanceTransform, bool bWorldSpace = false);
    // Later instances move down one index. False for a bad index.
    bool RemoveInstance(int32 InstanceIndex);
    bool UpdateInstanceTransform(int32 InstanceIndex, const FTransform& NewInstanceTransform,
                                 bool bWorldSpace = false);
    bool GetInstanceTransform(int32 InstanceIndex, FTransform& OutInstanceTransform,
                              bool bWorldSpace = false) const;
    int32 GetInstanceCount() const { return InstanceTransforms.Num(); }
    void ClearInstances();

    void GetSceneBoxes(TArray<FSceneBox>& Out) const override;
    void CopyStateForDuplicate(const UObject& Source) override;

protected:
    void CreateHitProxies(TArray<TRefCountPtr<HHitProxy>>& Out) override;
    void UpdateLocalBounds() override;

private:
    // Instance list changed: bounds, and hit proxies while registered.
    void InstancesChanged();

    TArray<FTransform> InstanceTransforms;
};
