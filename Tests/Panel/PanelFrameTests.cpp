// The frame of the camera component's details panel: the layout pass (hidden categories, the panel's own
// category), the component lookup, the preview refresh and the delayed applies of the slider rows.
#include "Editor/EditorEngine.h"
#include "Engine/World.h"
#include "HeadlessDetailsView.h"
#include "PropertyEditorModule.h"
#include "SysMgr_SystemManager.h"
#include "SysMgr_ViewExtension.h"
#include "TestSupport.h"
#include "UI_Customization.h"
#include "VRCameraComponent.h"
#include "View_GBufferCapture.h"
#include <gtest/gtest.h>

namespace
{
FTalmeroSystemManager& Manager()
{
    return FTalmeroSystemManager::Get();
}

// A component in an editor world with an instance record, its details view laid out with the panel, and
// the editor engine present with timers the test ticks by hand.
class PanelFrame : public ::testing::Test
{
protected:
    void SetUp() override
    {
        PreviousEditor = GEditor;
        Editor = NewObject<UEditorEngine>();
        Editor->AddToRoot();
        GEditor = Editor;
        World = UWorld::CreateWorld(EWorldType::Editor, false);
        Component = NewObject<UVRCameraComponent>(World);
        Component->AddToRoot();
        ID = Component->InstanceID;
        Manager().RegisterComponent(ID, Component);
        // The panorama mode: its mode update builds nothing, so the tests see only what the panel does.
        Record()->VRProjectionMode = 1;

        Module = &FModuleManager::LoadModuleChecked<FPropertyEditorModule>(TEXT("PropertyEditor"));
        Module->RegisterCustomClassLayout(
            TEXT("VRCameraComponent"),
            FOnGetDetailCustomizationInstance::CreateStatic(&FVRCameraComponentCustomization::MakeInstance));
        View = FHeadlessDetailsView::Create().ToSharedPtr();
        View->SetObject(Component);
    }
    void TearDown() override
    {
        View.Reset();
        Module->UnregisterCustomClassLayout(TEXT("VRCameraComponent"));
        Manager().UnregisterComponent(ID);
        Component->RemoveFromRoot();
        World->DestroyWorld();
        GEditor = PreviousEditor;
        Editor->RemoveFromRoot();
        CollectGarbage();
    }

    FTalmeroInstanceData* Record() { return Manager().GetInstanceData(ID); }
    FVRCameraComponentCustomization& Panel()
    {
        return static_cast<FVRCameraComponentCustomization&>(*View->GetCustomization());
    }
    FTimerManager& EditorTimers() { return *GEditor->GetTimerManager(); }
    // Saves scheduled and not yet run (they run on the world's next tick).
    int32 PendingSaves() { return World->GetTimerManager().GetNumTimers(); }

    FTempProject Project;
    UEditorEngine* PreviousEditor = nullptr;
    UEditorEngine* Editor = nullptr;
    UWorld* World = nullptr;
    UVRCameraComponent* Component = nullptr;
    FString ID;
    FPropertyEditorModule* Module = nullptr;
    TSharedPtr<FHeadlessDetailsView> View;
};
} // namespace

TEST_F(PanelFrame, EngineCameraCategoriesHiddenInTheModesThatDriveTheCamera)
{
    struct FCase
    {
        int32 Mode; // -1: the instance has no record
        bool bCameraHidden;
    };
    const FCase Cases[] = {{0, false}, {1, true}, {2, true}, {3, false}, {-1, true}};
    for (const FCase& Case : Cases)
    {
        UVRCameraComponent* Shown = Component;
        if (Case.Mode < 0)
        {
            Shown = NewObject<UVRCameraComponent>(World);
            Shown->InstanceID = TEXT("NoRecordForThisID");
        }
        else
        {
            Record()->VRProjectionMode = Case.Mode;
        }
        View->SetObject(Shown);
        EXPECT_EQ(View->IsCategoryHidden(TEXT("Camera")), Case.bCameraHidden) << Case.Mode;
        EXPECT_EQ(View->IsCategoryHidden(TEXT("CameraSettings")), Case.bCameraHidden) << Case.Mode;
        EXPECT_TRUE(View->IsCategoryHidden(TEXT("Talmero"))) << Case.Mode;
    }
    EXPECT_FALSE(Manager().HasInstance(TEXT("NoRecordForThisID")));

    // The panel's category comes first, before the engine's, with its display name.
    const TArray<FHeadlessDetailsView::FCategoryInfo> Categories = View->GetCategories();
    ASSERT_FALSE(Categories.IsEmpty());
    EXPECT_EQ(Categories[0].Name, FName(TEXT("Talmero Config")));
    EXPECT_EQ(Categories[0].DisplayName.ToString(), FString(TEXT("Talmero 配置")));
    EXPECT_EQ(Categories[0].DisplayName.GetNamespace(), FString(TEXT("VRCameraComponentCustomization")));
    EXPECT_EQ(Categories[0].DisplayName.GetKey(), FString(TEXT("TalmeroConfig")));
    EXPECT_EQ(Categories[0].Priority, ECategoryPriority::Transform);
    EXPECT_EQ(static_cast<int32>(Categories[0].Priority), 1);
}

