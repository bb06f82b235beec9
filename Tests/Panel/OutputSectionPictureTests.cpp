// Changes made in the output section reach the composed picture: render, change a row through the details
// view, render again, and compare the output with the picture before and with a second camera at the same
// place whose instance was given the same settings directly through the manager.
#include "SectionTestSupport.h"

#include <cmath>

namespace
{
// Settings a reference instance is built with.
struct FReferenceSettings
{
    int32 OutUVID = 1;
    int32 RenderMode = 0;
    bool bShowEdges = true;
};

int32 CountDifferent(const TArray<FLinearColor>& A, const TArray<FLinearColor>& B)
{
    int32 N = 0;
    for (int32 I = 0; I < FMath::Min(A.Num(), B.Num()); ++I)
        N += A[I] == B[I] ? 0 : 1;
    return N + FMath::Abs(A.Num() - B.Num());
}

float DistanceToCyan(const FLinearColor& C)
{
    return std::sqrt(C.R * C.R + (1.0f - C.G) * (1.0f - C.G) + (1.0f - C.B) * (1.0f - C.B));
}
} // namespace

class OutputSectionPicture : public FSectionPanelTest
{
protected:
    void TearDown() override
    {
        FlushRenderingCommands();
        for (const FString& Other : ReferenceIDs)
        {
            Manager().CleanupViewExtension(Other);
            if (FTalmeroInstanceData* Data = Manager().GetInstanceData(Other))
            {
                for (FTalmeroCapture& Capture : Data->CaveCaptures)
                    FTalmeroSystemManagerTestAccess::ReleaseRenderTarget(Capture.RenderTarget);
                Data->CaveCaptures.Empty();
                Data->ProcessedTextureRHI = nullptr;
                FTalmeroSystemManagerTestAccess::ReleaseRenderTarget(Data->ProcessedRenderTarget);
                Data->OwnerComponent = nullptr;
            }
        }
        FSectionPanelTest::TearDown();
    }

    // The panel's instance rendered (two frames after a rebuild, so that its display path is set up), then
    // the processed output read back.
    TArray<FLinearColor> RenderPanelInstance(FIntPoint& OutSize, int32 Frames = 2)
    {
        return Render(ID, OutSize, Frames);
    }

    TArray<FLinearColor> Render(const FString& InstanceID, FIntPoint& OutSize, int32 Frames = 2)
    {
        FlushRenderingCommands();
        Manager().ApplyPendingUVResults();
        for (int32 Frame = 0; Frame < Frames; ++Frame)
            Manager().RenderFrame(InstanceID);
        FlushRenderingCommands();
        UTextureRenderTarget2D* Target = Manager().GetInstanceData(InstanceID)->ProcessedRenderTarget;
        if (!Target)
            return {};
        OutSize = FIntPoint(Target->SizeX, Target->SizeY);
        return ReadRenderTargetPixels(Target);
    }

    // A second camera at the panel's camera, its instance set up through the manager with Settings on the
    // data set the panel imported, rendered the same way.
    TArray<FLinearColor> RenderReference(const FReferenceSettings& Settings, FIntPoint& OutSize)
    {
        ATalmeroTestCameraActor* Other = World->SpawnActor<ATalmeroTestCameraActor>(
            Camera->GetActorLocation(), Camera->GetActorRotation());
        const FString OtherID = Other->GetVRCamera()->InstanceID;
        ReferenceIDs.Add(OtherID);
        Manager().RegisterComponent(OtherID, Other->GetVRCamera());
        Manager().SetUserName(OtherID, Record()->UserName);
        Manager().SetVRProjectionMode(OtherID, 2);
        Manager().SetResolutionScale(OtherID, Record()->ResolutionScale);
        Manager().SetOutUVID(OtherID, Settings.OutUVID);
        Manager().SetCAVERenderMode(OtherID, Settings.RenderMode);
        Manager().SetShowEdges(OtherID, Settings.bShowEdges);
        Manager().UpdateMode(OtherID);
        return Render(OtherID, OutSize);
    }

    // Checks the panel's picture against a reference instance with Settings; returns the panel's picture.
    TArray<FLinearColor> ExpectSameAsReference(const FReferenceSettings& Settings)
    {
        FIntPoint Size, ReferenceSize;
        const TArray<FLinearColor> Pixels = RenderPanelInstance(Size);
        const TArray<FLinearColor> Expected = RenderReference(Settings, ReferenceSize);
        EXPECT_FALSE(Pixels.IsEmpty());
        EXPECT_EQ(Size, ReferenceSize);
        EXPECT_EQ(CountDifferent(Pixels, Expected), 0)
            << "output " << Settings.OutUVID << ", render mode " << Settings.RenderMode;
        return Pixels;
    }

    TArray<int32> ActiveScreens()
    {
        TArray<int32> Out;
        const FTalmeroInstanceData* Data = Record();
        for (int32 I = 0; I < Data->CaveCaptures.Num(); ++I)
            if (Data->CaveCaptures[I].bIsActive)
                Out.Add(Data->ConfigData.InputConfigs[I].GetID);
        return Out;
    }

