#pragma once
// The engine module "DesktopPlatform" and its desktop-platform interface.
#include "IDesktopPlatform.h"
#include "Modules/ModuleManager.h"

class FDesktopPlatformModule : public IModuleInterface
{
public:
    // The module's interface (loads the module); null when the platform offers none.
    static IDesktopPlatform* Get();
    static IDesktopPlatform* TryGet();

    void StartupModule() override;
    void ShutdownModule() override;
    IDesktopPlatform* GetSingleton() const { return DesktopPlatform.Get(); }

    // Stand-in controls. Without a responder every dialog is cancelled.
    static void SetFileDialogResponder(FFileDialogResponder Responder);
    // Answers the next dialogs with these files, one dialog per entry (an empty entry cancels that dialog);
    // once they are used up, dialogs are cancelled.
    static void QueueFileDialogAnswers(const TArray<FString>& Files);
    // Whether the platform has a desktop-platform interface (as when a program runs without one).
    static void SetAvailable(bool bAvailable);
    static TArray<FFileDialogRequest> GetFileDialogRequests();
    // Back to no responder, no queued answers, no recorded dialogs, the interface available.
    static void ResetFileDialogs();

private:
    TSharedPtr<IDesktopPlatform> DesktopPlatform;
};

extern "C" IModuleInterface* InitializeModule_DesktopPlatform();
inline const bool GDesktopPlatformModuleLinked =
    FModuleManager::RegisterModule(TEXT("DesktopPlatform"), &InitializeModule_DesktopPlatform);
