/*
 * Checks the garbage collector's reachability rules and its hook for making object creation fail.
 * Objects are watched through weak pointers, and Alive tells whether CollectGarbage has freed them
 * yet. Objects are kept through the root set, properties listed by VisitProperties, FGCObject
 * referencers, the installed GEngine and registered worlds. A rooted outer does not keep its
 * inner, but an inner keeps its outer, and objects marked as garbage are freed even while
 * referenced, with writable references nulled.
 */
#include "Camera/CameraActor.h"
#include "CoreMinimal.h"
#include "Engine/Engine.h"
#include "Engine/World.h"
#include "EngineUtils.h"
#include "UObject/GarbageCollection.h"
#include "UObject/Object.h"
#include <gtest/gtest.h>

// Only declared here: a reflected pointer to it is followed by address.
class UOpaqueThing;

// A class as the header tool writes it for reflected classes: the boilerplate and a property
// visitor over the UPROPERTY members.
class UReflectedHolder : public UObject
{
    DECLARE_HOST_CLASS(UReflectedHolder, UObject, "Tests", "", CLASS_Native)
public:
    // Visits the base's properties first and then each member by name, so the collector can reach
    // what the holder references.
    template <typename SelfT, typename VisitorT> static void VisitProperties(SelfT& Self, VisitorT&& Visitor)
    {
        Super::VisitProperties(Self, Visitor);
        Visitor(TEXT("Single"), Self.Single, 0ull);
        Visitor(TEXT("List"), Self.List, 0ull);
        Visitor(TEXT("Wrapped"), Self.Wrapped, 0ull);
        Visitor(TEXT("Weak"), Self.Weak, 0ull);
        Visitor(TEXT("Opaque"), Self.Opaque, 0ull);
        Visitor(TEXT("Count"), Self.Count, 0ull);
    }
    UPackage* Single = nullptr;
    TArray<UObject*> List;
    TObjectPtr<UObject> Wrapped;
    TWeakObjectPtr<UObject> Weak;
    UOpaqueThing* Opaque = nullptr;
    int32 Count = 0;
};

// A non-object holding a reference.
struct FHolder : FGCObject
{
    UObject* Held = nullptr;
    void AddReferencedObjects(FReferenceCollector& Collector) override
    {
        // Passed by reference, so the collection can null Held once its object is freed as
        // garbage, as the referencer test expects.
        Collector.AddReferencedObject(Held);
    }
};

namespace
{
template <typename T> TWeakObjectPtr<T> Weak(T* Obj)
{
    return TWeakObjectPtr<T>(Obj);
}
bool Alive(const TWeakObjectPtr<UObject>& W)
{
    // Resolving the serial ignores garbage flags: an object that is destroyed but not yet
    // collected still counts as alive here, whereas IsValid may already be false.
    return FUObjectRegistry::Resolve(W.GetSerial()) != nullptr;
}
} // namespace

TEST(GarbageCollection, UnreachableObjectsAreFreedRootedOnesKept)
{
    UPackage* Loose = NewObject<UPackage>();
    UPackage* Rooted = NewObject<UPackage>();
    Rooted->AddToRoot();
    UPackage* Inner = NewObject<UPackage>(Rooted);
    // Weak pointers are taken before collection because the raw pointers can dangle after it.
    const TWeakObjectPtr<UObject> WLoose = Weak<UObject>(Loose), WRooted = Weak<UObject>(Rooted),
                                  WInner = Weak<UObject>(Inner);

    CollectGarbage();
    EXPECT_FALSE(Alive(WLoose));
    // A weak pointer to a freed object reports itself stale.
    EXPECT_TRUE(WLoose.IsStale());
    EXPECT_TRUE(Alive(WRooted));
    // Nothing refers to Inner: its rooted outer does not keep it.
    EXPECT_FALSE(Alive(WInner));

    Rooted->RemoveFromRoot();
    CollectGarbage();
    // Out of the root set and with no referrer, Rooted is freed by the next collection.
    EXPECT_FALSE(Alive(WRooted));
}

