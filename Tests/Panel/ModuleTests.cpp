// The module's start-up and shut-down: the shader directory mapping, and the details panel registered once
// the engine has initialised (also when the module starts after that) and unregistered at shut-down.
#include "CoreGlobals.h"
#include "HeadlessDetailsView.h"
#include "Misc/Paths.h"
#include "PropertyEditorModule.h"
#include "ShaderCore.h"
#include "TestSupport.h"
#include "UI_Customization.h"
#include "VRCameraComponent.h"
#include <filesystem>
#include <gtest/gtest.h>

namespace
{
const TCHAR* const PropertyEditorName = TEXT("PropertyEditor");

bool PanelRegistered()
{
    const FPropertyEditorModule* Module =
        FModuleManager::GetModulePtr<FPropertyEditorModule>(PropertyEditorName);
    return Module && Module->IsCustomClassLayoutRegistered(TEXT("VRCameraComponent"));
}

// Each test starts with the plugin module unloaded, the engine not yet initialised and no panel registered.
class ModuleLifecycle : public ::testing::Test
{
protected:
    void SetUp() override
    {
        FModuleManager::Get().UnloadModule(TEXT("TALMERO"));
        if (FPropertyEditorModule* Module =
                FModuleManager::GetModulePtr<FPropertyEditorModule>(PropertyEditorName))
            Module->UnregisterCustomClassLayout(TEXT("VRCameraComponent"));
        GIsRunning = false;
        Component = NewObject<UVRCameraComponent>();
        Component->AddToRoot();
    }
    void TearDown() override
    {
        FModuleManager::Get().UnloadModule(TEXT("TALMERO"));
        GIsRunning = false;
        Component->RemoveFromRoot();
    }
    // Engine initialisation as the engine loop ends it.
    static void FinishEngineInit()
    {
        FCoreDelegates::OnPostEngineInit.Broadcast();
        EXPECT_TRUE(GIsRunning);
    }
    // A details view of the component, as the editor opens one when it is selected.
    TSharedRef<FHeadlessDetailsView> OpenView()
    {
        TSharedRef<FHeadlessDetailsView> View = FHeadlessDetailsView::Create();
        View->SetObject(Component);
        return View;
    }
    static bool UsesPanel(const FHeadlessDetailsView& View)
    {
        return dynamic_cast<FVRCameraComponentCustomization*>(View.GetCustomization().Get()) != nullptr &&
               View.HasCategory(TEXT("Talmero Config"));
    }

    FTempProject Project;
    UVRCameraComponent* Component = nullptr;
};
} // namespace

TEST_F(ModuleLifecycle, StartupMapsTheShaderFolderAndWaitsForEngineInit)
{
    ResetAllShaderSourceDirectoryMappings();
    ASSERT_NE(FModuleManager::Get().LoadModule(TEXT("TALMERO")), nullptr);

    const TMap<FString, FString> Mappings = AllShaderSourceDirectoryMappings();
    const FString* Shaders = Mappings.Find(TEXT("/Plugin/TALMERO"));
    ASSERT_NE(Shaders, nullptr);
    EXPECT_EQ(FPaths::ConvertRelativePathToFull(*Shaders),
              FPaths::ConvertRelativePathToFull(FPaths::Combine(Project.PluginDir(), TEXT("Shaders"))));
    EXPECT_FALSE(PanelRegistered());

    const TSharedRef<FHeadlessDetailsView> View = OpenView();
    EXPECT_FALSE(UsesPanel(*View));
    // Registration asks the property editor to lay open views out again, so an open view gets the panel.
    FinishEngineInit();
    EXPECT_TRUE(PanelRegistered());
    EXPECT_TRUE(UsesPanel(*View));

    ASSERT_TRUE(FModuleManager::Get().UnloadModule(TEXT("TALMERO")));
    EXPECT_FALSE(PanelRegistered());
    View->ForceRefresh();
    EXPECT_FALSE(UsesPanel(*View));
    EXPECT_FALSE(View->HasCategory(TEXT("Talmero Config")));
}

// Without a Shaders folder of its own the plugin keeps a mapping its runner made to a real folder, and that
// is no error; with none, or one to a folder that is not there, the shaders are missing and it says so.
TEST_F(ModuleLifecycle, PluginWithoutShaderFolderKeepsTheMappingItWasGiven)
{
    std::filesystem::remove(std::filesystem::path(ToStd(Project.PluginDir())) / "Shaders");
    const FString Elsewhere = FPaths::Combine(FString(TALMERO_SOURCE_PLUGIN_DIR), TEXT("Shaders"));
    const FString Missing = FPaths::Combine(Project.PluginDir(), TEXT("NoShaders"));
    for (const FString* Given : {&Elsewhere, &Missing, static_cast<const FString*>(nullptr)})
    {
        SCOPED_TRACE(Given ? ToStd(*Given) : std::string("no mapping"));
        ResetAllShaderSourceDirectoryMappings();
        if (Given)
            AddShaderSourceDirectoryMapping(TEXT("/Plugin/TALMERO"), *Given);
        FLogCapture Log;
        ASSERT_NE(FModuleManager::Get().LoadModule(TEXT("TALMERO")), nullptr);
        const TMap<FString, FString> Mappings = AllShaderSourceDirectoryMappings();
        const FString* Shaders = Mappings.Find(TEXT("/Plugin/TALMERO"));
        EXPECT_EQ(Shaders ? *Shaders : FString(), Given ? *Given : FString());
        EXPECT_EQ(Log.HasSubstring(TEXT("❌ 未找到插件着色器目录")), Given != &Elsewhere) << ToStd(Log.Dump());
        ASSERT_TRUE(FModuleManager::Get().UnloadModule(TEXT("TALMERO")));
    }
}

TEST_F(ModuleLifecycle, ModuleStartedAfterEngineInitRegistersAtOnce)
{
    FinishEngineInit();
    ASSERT_NE(FModuleManager::Get().LoadModule(TEXT("TALMERO")), nullptr);
    EXPECT_TRUE(PanelRegistered());
    EXPECT_TRUE(UsesPanel(*OpenView()));
}

TEST_F(ModuleLifecycle, ShutdownAfterThePropertyEditorWentAwayDoesNothing)
{
    FinishEngineInit();
    ASSERT_NE(FModuleManager::Get().LoadModule(TEXT("TALMERO")), nullptr);
    ASSERT_TRUE(FModuleManager::Get().UnloadModule(PropertyEditorName));
    EXPECT_TRUE(FModuleManager::Get().UnloadModule(TEXT("TALMERO")));
    // Shut-down did not load the property editor again to unregister from it.
    EXPECT_FALSE(FModuleManager::Get().IsModuleLoaded(PropertyEditorName));
}

TEST_F(ModuleLifecycle, NoRegistrationAfterShutdown)
{
    ASSERT_NE(FModuleManager::Get().LoadModule(TEXT("TALMERO")), nullptr);
    ASSERT_TRUE(FModuleManager::Get().UnloadModule(TEXT("TALMERO")));
    FinishEngineInit();
    EXPECT_FALSE(PanelRegistered());
}
