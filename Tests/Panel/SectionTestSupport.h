#pragma once
// Fixtures of the panel's section tests. FSectionPanelTest: a camera actor with the plugin's component in a
// world, the editor engine present with timers the test ticks, the details view laid out with the panel, and
// helpers that make configuration packages with the data-set generator and import them through the panel's
// own button and the scripted file dialog. FViewSectionTest adds a level of boxes around the camera and a
// small box-room data set already imported that way.
#include "../Rendering/ManagerTestSupport.h"
#include "DataSetGen.h"
#include "DesktopPlatformModule.h"
#include "Editor/EditorEngine.h"
#include "HeadlessDetailsView.h"
#include "Level.h"
#include "LevelSpawn.h"
#include "Misc/MessageDialog.h"
#include "Misc/Paths.h"
#include "PropertyEditorModule.h"
#include "UI_Customization.h"

#include <filesystem>
#include <string>

namespace gen = talmero::gen;

class FSectionPanelTest : public FManagerRenderingTest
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
        // Answers queued and dialogs recorded by an earlier test must not reach this one.
        FDesktopPlatformModule::ResetFileDialogs();
        FMessageDialog::ClearRecordedMessages();

        BeforePanelOpens();
        if (HasFatalFailure())
            return;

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
        FDesktopPlatformModule::ResetFileDialogs();
        FManagerRenderingTest::TearDown();
    }

    // Runs after the editor is set up and before the details view shows the component.
    virtual void BeforePanelOpens() {}

    FVRCameraComponentCustomization& Panel()
    {
        return static_cast<FVRCameraComponentCustomization&>(*View->GetCustomization());
    }
    FTimerManager& EditorTimers() { return *GEditor->GetTimerManager(); }
    // Saves scheduled and not yet run (they run on the world's next tick).
    int32 PendingSaves() { return World->GetTimerManager().GetNumTimers(); }

    // Lets the editor's timers run for Seconds (delayed applies, preview renders), then the world's next
    // tick (deferred saves).
    void Settle(float Seconds = 0.6f)
    {
        EditorTimers().Tick(Seconds);
        TickTimers();
    }

    // A data set small enough for the CPU driver: coarse meshes, small captures and outputs.
    static gen::GenOptions SmallDataSet(const std::string& UserName)
    {
        gen::GenOptions Options;
        Options.UserName = UserName;
        Options.Density = 4;
        Options.CaptureHeight = 96;
        Options.OutputPixelsPerCm = 0.5;
        Options.AdvancedWidth = 256;
        return Options;
    }

    // Writes the package into the project's scratch folder and returns its path.
    FString MakePackage(const gen::DataSet& Data, const FString& FileName,
                        const gen::PackageOptions& Options = {})
    {
        const std::filesystem::path File =
            std::filesystem::path(Project.Scratch(TEXT("Packages")).ToUtf8()) / FileName.ToUtf8();
        gen::WritePackage(Data, File, Options);
        return FString(File.string().c_str());
    }
    FString MakePackage(const std::vector<gen::ZipEntry>& Entries, const FString& FileName)
    {
        const FString File = FPaths::Combine(Project.Scratch(TEXT("Packages")), FileName);
        const std::vector<std::uint8_t> Bytes = gen::BuildZip(Entries);
        WriteBytes(File, std::string(Bytes.begin(), Bytes.end()));
        return File;
    }

    // The file dialogs this test asked for.
    TArray<FFileDialogRequest> FileDialogs() const { return FDesktopPlatformModule::GetFileDialogRequests(); }

    // Presses the panel's import button with the file dialog answering File (an empty File cancels it).
    FString ImportThroughPanel(const FString& File)
    {
        FDesktopPlatformModule::QueueFileDialogAnswers({File});
        return View->PressButton(TEXT("CAVE Button"));
    }

    // Generates a data set from Options and imports it through the panel, the outputs rendered at Scale.
    void ImportDataSet(const gen::GenOptions& Options, float Scale)
    {
        Manager().SetResolutionScale(ID, Scale);
        Panel().AppliedResolutionScale = Scale;
        const FString File = MakePackage(gen::Generate(Options), TEXT("PanelCave.vrz"));
        ASSERT_EQ(ImportThroughPanel(File), FString());
        FlushRenderingCommands();
        Manager().ApplyPendingUVResults();
        ASSERT_TRUE(Record()->bConfigDataLoaded);
        ASSERT_EQ(Record()->UserName, FString(Options.UserName.c_str()));
    }

    // Imports a small generated data set through the panel; the outputs are rendered at a quarter size.
    void ImportSmallDataSet(const std::string& UserName = "PanelCave")
    {
        ImportDataSet(SmallDataSet(UserName), 0.25f);
    }

    UEditorEngine* PreviousEditor = nullptr;
    UEditorEngine* Editor = nullptr;
    FPropertyEditorModule* Module = nullptr;
    TSharedPtr<FHeadlessDetailsView> View;
};

// A camera on a real data set with its details panel open: a small box room (four walls and a floor, small
// captures) imported through the panel's button, the instance in CAVE projection, and a level of boxes around
// the camera.
class FViewSectionTest : public FSectionPanelTest
{
protected:
    void SetUp() override
    {
        FSectionPanelTest::SetUp();
        if (HasFatalFailure())
            return;
        gen::GenOptions Options;
        Options.UserName = "PanelCave";
        Options.Density = 4;
        Options.CylinderSegments = 0;
        Options.CaptureHeight = 96;
        Options.OutputPixelsPerCm = 0.25;
        ImportDataSet(Options, 0.5f);
        if (HasFatalFailure())
            return;
        // The display path is set up on the next tick, and the mode update's save runs then.
        TickTimers();
        ASSERT_NE(Record()->ProcessedRenderTarget, nullptr);
    }

    void BeforePanelOpens() override
    {
        // Boxes in front of and around the camera, so that depth, normals, object IDs and alpha all vary.
        talmero::cli::FLevelDescription Level;
        std::string Error;
        ASSERT_TRUE(talmero::cli::ParseLevel(LevelText, Level, Error)) << Error;
        ASSERT_TRUE(talmero::cli::SpawnLevel(*World, Level, Error)) << Error;
        Camera->SetActorLocationAndRotation(FVector(0, 0, 150), FRotator(0, 0, 0));
        Manager().SetVRProjectionMode(ID, 2);
        Manager().SetCAVERenderMode(ID, 0);
        Manager().SetEnableTonemapping(ID, false);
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
