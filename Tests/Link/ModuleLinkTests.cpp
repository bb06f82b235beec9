// This program references nothing of the plugin by symbol, so every object the plugin registers at static
// initialisation (global shaders, console variables) lives in a file the linker would drop from a plain
// static link. They must all be there: the module is linked whole.
#include "HAL/IConsoleManager.h"
#include "Shader.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

TEST(ModuleLink, EveryGlobalShaderTypeOfThePluginIsRegistered)
{
    // One file registers the composition and precompute shaders, another the GBuffer copies.
    for (const TCHAR* Name :
         {TEXT("FCaveAccumulateCS"), TEXT("FCaveRenderCS"), TEXT("FUVPrecomputeVS"), TEXT("FUVPrecomputePS"),
          TEXT("FValidityMaskGeneratorPS"), TEXT("FCaveDepthCopyPS"), TEXT("FCaveGBufferCopyPS"),
          TEXT("FCaveObjectIdRemapPS")})
        EXPECT_NE(FShaderType::GetShaderTypeByName(Name), nullptr) << ToStd(Name);
}

TEST(ModuleLink, ConsoleVariablesOfThePluginAreRegistered)
{
    EXPECT_NE(IConsoleManager::Get().FindConsoleVariable(TEXT("talmero.MainCameraLiteMode")), nullptr);
}