TEST(GarbageCollection, ReflectedPropertiesKeepObjectsAliveButWeakPointersDoNot)
{
    UReflectedHolder* Holder = NewObject<UReflectedHolder>();
    Holder->AddToRoot();
    UPackage* Single = NewObject<UPackage>();
    UPackage* InList = NewObject<UPackage>();
    UPackage* Wrapped = NewObject<UPackage>();
    UPackage* WeakOnly = NewObject<UPackage>();
    UPackage* Opaque = NewObject<UPackage>();
    // An inner object keeps its outer alive.
    UPackage* OuterOfWrapped = NewObject<UPackage>();
    UPackage* WrappedInner = NewObject<UPackage>(OuterOfWrapped);
    Holder->Single = Single;
    // The null entry is tolerated and stays in place.
    Holder->List = {InList, nullptr};
    Holder->Wrapped = WrappedInner;
    Holder->Weak = WeakOnly;
    // Cast to a type with no definition; only the address is stored.
    Holder->Opaque = reinterpret_cast<UOpaqueThing*>(Opaque);
    (void)Wrapped;

    // Wrapped is held by no property, and only WUnused watches it, so it is expected to be freed.
    const auto WSingle = Weak<UObject>(Single), WList = Weak<UObject>(InList),
               WWrappedInner = Weak<UObject>(WrappedInner), WOuter = Weak<UObject>(OuterOfWrapped),
               WWeakOnly = Weak<UObject>(WeakOnly), WOpaque = Weak<UObject>(Opaque),
               WUnused = Weak<UObject>(Wrapped);
    CollectGarbage();
    EXPECT_TRUE(Alive(WSingle));
    EXPECT_TRUE(Alive(WList));
    EXPECT_TRUE(Alive(WWrappedInner));
    // The holder reaches WrappedInner, and the inner keeps OuterOfWrapped alive.
    EXPECT_TRUE(Alive(WOuter));
    EXPECT_TRUE(Alive(WOpaque));
    EXPECT_FALSE(Alive(WWeakOnly));
    // The weak property neither keeps WeakOnly alive nor stays valid after it is freed.
    EXPECT_FALSE(Holder->Weak.IsValid());
    EXPECT_FALSE(Alive(WUnused));

    // Garbage is freed even while referenced, and the references that can be written are nulled.
    Single->MarkAsGarbage();
    // There are two routes to garbage, MarkAsGarbage and ConditionalBeginDestroy; both objects are
    // freed although the holder still points at them.
    InList->ConditionalBeginDestroy();
    CollectGarbage();
    EXPECT_FALSE(Alive(WSingle));
    EXPECT_FALSE(Alive(WList));
    EXPECT_EQ(Holder->Single, nullptr);
    ASSERT_EQ(Holder->List.Num(), 2);
    // The array keeps its length; only the freed entry becomes null.
    EXPECT_EQ(Holder->List[0], nullptr);
    // Opaque is not garbage, so the reference by address still keeps it.
    EXPECT_TRUE(Alive(WOpaque));

    Holder->RemoveFromRoot();
    CollectGarbage();
    // With the holder unrooted and freed, Opaque and the chain through WrappedInner to
    // OuterOfWrapped lose their last referrer.
    EXPECT_FALSE(Alive(WOpaque));
    EXPECT_FALSE(Alive(WOuter));
}

