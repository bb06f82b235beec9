#pragma once
// A camera on a real data set with its details panel open: a generated package installed through the package
// importer, a CAVE instance built from it by a mode update, a level of boxes around the camera, the editor
// engine present with timers the test ticks by hand, and a headless details view showing the component with
// the panel's customization.
#include "../Rendering/ManagerTestSupport.h"
#include "DataSetGen.h"
#include "Data_MZPProcessor.h"
#include "Editor/EditorEngine.h"
#include "HeadlessDetailsView.h"
#include "Level.h"
#include "LevelSpawn.h"
#include "PropertyEditorModule.h"
#include "UI_Customization.h"

#include <string>

class FViewSectionTest : public FManagerRenderingTest
{
protected:
    void SetUp() override
    {
        FManagerRenderingTest::SetUp();
        if (HasFatalFailure())
            return;
        PreviousEditor = GEditor;
        Editor = NewObject<UEditorEngine>();
        Editor->AddToRoot();
        GEditor = Editor;

        // Boxes in front of and around the camera, so that depth, normals, object IDs and alpha all vary.
        talmero::cli::FLevelDescription Level;
        std::string Error;
        ASSERT_TRUE(talmero::cli::ParseLevel(LevelText, Level, Error)) << Error;
        ASSERT_TRUE(talmero::cli::SpawnLevel(*World, Level, Error)) << Error;
        Camera->SetActorLocationAndRotation(FVector(0, 0, 150), FRotator(0, 0, 0));

        // A small box room: four walls and a floor, small captures.
        talmero::gen::GenOptions Options;
        Options.UserName = "PanelCave";
        Options.Density = 4;
        Options.CylinderSegments = 0;
        Options.CaptureHeight = 96;
        Options.OutputPixelsPerCm = 0.25;
        const talmero::gen::DataSet Generated = talmero::gen::Generate(Options);
        const FString Package = Project.Scratch(TEXT("Packages")) + TEXT("/PanelCave.vrz");
        talmero::gen::WritePackage(Generated, Package.ToUtf8());
        FString Installed;
        ASSERT_TRUE(FMZPProcessor::ProcessMZPFile(Package, Installed));
        ASSERT_EQ(Installed, FString(TEXT("PanelCave")));

        Manager().SetUserName(ID, Installed);
        Manager().SetVRProjectionMode(ID, 2);
        Manager().SetCAVERenderMode(ID, 0);
        Manager().SetOutUVID(ID, 1);
        Manager().SetResolutionScale(ID, 0.5f);
        Manager().SetEnableTonemapping(ID, false);
        Manager().UpdateMode(ID);
        FlushRenderingCommands();
        // The display path is set up on the next tick, and the mode update's save runs then.
        TickTimers();
        ASSERT_NE(Record(), nullptr);
        ASSERT_TRUE(Record()->bConfigDataLoaded);
        ASSERT_NE(Record()->ProcessedRenderTarget, nullptr);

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
        if (Module)
            Module->UnregisterCustomClassLayout(TEXT("VRCameraComponent"));
        if (Editor)
        {
            // Pending applies and preview renders die with the editor's timers.
            Editor->GetTimerManager()->ClearAllTimers();
            GEditor = PreviousEditor;
            Editor->RemoveFromRoot();
        }
        FManagerRenderingTest::TearDown();
    }

    FVRCameraComponentCustomization& Panel()
    {
        return static_cast<FVRCameraComponentCustomization&>(*View->GetCustomization());
    }
    FTimerManager& EditorTimers() { return *GEditor->GetTimerManager(); }

    // Lets the editor's timers run for Seconds (delayed applies, preview renders), then the world's next
    // tick (deferred saves).
    void Settle(float Seconds = 0.6f)
    {
        EditorTimers().Tick(Seconds);
        TickTimers();
    }

    // The composed output after one more frame.
    TArray<FLinearColor> RenderOutput()
    {
        Manager().RenderFrame(ID);
        FlushRenderingCommands();
        return ReadRenderTargetPixels(Record()->ProcessedRenderTarget);
    }
    FIntPoint OutputSize() const
    {
        const UTextureRenderTarget2D* Target = Record()->ProcessedRenderTarget;
        return Target ? FIntPoint(Target->SizeX, Target->SizeY) : FIntPoint(0, 0);
    }

    // Clicks the entry labelled Entry of a row's combo-button menu, whether or not the row is shown (a
    // collapsed row's menu still exists; only its handlers are under test here). False without such entry.
    bool ClickMenuEntry(const FString& RowFilter, const FString& Entry)
    {
        const TSharedPtr<FDetailWidgetRow> Row = View->FindRow(RowFilter);
        if (!Row)
            return false;
        const TArray<TSharedRef<SComboButton>> Buttons = View->FindWidgets<SComboButton>(*Row);
        if (Buttons.IsEmpty())
            return false;
        const TSharedPtr<SWidget> Menu = Buttons[0]->OpenMenu();
        TSharedPtr<SCheckBox> Found;
        FindCheckBox(Menu, Entry, Found);
        if (Found)
            Found->ToggleCheckedState();
        Buttons[0]->CloseMenu();
        return Found.IsValid();
    }

    static constexpr const char* LevelText = R"({
      "camera": {"location": [0, 0, 150], "rotation": [0, 0, 0]},
      "actors": [
        {"name": "RedLit", "location": [420, -80, 150], "rotation": [0, 30, 0], "extent": [60, 60, 120],
         "color": [0.8, 0.1, 0.1]},
        {"name": "GreenGlow", "location": [-60, 380, 120], "extent": [80, 80, 80], "color": [0, 0, 0],
         "emissive": [0.1, 0.9, 0.2]},
        {"name": "BlueGlow", "location": [-380, -260, 60], "rotation": [10, 45, 20], "extent": [100, 50, 50],
         "color": [0, 0, 0], "emissive": [0.2, 0.3, 1.0]},
        {"name": "Underfoot", "location": [0, 0, -40], "extent": [300, 300, 20], "color": [0.5, 0.5, 0.45]}
      ]
    })";

    UEditorEngine* PreviousEditor = nullptr;
    UEditorEngine* Editor = nullptr;
    FPropertyEditorModule* Module = nullptr;
    TSharedPtr<FHeadlessDetailsView> View;

private:
    static void FindCheckBox(const TSharedPtr<SWidget>& Widget, const FString& Label,
                             TSharedPtr<SCheckBox>& Out)
    {
        if (!Widget || Out)
            return;
        if (SCheckBox* Box = dynamic_cast<SCheckBox*>(Widget.Get()))
        {
            const TSharedPtr<SWidget>& Content = Box->GetContent();
            if (const STextBlock* Text = dynamic_cast<const STextBlock*>(Content.Get()))
                if (Text->GetText().ToString() == Label)
                {
                    Out = StaticCastSharedPtr<SCheckBox>(Widget);
                    return;
                }
        }
        TArray<TSharedRef<SWidget>> Children;
        Widget->GetChildren(Children);
        for (const TSharedRef<SWidget>& Child : Children)
            FindCheckBox(Child.ToSharedPtr(), Label, Out);
    }
};
