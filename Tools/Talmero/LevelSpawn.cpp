/*
 * Spawns the described actors into a world in file order, after renaming the world's package to
 * the level's package name. Each actor gets either one box component or an instanced component
 * with one instance per listed transform. That component becomes its root and receives the extent,
 * colours, pose, visibility and GUID. A steady clock paces the optional progress callback. The
 * first failure returns false with Error set; actors spawned before it are not removed here.
 */
#include "LevelSpawn.h"

#include "Components/BoxComponent.h"
#include "Components/InstancedStaticMeshComponent.h"
#include "CoreMinimal.h"
#include "Engine/World.h"
#include "GameFramework/Actor.h"
#include "Misc/Guid.h"

#include <chrono>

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
    // Argument order matches the description's pitch, yaw, roll, which is also FRotator's
    // constructor order.
    return FRotator(V[0], V[1], V[2]);
}

using FClock = std::chrono::steady_clock;

FClock::time_point After(FClock::time_point Start, double Seconds)
{
    // The double duration is converted whole, so a fractional delay such as 0.5 seconds is kept
    // rather than rounded to whole seconds.
    return Start + std::chrono::duration_cast<FClock::duration>(std::chrono::duration<double>(Seconds));
}

FLinearColor ToColor(const FVec3& V)
{
    // Alpha is always opaque; the doubles are narrowed to float.
    return FLinearColor(static_cast<float>(V[0]), static_cast<float>(V[1]), static_cast<float>(V[2]), 1.0f);
}
} // namespace

bool SpawnLevel(UWorld& World, const FLevelDescription& Level, std::string& Error,
                const FSpawnProgress& Progress)
{
    FClock::time_point NextReport = After(FClock::now(), Progress.Delay);
    bool bReported = false;
    // The clock is read every few actors only: reading it costs more than spawning one.
    constexpr size_t CheckEvery = 256;

    // Object paths (and so object IDs) start with the level's package name.
    if (!World.GetOutermost()->Rename(*FString(Level.Package)))
    {
        Error = "package: cannot name the level \"" + Level.Package + "\"";
        return false;
    }
    const size_t Total = Level.Actors.size();
    for (size_t Done = 0; Done < Total; ++Done)
    {
        // Done > 0 skips the start, so the clock is first read at actor 256; a level of 255 actors
        // never reports, however slowly it spawns.
        if (Progress.Report && Done % CheckEvery == 0 && Done > 0)
        {
            const FClock::time_point Now = FClock::now();
            if (Now >= NextReport)
            {
                Progress.Report(Done, Total);
                bReported = true;
                // The next deadline counts from now, not from the missed one, so a late check does
                // not cause a burst of reports.
                NextReport = After(Now, Progress.Interval);
            }
        }
        const FLevelActor& A = Level.Actors[Done];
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
            // The extent and colours below are applied to the instanced component exactly as to a
            // single box.
            Box = Instanced;
        }
        else
            Box = NewObject<UBoxComponent>(Actor, nullptr, FName(TEXT("Box")));
        Box->SetBoxExtent(ToVector(A.Extent));
        Box->SetBaseColor(ToColor(A.Color));
        Box->SetEmissiveColor(ToColor(A.Emissive));
        // The actor's location is its root component's, so the root is set before the pose is
        // applied.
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
    // The final report is made only after an earlier one, keeping a quick load silent.
    if (bReported)
        Progress.Report(Total, Total);
    return true;
}

} // namespace talmero::cli
