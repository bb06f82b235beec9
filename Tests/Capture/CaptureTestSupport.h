#pragma once
// Fixture of the capture paths: the manager fixture's world, camera component and instance, with capture
// targets made by the manager itself from a small data set, helpers that run a capture path the way the frame
// road does (holding the manager's lock), read captures back and predict them from the scene's CPU reference.
#include "../Rendering/ManagerTestSupport.h"

#include "Components/BoxComponent.h"
#include "Components/InstancedStaticMeshComponent.h"
#include "Components/SceneCaptureComponent2D.h"
#include "Engine/Engine.h"
#include "ProceduralScene.h"
#include "SceneReference.h"
#include "RHIResources.h"
#include "SceneTypes.h"
#include "SceneViewExtension.h"
#include "View_GBufferCapture.h"

#include <algorithm>
#include <cmath>
#include <functional>
#include <gtest/gtest.h>

// CRC-32 (reflected polynomial 0xEDB88320, start all ones, result complemented) over each 16-bit character
// fed as four bytes, low byte first.
inline uint32 ReferenceCrc(const FString& Text)
{
    uint32 Crc = 0xFFFFFFFFu;
    auto Feed = [&Crc](uint8 Byte)
    {
        Crc ^= Byte;
        for (int32 K = 0; K < 8; ++K)
            Crc = (Crc >> 1) ^ ((Crc & 1u) ? 0xEDB88320u : 0u);
    };
    for (const char16_t Ch : Text.GetStd())
    {
        Feed(uint8(Ch & 0xFF));
        Feed(uint8(Ch >> 8));
        Feed(0);
        Feed(0);
    }
    const uint32 Result = ~Crc;
    return Result == 0 ? 1u : Result;
}

// The object ID rule written out: "<level package>:<GUID digits>" of an actor with a GUID, else its path
// (the component's path without an actor), plus "|<component>|Instance:<n>" for an instance; 0 for nothing.
inline uint32 ReferenceObjectId(const AActor* Actor, const UPrimitiveComponent* Component, int32 Instance)
{
    FString Key;
    if (Actor)
        Key = Actor->GetActorGuid().IsValid() ? Actor->GetLevel()->GetOutermost()->GetName() + TEXT(":") +
                                                    Actor->GetActorGuid().ToString(EGuidFormats::Digits)
                                              : Actor->GetPathName();
    else if (Component)
        Key = Component->GetPathName();
    if (Instance >= 0)
        Key += FString::Printf(TEXT("|%s|Instance:%d"), Component ? *Component->GetName() : TEXT("None"),
                               Instance);
    return Key.IsEmpty() ? 0u : ReferenceCrc(Key);
}

// The ID a pixel of the object-ID channel holds: four bytes, lowest first, each stored as byte / 255.
inline uint32 DecodeObjectId(const FLinearColor& Pixel)
{
    auto Byte = [](float V) { return uint32(std::lround(std::clamp(V, 0.0f, 1.0f) * 255.0f)); };
    return Byte(Pixel.R) | (Byte(Pixel.G) << 8) | (Byte(Pixel.B) << 16) | (Byte(Pixel.A) << 24);
}

// An actor with one box component (Extent = half size) in World.
inline AActor* SpawnBoxActor(UWorld* InWorld, const FVector& Location, const FVector& Extent,
                             const FLinearColor& Color, const TCHAR* Name = nullptr)
{
    FActorSpawnParameters Params;
    if (Name)
        Params.Name = FName(Name);
    AActor* Actor = InWorld->SpawnActor<AActor>(Params);
    UBoxComponent* Box = NewObject<UBoxComponent>(Actor, nullptr, FName(TEXT("Box")));
    Box->SetBoxExtent(Extent);
    Box->SetBaseColor(Color);
    Actor->SetRootComponent(Box);
    Box->RegisterComponent();
    Actor->SetActorLocation(Location);
    return Actor;
}

