/*
 * Checks the per-ID instance records held by the system manager singleton, using only its getters
 * and setters with no component behind the records. Every record is made under a fresh GUID-based
 * ID, so records left by other tests never mix in. A table of getter cases gives, for each
 * accessor, the answer for an ID with no record and the answer for a freshly registered one.
 * CallEverySetter writes a non-default value through every setter; comparing against the table
 * shows that setters on an unknown ID create nothing and that setters on one record leave the
 * others alone. The remaining tests trace clamping, the depth-range rules and the normalisation of
 * the post-process override mask.
 */
#include "Engine/TextureRenderTarget2D.h"
#include "SysMgr_SystemManager.h"
#include "TestSupport.h"
#include <functional>
#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace
{
FTalmeroSystemManager& Manager()
{
    return FTalmeroSystemManager::Get();
}

// Records are never removed while the module runs, so every test works on IDs of its own.
FString NewInstanceID()
{
    return TEXT("Rec") + FGuid::NewGuid().ToString();
}

FString MakeRecord()
{
    const FString ID = NewInstanceID();
    // A null component is enough to create a record with every field at its default.
    Manager().RegisterComponent(ID, nullptr);
    return ID;
}

// One accessor: what it answers for an ID without a record, and for a fresh record.
struct FGetterCase
{
    const char* Name;
    // Reads one accessor and turns the answer into text, so fields of every type compare with a
    // single EXPECT_EQ.
    std::function<std::string(const FString&)> Read;
    std::string Fallback;
    // Answer for a record just made by MakeRecord. It differs from Fallback for IsActivated,
    // projection mode, OutUVID, capture resolution, edge thickness and edge colour.
    std::string Default;
};

std::string Str(int64 V)
{
    return std::to_string(V);
}
std::string Str(float V)
{
    // %g drops trailing zeros, so 1.0f prints as 1 and 0.003f as 0.003, matching the table's
    // strings.
    return ToStd(FString::Printf(TEXT("%g"), V));
}
std::string Str(const FVector& V)
{
    return ToStd(FString::Printf(TEXT("(%g, %g, %g)"), V.X, V.Y, V.Z));
}
std::string Str(const FLinearColor& C)
{
    return ToStd(FString::Printf(TEXT("(%g, %g, %g, %g)"), C.R, C.G, C.B, C.A));
}
std::string Str(const FIntPoint& P)
{
    return ToStd(FString::Printf(TEXT("%dx%d"), P.X, P.Y));
}

// Expands to the first two initialisers of FGetterCase: the stringised name and the reader lambda.
// The overload of Str is chosen by the getter's return type.
#define GETTER(Fn) #Fn, [](const FString& ID) { return Str(Manager().Fn(ID)); }
// Casts to int64 first, so bools and enums print as plain numbers such as 0 and 1.
#define GETTER_INT(Fn) #Fn, [](const FString& ID) { return Str(static_cast<int64>(Manager().Fn(ID))); }

const std::vector<FGetterCase>& GetterCases()
{
    // Built once, on the first call, and shared by the three tests that walk the table.
    static const std::vector<FGetterCase> Cases = {
        {GETTER_INT(GetGBufferChannelMask), "79", "79"},
        {GETTER_INT(GetPreviewChannelIndex), "0", "0"},
        {GETTER_INT(IsActivated), "0", "1"},
        {"GetUserDisplayName", [](const FString& ID) { return ToStd(Manager().GetUserDisplayName(ID)); }, "",
         ""},
        {GETTER_INT(GetVRProjectionMode), "1", "2"},
        {GETTER_INT(GetInUVID), "38", "38"},
        {GETTER_INT(GetOutUVID), "1", "0"},
        {GETTER(GetResolutionScale), "1", "1"},
        {GETTER_INT(GetCaptureType), "0", "0"},
        {GETTER_INT(GetRenderType), "0", "0"},
        {GETTER_INT(GetCAVEOutputMode), "0", "0"},
        {GETTER_INT(GetCAVEOutputScreen), "0", "0"},
        {GETTER_INT(GetCAVERenderMode), "0", "0"},
        {GETTER(GetHorizontalAngle), "0", "0"},
        {GETTER(GetVerticalAngle), "0", "0"},
        {GETTER_INT(GetCaptureResolution), "1024", "2048"},
        {GETTER(GetHorizontalFOV), "360", "360"},
        {GETTER(GetVerticalFOV), "180", "180"},
        {GETTER(GetCameraPosition), "(0, -500, 1600)", "(0, -500, 1600)"},
        {GETTER(GetCameraFOV), "120", "120"},
        {GETTER(GetEdgeThickness), "0.003", "0.001"},
        {GETTER_INT(GetShowEdges), "1", "1"},
        {GETTER(GetEdgeColor), "(1, 0, 0, 1)", "(0, 1, 1, 0.5)"},
        {GETTER_INT(GetIfResLim), "1", "1"},
        {GETTER_INT(GetTargetCaptureFPS), "0", "0"},
        {GETTER(GetExposureValue), "1", "1"},
        {GETTER_INT(GetEnableTonemapping), "1", "1"},
        {GETTER_INT(GetPostProcessOverrideMask), Str(int64(0x8000C193)), Str(int64(0x8000C193))},
        {GETTER_INT(GetAccumulationSampleCount), "1", "1"},
        {GETTER_INT(GetAutoDepthRange), "1", "1"},
        {GETTER(GetDepthNearMeters), "0.1", "0.1"},
        {GETTER(GetDepthFarMeters), "100", "100"},
        {GETTER_INT(IsDepthRangeInitialized), "0", "0"},
        {GETTER(GetTheoreticalOutputResolution), "1920x1080", "1920x1080"},
        {GETTER(GetActualRenderResolution), "1920x1080", "1920x1080"},
        {GETTER(GetFinalOutputResolution), "1920x1080", "1920x1080"},
    };
    return Cases;
}
#undef GETTER
#undef GETTER_INT

// Every setter, each with a value that differs from the record's default.
void CallEverySetter(const FString& ID)
{
    FTalmeroSystemManager& M = Manager();
    M.SetGBufferChannelMask(ID, 0x1);
    M.SetPreviewChannelIndex(ID, 3);
    M.SetActivated(ID, false);
    M.SetUserName(ID, TEXT("Room"));
    M.SetVRProjectionMode(ID, 1);
    M.SetInUVID(ID, 7);
    M.SetOutUVID(ID, 2);
    M.SetResolutionScale(ID, 0.5f);
    M.SetCaptureType(ID, 1);
    M.SetRenderType(ID, 1);
    M.SetCAVEOutputMode(ID, 2);
    M.SetCAVEOutputScreen(ID, 3);
    M.SetCAVERenderMode(ID, 3);
    M.SetHorizontalAngle(ID, 15.0f);
    M.SetVerticalAngle(ID, -5.0f);
    M.SetCaptureResolution(ID, 4096);
    M.SetHorizontalFOV(ID, 180.0f);
    M.SetVerticalFOV(ID, 90.0f);
    M.SetCameraPosition(ID, FVector(1, 2, 3));
    M.SetCameraFOV(ID, 60.0f);
    M.SetEdgeThickness(ID, 0.01f);
    M.SetShowEdges(ID, false);
    M.SetEdgeColor(ID, FLinearColor(0.25f, 0.5f, 0.75f, 1.0f));
    M.SetIfResLim(ID, false);
    M.SetTargetCaptureFPS(ID, 30);
    M.SetExposureValue(ID, 2.0f);
    M.SetEnableTonemapping(ID, false);
    // The mask is set before the single flag 0x10000 is switched on, so the stored result becomes
    // 0x8001C093.
    M.SetPostProcessOverrideMask(ID, 0x8000C093);
    M.SetPostProcessOverrideEnabled(ID, 0x10000, true);
    M.SetAccumulationSampleCount(ID, 4);
    M.SetAutoDepthRange(ID, false);
    M.SetDepthNearMeters(ID, 2.0f);
    M.SetDepthFarMeters(ID, 50.0f);
    // Runs last and overrides the near and far set just above. The record therefore ends with 3
    // and 40, with the range marked as set.
    M.RestoreDepthRangeSettings(ID, false, 3.0f, 40.0f, true);
}
} // namespace

