#include "LevelSpawn.h"

#include "Components/BoxComponent.h"
#include "Components/InstancedStaticMeshComponent.h"
#include "CoreMinimal.h"
#include "Engine/World.h"
#include "GameFramework/Actor.h"
#include "Misc/Guid.h"

namespace talmero::cli
{
namespace
{
FVector ToVector(const FVec3& V)
{
    return FVector(V[0], V[1], V[2]);
}

FRotator ToRotator(const FVec3& V)
{
    return FRotator(V[0], V[1], V[2]);
}

FLinearColor ToColor(const FVec3& V)
{
    return FLinearColor(static_cast<float>(V[0]), static_cast<float>(V[1]), static_cast<float>(V[2]), 1.0f);
}
} // namespace

bool SpawnLevel(UWorld& World, const FLevelDescription& Level, std::string& Error)
{
    // Object paths (and so object IDs) start with the level's package name.
    if (!World.GetOutermost()->Rename(*FString(Level.Package)))
    {
        Error = "package: cannot name the level \"" + Level.Package + "\"";
        return false;
    }
    for (const FLevelActor& A : Level.Actors)
    {
        FActorSpawnParameters Params;
        Params.Name = FName(*FString(A.Name));
        AActor* Actor = World.SpawnActor<AActor>(Params);
        if (!Actor)
        {
            Error = "cannot spawn actor \"" + A.Name + "\"";
            return false;
        }
        UBoxComponent* Box = nullptr;
        if (A.Instances)
        {
            UInstancedStaticMeshComponent* Instanced =
                NewObject<UInstancedStaticMeshComponent>(Actor, nullptr, FName(TEXT("Boxes")));
            for (const FLevelTransform& T : *A.Instances)
            {
                Instanced->AddInstance(FTransform(ToRotator(T.Rotation), ToVector(T.Location)), false);
            }
            Box = Instanced;
        }
        else
            Box = NewObject<UBoxComponent>(Actor, nullptr, FName(TEXT("Box")));
        Box->SetBoxExtent(ToVector(A.Extent));
        Box->SetBaseColor(ToColor(A.Color));
        Box->SetEmissiveColor(ToColor(A.Emissive));
        Actor->SetRootComponent(Box);
        Box->RegisterComponent();
        Actor->SetActorLocationAndRotation(ToVector(A.Transform.Location), ToRotator(A.Transform.Rotation));
        Actor->SetActorHiddenInGame(A.bHidden);
        // Without a GUID in the file the actor has none (all zero): its path name identifies it.
        FGuid Guid;
        if (!A.Guid.empty())
        {
            if (!FGuid::Parse(FString(A.Guid), Guid))
            {
                Error = "actor \"" + A.Name + "\": guid " + A.Guid + " cannot be read";
                return false;
            }
        }
        Actor->SetActorGuid(Guid);
    }
    return true;
}

} // namespace talmero::cli