TEST_F(PanelFrame, WithoutACameraComponentTheEngineCategoriesStayAndLookupsFallBack)
{
    UCameraComponent* Plain = NewObject<UCameraComponent>(World);
    Module->RegisterCustomClassLayout(
        TEXT("CameraComponent"),
        FOnGetDetailCustomizationInstance::CreateStatic(&FVRCameraComponentCustomization::MakeInstance));
    View->SetObject(Plain);
    EXPECT_FALSE(View->IsCategoryHidden(TEXT("Camera")));
    EXPECT_FALSE(View->IsCategoryHidden(TEXT("CameraSettings")));
    EXPECT_TRUE(View->HasCategory(TEXT("Talmero Config")));
    EXPECT_EQ(Panel().GetCameraComponent(), nullptr);
    EXPECT_TRUE(Panel().GetInstanceID().IsEmpty());
    EXPECT_EQ(Panel().GetInstanceData(), nullptr);
    // Any mask is replaced by the registry's when there is no component.
    Panel().ChannelMask = 0x3;
    View->ForceRefresh();
    EXPECT_EQ(Panel().ChannelMask, FChannelRegistry::Get().GetImplementedMask());
    // Handlers do nothing without a component.
    const float Before = Record()->HorizontalAngle;
    Panel().OnHorizontalRotChanged(Before + 20.0f);
    Panel().OnResolutionScaleChanged(1.7f);
    EXPECT_EQ(Record()->HorizontalAngle, Before);
    EXPECT_EQ(EditorTimers().GetNumTimers(), 0);
    Module->UnregisterCustomClassLayout(TEXT("CameraComponent"));
}

TEST_F(PanelFrame, ComponentLookupFollowsTheObjectsAndChannelMaskSeeding)
{
    EXPECT_EQ(Panel().GetCameraComponent(), Component);
    EXPECT_EQ(Panel().GetInstanceData(), Record());
    // The panel keeps its own non-zero channel selection across layouts; zero is seeded from the registry.
    EXPECT_EQ(Panel().ChannelMask, FChannelRegistry::Get().GetImplementedMask());
    Panel().ChannelMask = 0x3;
    View->ForceRefresh();
    EXPECT_EQ(Panel().ChannelMask, 0x3u);
    Panel().ChannelMask = 0;
    View->ForceRefresh();
    EXPECT_EQ(Panel().ChannelMask, FChannelRegistry::Get().GetImplementedMask());

    // A component destroyed while the panel shows it is no longer found.
    UVRCameraComponent* Other = NewObject<UVRCameraComponent>(World);
    View->SetObjects({Other, Component});
    EXPECT_EQ(Panel().GetCameraComponent(), Other);
    Other->MarkAsGarbage();
    EXPECT_EQ(Panel().GetCameraComponent(), Component);
}

