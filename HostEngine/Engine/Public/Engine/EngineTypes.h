#pragma once
// Shared engine enums and small structs of actors and components.
#include "CoreMinimal.h"

struct FHitResult;

namespace EEndPlayReason
{
enum Type
{
    // The actor or component was destroyed explicitly.
    Destroyed,
    LevelTransition,
    // Play in the editor ended (its world is torn down).
    EndPlayInEditor,
    RemovedFromWorld,
    Quit,
};
}

enum class ETeleportType : uint8
{
    None,
    TeleportPhysics,
    ResetPhysics,
};

namespace EComponentMobility
{
enum Type
{
    Static,
    Stationary,
    Movable,
};
}

namespace ECollisionEnabled
{
enum Type
{
    NoCollision,
    QueryOnly,
    PhysicsOnly,
    QueryAndPhysics,
};
}

enum class ESpawnActorCollisionHandlingMethod : uint8
{
    Undefined,
    AlwaysSpawn,
    AdjustIfPossibleButAlwaysSpawn,
    AdjustIfPossibleButDontSpawnIfColliding,
    DontSpawnIfColliding,
};

enum class EAttachmentRule : uint8
{
    // The relative transform is kept as it is (so the world transform follows the new parent).
    KeepRelative,
    // The world transform is kept (the relative transform is recomputed).
    KeepWorld,
    // The relative transform is reset to identity.
    SnapToTarget,
};

struct FAttachmentTransformRules
{
    EAttachmentRule LocationRule;
    EAttachmentRule RotationRule;
    EAttachmentRule ScaleRule;
    bool bWeldSimulatedBodies;

    FAttachmentTransformRules(EAttachmentRule InRule, bool bInWeld)
        : LocationRule(InRule), RotationRule(InRule), ScaleRule(InRule), bWeldSimulatedBodies(bInWeld)
    {
    }
    FAttachmentTransformRules(EAttachmentRule InLocation, EAttachmentRule InRotation, EAttachmentRule InScale,
                              bool bInWeld)
        : LocationRule(InLocation), RotationRule(InRotation), ScaleRule(InScale),
          bWeldSimulatedBodies(bInWeld)
    {
    }
    static const FAttachmentTransformRules KeepRelativeTransform;
    static const FAttachmentTransformRules KeepWorldTransform;
    static const FAttachmentTransformRules SnapToTargetNotIncludingScale;
    static const FAttachmentTransformRules SnapToTargetIncludingScale;
};

enum class EDetachmentRule : uint8
{
    KeepRelative,
    KeepWorld,
};

struct FDetachmentTransformRules
{
    EDetachmentRule LocationRule;
    EDetachmentRule RotationRule;
    EDetachmentRule ScaleRule;
    bool bCallModify;

    FDetachmentTransformRules(EDetachmentRule InRule, bool bInCallModify)
        : LocationRule(InRule), RotationRule(InRule), ScaleRule(InRule), bCallModify(bInCallModify)
    {
    }
    static const FDetachmentTransformRules KeepRelativeTransform;
    static const FDetachmentTransformRules KeepWorldTransform;
};
