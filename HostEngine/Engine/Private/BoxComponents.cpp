/*
 * Makes primitive components visible to a scene as render boxes with hit proxies. Registering a
 * primitive adds it and its proxies to the world's scene, and unregistering removes both. A plain
 * box component gives one box and one actor proxy. The instanced variant stores component-relative
 * instance transforms and gives one box and one proxy per instance, keyed by instance index. The
 * scene keeps an ordered list plus a set for deduplication, and gathers boxes from every visible,
 * unfiltered primitive.
 */
#include "Components/BoxComponent.h"
#include "Components/InstancedStaticMeshComponent.h"
#include "Engine/World.h"
#include "GameFramework/Actor.h"
#include "SceneInterface.h"

#include <cmath>

namespace
{
// A diagonal matrix that scales each axis by the matching component of Scale.
FMatrix ScaleMatrix(const FVector& Scale)
{
    FMatrix M = FMatrix::Identity;
    M.M[0][0] = Scale.X;
    M.M[1][1] = Scale.Y;
    M.M[2][2] = Scale.Z;
    return M;
}
} // namespace

// Each row is a basis axis after the transform's rotation and scale, plus the translation, so
// matrices are applied left to right, local first.
FMatrix TransformToMatrix(const FTransform& Transform)
{
    const FVector X = Transform.TransformVector(FVector(1, 0, 0));
    const FVector Y = Transform.TransformVector(FVector(0, 1, 0));
    const FVector Z = Transform.TransformVector(FVector(0, 0, 1));
    return FMatrix(X, Y, Z, Transform.GetTranslation());
}

// ---- Primitive component: scene and hit proxies ----
bool UPrimitiveComponent::ShouldRenderInGame() const
{
    if (!IsVisible() || bHiddenInGame)
        return false;
    const AActor* Owner = GetOwner();
    // A component without an owner renders whenever it is visible.
    return !Owner || (!Owner->IsHidden() && !Owner->IsActorBeingDestroyed());
}

void UPrimitiveComponent::OnRegister()
{
    Super::OnRegister();
    UWorld* World = GetWorld();
    // Without a scene, nothing is added and no proxies are made; OnUnregister then has nothing to
    // remove.
    Scene = World ? World->Scene : nullptr;
    if (!Scene)
        return;
    CreateHitProxies(HitProxies);
    Scene->AddPrimitive(this);
}

void UPrimitiveComponent::OnUnregister()
{
    if (Scene)
        Scene->RemovePrimitive(this);
    Scene = nullptr;
    HitProxies.Empty();
    Super::OnUnregister();
}

void UPrimitiveComponent::RecreateHitProxies()
{
    if (!Scene)
        return;
    HitProxies.Empty();
    CreateHitProxies(HitProxies);
}

void UPrimitiveComponent::CreateHitProxies(TArray<TRefCountPtr<HHitProxy>>& Out)
{
    // One proxy per component, pointing at both the owning actor and this component.
    Out.Add(TRefCountPtr<HHitProxy>(new HActor(GetOwner(), this)));
}

// ---- Box component ----
UBoxComponent::UBoxComponent() : UBoxComponent(FObjectInitializer::Get()) {}
UBoxComponent::UBoxComponent(const FObjectInitializer& ObjectInitializer)
    : UPrimitiveComponent(ObjectInitializer)
{
    UpdateLocalBounds();
}

void UBoxComponent::SetBoxExtent(const FVector& InBoxExtent, bool)
{
    // Negative extents are folded to positive: (-2, 3, -4) becomes (2, 3, 4).
    BoxExtent = FVector(std::abs(InBoxExtent.X), std::abs(InBoxExtent.Y), std::abs(InBoxExtent.Z));
    UpdateLocalBounds();
}

FVector UBoxComponent::GetScaledBoxExtent() const
{
    const FVector S = GetComponentScale();
    // Extent (2, 3, 4) under scale (-1, 2, 0.5) gives (2, 6, 2); mirroring never makes it
    // negative.
    return FVector(BoxExtent.X * std::abs(S.X), BoxExtent.Y * std::abs(S.Y), BoxExtent.Z * std::abs(S.Z));
}