// An actor with one instanced box component, one instance per location.
inline UInstancedStaticMeshComponent* SpawnInstancedActor(UWorld* InWorld, const TArray<FVector>& Locations,
                                                          const FVector& Extent, const FLinearColor& Color)
{
    AActor* Actor = InWorld->SpawnActor<AActor>();
    UInstancedStaticMeshComponent* Boxes =
        NewObject<UInstancedStaticMeshComponent>(Actor, nullptr, FName(TEXT("Pillars")));
    Boxes->SetBoxExtent(Extent);
    Boxes->SetBaseColor(Color);
    for (const FVector& L : Locations)
        Boxes->AddInstance(FTransform(L));
    Actor->SetRootComponent(Boxes);
    Boxes->RegisterComponent();
    return Boxes;
}

// A room of boxes around Eye: a ring of boxes at every heading (so that every screen sees several), some
// turned, some glowing, at varying distances and heights, and a row of instanced pillars in front of the
// ring, so that instances and plain boxes overlap in the pictures.
struct FTestRoom
{
    TArray<AActor*> Boxes;
    UInstancedStaticMeshComponent* Pillars = nullptr;
};

inline FTestRoom SpawnTestRoom(UWorld* InWorld, const FVector& Eye, int32 RingCount = 18)
{
    FTestRoom Room;
    for (int32 K = 0; K < RingCount; ++K)
    {
        const double Yaw = FMath::DegreesToRadians(360.0 * K / RingCount);
        const double Distance = 450.0 + 70.0 * (K % 3);
        const FVector Centre =
            Eye + FVector(std::cos(Yaw) * Distance, std::sin(Yaw) * Distance, (K % 4 - 1.5) * 35.0);
        const FLinearColor Color(0.2f + 0.6f * float(K % 5) / 4.0f, 0.15f + 0.7f * float(K % 3) / 2.0f,
                                 0.9f - 0.7f * float(K % 7) / 6.0f, 1.0f);
        AActor* Actor =
            SpawnBoxActor(InWorld, Centre, FVector(40 + 8 * (K % 3), 50, 45 + 12 * (K % 2)), Color);
        if (K % 2)
            Actor->SetActorRotation(FRotator(10.0 * (K % 3), 25.0 * K, 7.0 * (K % 4)));
        if (K % 5 == 0)
            Cast<UBoxComponent>(Actor->GetRootComponent())
                ->SetEmissiveColor(FLinearColor(0.3f, 0.1f, 0.0f, 1));
        Room.Boxes.Add(Actor);
    }
    TArray<FVector> Pillars;
    for (int32 K = 0; K < 8; ++K)
    {
        const double Yaw = FMath::DegreesToRadians(45.0 * K + 10.0);
        Pillars.Add(Eye + FVector(std::cos(Yaw) * 300.0, std::sin(Yaw) * 300.0, -20.0 + 15.0 * (K % 3)));
    }
    Room.Pillars =
        SpawnInstancedActor(InWorld, Pillars, FVector(12, 12, 60), FLinearColor(0.7f, 0.7f, 0.6f, 1));
    return Room;
}

// The show flags a capture must render with, written out from the capture rules' tables: game-mode flags
// forced word by word, then one flag cleared per effect the effective override mask switches off.
inline FEngineShowFlags ExpectedCaptureShowFlags(bool bPool, bool bPreview, bool bTemporalAA,
                                                 bool bHitProxies, uint32 Mask)
{
    FEngineShowFlags Flags(ESFIM_Game);
    uint32* W = Flags.Words;
    W[0] = bPool ? (W[0] & 0xF007F8FF)
                 : ((W[0] & 0xF007F8DE) | (bTemporalAA ? 0x20 : 0) | 0x10 | (bPreview ? 0 : 0x1));
    W[1] = (W[1] & 0x0681F00B) | 0x00020020;
    W[2] &= 0xFFC7D6FC;
    W[3] = (W[3] & 0x0080B200) | (bHitProxies ? 0x08000000 : 0);
    W[4] = (W[4] & 0x8E0CF157) | 0x40;
    W[5] &= 0x024009E0;
    W[6] = (W[6] & 0xFFDFFA00) | 0x0007E000;
    // Mask bit -> (word, bit) of the flag it clears.
    const uint32 Cleared[][3] = {{0x2, 0, 3},     {0x4, 1, 15},     {0x8, 1, 1},    {0x10, 0, 7},
                                 {0x20, 1, 5},    {0x40, 1, 3},     {0x80, 0, 13},  {0x100, 0, 15},
                                 {0x200, 5, 5},   {0x400, 0, 2},    {0x800, 4, 12}, {0x1000, 0, 1},
                                 {0x2000, 0, 11}, {0x4000000, 5, 8}};
    for (const auto& Row : Cleared)
        if (Mask & Row[0])
            W[Row[1]] &= ~(1u << Row[2]);
    return Flags;
}

