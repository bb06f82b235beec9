#include "TALMERO.h"
#include "CoreGlobals.h"
#include "Interfaces/IPluginManager.h"
#include "Misc/Paths.h"
#include "Modules/ModuleManager.h"
#include "PropertyEditorModule.h"
#include "ShaderCore.h"
#include "UI_Customization.h"
#include "VRCameraComponent.h"

namespace
{
// The post-engine-init handler, removed at shut-down so an unloaded module is never called back.
FDelegateHandle GPostEngineInitHandle;

FName CameraComponentClassName()
{
    return FName(UVRCameraComponent::StaticClass()->GetName());
}
} // namespace

void FTalmeroModule::StartupModule()
{
    const TSharedPtr<IPlugin> Plugin = IPluginManager::Get().FindPlugin(TEXT("TALMERO"));
    const FString ShaderDirectory =
        Plugin ? FPaths::Combine(Plugin->GetBaseDir(), TEXT("Shaders")) : FString();
    // A mapping to a folder that is not there would make every shader of the plugin fail to compile later;
    // a mapping made by whoever runs the plugin from elsewhere is kept instead, and only when there is none
    // to a real folder are the shaders missing.
    const TMap<FString, FString> Mappings = AllShaderSourceDirectoryMappings();
    const FString* Given = Mappings.Find(TEXT("/Plugin/TALMERO"));
    if (Plugin && FPaths::DirectoryExists(ShaderDirectory))
    {
        AddShaderSourceDirectoryMapping(TEXT("/Plugin/TALMERO"), ShaderDirectory);
    }
    else if (Given && FPaths::DirectoryExists(*Given))
    {
        KX_LOG(LogTemp, Log, TEXT("插件没有着色器目录 %s，沿用已有映射 /Plugin/TALMERO: %s"),
               *ShaderDirectory, **Given);
    }
    else
    {
        KX_LOG(LogTemp, Error, TEXT("❌ 未找到插件着色器目录，未映射 /Plugin/TALMERO: %s"), *ShaderDirectory);
    }

    GPostEngineInitHandle =
        FCoreDelegates::OnPostEngineInit.AddStatic(&FTalmeroModule::RegisterComponentCustomization);
    // Started after the engine's initialisation (loaded late, or reloaded): the event has passed and would
    // never register the panel.
    if (GIsRunning)
        RegisterComponentCustomization();
}

void FTalmeroModule::RegisterComponentCustomization()
{
    FPropertyEditorModule& PropertyModule =
        FModuleManager::LoadModuleChecked<FPropertyEditorModule>(TEXT("PropertyEditor"));
    PropertyModule.RegisterCustomClassLayout(
        CameraComponentClassName(),
        FOnGetDetailCustomizationInstance::CreateStatic(&FVRCameraComponentCustomization::MakeInstance));
    PropertyModule.NotifyCustomizationModuleChanged();
}

void FTalmeroModule::ShutdownModule()
{
    FCoreDelegates::OnPostEngineInit.Remove(GPostEngineInitHandle);
    GPostEngineInitHandle.Reset();
    if (FModuleManager::Get().IsModuleLoaded(TEXT("PropertyEditor")))
    {
        FPropertyEditorModule& PropertyModule =
            FModuleManager::GetModuleChecked<FPropertyEditorModule>(TEXT("PropertyEditor"));
        PropertyModule.UnregisterCustomClassLayout(CameraComponentClassName());
    }
}

IMPLEMENT_MODULE(FTalmeroModule, TALMERO)