void UBoxComponent::UpdateLocalBounds()
{
    LocalBounds = FBox(-BoxExtent, BoxExtent);
}

void UBoxComponent::GetSceneBoxes(TArray<FSceneBox>& Out) const
{
    FSceneBox& Box = Out.Emplace_GetRef();
    // Scales by BoxExtent before the component transform, the same half-extents that LocalBounds
    // uses.
    Box.LocalToWorld = ScaleMatrix(BoxExtent) * TransformToMatrix(GetComponentTransform());
    Box.BaseColor = BaseColor;
    Box.EmissiveColor = EmissiveColor;
    // A component outside any scene has no proxies and gets the default id.
    Box.HitProxyId = HitProxies.IsEmpty() ? FHitProxyId() : HitProxies[0]->Id;
    Box.Actor = GetOwner();
    Box.Component = this;
}

// ---- Instanced boxes ----
UInstancedStaticMeshComponent::UInstancedStaticMeshComponent()
    : UInstancedStaticMeshComponent(FObjectInitializer::Get())
{
}
UInstancedStaticMeshComponent::UInstancedStaticMeshComponent(const FObjectInitializer& ObjectInitializer)
    : UBoxComponent(ObjectInitializer)
{
    // The base constructor's call ran the base version, since virtual calls in a constructor
    // resolve to the class being built; this replaces the single box with the instances' bounds,
    // empty when there are none.
    UpdateLocalBounds();
}

void UInstancedStaticMeshComponent::UpdateLocalBounds()
{
    LocalBounds = FBox();
    const FBox Unit(-BoxExtent, BoxExtent);
    for (const FTransform& T : InstanceTransforms)
        LocalBounds += Unit.TransformBy(T);
}

void UInstancedStaticMeshComponent::InstancesChanged()
{
    UpdateLocalBounds();
    RecreateHitProxies();
}

int32 UInstancedStaticMeshComponent::AddInstance(const FTransform& InstanceTransform, bool bWorldSpace)
{
    const int32 Index = InstanceTransforms.Add(
        bWorldSpace ? InstanceTransform.GetRelativeTransform(GetComponentTransform()) : InstanceTransform);
    // Bounds only grow here: take in the new box instead of measuring every instance again, so that a level
    // of n instances loads in time linear in n.
    LocalBounds += FBox(-BoxExtent, BoxExtent).TransformBy(InstanceTransforms[Index]);
    // Earlier instances keep their proxies (and indices).
    if (GetScene())
        HitProxies.Add(TRefCountPtr<HHitProxy>(new HInstancedStaticMeshInstance(this, Index)));
    return Index;
}

bool UInstancedStaticMeshComponent::RemoveInstance(int32 InstanceIndex)
{
    if (!InstanceTransforms.IsValidIndex(InstanceIndex))
        return false;
    InstanceTransforms.RemoveAt(InstanceIndex);
    // Later instances shift down by one (removing 1 of 3 turns old index 2 into 1), so bounds and
    // all proxies are rebuilt.
    InstancesChanged();
    return true;
}

bool UInstancedStaticMeshComponent::UpdateInstanceTransform(int32 InstanceIndex,
                                                            const FTransform& NewInstanceTransform,
                                                            bool bWorldSpace)
{
    if (!InstanceTransforms.IsValidIndex(InstanceIndex))
        return false;
    InstanceTransforms[InstanceIndex] =
        bWorldSpace ? NewInstanceTransform.GetRelativeTransform(GetComponentTransform())
                    : NewInstanceTransform;
    // Rebuilt from every instance because the bounds can shrink; proxies are kept, since no index
    // changes.
    UpdateLocalBounds();
    return true;
}

bool UInstancedStaticMeshComponent::GetInstanceTransform(int32 InstanceIndex,
                                                         FTransform& OutInstanceTransform,
                                                         bool bWorldSpace) const
{
    if (!InstanceTransforms.IsValidIndex(InstanceIndex))
        return false;
    // Applies the instance transform first, then the component transform.
    OutInstanceTransform = bWorldSpace ? InstanceTransforms[InstanceIndex] * GetComponentTransform()
                                       : InstanceTransforms[InstanceIndex];
    return true;
}