class FCaptureTest : public FManagerRenderingTest
{
protected:
    void SetUp() override
    {
        FManagerRenderingTest::SetUp();
        if (HasFatalFailure())
            return;
        GIsEditor = false;
    }

    void TearDown() override
    {
        FTalmeroSystemManagerTestAccess::RemoveCapturePool(ID);
        if (FTalmeroInstanceData* Data = Record())
        {
            for (const TSharedPtr<FGBufferRawCaptureExtension>& Extension : Data->GBufferExtensions)
                if (Extension)
                    Extension->SafeReset();
            Data->GBufferExtensions.Empty();
            for (FTalmeroCapture& Capture : Data->CaveCaptures)
            {
                FTalmeroSystemManagerTestAccess::ReleaseRenderTarget(Capture.AccumulationTargets[0]);
                FTalmeroSystemManagerTestAccess::ReleaseRenderTarget(Capture.AccumulationTargets[1]);
                FTalmeroSystemManagerTestAccess::ReleaseRenderTarget(Capture.PrecomputedUV);
                CaveGBuffer::ReleaseChannels(Capture.GBufferConfig);
                Capture.ViewState.Destroy();
            }
        }
        GIsEditor = false;
        FManagerRenderingTest::TearDown();
    }

    // A data set of the given screens (one output needing all of them) with capture targets made by the
    // manager; every capture active.
    void MakeCaptures(const TArray<FTestScreen>& Screens)
    {
        TArray<int32> All;
        for (const FTestScreen& Screen : Screens)
            All.Add(Screen.ScreenID);
        LoadDataSet(Screens, {All});
        Manager().CreateCaveComponents(ID);
        ASSERT_EQ(Record()->CaveCaptures.Num(), Screens.Num());
        for (const FTalmeroCapture& Capture : Record()->CaveCaptures)
            ASSERT_NE(Capture.RenderTarget, nullptr);
    }

    FTalmeroCapture& CaptureAt(int32 Index) { return Record()->CaveCaptures[Index]; }

    // Runs the renderer capture path the way the frame road does and waits for the GPU.
    void RenderViews()
    {
        FTalmeroSystemManagerTestAccess::Lock();
        Manager().RenderCaveViews(World, ID);
        FTalmeroSystemManagerTestAccess::Unlock();
        FlushRenderingCommands();
    }

    void RenderPooled(int32 CaptureIndex)
    {
        FTalmeroSystemManagerTestAccess::Lock();
        FTalmeroSystemManagerTestAccess::DirectSceneRender(World, ID, CaptureIndex);
        FTalmeroSystemManagerTestAccess::Unlock();
        FlushRenderingCommands();
    }

    // World rotation of capture Index's view: the camera component's rotation turned by the screen's offset.
    FQuat ViewQuat(int32 Index)
    {
        return Component->GetComponentQuat() * CaptureAt(Index).RotationOffset.Quaternion();
    }