TEST(InstanceRecords, GettersOfAnUnknownIdAnswerTheirFallbacksAndFreshRecordsTheirDefaults)
{
    const FString Unknown = NewInstanceID();
    const FString Fresh = MakeRecord();
    for (const FGetterCase& Case : GetterCases())
    {
        EXPECT_EQ(Case.Read(Unknown), Case.Fallback) << Case.Name << " without a record";
        EXPECT_EQ(Case.Read(Fresh), Case.Default) << Case.Name << " of a fresh record";
    }
}

TEST(InstanceRecords, SettersOfAnUnknownIdDoNothingAndCreateNoRecord)
{
    const FString Unknown = NewInstanceID();
    // Comparing the instance count before and after shows that no setter adds a record, even
    // indirectly.
    const int32 CountBefore = Manager().GetInstanceCount();
    CallEverySetter(Unknown);
    EXPECT_FALSE(Manager().HasInstance(Unknown));
    EXPECT_EQ(Manager().GetInstanceCount(), CountBefore);
    for (const FGetterCase& Case : GetterCases())
    {
        EXPECT_EQ(Case.Read(Unknown), Case.Fallback) << Case.Name;
    }
}

TEST(InstanceRecords, SettersWriteTheirFieldsAndLeaveTheOtherRecordsAlone)
{
    const FString ID = MakeRecord();
    const FString Other = MakeRecord();
    CallEverySetter(ID);

    const FTalmeroInstanceData* Data = Manager().GetInstanceData(ID);
    ASSERT_NE(Data, nullptr);
    EXPECT_EQ(Data->GBufferChannelMask, 0x1u);
    EXPECT_EQ(Data->PreviewChannelIndex, 3);
    EXPECT_FALSE(Data->IsActivated);
    EXPECT_EQ(Data->UserName, TEXT("Room"));
    EXPECT_EQ(Data->VRProjectionMode, 1);
    EXPECT_EQ(Data->InUVID, 7);
    EXPECT_EQ(Data->OutUVID, 2);
    EXPECT_FLOAT_EQ(Data->ResolutionScale, 0.5f);
    EXPECT_EQ(Data->CaptureType, 1);
    EXPECT_EQ(Data->RenderType, 1);
    EXPECT_EQ(Data->CAVEOutputMode, 2);
    EXPECT_EQ(Data->CAVEOutputScreen, 3);
    EXPECT_EQ(Data->CAVERenderMode, 3);
    EXPECT_FLOAT_EQ(Data->HorizontalAngle, 15.0f);
    EXPECT_FLOAT_EQ(Data->VerticalAngle, -5.0f);
    EXPECT_EQ(Data->CaptureResolution, 4096);
    EXPECT_FLOAT_EQ(Data->HorizontalFOV, 180.0f);
    EXPECT_FLOAT_EQ(Data->VerticalFOV, 90.0f);
    EXPECT_EQ(Data->CameraPosition, FVector(1, 2, 3));
    EXPECT_FLOAT_EQ(Data->CameraFOV, 60.0f);
    EXPECT_FLOAT_EQ(Data->EdgeThickness, 0.01f);
    EXPECT_FALSE(Data->bShowEdges);
    EXPECT_EQ(Data->EdgeColor, FLinearColor(0.25f, 0.5f, 0.75f, 1.0f));
    EXPECT_FALSE(Data->IfResLim);
    EXPECT_EQ(Data->TargetCaptureFPS, 30);
    EXPECT_FLOAT_EQ(Data->ExposureValue, 2.0f);
    EXPECT_FALSE(Data->bEnableTonemapping);
    EXPECT_EQ(Data->PostProcessOverrideMask, 0x8001C093u);
    EXPECT_EQ(Data->AccumulationSampleCount, 4);
    EXPECT_FALSE(Data->bAutoDepthRange);
    EXPECT_FLOAT_EQ(Data->DepthNearMeters, 3.0f);
    EXPECT_FLOAT_EQ(Data->DepthFarMeters, 40.0f);
    EXPECT_TRUE(Data->bDepthRangeInitialized);

    for (const FGetterCase& Case : GetterCases())
    {
        EXPECT_EQ(Case.Read(Other), Case.Default) << Case.Name << " of the untouched record";
    }
}

