/*
 * Builds the editor details panel for a VR camera component. CustomizeDetails records the objects
 * being edited and hides engine categories that do not apply. It then fills one custom category
 * through the section builders in a fixed order, and fills the channel and output-mode lists last.
 * Every getter reaches the component through the first UVRCameraComponent among the customized
 * objects. It reaches the component's settings through the system manager singleton, keyed by the
 * component's InstanceID. RefreshPreview re-renders an instance after an edit: on a short editor
 * timer when an editor exists, otherwise at once.
 */
#include "UI_Customization.h"
#include "DetailLayoutBuilder.h"
#include "Editor/EditorEngine.h"
#include "SysMgr_SystemManager.h"
#include "VRCameraComponent.h"
#include "View_GBufferCapture.h"

#define LOCTEXT_NAMESPACE "VRCameraComponentCustomization"

TSharedRef<IDetailCustomization> FVRCameraComponentCustomization::MakeInstance()
{
    return MakeShared<FVRCameraComponentCustomization>();
}

void FVRCameraComponentCustomization::CustomizeDetails(IDetailLayoutBuilder& DetailBuilder)
{
    // The objects are held as weak pointers, so the getters that widget bindings call later find
    // nothing once the component is gone.
    DetailBuilder.GetObjectsBeingCustomized(ObjectsBeingCustomized);
    // The component's own category only holds the instance ID, which is not for editing.
    DetailBuilder.HideCategory(TEXT("Talmero"));

    const UVRCameraComponent* Component = GetCameraComponent();
    if (Component)
    {
        const FTalmeroSystemManager& Manager = FTalmeroSystemManager::Get();
        // A component with no record in the manager is treated like the panorama and data-set
        // modes (VRProjectionMode 1 and 2), so the camera categories are hidden for it too.
        const FTalmeroInstanceData* Record = Manager.GetInstanceData(Component->InstanceID);
        // The panorama and data-set modes drive the camera themselves; the engine's camera settings would
        // only mislead there.
        if (!Record || Record->VRProjectionMode == 1 || Record->VRProjectionMode == 2)
        {
            DetailBuilder.HideCategory(TEXT("Camera"));
            DetailBuilder.HideCategory(TEXT("CameraSettings"));
        }
    }
    // The mask is seeded from every channel the registry marks as implemented when there is no
    // component or the panel's cached mask is still 0. A nonzero mask this panel already holds is
    // kept.
    if (!Component || ChannelMask == 0)
        ChannelMask = FChannelRegistry::Get().GetImplementedMask();

    IDetailCategoryBuilder& Category = DetailBuilder.EditCategory(
        TEXT("Talmero Config"), LOCTEXT("TalmeroConfig", "Talmero 配置"), ECategoryPriority::Transform);
    // The sections run in the order their rows should appear, because each builder appends rows to
    // the same category.
    BuildActivationSection(Category);
    BuildGBufferSection(Category);
    BuildImageSection(Category);
    BuildPostProcessOverrideSection(Category);
    BuildProjectionModeSection(Category);
    BuildPanoramaSection(Category);
    BuildOutputSection(Category);
    BuildPerspectiveSection(Category);
    BuildInfoSection(Category);

    // The lists are filled after the sections have run, so RefreshChannelOptions can push options
    // into the combo box that BuildGBufferSection created.
    RefreshOutputModeOptions();
    RefreshChannelOptions();
}

UVRCameraComponent* FVRCameraComponentCustomization::GetCameraComponent() const
{
    // Only the first camera component among the selected objects is used. With several selected,
    // every edit goes to that one instance alone.
    for (const TWeakObjectPtr<UObject>& Object : ObjectsBeingCustomized)
        if (UVRCameraComponent* Component = Cast<UVRCameraComponent>(Object.Get()))
            return Component;
    return nullptr;
}

FString FVRCameraComponentCustomization::GetInstanceID() const
{
    const UVRCameraComponent* Component = GetCameraComponent();
    return Component ? Component->InstanceID : FString();
}

FTalmeroInstanceData* FVRCameraComponentCustomization::GetInstanceData() const
{
    const UVRCameraComponent* Component = GetCameraComponent();
    // The result is null when there is no component or the manager holds no record for its
    // InstanceID. Callers in this panel then fall back to defaults or skip the write.
    return Component ? FTalmeroSystemManager::Get().GetInstanceData(Component->InstanceID) : nullptr;
}

void FVRCameraComponentCustomization::RefreshPreview(const FString& InstanceID)
{
    // The ID is copied because the timer lambda below runs after the caller's reference may be
    // gone.
    const FString ID = InstanceID;
    FTalmeroSystemManager& Manager = FTalmeroSystemManager::Get();
    // Without an editor there is no editor timer manager, so the view data is updated and a frame
    // is rendered immediately.
    if (!GEditor)
    {
        Manager.UpdateViewExtensionData(ID);
        Manager.RenderFrame(ID);
        return;
    }
    // The immediate redraw shows the edit at once. The timer then renders the instance's own frame
    // 0.05 seconds later and redraws again.
    GEditor->RedrawAllViewports(true);

    // Each call renders on its own timer: a burst of changes renders once per change.
    const TSharedPtr<FTimerHandle> Handle = MakeShared<FTimerHandle>().ToSharedPtr();
    // The timer is one-shot with a 0.05-second rate. A first delay of -1 means the rate itself is
    // used as the delay.
    GEditor->GetTimerManager()->SetTimer(*Handle,
                                         FTimerDelegate::CreateLambda(
                                             [Handle, ID]()
                                             {
                                                 // The manager is looked up again inside the lambda
                                                 // because the lambda runs after this call has
                                                 // returned.
                                                 FTalmeroSystemManager& TimerManager =
                                                     FTalmeroSystemManager::Get();
                                                 TimerManager.UpdateViewExtensionData(ID);
                                                 TimerManager.RenderFrame(ID);
                                                 if (GEditor)
                                                 {
                                                     GEditor->RedrawAllViewports(true);
                                                     // The captured handle lets the callback clear its
                                                     // own timer and invalidate the shared handle after
                                                     // it has run.
                                                     if (Handle)
                                                     {
                                                         FTimerManager& Timers = *GEditor->GetTimerManager();
                                                         if (Timers.TimerExists(*Handle))
                                                             Timers.ClearTimer(*Handle);
                                                         Handle->Invalidate();
                                                     }
                                                 }
                                             }),
                                         0.05f, false, -1.0f);
}

#undef LOCTEXT_NAMESPACE