    // World direction through the centre of pixel (X, Y) of a W x H capture with horizontal field of view
    // FOVDegrees, from the engine frame's rules (X forward, Y right, Z up; v grows downwards).
    static FVector PixelRay(const FQuat& Rotation, float FOVDegrees, int32 W, int32 H, double X, double Y)
    {
        const double TanHalf = std::tan(FOVDegrees * 0.5 * 3.14159265358979323846 / 180.0);
        const double NdcX = (X + 0.5) / W * 2.0 - 1.0;
        const double NdcY = 1.0 - (Y + 0.5) / H * 2.0;
        const FVector Forward = Rotation.RotateVector(FVector(1, 0, 0));
        const FVector Right = Rotation.RotateVector(FVector(0, 1, 0));
        const FVector Up = Rotation.RotateVector(FVector(0, 0, 1));
        return (Forward + Right * (NdcX * TanHalf) + Up * (NdcY * TanHalf * H / W)).GetSafeNormal();
    }

    // Where capture Index looks from, as the scene's CPU reference describes views.
    FSceneReferenceView ReferenceView(int32 Index)
    {
        FTalmeroCapture& Capture = CaptureAt(Index);
        const FVector Origin = Component->GetComponentTransform().TransformPosition(Capture.LocationOffset);
        return FSceneReferenceView::Make(Origin, ViewQuat(Index).Rotator(), Capture.FOVAngle,
                                         Capture.RenderTarget->SizeX, Capture.RenderTarget->SizeY);
    }

    // A failure unless Pixels holds one value per texel of a W x H capture.
    static bool HasCaptureSize(const TArray<FLinearColor>& Pixels, int32 W, int32 H)
    {
        EXPECT_EQ(Pixels.Num(), W * H);
        return Pixels.Num() == W * H;
    }

    // Compares every pixel of capture Index (read back as Pixels) that is not near an edge of the scene with
    // Want of the reference pixel, channel by channel (alpha too when bAlpha). Returns how many were
    // compared.
    int32 ExpectCaptureMatches(int32 Index, const TArray<FLinearColor>& Pixels, const FSceneReference& Scene,
                               const std::function<FLinearColor(const FSceneReferencePixel&)>& Want,
                               float Tolerance, bool bAlpha = false)
    {
        FTalmeroCapture& Capture = CaptureAt(Index);
        const int32 W = Capture.RenderTarget->SizeX;
        const int32 H = Capture.RenderTarget->SizeY;
        if (!HasCaptureSize(Pixels, W, H))
            return 0;
        const FSceneReferenceView View = ReferenceView(Index);
        int32 Compared = 0, Wrong = 0;
        for (int32 Y = 0; Y < H; ++Y)
        {
            for (int32 X = 0; X < W; ++X)
            {
                const FSceneReferencePixel Reference = Scene.TracePixel(View, X, Y);
                if (Reference.bNearEdge)
                    continue;
                ++Compared;
                const FLinearColor Expected = Want(Reference);
                const FLinearColor& Got = Pixels[Y * W + X];
                if (std::abs(Got.R - Expected.R) > Tolerance || std::abs(Got.G - Expected.G) > Tolerance ||
                    std::abs(Got.B - Expected.B) > Tolerance ||
                    (bAlpha && std::abs(Got.A - Expected.A) > Tolerance))
                {
                    if (++Wrong <= 5)
                        ADD_FAILURE()
                            << "capture " << Index << " pixel (" << X << ", " << Y << "): got (" << Got.R
                            << ", " << Got.G << ", " << Got.B << ", " << Got.A << "), want (" << Expected.R
                            << ", " << Expected.G << ", " << Expected.B << ", " << Expected.A << ")"
                            << (Reference.Hit.bHitBox ? " box" : " sky");
                }
            }
        }
        EXPECT_EQ(Wrong, 0) << "capture " << Index;
        return Compared;
    }

    // Pixels of capture Index that see a box, by the reference.
    int32 CountBoxPixels(int32 Index, const FSceneReference& Scene)
    {
        const FSceneReferenceView View = ReferenceView(Index);
        int32 Count = 0;
        for (int32 Y = 0; Y < View.ViewRect.Height(); ++Y)
            for (int32 X = 0; X < View.ViewRect.Width(); ++X)
                Count += Scene.Trace(View.Origin, View.GetPixelDirection(X + 0.5, Y + 0.5)).bHitBox ? 1 : 0;
        return Count;
    }