TEST(InstanceRecords, SettersClampToTheirRanges)
{
    struct FCase
    {
        const char* Name;
        std::function<void(const FString&)> Set;
        std::function<double(const FString&)> Get;
        double Expected;
    };
    FTalmeroSystemManager& M = Manager();
    // Each case gets a new record, so every clamp is checked from default values. The bounds
    // traced are CameraFOV 5–170, EdgeThickness 0.001–0.02, ExposureValue 0.1–10, ResolutionScale
    // 0.1–2, TargetCaptureFPS 0–120 and AccumulationSampleCount 1–16.
    const std::vector<FCase> Cases = {
        {"CameraFOV 200", [&](const FString& ID) { M.SetCameraFOV(ID, 200.0f); },
         [&](const FString& ID) { return M.GetCameraFOV(ID); }, 170.0},
        {"CameraFOV 1", [&](const FString& ID) { M.SetCameraFOV(ID, 1.0f); },
         [&](const FString& ID) { return M.GetCameraFOV(ID); }, 5.0},
        {"CameraFOV 75", [&](const FString& ID) { M.SetCameraFOV(ID, 75.0f); },
         [&](const FString& ID) { return M.GetCameraFOV(ID); }, 75.0},
        {"EdgeThickness 0.5", [&](const FString& ID) { M.SetEdgeThickness(ID, 0.5f); },
         [&](const FString& ID) { return M.GetEdgeThickness(ID); }, 0.02},
        {"EdgeThickness 0", [&](const FString& ID) { M.SetEdgeThickness(ID, 0.0f); },
         [&](const FString& ID) { return M.GetEdgeThickness(ID); }, 0.001},
        {"ExposureValue 20", [&](const FString& ID) { M.SetExposureValue(ID, 20.0f); },
         [&](const FString& ID) { return M.GetExposureValue(ID); }, 10.0},
        {"ExposureValue 0", [&](const FString& ID) { M.SetExposureValue(ID, 0.0f); },
         [&](const FString& ID) { return M.GetExposureValue(ID); }, 0.1},
        {"ResolutionScale 5", [&](const FString& ID) { M.SetResolutionScale(ID, 5.0f); },
         [&](const FString& ID) { return M.GetResolutionScale(ID); }, 2.0},
        {"ResolutionScale 0.01", [&](const FString& ID) { M.SetResolutionScale(ID, 0.01f); },
         [&](const FString& ID) { return M.GetResolutionScale(ID); }, 0.1},
        {"TargetCaptureFPS -5", [&](const FString& ID) { M.SetTargetCaptureFPS(ID, -5); },
         [&](const FString& ID) { return M.GetTargetCaptureFPS(ID); }, 0.0},
        {"TargetCaptureFPS 500", [&](const FString& ID) { M.SetTargetCaptureFPS(ID, 500); },
         [&](const FString& ID) { return M.GetTargetCaptureFPS(ID); }, 120.0},
        {"AccumulationSampleCount 0", [&](const FString& ID) { M.SetAccumulationSampleCount(ID, 0); },
         [&](const FString& ID) { return M.GetAccumulationSampleCount(ID); }, 1.0},
        {"AccumulationSampleCount 17", [&](const FString& ID) { M.SetAccumulationSampleCount(ID, 17); },
         [&](const FString& ID) { return M.GetAccumulationSampleCount(ID); }, 16.0},
        // Stored as given, however odd.
        {"CaptureResolution -1", [&](const FString& ID) { M.SetCaptureResolution(ID, -1); },
         [&](const FString& ID) { return M.GetCaptureResolution(ID); }, -1.0},
        {"OutUVID 99", [&](const FString& ID) { M.SetOutUVID(ID, 99); },
         [&](const FString& ID) { return M.GetOutUVID(ID); }, 99.0},
    };
    for (const FCase& Case : Cases)
    {
        const FString ID = MakeRecord();
        Case.Set(ID);
        // A tolerance of 1e-6 absorbs the float rounding of values such as 0.02 and 0.001 once
        // they are widened to double.
        EXPECT_NEAR(Case.Get(ID), Case.Expected, 1e-6) << Case.Name;
    }
}

