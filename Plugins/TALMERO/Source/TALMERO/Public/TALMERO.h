#pragma once
// The plugin's module: makes the shader sources reachable under "/Plugin/TALMERO" and, once the engine has
// initialised, gives the camera component its details panel.
#include "CoreMinimal.h"
#include "Modules/ModuleInterface.h"

class TALMERO_API FTalmeroModule : public IModuleInterface
{
public:
    void StartupModule() override;
    void ShutdownModule() override;

private:
    static void RegisterComponentCustomization();
};
