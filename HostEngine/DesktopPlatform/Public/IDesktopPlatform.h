#pragma once
// The platform's file dialogs. Headless: nothing is shown; a dialog is answered by whoever was set to answer
// it (a test, or the command line), and every dialog is recorded.
#include "CoreMinimal.h"
#include <functional>

namespace EFileDialogFlags
{
enum Type
{
    None = 0x00,
    Multiple = 0x01
};
} // namespace EFileDialogFlags

class IDesktopPlatform
{
public:
    virtual ~IDesktopPlatform() = default;
    // False when the dialog was cancelled; OutFilenames then holds nothing.
    virtual bool OpenFileDialog(const void* ParentWindowHandle, const FString& DialogTitle,
                                const FString& DefaultPath, const FString& DefaultFile,
                                const FString& FileTypes, uint32 Flags, TArray<FString>& OutFilenames) = 0;
};

// One file dialog as it was asked for.
struct FFileDialogRequest
{
    const void* ParentWindowHandle = nullptr;
    FString DialogTitle;
    FString DefaultPath;
    FString DefaultFile;
    FString FileTypes;
    uint32 Flags = 0;
};

// Answers file dialogs: fills the chosen files and returns true, or returns false for a cancelled dialog.
using FFileDialogResponder = std::function<bool(const FFileDialogRequest&, TArray<FString>&)>;