TEST(InstanceRecords, DepthRangeKeepsFarAboveNearAndTracksWhetherItWasSet)
{
    FTalmeroSystemManager& M = Manager();
    const FString ID = MakeRecord();

    // Far below near + 0.01 is lifted to it.
    M.SetDepthFarMeters(ID, 0.05f);
    // With the default near of 0.1, a far of 0.05 becomes 0.1 + 0.01 = 0.11. Setting far also
    // marks the range as set.
    EXPECT_NEAR(M.GetDepthFarMeters(ID), 0.11f, 1e-6);
    EXPECT_TRUE(M.IsDepthRangeInitialized(ID));

    // A negative near becomes 0 and leaves a far that is already above it.
    M.SetDepthNearMeters(ID, -3.0f);
    EXPECT_FLOAT_EQ(M.GetDepthNearMeters(ID), 0.0f);
    EXPECT_NEAR(M.GetDepthFarMeters(ID), 0.11f, 1e-6);

    // A near beyond far pushes far along.
    M.SetDepthNearMeters(ID, 50.0f);
    // Near 50 lifts far to 50 + 0.01. The wider tolerance covers the coarser float spacing near
    // 50.
    EXPECT_NEAR(M.GetDepthFarMeters(ID), 50.01f, 1e-4);

    // Turning the automatic range on again asks for a new estimate; turning it on while on does not.
    M.SetAutoDepthRange(ID, true);
    EXPECT_TRUE(M.IsDepthRangeInitialized(ID));
    M.SetAutoDepthRange(ID, false);
    EXPECT_TRUE(M.IsDepthRangeInitialized(ID));
    M.SetAutoDepthRange(ID, true);
    // Only the switch from off to on clears the flag.
    EXPECT_FALSE(M.IsDepthRangeInitialized(ID));

    // Restoring applies the same bounds and stores both flags as given.
    M.RestoreDepthRangeSettings(ID, false, -1.0f, -5.0f, true);
    EXPECT_FALSE(M.GetAutoDepthRange(ID));
    EXPECT_FLOAT_EQ(M.GetDepthNearMeters(ID), 0.0f);
    EXPECT_NEAR(M.GetDepthFarMeters(ID), 0.01f, 1e-6);
    EXPECT_TRUE(M.IsDepthRangeInitialized(ID));
}