TEST(GarbageCollection, WorldsKeepTheirActorsAndComponentsUntilDestroyed)
{
    UWorld* World = UWorld::CreateWorld(EWorldType::Editor, false);
    ACameraActor* Camera = World->SpawnActor<ACameraActor>();
    ASSERT_NE(Camera, nullptr);
    UCameraComponent* Component = Camera->GetCameraComponent();
    // Blendables are references of the camera.
    UPackage* Blendable = NewObject<UPackage>();
    Component->AddOrUpdateBlendable(Blendable, 1.0f);
    // A component made with the actor as outer belongs to it even before registration.
    USceneComponent* Extra = NewObject<USceneComponent>(Camera);
    const auto WWorld = Weak<UObject>(World), WCamera = Weak<UObject>(Camera),
               WComponent = Weak<UObject>(Component), WBlendable = Weak<UObject>(Blendable),
               WExtra = Weak<UObject>(Extra), WPackage = Weak<UObject>(World->GetOutermost());

    CollectGarbage();
    // None of these is rooted; the registered world keeps its package, the camera and its
    // components, the extra component owned by the camera, and the blendable.
    for (const auto* W : {&WWorld, &WCamera, &WComponent, &WBlendable, &WExtra, &WPackage})
        EXPECT_TRUE(Alive(*W));

    // A destroyed blendable leaves a null entry, not a dangling one.
    Blendable->ConditionalBeginDestroy();
    CollectGarbage();
    EXPECT_FALSE(Alive(WBlendable));
    ASSERT_EQ(Component->PostProcessSettings.WeightedBlendables.Array.Num(), 1);
    // The entry stays in the array; only its object is nulled.
    EXPECT_EQ(Component->PostProcessSettings.WeightedBlendables.Array[0].Object, nullptr);

    // A destroyed actor goes with its components; the world stays.
    ASSERT_TRUE(Camera->Destroy());
    EXPECT_FALSE(IsValid(Camera));
    // Destroy invalidates the component at once; it is freed at the next collection.
    EXPECT_FALSE(WComponent.IsValid());
    CollectGarbage();
    EXPECT_FALSE(Alive(WCamera));
    EXPECT_FALSE(Alive(WComponent));
    EXPECT_FALSE(Alive(WExtra));
    EXPECT_TRUE(Alive(WWorld));

    World->DestroyWorld();
    // DestroyWorld removes the world from the registered worlds; the next collection frees it
    // along with its package.
    EXPECT_FALSE(UWorld::GetRegisteredWorlds().Contains(World));
    CollectGarbage();
    EXPECT_FALSE(Alive(WWorld));
    EXPECT_FALSE(Alive(WPackage));
}

TEST(GarbageCollection, ReferencersAndInstalledEnginesKeepObjects)
{
    FHolder Holder;
    Holder.Held = NewObject<UPackage>();
    UEngine* PreviousEngine = GEngine;
    // The new engine is not rooted or referenced; being installed as GEngine is what the test
    // relies on to keep it.
    GEngine = NewObject<UEngine>();
    const auto WHeld = Weak<UObject>(Holder.Held), WEngine = Weak<UObject>(GEngine);
    CollectGarbage();
    EXPECT_TRUE(Alive(WHeld));
    EXPECT_TRUE(Alive(WEngine));

    Holder.Held->MarkAsGarbage();
    // After Held is marked as garbage and the previous engine is put back, collection frees both
    // objects and nulls the referencer's pointer.
    GEngine = PreviousEngine;
    CollectGarbage();
    EXPECT_FALSE(Alive(WHeld));
    EXPECT_EQ(Holder.Held, nullptr);
    EXPECT_FALSE(Alive(WEngine));
}

TEST(GarbageCollection, ObjectCreationFailuresCanBeInjected)
{
    // With a count of 2, the next two UPackage creations fail and the third succeeds.
    HostEngine::FailObjectCreation(UPackage::StaticClass(), 2);
    EXPECT_EQ(NewObject<UPackage>(), nullptr);
    EXPECT_EQ(NewObject<UPackage>(), nullptr);
    UPackage* Third = NewObject<UPackage>();
    EXPECT_NE(Third, nullptr);
    // A failure for a base class applies to derived classes; other classes are unaffected.
    HostEngine::FailObjectCreation(AActor::StaticClass());
    UWorld* World = UWorld::CreateWorld(EWorldType::Game, false);
    EXPECT_NE(NewObject<UPackage>(), nullptr);
    EXPECT_EQ(World->SpawnActor<ACameraActor>(), nullptr);
    EXPECT_NE(World->SpawnActor<ACameraActor>(), nullptr);
    HostEngine::FailObjectCreation(UPackage::StaticClass());
    // Clearing drops the UPackage failure queued just before, so the next creation succeeds.
    HostEngine::ClearObjectCreationFailures();
    EXPECT_NE(NewObject<UPackage>(), nullptr);
    World->DestroyWorld();
}
