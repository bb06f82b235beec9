/*
 * Keeps a process-wide registry of scene view extensions and picks the ones to run for a frame.
 * Registration stores only a weak pointer, so the registry never keeps an extension alive.
 * GatherActiveExtensions drops dead entries, asks each live extension whether it is active, and
 * sorts the result by priority. A mutex guards the list, but the activity checks run after the
 * lock is released.
 */
#include "SceneViewExtension.h"
#include "SceneInterface.h"

#include <mutex>
#include <vector>

namespace
{
struct FRegistry
{
    std::mutex Mutex;
    std::vector<TWeakPtr<ISceneViewExtension, ESPMode::ThreadSafe>> Extensions;
};

FRegistry& Registry()
{
    // Never deleted, so the registry remains valid even while other statics are being destroyed at
    // exit.
    static FRegistry* R = new FRegistry();
    return *R;
}
} // namespace

UWorld* FSceneViewExtensionContext::GetWorld() const
{
    return Scene ? Scene->GetWorld() : nullptr;
}

FSceneViewExtensionBase::~FSceneViewExtensionBase() = default;

bool FSceneViewExtensionBase::IsActiveThisFrame(const FSceneViewExtensionContext& Context) const
{
    // The functors vote. Any false ends the check as inactive. At least one true and no false
    // makes the extension active. If none answers, the extension's own IsActiveThisFrame_Internal
    // decides.
    std::optional<bool> Decision;
    for (const FSceneViewExtensionIsActiveFunctor& Functor : IsActiveThisFrameFunctions)
    {
        const std::optional<bool> Answer = Functor(this, Context);
        if (Answer.has_value())
        {
            if (!*Answer)
                return false;
            Decision = true;
        }
    }
    if (Decision.has_value())
        return *Decision;
    return IsActiveThisFrame_Internal(Context);
}

void FSceneViewExtensions::RegisterExtension(const FSceneViewExtensionRef& Extension)
{
    FRegistry& R = Registry();
    std::lock_guard<std::mutex> Lock(R.Mutex);
    // Duplicates are not checked: registering the same extension twice lists it twice, and
    // gathering then returns it twice.
    R.Extensions.push_back(TWeakPtr<ISceneViewExtension, ESPMode::ThreadSafe>(Extension));
}

TArray<FSceneViewExtensionRef>
FSceneViewExtensions::GatherActiveExtensions(const FSceneViewExtensionContext& Context)
{
    // Strong references first, outside the lock: the activity test is the extension's code.
    TArray<FSceneViewExtensionRef> Alive;
    {
        FRegistry& R = Registry();
        std::lock_guard<std::mutex> Lock(R.Mutex);
        std::vector<TWeakPtr<ISceneViewExtension, ESPMode::ThreadSafe>> Kept;
        for (const auto& Weak : R.Extensions)
        {
            if (TSharedPtr<ISceneViewExtension, ESPMode::ThreadSafe> Strong = Weak.Pin())
            {
                // The pinned strong references keep each extension alive until its activity test
                // has run.
                Alive.Add(Strong.ToSharedRef());
                Kept.push_back(Weak);
            }
        }
        // After the swap, the list holds only entries whose extension still existed.
        R.Extensions.swap(Kept);
    }
    TArray<FSceneViewExtensionRef> Active;
    for (const FSceneViewExtensionRef& Extension : Alive)
        if (Extension->IsActiveThisFrame(Context))
            Active.Add(Extension);
    // Highest priority first; StableSort keeps registration order among equal priorities.
    Active.StableSort([](const FSceneViewExtensionRef& A, const FSceneViewExtensionRef& B)
                      { return A->GetPriority() > B->GetPriority(); });
    return Active;
}

int32 FSceneViewExtensions::GetNumRegisteredExtensions()
{
    FRegistry& R = Registry();
    std::lock_guard<std::mutex> Lock(R.Mutex);
    int32 Count = 0;
    // Counts only live entries; dead ones stay listed until the next gather removes them.
    for (const auto& Weak : R.Extensions)
        if (Weak.IsValid())
            ++Count;
    return Count;
}