TEST(InstanceRecords, EachDepthSetterMarksTheRangeAsSetButTheSwitchAndTheRestoreDoNot)
{
    struct FCase
    {
        const char* Name;
        std::function<void(const FString&)> Set;
        bool bInitialized;
    };
    FTalmeroSystemManager& M = Manager();
    // Every case starts from a fresh record whose flag is false. Only the near and far setters
    // raise it, even when the value is clamped, as near -1 is.
    const FCase Cases[] = {
        {"SetDepthNearMeters 2", [&](const FString& ID) { M.SetDepthNearMeters(ID, 2.0f); }, true},
        {"SetDepthNearMeters -1", [&](const FString& ID) { M.SetDepthNearMeters(ID, -1.0f); }, true},
        {"SetDepthFarMeters 50", [&](const FString& ID) { M.SetDepthFarMeters(ID, 50.0f); }, true},
        {"SetAutoDepthRange off", [&](const FString& ID) { M.SetAutoDepthRange(ID, false); }, false},
        {"RestoreDepthRangeSettings not set",
         [&](const FString& ID) { M.RestoreDepthRangeSettings(ID, true, 1.0f, 2.0f, false); }, false},
    };
    for (const FCase& Case : Cases)
    {
        const FString ID = MakeRecord();
        ASSERT_FALSE(M.IsDepthRangeInitialized(ID));
        Case.Set(ID);
        EXPECT_EQ(M.IsDepthRangeInitialized(ID), Case.bInitialized) << Case.Name;
    }
}

TEST(InstanceRecords, ResolutionGettersReadTheProcessedTargetWhenThereIsOne)
{
    const FString ID = MakeRecord();
    FTalmeroInstanceData* Data = Manager().GetInstanceData(ID);
    ASSERT_NE(Data, nullptr);
    UTextureRenderTarget2D* Target = NewObject<UTextureRenderTarget2D>();
    Target->AddToRoot();
    Target->InitAutoFormat(640, 360);
    Data->TheoreticalOutputResolution = FIntPoint(3840, 1080);
    Data->ProcessedRenderTarget = Target;

    // The processed target is 640 x 360, so both resolution getters report that size rather than
    // the configured 3840 x 1080.
    EXPECT_EQ(Manager().GetActualRenderResolution(ID), FIntPoint(640, 360));
    EXPECT_EQ(Manager().GetFinalOutputResolution(ID), FIntPoint(640, 360));
    EXPECT_EQ(Manager().GetTheoreticalOutputResolution(ID), FIntPoint(3840, 1080)) << "the configured size";

    // Without a target both fall back to 1920 x 1080, whatever the configuration asks for.
    Data->ProcessedRenderTarget = nullptr;
    EXPECT_EQ(Manager().GetActualRenderResolution(ID), FIntPoint(1920, 1080));
    EXPECT_EQ(Manager().GetFinalOutputResolution(ID), FIntPoint(1920, 1080));

    // Unrooted and destroyed so the target does not outlive the test. The record's pointer was
    // cleared above, so the record no longer refers to it.
    Target->RemoveFromRoot();
    Target->ConditionalBeginDestroy();
    CollectGarbage();
}

