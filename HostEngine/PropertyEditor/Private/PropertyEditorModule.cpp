/*
 * Keeps a registry of detail customization factories keyed by class name, each stamped with a
 * serial from a process-wide counter. Views compare serials to reuse or replace their
 * customization, and NotifyCustomizationModuleChanged lays out every open view again.
 */
#include "PropertyEditorModule.h"
#include "HeadlessDetailsView.h"
#include <atomic>

IMPLEMENT_MODULE(FPropertyEditorModule, PropertyEditor)

namespace
{
// Starts at 1, so 0 can mean no registration. The counter is shared by all classes, so each
// registration gets an unused value.
std::atomic<uint64> GNextRegistrationSerial{1};
}

void FPropertyEditorModule::ShutdownModule()
{
    ClassLayouts.Empty();
}

void FPropertyEditorModule::RegisterCustomClassLayout(FName ClassName,
                                                      FOnGetDetailCustomizationInstance DetailLayoutDelegate)
{
    FRegistration& Registration = ClassLayouts.FindOrAdd(ClassName);
    Registration.Factory = DetailLayoutDelegate;
    // Registering the same class again replaces its factory and gives a new serial, so views build
    // a fresh customization.
    Registration.Serial = GNextRegistrationSerial++;
}

void FPropertyEditorModule::UnregisterCustomClassLayout(FName ClassName)
{
    ClassLayouts.Remove(ClassName);
}

void FPropertyEditorModule::NotifyCustomizationModuleChanged()
{
    ++NotifyCount;
    for (const TSharedRef<FHeadlessDetailsView>& View : FHeadlessDetailsView::GetOpenViews())
        View->ForceRefresh();
}

bool FPropertyEditorModule::IsCustomClassLayoutRegistered(FName ClassName) const
{
    const FRegistration* Registration = ClassLayouts.Find(ClassName);
    return Registration && Registration->Factory.IsBound();
}

FOnGetDetailCustomizationInstance
FPropertyEditorModule::FindCustomClassLayout(FName ClassName, uint64* OutRegistrationSerial) const
{
    const FRegistration* Registration = ClassLayouts.Find(ClassName);
    if (OutRegistrationSerial)
        *OutRegistrationSerial = Registration ? Registration->Serial : 0;
    return Registration ? Registration->Factory : FOnGetDetailCustomizationInstance();
}