// The preview refresh redraws at once and renders each call's frame on its own timer 0.05 s later; without
// the editor it renders at once. A render is seen by the frame re-enabling the instance's view extension.
TEST_F(PanelFrame, PreviewRefreshRendersOncePerCallAfterTheDelay)
{
    Record()->VRProjectionMode = 2;
    Record()->bConfigDataLoaded = true;
    Record()->RenderType = 0;
    const FString Repaired = FString::Printf(TEXT("🔧 检测到 ViewExtension 未启用，自动恢复: %s"), *ID);
    auto DisableExtension = [&]() { Manager().GetOrCreateViewExtension(ID)->SetEnabled(false); };
    DisableExtension();
    const int32 TimersBefore = EditorTimers().GetNumTimers();
    const int32 RedrawsBefore = Editor->GetRedrawAllViewportsCount();
    FLogCapture Log;

    // Three changes within 0.05 s, 0.02 s apart.
    for (int32 Call = 0; Call < 3; ++Call)
    {
        FVRCameraComponentCustomization::RefreshPreview(ID);
        EXPECT_EQ(Editor->GetRedrawAllViewportsCount(), RedrawsBefore + Call + 1);
        EXPECT_EQ(Log.Count(Repaired), 0) << "nothing renders before its timer";
        if (Call < 2)
            EditorTimers().Tick(0.02f);
    }
    EXPECT_EQ(EditorTimers().GetNumTimers(), TimersBefore + 3);
    // Each timer renders its own frame (and redraws again) 0.05 s after its call.
    for (int32 Rendered = 1; Rendered <= 3; ++Rendered)
    {
        EditorTimers().Tick(0.02f);
        EXPECT_EQ(Log.Count(Repaired), Rendered);
        EXPECT_EQ(Editor->GetRedrawAllViewportsCount(), RedrawsBefore + 3 + Rendered);
        DisableExtension();
    }
    EXPECT_EQ(EditorTimers().GetNumTimers(), TimersBefore);

    // Without the editor the frame renders at once and nothing waits.
    GEditor = nullptr;
    FVRCameraComponentCustomization::RefreshPreview(ID);
    EXPECT_EQ(Log.Count(Repaired), 4);
    GEditor = Editor;
    EXPECT_EQ(EditorTimers().GetNumTimers(), TimersBefore);
}

// Dragging a slider stores every value at once and applies once, after the value has rested.
TEST_F(PanelFrame, DelayedApplyRunsOnceAfterTheDragRests)
{
    FLogCapture Log;
    // Resolution Scale: a change under 0.01 from the applied value arms nothing.
    Panel().OnResolutionScaleChanged(1.005f);
    EXPECT_FLOAT_EQ(Record()->ResolutionScale, 1.005f);
    EXPECT_FALSE(Panel().ResolutionScaleTimerHandle.IsValid());
    for (const float Step : {1.02f, 1.03f, 1.04f})
    {
        Panel().OnResolutionScaleChanged(Step);
        EXPECT_FLOAT_EQ(Record()->ResolutionScale, Step);
        EditorTimers().Tick(0.3f);
    }
    EXPECT_EQ(Log.Count(TEXT("✅ 分辨率缩放更新完成: 1.04")), 0) << "still being dragged";
    EXPECT_FLOAT_EQ(Panel().AppliedResolutionScale, 1.0f);
    EditorTimers().Tick(0.3f);
    EXPECT_EQ(Log.Count(TEXT("✅ 分辨率缩放更新完成: 1.04")), 1);
    EXPECT_FALSE(Log.HasSubstring(TEXT("✅ 分辨率缩放更新完成: 1.02")));
    EXPECT_FALSE(Log.HasSubstring(TEXT("✅ 分辨率缩放更新完成: 1.03")));
    EXPECT_FLOAT_EQ(Panel().AppliedResolutionScale, 1.04f);
    // The mode update saves, and so does the apply (saves are not merged).
    EXPECT_EQ(PendingSaves(), 2);
    EditorTimers().Tick(1.0f);
    EXPECT_EQ(Log.Count(TEXT("✅ 分辨率缩放更新完成: 1.04")), 1);

    // The rotations in the perspective display mode: under the threshold nothing happens; above it the
    // angle is stored at once and the mapping rebuilt once, 0.5 s after the last change.
    Record()->CAVERenderMode = 1;
    const FString Rebuilt = FString::Printf(TEXT("预计算UV for %s"), *ID);
    const int32 SavesBefore = PendingSaves();
    Panel().OnVerticalRotChanged(0.05f);
    EXPECT_FLOAT_EQ(Record()->VerticalAngle, 0.05f);
    EXPECT_FALSE(Panel().VerticalRotTimerHandle.IsValid());
    EXPECT_EQ(PendingSaves(), SavesBefore);
    for (const float Step : {5.0f, 8.0f, 12.0f})
    {
        Panel().OnVerticalRotChanged(Step);
        EditorTimers().Tick(0.4f);
    }
    EXPECT_EQ(Log.Count(Rebuilt), 0);
    EXPECT_EQ(PendingSaves(), SavesBefore);
    EditorTimers().Tick(0.2f);
    EXPECT_EQ(Log.Count(Rebuilt), 1);
    EXPECT_EQ(Log.Count(TEXT("纵向旋转UV更新完成: 12.0度")), 1);
    EXPECT_FLOAT_EQ(Panel().AppliedVerticalRot, 12.0f);
    EXPECT_EQ(PendingSaves(), SavesBefore + 1);

    // Outside the perspective display mode a rotation is stored, counted as applied and saved at once.
    Record()->CAVERenderMode = 0;
    Panel().OnHorizontalRotChanged(30.0f);
    EXPECT_FLOAT_EQ(Panel().AppliedHorizontalRot, 30.0f);
    EXPECT_EQ(PendingSaves(), SavesBefore + 2);
    EXPECT_FALSE(Panel().HorizontalRotTimerHandle.IsValid());
}

