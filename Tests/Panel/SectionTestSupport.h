#pragma once
// Fixture of the panel's section tests: a camera actor with the plugin's component in a world, the editor
// engine present with timers the test ticks, the details view laid out with the panel, and helpers that make
// configuration packages with the data-set generator and import them through the panel's own button and the
// scripted file dialog.
#include "../Rendering/ManagerTestSupport.h"
#include "DataSetGen.h"
#include "DesktopPlatformModule.h"
#include "Editor/EditorEngine.h"
#include "HeadlessDetailsView.h"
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
        DialogsAtStart = FDesktopPlatformModule::GetFileDialogRequests().Num();
        FMessageDialog::ClearRecordedMessages();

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
    // Saves scheduled and not yet run (they run on the world's next tick).
    int32 PendingSaves() { return World->GetTimerManager().GetNumTimers(); }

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
    TArray<FFileDialogRequest> FileDialogs() const
    {
        TArray<FFileDialogRequest> All = FDesktopPlatformModule::GetFileDialogRequests();
        TArray<FFileDialogRequest> Mine;
        for (int32 I = DialogsAtStart; I < All.Num(); ++I)
            Mine.Add(All[I]);
        return Mine;
    }

    // Presses the panel's import button with the file dialog answering File (an empty File cancels it).
    FString ImportThroughPanel(const FString& File)
    {
        FDesktopPlatformModule::QueueFileDialogAnswers({File});
        return View->PressButton(TEXT("CAVE Button"));
    }

    // Imports a small generated data set through the panel; the outputs are rendered at a quarter size.
    void ImportSmallDataSet(const std::string& UserName = "PanelCave")
    {
        Manager().SetResolutionScale(ID, 0.25f);
        Panel().AppliedResolutionScale = 0.25f;
        const FString File = MakePackage(gen::Generate(SmallDataSet(UserName)), TEXT("PanelCave.vrz"));
        ASSERT_EQ(ImportThroughPanel(File), FString());
        FlushRenderingCommands();
        Manager().ApplyPendingUVResults();
        ASSERT_TRUE(Record()->bConfigDataLoaded);
        ASSERT_EQ(Record()->UserName, FString(UserName.c_str()));
    }

    UEditorEngine* PreviousEditor = nullptr;
    UEditorEngine* Editor = nullptr;
    FPropertyEditorModule* Module = nullptr;
    TSharedPtr<FHeadlessDetailsView> View;
    int32 DialogsAtStart = 0;
};
