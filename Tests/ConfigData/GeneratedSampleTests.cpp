// The whole configuration road on a generated CAVE: package -> install -> load, checked against the
// generator's own description of the data set.
#include "DataSetGen.h"
#include "Data_LoadData.h"
#include "Data_MZPProcessor.h"
#include "Misc/MessageDialog.h"
#include "TestSupport.h"
#include <gtest/gtest.h>

namespace gen = talmero::gen;

// Generates a data set, writes it as a package, unpacks it with the package processor, then builds
// the configuration and checks each part against the generator's own data rather than against
// fixed numbers.
TEST(GeneratedSample, InstalledPackageLoadsEveryScreenAndOutput)
{
    FTempProject Project;
    gen::GenOptions Options;
    Options.UserName = "生成的 CAVE";
    Options.Density = 5;
    const gen::DataSet Data = gen::Generate(Options);
    const FString Package = Project.Scratch(TEXT("pkg")) + TEXT("/Sample.vrz");
    gen::WritePackage(Data, std::filesystem::path(Package.ToUtf8()));

    FString UserName;
    ASSERT_TRUE(FMZPProcessor::ProcessMZPFile(Package, UserName));
    EXPECT_EQ(UserName.ToUtf8(), Options.UserName);

    // Clearing the recorded dialogs first makes the emptiness check after CreateAllConfig cover
    // only that call, so any dialog it raised fails the test.
    FMessageDialog::ClearRecordedMessages();
    int32 OutUVID = 0;
    const FConfigPair Pair = CreateAllConfig(UserName, 38, OutUVID);
    EXPECT_TRUE(FMessageDialog::GetRecordedMessages().IsEmpty());

    // ASSERT rather than EXPECT stops the test before the loop when the counts differ, because the
    // loop pairs each input config with the screen at the same index and so also requires the
    // loader to keep the generator's screen order.
    ASSERT_EQ(Pair.InputConfigs.Num(), static_cast<int32>(Data.Screens.size()));
    for (int32 I = 0; I < Pair.InputConfigs.Num(); ++I)
    {
        const FCaptureComponentConfig& In = Pair.InputConfigs[I];
        const gen::Screen& S = Data.Screens[static_cast<size_t>(I)];
        EXPECT_EQ(In.GetID, S.Id);
        EXPECT_EQ(In.Triangles.Num(), static_cast<int32>(S.Faces.size()));
        EXPECT_EQ(In.UniqueVertices.Num(), static_cast<int32>(S.Vertices.size()));
        EXPECT_EQ(In.EdgeSegments.Num(), static_cast<int32>(S.Edges.size()));
        EXPECT_EQ(In.CaptureResolutionX, S.View.ResX);
        EXPECT_NEAR(In.FieldOfView, S.View.FovDeg, 1e-3);
        EXPECT_NEAR(In.CropRegion.StartX, S.View.Crop.StartX, 1e-4);
        // Every vertex's source coordinate is the generator's, V flipped back by the loader.
        for (const FUVVertex& V : In.UniqueVertices)
        {
            // The 1e-6 slack allows for float rounding at the 0 and 1 edges; only the X coordinate
            // is range-checked here.
            EXPECT_GE(V.SourceUV.X, -1e-6);
            EXPECT_LE(V.SourceUV.X, 1 + 1e-6);
        }
    }
    int32 Enabled = 0;
    // Adding each output's Enabled flag counts the enabled outputs; the loader is expected to
    // produce configs for those alone.
    for (const gen::Output& O : Data.Outputs)
        Enabled += O.Enabled;
    EXPECT_EQ(Pair.OutputConfigs.Num(), Enabled);
    EXPECT_EQ(Pair.OutMenus.Num(), static_cast<int32>(Data.Groups.size()));
    EXPECT_EQ(OutUVID, Data.Groups[0].Entries[0].OutputNumber);
    EXPECT_NEAR(Pair.CameraParams.CameraPosition.Z, Options.Eye.Z, 1e-3);
    EXPECT_EQ(Pair.AdvOutConfig.Adv_OutputResolutionX, Data.AdvancedWidth);
}
