/*
 * Keeps one process-wide dialog state behind a mutex and a headless file-dialog platform that
 * answers from it. The module's static controls let a test or the command line fill the state with
 * a responder, queued answers and an availability switch. They also read back the recorded
 * requests. The platform answers each OpenFileDialog call from the queue first, then from the
 * responder, and records every request either way. Every access to the state, including reads,
 * takes the mutex.
 */
#include "DesktopPlatformModule.h"
#include <mutex>

IMPLEMENT_MODULE(FDesktopPlatformModule, DesktopPlatform)

namespace
{
// Shared by the platform object and every static control; guarded as a whole by Mutex.
struct FDialogState
{
    std::mutex Mutex;
    FFileDialogResponder Responder;
    TArray<FString> QueuedAnswers;
    TArray<FFileDialogRequest> Requests;
    bool bAvailable = true;
};

// Function-local static: built on first use, once, even when several threads call it first
// together.
FDialogState& State()
{
    static FDialogState Instance;
    return Instance;
}

class FHeadlessDesktopPlatform : public IDesktopPlatform
{
public:
    bool OpenFileDialog(const void* ParentWindowHandle, const FString& DialogTitle,
                        const FString& DefaultPath, const FString& DefaultFile, const FString& FileTypes,
                        uint32 Flags, TArray<FString>& OutFilenames) override
    {
        FFileDialogRequest Request;
        Request.ParentWindowHandle = ParentWindowHandle;
        Request.DialogTitle = DialogTitle;
        Request.DefaultPath = DefaultPath;
        Request.DefaultFile = DefaultFile;
        Request.FileTypes = FileTypes;
        Request.Flags = Flags;
        OutFilenames.Empty();
        FFileDialogResponder Responder;
        {
            FDialogState& S = State();
            std::lock_guard<std::mutex> Lock(S.Mutex);
            // Recorded before any answer is chosen, so a cancelled or queued dialog still shows up
            // in GetFileDialogRequests.
            S.Requests.Add(Request);
            // Queued answers take precedence over the responder: with ["a.txt", ""] queued, the
            // first dialog returns true with a.txt, the second returns false, and only the third
            // reaches the responder.
            if (!S.QueuedAnswers.IsEmpty())
            {
                const FString Answer = S.QueuedAnswers[0];
                S.QueuedAnswers.RemoveAt(0);
                if (Answer.IsEmpty())
                    return false;
                OutFilenames.Add(Answer);
                return true;
            }
            // Copied under the lock, so the call below also keeps std::mutex, which is not
            // recursive, from deadlocking when the responder calls back into these controls.
            Responder = S.Responder;
        }
        // The responder runs unlocked: an interactive one may take its time.
        if (!Responder || !Responder(Request, OutFilenames))
        {
            // A responder that filled files but returned false still leaves OutFilenames empty.
            OutFilenames.Empty();
            return false;
        }
        // Without the Multiple flag, a responder that returns three files yields only the first.
        if (!(Flags & EFileDialogFlags::Multiple) && OutFilenames.Num() > 1)
            OutFilenames.SetNum(1);
        return !OutFilenames.IsEmpty();
    }
};
} // namespace

void FDesktopPlatformModule::StartupModule()
{
    DesktopPlatform = MakeShared<FHeadlessDesktopPlatform>().ToSharedPtr();
}

void FDesktopPlatformModule::ShutdownModule()
{
    DesktopPlatform.Reset();
}

IDesktopPlatform* FDesktopPlatformModule::Get()
{
    FDesktopPlatformModule& Module =
        FModuleManager::LoadModuleChecked<FDesktopPlatformModule>(TEXT("DesktopPlatform"));
    // The module is loaded by now, so only SetAvailable(false) makes this null.
    return TryGet() ? Module.GetSingleton() : nullptr;
}

IDesktopPlatform* FDesktopPlatformModule::TryGet()
{
    FDesktopPlatformModule* Module =
        FModuleManager::GetModulePtr<FDesktopPlatformModule>(TEXT("DesktopPlatform"));
    FDialogState& S = State();
    std::lock_guard<std::mutex> Lock(S.Mutex);
    // Null either when the module is not loaded or when availability was switched off.
    return Module && S.bAvailable ? Module->GetSingleton() : nullptr;
}

void FDesktopPlatformModule::SetFileDialogResponder(FFileDialogResponder Responder)
{
    FDialogState& S = State();
    std::lock_guard<std::mutex> Lock(S.Mutex);
    S.Responder = std::move(Responder);
}

void FDesktopPlatformModule::QueueFileDialogAnswers(const TArray<FString>& Files)
{
    FDialogState& S = State();
    std::lock_guard<std::mutex> Lock(S.Mutex);
    S.QueuedAnswers.Append(Files);
}

void FDesktopPlatformModule::SetAvailable(bool bAvailable)
{
    FDialogState& S = State();
    std::lock_guard<std::mutex> Lock(S.Mutex);
    S.bAvailable = bAvailable;
}

TArray<FFileDialogRequest> FDesktopPlatformModule::GetFileDialogRequests()
{
    FDialogState& S = State();
    std::lock_guard<std::mutex> Lock(S.Mutex);
    return S.Requests;
}

void FDesktopPlatformModule::ResetFileDialogs()
{
    FDialogState& S = State();
    std::lock_guard<std::mutex> Lock(S.Mutex);
    S.Responder = nullptr;
    S.QueuedAnswers.Empty();
    S.Requests.Empty();
    S.bAvailable = true;
}
