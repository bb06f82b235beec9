#pragma once
// The engine module "PropertyEditor": which customization lays out the details of which class, and the open
// details views (see HeadlessDetailsView.h).
#include "Modules/ModuleManager.h"
#include "PropertyEditorDelegates.h"

class FPropertyEditorModule : public IModuleInterface
{
public:
    void ShutdownModule() override;

    // The class is named without its prefix ("CameraComponent"). Registering a class again replaces its
    // customization.
    void RegisterCustomClassLayout(FName ClassName, FOnGetDetailCustomizationInstance DetailLayoutDelegate);
    void UnregisterCustomClassLayout(FName ClassName);
    // Lays every open details view out again.
    void NotifyCustomizationModuleChanged();

    bool IsCustomClassLayoutRegistered(FName ClassName) const;
    // The factory for the class, and a number that changes with every registration (0 when none).
    FOnGetDetailCustomizationInstance FindCustomClassLayout(FName ClassName,
                                                            uint64* OutRegistrationSerial) const;
    int32 GetNotifyCount() const { return NotifyCount; }

private:
    struct FRegistration
    {
        FOnGetDetailCustomizationInstance Factory;
        uint64 Serial = 0;
    };
    TMap<FName, FRegistration> ClassLayouts;
    int32 NotifyCount = 0;
};

// Keeps the module in programs that link this library without referring to its source file otherwise.
extern "C" IModuleInterface* InitializeModule_PropertyEditor();
inline const bool GPropertyEditorModuleLinked =
    FModuleManager::RegisterModule(TEXT("PropertyEditor"), &InitializeModule_PropertyEditor);