void UInstancedStaticMeshComponent::ClearInstances()
{
    InstanceTransforms.Empty();
    InstancesChanged();
}

void UInstancedStaticMeshComponent::CreateHitProxies(TArray<TRefCountPtr<HHitProxy>>& Out)
{
    // One proxy per instance, with no separate actor-wide proxy.
    for (int32 I = 0; I < InstanceTransforms.Num(); ++I)
        Out.Add(TRefCountPtr<HHitProxy>(new HInstancedStaticMeshInstance(this, I)));
}

void UInstancedStaticMeshComponent::GetSceneBoxes(TArray<FSceneBox>& Out) const
{
    const FMatrix ComponentToWorld = TransformToMatrix(GetComponentTransform());
    const FMatrix Extent = ScaleMatrix(BoxExtent);
    for (int32 I = 0; I < InstanceTransforms.Num(); ++I)
    {
        FSceneBox& Box = Out.Emplace_GetRef();
        Box.LocalToWorld = Extent * TransformToMatrix(InstanceTransforms[I]) * ComponentToWorld;
        Box.BaseColor = BaseColor;
        Box.EmissiveColor = EmissiveColor;
        // Instances without a proxy, as outside a scene, get the default id.
        Box.HitProxyId = HitProxies.IsValidIndex(I) ? HitProxies[I]->Id : FHitProxyId();
        Box.Actor = GetOwner();
        Box.Component = this;
        Box.InstanceIndex = I;
    }
}

// ---- Scene ----
void FSceneInterface::AddPrimitive(UPrimitiveComponent* Primitive)
{
    // The set rejects duplicates, while the array keeps insertion order for gathering.
    if (PrimitiveSet.insert(Primitive).second)
        Primitives.Add(Primitive);
}

void FSceneInterface::RemovePrimitive(UPrimitiveComponent* Primitive)
{
    if (PrimitiveSet.erase(Primitive) != 0)
        Primitives.RemoveAt(Primitives.FindLast(Primitive));
}

void FSceneInterface::GatherBoxes(TArray<FSceneBox>& Out, const FSceneBoxFilter* Filter) const
{
    for (const UPrimitiveComponent* Primitive : Primitives)
    {
        if (!Primitive->ShouldRenderInGame() || Primitive->IsGarbage())
            continue;
        // A primitive is skipped when it or its owning actor is in the filter's hidden lists.
        if (Filter && (Filter->HiddenComponents.Contains(Primitive) ||
                       (Primitive->GetOwner() && Filter->HiddenActors.Contains(Primitive->GetOwner()))))
            continue;
        Primitive->GetSceneBoxes(Out);
    }
}

void FSceneInterface::RecreateHitProxies()
{
    // All proxies go first, so the new ones reuse freed slots in another order.
    for (UPrimitiveComponent* Primitive : Primitives)
        Primitive->HitProxies.Empty();
    for (UPrimitiveComponent* Primitive : Primitives)
        Primitive->CreateHitProxies(Primitive->HitProxies);
}

void UBoxComponent::CopyStateForDuplicate(const UObject& Source)
{
    Super::CopyStateForDuplicate(Source);
    const UBoxComponent& From = static_cast<const UBoxComponent&>(Source);
    // Goes through SetBoxExtent so LocalBounds follows the copied extent.
    SetBoxExtent(From.BoxExtent);
    BaseColor = From.BaseColor;
    EmissiveColor = From.EmissiveColor;
}

void UInstancedStaticMeshComponent::CopyStateForDuplicate(const UObject& Source)
{
    Super::CopyStateForDuplicate(Source);
    InstanceTransforms = static_cast<const UInstancedStaticMeshComponent&>(Source).InstanceTransforms;
    // The base copy sized the bounds for one box; this rebuilds them and the proxies for the
    // copied instances.
    InstancesChanged();
}
