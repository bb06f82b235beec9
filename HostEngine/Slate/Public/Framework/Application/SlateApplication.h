#pragma once
// The Slate application. Headless: one main window, whose handle parents dialogs.
#include "Widgets/SWidget.h"

class FSlateApplication
{
public:
    static bool IsInitialized() { return true; }
    static FSlateApplication& Get();

    // The native handle of the window a dialog should be parented to (the main window, whatever the widget).
    const void* FindBestParentWindowHandleForDialogs(const TSharedPtr<SWidget>& ParentWidget) const;
    // The handle FindBestParentWindowHandleForDialogs answers.
    static const void* GetMainWindowHandle();
};
