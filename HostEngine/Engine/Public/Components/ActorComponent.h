#pragma once
// Actor components: registration with a world, begin/end of play, ticking and destruction.
// Life cycle: RegisterComponent -> OnRegister (then BeginPlay when the owner already plays) -> ticks
// from the world -> UnregisterComponent -> OnUnregister. DestroyComponent ends play, unregisters and
// marks the component as garbage.
#include "CoreMinimal.h"
#include "Engine/EngineBaseTypes.h"
#include "Engine/EngineTypes.h"
#include "UObject/Object.h"

class AActor;
class UWorld;

class UActorComponent : public UObject
{
    DECLARE_HOST_CLASS(UActorComponent, UObject, "Engine", "", CLASS_Native)
public:
    UActorComponent();
    explicit UActorComponent(const FObjectInitializer& ObjectInitializer);

    FActorComponentTickFunction PrimaryComponentTick;
    TArray<FName> ComponentTags;
    // Activated when registered.
    bool bAutoActivate = true;

    virtual void OnRegister();
    virtual void OnUnregister();
    virtual void InitializeComponent() {}
    virtual void UninitializeComponent() {}
    virtual void BeginPlay();
    virtual void EndPlay(const EEndPlayReason::Type EndPlayReason);
    virtual void TickComponent(float DeltaTime, ELevelTick TickType,
                               FActorComponentTickFunction* ThisTickFunction);
    virtual void OnComponentCreated() {}
    virtual void OnComponentDestroyed(bool bDestroyingHierarchy);
    virtual void Activate(bool bReset = false);
    virtual void Deactivate();

    // Registers with the owner's world (or the outer's world for components without an owner).
    void RegisterComponent();
    void RegisterComponentWithWorld(UWorld* InWorld);
    void UnregisterComponent();
    bool IsRegistered() const { return bRegistered; }
    void DestroyComponent(bool bPromoteChildren = false);
    bool IsBeingDestroyed() const { return bIsBeingDestroyed; }
    bool HasBegunPlay() const { return bHasBegunPlay; }

    void SetActive(bool bNewActive, bool bReset = false);
    bool IsActive() const { return bIsActive; }
    void SetComponentTickEnabled(bool bEnabled) { PrimaryComponentTick.SetTickFunctionEnable(bEnabled); }
    bool IsComponentTickEnabled() const { return PrimaryComponentTick.IsTickFunctionEnabled(); }
    bool ComponentHasTag(FName Tag) const { return Tag != NAME_None && ComponentTags.Contains(Tag); }

    // The actor this component belongs to: the first actor among its outers.
    AActor* GetOwner() const { return OwnerPrivate; }
    template <typename T> T* GetOwner() const { return Cast<T>(OwnerPrivate); }
    // The world cached at registration, else the owner's (or outer's) world.
    UWorld* GetWorld() const override;

    // Called by the world each frame; ticks when registered, able to tick, enabled and alive.
    void ConditionalTick(float DeltaTime, ELevelTick TickType);
    // Begin and end of play, each at most once per play (the owner and the world call them).
    void ConditionalBeginPlay();
    void ConditionalEndPlay(EEndPlayReason::Type EndPlayReason);

    void BeginDestroy() override;

private:
    void InitOwner();

    AActor* OwnerPrivate = nullptr;
    UWorld* WorldPrivate = nullptr;
    bool bRegistered = false;
    bool bHasBegunPlay = false;
    bool bIsActive = false;
    bool bIsBeingDestroyed = false;
    bool bTickStateInitialized = false;
};