TEST(InstanceRecords, PostProcessOverrideMaskReadsThroughTheNormalisation)
{
    struct FCase
    {
        uint32 Stored;
        uint32 Effective;
    };
    // Normalisation clears bits 17–22 and 27–29 and sets bits 0, 1, 4, 7, 14, 15 and 31, which
    // together make 0x8000C093. So 0 becomes 0x8000C093, and 0x387E0000, holding only cleared
    // bits, becomes the same. 0x07800100 becomes 0x07800100 | 0x8000C093 = 0x8780C193. From
    // 0xFFFFFFFF, removing the cleared bits leaves 0xC781FFFF.
    const FCase Cases[] = {
        {0x00000000u, 0x8000C093u}, {0xFFFFFFFFu, 0xC781FFFFu}, {0x8000C193u, 0x8000C193u},
        {0x00010000u, 0x8001C093u}, {0x387E0000u, 0x8000C093u}, {0x40000000u, 0xC000C093u},
        {0x07800100u, 0x8780C193u},
    };
    const FString ID = MakeRecord();
    for (const FCase& Case : Cases)
    {
        Manager().SetPostProcessOverrideMask(ID, Case.Stored);
        EXPECT_EQ(FTalmeroSystemManager::NormalizePostProcessOverrideMask(Case.Stored), Case.Effective)
            << std::hex << Case.Stored;
        EXPECT_EQ(Manager().GetPostProcessOverrideMask(ID), Case.Effective) << std::hex << Case.Stored;
        // The record keeps the raw value; only the getter applies the normalisation.
        EXPECT_EQ(Manager().GetInstanceData(ID)->PostProcessOverrideMask, Case.Stored) << "stored raw";
    }

    // Forced bits read as on, forbidden bits as off, whatever is stored.
    for (const uint32 Stored : {0x00000000u, 0xFFFFFFFFu})
    {
        Manager().SetPostProcessOverrideMask(ID, Stored);
        for (const int32 Bit : {0, 1, 4, 7, 14, 15, 31})
        {
            EXPECT_TRUE(Manager().IsPostProcessOverrideEnabled(ID, 1u << Bit)) << "bit " << Bit;
        }
        for (const int32 Bit : {17, 18, 19, 20, 21, 22, 27, 28, 29})
        {
            EXPECT_FALSE(Manager().IsPostProcessOverrideEnabled(ID, 1u << Bit)) << "bit " << Bit;
        }
        // Bit 16 is neither forced on nor cleared, so it reads as stored.
        EXPECT_EQ(Manager().IsPostProcessOverrideEnabled(ID, 1u << 16), Stored != 0);
    }
    const FString Unknown = NewInstanceID();
    // An ID without a record answers from the fallback mask 0x8000C193, which contains 0x100 but
    // not 0x10000.
    EXPECT_TRUE(Manager().IsPostProcessOverrideEnabled(Unknown, 0x100));
    EXPECT_FALSE(Manager().IsPostProcessOverrideEnabled(Unknown, 0x10000));
}

TEST(InstanceRecords, SwitchingOverrideFlagsKeepsBit31OnForTheSwitchedGroup)
{
    FTalmeroSystemManager& M = Manager();
    const FString ID = MakeRecord();
    auto Stored = [&] { return M.GetInstanceData(ID)->PostProcessOverrideMask; };

    M.SetPostProcessOverrideMask(ID, 0);
    M.SetPostProcessOverrideEnabled(ID, 0x10000, true);
    EXPECT_EQ(Stored(), 0x00010000u) << "flags outside bits 27-30 leave bit 31 alone";
    M.SetPostProcessOverrideEnabled(ID, 0x10000, false);
    EXPECT_EQ(Stored(), 0u);

    // Bit 30 lies in bits 27–30, so switching it also sets bit 31: on gives 0xC0000000, and off
    // leaves 0x80000000.
    M.SetPostProcessOverrideEnabled(ID, 0x40000000, true);
    EXPECT_EQ(Stored(), 0xC0000000u);
    M.SetPostProcessOverrideEnabled(ID, 0x40000000, false);
    EXPECT_EQ(Stored(), 0x80000000u);

    // Clearing bit 31 together with a switched flag still ends with bit 31 set.
    M.SetPostProcessOverrideMask(ID, 0x88000000u);
    M.SetPostProcessOverrideEnabled(ID, 0x88000000u, false);
    EXPECT_EQ(Stored(), 0x80000000u);

    // Bit 31 alone may be cleared.
    M.SetPostProcessOverrideEnabled(ID, 0x80000000u, false);
    EXPECT_EQ(Stored(), 0u);
}