    // Compares capture Index with the sky seen from its view, pixels within a pixel of a cell border
    // excluded. Returns the number of pixels compared.
    int32 ExpectCaptureShowsSky(int32 Index, const TArray<FLinearColor>& Pixels)
    {
        FTalmeroCapture& Capture = CaptureAt(Index);
        const int32 W = Capture.RenderTarget->SizeX;
        const int32 H = Capture.RenderTarget->SizeY;
        if (!HasCaptureSize(Pixels, W, H))
            return 0;
        const FQuat Rotation = ViewQuat(Index);
        const double PixelDegrees = Capture.FOVAngle / W * 1.5;
        int32 Compared = 0, Wrong = 0;
        for (int32 Y = 0; Y < H; ++Y)
        {
            for (int32 X = 0; X < W; ++X)
            {
                const FVector Ray = PixelRay(Rotation, Capture.FOVAngle, W, H, X, Y);
                bool bNearBorder = false;
                FProceduralScene::GetCell(Ray, PixelDegrees, bNearBorder);
                if (bNearBorder)
                    continue;
                ++Compared;
                const FLinearColor Want = FProceduralScene::GetColor(Ray);
                const FLinearColor& Got = Pixels[Y * W + X];
                if (std::abs(Got.R - Want.R) > 2e-3f || std::abs(Got.G - Want.G) > 2e-3f ||
                    std::abs(Got.B - Want.B) > 2e-3f)
                {
                    if (++Wrong <= 5)
                        ADD_FAILURE() << "capture " << Index << " pixel (" << X << ", " << Y << "): got ("
                                      << Got.R << ", " << Got.G << ", " << Got.B << "), want (" << Want.R
                                      << ", " << Want.G << ", " << Want.B << ")";
                }
            }
        }
        EXPECT_EQ(Wrong, 0) << "capture " << Index;
        return Compared;
    }
};

// Records what the renderer hands every extension of a family: the views' settings and their order.
class FViewRecorderExtension : public FSceneViewExtensionBase
{
public:
    struct FRecordedView
    {
        const FRenderTarget* RenderTarget = nullptr;
        FEngineShowFlags ShowFlags;
        FMatrix Projection;
        FVector Origin;
        FSceneViewStateInterface* State = nullptr;
        bool bCameraCut = false;
        bool bIsSceneCapture = false;
        EAntiAliasingMethod AntiAliasing = AAM_None;
        FPostProcessSettings Post;
        bool bRealtimeUpdate = false;
        TArray<const ISceneViewExtension*> FamilyExtensions;
    };

    explicit FViewRecorderExtension(const FAutoRegister& AutoRegister, int32 InPriority = 0)
        : FSceneViewExtensionBase(AutoRegister), Priority(InPriority)
    {
    }
    int32 GetPriority() const override { return Priority; }

    void SetupView(FSceneViewFamily& Family, FSceneView& View) override
    {
        FRecordedView Record;
        Record.RenderTarget = Family.RenderTarget;
        Record.ShowFlags = Family.EngineShowFlags;
        Record.Projection = View.ViewMatrices.GetProjectionMatrix();
        Record.Origin = View.ViewMatrices.GetViewOrigin();
        Record.State = View.State;
        Record.bCameraCut = View.bCameraCut;
        Record.bIsSceneCapture = View.bIsSceneCapture;
        Record.AntiAliasing = View.AntiAliasingMethod;
        Record.Post = View.FinalPostProcessSettings;
        Record.bRealtimeUpdate = Family.bRealtimeUpdate;
        for (const FSceneViewExtensionRef& Extension : Family.ViewExtensions)
            Record.FamilyExtensions.Add(&Extension.Get());
        Views.Add(Record);
    }

    TArray<FRecordedView> Views;

private:
    int32 Priority;
};
