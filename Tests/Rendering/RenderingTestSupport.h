#pragma once
// Fixture of the rendering tests: a temporary project whose plugin shader folder is mapped to the module's
// virtual shader directory, on a live RHI device, with rendering commands run inline unless a test starts the
// render thread itself.
#include "TestSupport.h"

#include "GlobalShader.h"
#include "RHI.h"
#include "RenderingThread.h"
#include "ShaderCore.h"

#include <gtest/gtest.h>
#include <ostream>

inline void PrintTo(const FIntPoint& P, std::ostream* Os)
{
    *Os << "(" << P.X << ", " << P.Y << ")";
}

class FRenderingTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(RHIInit()) << "no Vulkan device";
        SavedFeatureLevel = GMaxRHIFeatureLevel;
        MapPluginShaders(PluginShaderDir());
    }

    void TearDown() override
    {
        if (IsRenderingThreadRunning())
        {
            StopRenderingThread();
        }
        FlushRenderingCommands();
        GMaxRHIFeatureLevel = SavedFeatureLevel;
        GlobalShaderTestHooks::ResetDisabledShaderTypes();
        RHITestHooks::ResetCapabilities();
        RemoveShaderSourceDirectoryMapping(TEXT("/Plugin/TALMERO"));
    }

    static FString PluginShaderDir() { return FString(TALMERO_SOURCE_PLUGIN_DIR) + TEXT("/Shaders"); }
    static void MapPluginShaders(const FString& RealDir)
    {
        AddShaderSourceDirectoryMapping(TEXT("/Plugin/TALMERO"), RealDir);
    }

    FTempProject Project;
    ERHIFeatureLevel::Type SavedFeatureLevel = ERHIFeatureLevel::SM5;
};