TEST_F(PanelFrame, CameraFOVAndHorizontalRotShareOnePendingApply)
{
    Record()->CAVERenderMode = 1;
    FLogCapture Log;
    Panel().OnHorizontalRotChanged(20.0f);
    EditorTimers().Tick(0.2f);
    // The field of view re-arms the rotation's handle: the rotation's own apply never runs.
    Panel().OnCameraFOVChanged(200.0f);
    EXPECT_FLOAT_EQ(Record()->CameraFOV, 170.0f);
    EditorTimers().Tick(0.35f);
    EXPECT_EQ(Log.Count(TEXT("相机FOV更新完成: 200.0度")), 1);
    EditorTimers().Tick(1.0f);
    EXPECT_FALSE(Log.HasSubstring(TEXT("横向旋转UV更新完成")));
    EXPECT_FLOAT_EQ(Panel().AppliedHorizontalRot, 0.0f);
    EXPECT_FLOAT_EQ(Record()->HorizontalAngle, 20.0f);
    EXPECT_EQ(Log.Count(FString::Printf(TEXT("预计算UV for %s"), *ID)), 1);

    // And the reverse: a rotation change cancels a pending field-of-view apply.
    Panel().OnCameraFOVChanged(90.0f);
    Panel().OnHorizontalRotChanged(25.0f);
    EditorTimers().Tick(0.6f);
    EXPECT_FALSE(Log.HasSubstring(TEXT("相机FOV更新完成: 90.0度")));
    EXPECT_EQ(Log.Count(TEXT("横向旋转UV更新完成: 25.0度")), 1);
    EXPECT_FLOAT_EQ(Panel().AppliedHorizontalRot, 25.0f);
}

TEST_F(PanelFrame, NothingIsArmedWithoutTheEditorAndAClosedPanelIsNotTouched)
{
    Record()->CAVERenderMode = 1;
    const int32 Saves = PendingSaves();
    GEditor = nullptr;
    Panel().OnHorizontalRotChanged(40.0f);
    Panel().OnCameraFOVChanged(60.0f);
    Panel().OnResolutionScaleChanged(1.5f);
    GEditor = Editor;
    EXPECT_FLOAT_EQ(Record()->HorizontalAngle, 40.0f);
    EXPECT_FLOAT_EQ(Record()->CameraFOV, 60.0f);
    EXPECT_FLOAT_EQ(Record()->ResolutionScale, 1.5f);
    EXPECT_EQ(EditorTimers().GetNumTimers(), 0);
    // The rotation was not applied, so it is neither counted as applied nor saved.
    EXPECT_FLOAT_EQ(Panel().AppliedHorizontalRot, 0.0f);
    EXPECT_EQ(PendingSaves(), Saves);

    // The view closes while an apply waits: the apply still reaches the instance.
    FLogCapture Log;
    Panel().OnHorizontalRotChanged(45.0f);
    View.Reset();
    EditorTimers().Tick(0.6f);
    EXPECT_EQ(Log.Count(TEXT("横向旋转UV更新完成: 45.0度")), 1);
    View = FHeadlessDetailsView::Create().ToSharedPtr();
}