    TArray<FString> ReferenceIDs;
};

TEST_F(OutputSectionPicture, OutputGroupAndScreenChooseWhatTheOutputShows)
{
    ImportSmallDataSet();
    const TArray<FLinearColor> Room = ExpectSameAsReference({1, 0, true});
    EXPECT_EQ(ActiveScreens(), (TArray<int32>{1, 2, 3, 4, 5}));

    // The group "Walls" holds the front wall's output alone.
    ASSERT_EQ(View->PickOption(TEXT("Output Mode"), TEXT("Walls")), FString());
    const TArray<FLinearColor> Front = ExpectSameAsReference({3, 0, true});
    EXPECT_EQ(ActiveScreens(), (TArray<int32>{1}));
    EXPECT_GT(CountDifferent(Front, Room), Front.Num() / 2);

    // Back in the first group, its second screen entry: every screen, the curved one included.
    ASSERT_EQ(View->PickOption(TEXT("Output Mode"), TEXT("全景")), FString());
    ASSERT_EQ(View->PickOption(TEXT("Output Screen"), TEXT("全部屏幕")), FString());
    const TArray<FLinearColor> All = ExpectSameAsReference({4, 0, true});
    EXPECT_EQ(ActiveScreens(), (TArray<int32>{1, 2, 3, 4, 5, 6}));
    EXPECT_GT(CountDifferent(All, Room), 0);
}

TEST_F(OutputSectionPicture, RenderQualityChoosesTheLayout)
{
    ImportSmallDataSet();
    FIntPoint FlatSize;
    const TArray<FLinearColor> Flat = RenderPanelInstance(FlatSize);

    // The advanced layout is a picture of its own size.
    ASSERT_EQ(View->PickSegment(TEXT("Render Quality"), TEXT("高相")), FString());
    const TArray<FLinearColor> Advanced = ExpectSameAsReference({1, 3, true});
    EXPECT_NE(Record()->ProcessedRenderTarget->SizeX, FlatSize.X);

    // The view from inside the CAVE, at its fixed size.
    ASSERT_EQ(View->PickSegment(TEXT("Render Quality"), TEXT("透视")), FString());
    const TArray<FLinearColor> Perspective = ExpectSameAsReference({1, 1, true});
    EXPECT_EQ(Record()->ProcessedRenderTarget->SizeX, Record()->TheoreticalOutputResolution.X);
    EXPECT_NE(Perspective.Num(), Advanced.Num());
    EXPECT_NE(Perspective.Num(), Flat.Num());
}

// The outlines are drawn by the UV precompute; the row rebuilds the mappings without a full rebuild.
TEST_F(OutputSectionPicture, ShowEdgesDrawsAndRemovesTheScreensOutlines)
{
    ImportSmallDataSet();
    ASSERT_EQ(View->PickSegment(TEXT("Render Quality"), TEXT("透视")), FString());
    ASSERT_TRUE(Record()->bShowEdges);
    FIntPoint Size;
    const TArray<FLinearColor> WithEdges = RenderPanelInstance(Size);

    ASSERT_EQ(View->SetChecked(TEXT("Show Edges"), false), FString());
    const TArray<FLinearColor> WithoutEdges = RenderPanelInstance(Size, 1);
    ASSERT_EQ(WithEdges.Num(), WithoutEdges.Num());
    // Only the outlines differ, and there the picture with edges is nearer the edge colour.
    TArray<int32> Outline;
    int32 TowardsCyan = 0;
    for (int32 I = 0; I < WithEdges.Num(); ++I)
    {
        if (WithEdges[I] == WithoutEdges[I])
            continue;
        Outline.Add(I);
        TowardsCyan += DistanceToCyan(WithEdges[I]) < DistanceToCyan(WithoutEdges[I]) ? 1 : 0;
    }
    EXPECT_GT(Outline.Num(), 0);
    EXPECT_LT(Outline.Num(), WithEdges.Num() / 4) << "outlines are thin";
    EXPECT_EQ(TowardsCyan, Outline.Num());

    // Checked again, the same outlines come back over the picture. (An outline pixel blends over what the
    // output held before, so its exact colour depends on the frames before it.)
    ASSERT_EQ(View->SetChecked(TEXT("Show Edges"), true), FString());
    const TArray<FLinearColor> Again = RenderPanelInstance(Size, 1);
    TArray<int32> OutlineAgain;
    int32 AgainTowardsCyan = 0;
    for (int32 I = 0; I < Again.Num(); ++I)
    {
        if (Again[I] == WithoutEdges[I])
            continue;
        OutlineAgain.Add(I);
        AgainTowardsCyan += DistanceToCyan(Again[I]) < DistanceToCyan(WithoutEdges[I]) ? 1 : 0;
    }
    EXPECT_EQ(OutlineAgain, Outline);
    EXPECT_EQ(AgainTowardsCyan, OutlineAgain.Num());
}
