// A CAVE end to end: a camera actor with the plugin's component, a generated data set installed in the
// project, a level of boxes, the instance built by the manager's own operations and frames rendered through
// the render thread. The processed output is checked against what the data-set files and the CAVE geometry
// say each pixel must show (EndToEndSupport.h), and perspective mode against a direct render of the same
// view.
#include "../Rendering/ManagerTestSupport.h"
#include "CameraViewport.h"
#include "DataSetGen.h"
#include "EndToEndSupport.h"
#include "ImageFiles.h"
#include "LevelSpawn.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <set>
#include <string>
#include <unordered_map>

namespace gen = talmero::gen;
namespace cli = talmero::cli;
using namespace talmero::e2e;

namespace
{

enum class EDataSet
{
    // The bundled sample's options.
    Sample,
    // Six flat screens (the box room with its ceiling), an off-centre eye, the ceiling's capture cropped.
    Variant,
};

enum class ELevel
{
    SkyOnly,
    Boxes,
};

struct FCase
{
    const char* Name;
    EDataSet DataSet;
    // 0 flatten, 1 perspective, 3 advanced.
    int32 Mode;
    // Output of the data set (1-based); flatten crops the layout with it, every mode captures its screens.
    int32 Output;
    ELevel Level;
    // Perspective rotator.
    float VerticalAngle = 0.0f;
    float HorizontalAngle = 0.0f;
    // The instance's resolution scale (flatten and advanced; perspective has a fixed size): small pictures
    // keep the suite fast on the CPU driver.
    float Scale = 0.25f;
    // Perspective: least share of pixels showing the direct render's surface, and least PSNR of the colour.
    // Flat screens facing their captures map exactly; a curved screen's chords carry linear capture
    // coordinates, which bend straight lines between its vertices by a degree or so.
    double MinAgreement = 0.0;
    double MinPsnr = 0.0;
};

void PrintTo(const FCase& Case, std::ostream* Os)
{
    *Os << Case.Name;
}

gen::GenOptions OptionsFor(EDataSet Which)
{
    gen::GenOptions O;
    if (Which == EDataSet::Variant)
    {
        O.UserName = "VariantCave";
        O.Density = 6;
        O.Ceiling = true;
        O.CylinderSegments = 0;
        O.RoomDepth = 360.0;
        O.RoomWidth = 420.0;
        O.RoomHeight = 280.0;
        O.Eye = {20.0, -30.0, 140.0};
        O.CamFov = 100.0;
        // The ceiling (screens: front, right, back, left, floor, ceiling).
        O.CroppedScreen = 6;
        O.CropWiden = {1.4, 1.2};
    }
    return O;
}

// Level files: the camera, and for the boxes level boxes all around it: lit and glowing ones, one behind
// another, rotated ones, one under the floor, and one hidden in game in plain view.
constexpr const char* SkyOnlyLevel = R"({"camera": {"location": [30, -20, 170], "rotation": [4, 25, 3]}})";
constexpr const char* BoxesLevel = R"({
  "package": "/Game/Levels/EndToEnd",
  "camera": {"location": [30, -20, 170], "rotation": [4, 25, 3]},
  "actors": [
    {"name": "RedLit", "location": [520, -60, 150], "rotation": [0, 30, 0], "extent": [60, 60, 120],
     "color": [0.8, 0.1, 0.1]},
    {"name": "GreenGlow", "location": [-120, 450, 120], "extent": [80, 80, 80], "color": [0, 0, 0],
     "emissive": [0.1, 0.9, 0.2]},
    {"name": "BlueGlow", "location": [-420, -320, 60], "rotation": [10, 45, 20], "extent": [100, 50, 50],
     "color": [0, 0, 0], "emissive": [0.2, 0.3, 1.0]},
    {"name": "Underfoot", "location": [0, 0, -60], "extent": [300, 300, 20], "color": [0, 0, 0],
     "emissive": [0.9, 0.9, 0.1]},
    {"name": "Pillar", "location": [230, 230, 170], "extent": [20, 20, 200], "color": [0, 0, 0],
     "emissive": [1.0, 0.5, 0.0]},
    {"name": "GreyBehind", "location": [520, 520, 170], "extent": [120, 120, 160], "color": [0.6, 0.6, 0.6]},
    {"name": "Hidden", "location": [250, 40, 180], "extent": [40, 40, 40], "color": [0, 0, 0],
     "emissive": [1.0, 0.0, 1.0], "hidden": true}
  ]
})";

// Uncovered output pixels must keep this (every value exact in half precision).
const FLinearColor Prefill(0.125f, 0.0625f, 0.875f, 0.5f);

// Linear colours as the composition writes them: within half-float precision of the capture, which is the
// scene colour in half precision too.
constexpr float ColourTolerance = 4e-3f;

std::string Text(const FLinearColor& C)
{
    char Buffer[96];
    std::snprintf(Buffer, sizeof(Buffer), "(%.4f, %.4f, %.4f, %.4f)", C.R, C.G, C.B, C.A);
    return Buffer;
}

bool SameTexel(const FLinearColor& A, const FLinearColor& B)
{
    return A.R == B.R && A.G == B.G && A.B == B.B && A.A == B.A;
}

// Writes a picture for a person looking at a failure; returns where.
std::string DumpPng(const TArray<FLinearColor>& Pixels, int32 Width, int32 Height, const std::string& Name)
{
    cli::FImage Image;
    Image.Width = Width;
    Image.Height = Height;
    for (const FLinearColor& C : Pixels)
        Image.Rgba.insert(Image.Rgba.end(), {C.R, C.G, C.B, C.A});
    const std::filesystem::path File = std::filesystem::path(::testing::TempDir()) / (Name + ".png");
    cli::FPictureSet Set;
    std::string Error;
    if (!Set.AddPng(Image, File, Error) || !Set.Commit(Error))
        return "(not written: " + Error + ")";
    return File.string();
}

// A screen's capture view as its data set describes it (read by the plugin's loader from the INI file).
FCaptureView CaptureViewOf(const FCaptureComponentConfig& Input)
{
    FCaptureView View;
    View.Axes = AxesOf(Input.RotationOffset.Pitch, -Input.RotationOffset.Yaw, Input.RotationOffset.Roll);
    View.TanHalfFov = std::tan(Input.FieldOfView * std::numbers::pi / 360.0);
    View.Aspect = double(Input.CaptureResolutionX) / Input.CaptureResolutionY;
    View.CropX = Input.CropRegion.StartX;
    View.CropY = Input.CropRegion.StartY;
    View.CropW = Input.CropRegion.Width;
    View.CropH = Input.CropRegion.Height;
    return View;
}

class FEndToEndTest : public FManagerRenderingTest, public ::testing::WithParamInterface<FCase>
{
protected:
    // Installs the data set in the project and returns its folder.
    std::filesystem::path Install(const gen::DataSet& Data)
    {
        const std::filesystem::path Dir =
            std::filesystem::path(Project.DatasDir().ToUtf8()) / std::string(Data.Options.UserName);
        gen::WriteDataSetFolder(Data, Dir);
        return Dir;
    }

    // What a camera at Location with Rotation and a horizontal field of view FOV sees, rendered by the
    // stand-in as a game viewport would, at Width x Height.
    TArray<FLinearColor> DirectRender(const FVector& Location, const FRotator& Rotation, float FOV,
                                      int32 Width, int32 Height)
    {
        ACameraActor* Direct = World->SpawnActor<ACameraActor>(Location, Rotation);
        EXPECT_NE(Direct, nullptr);
        Direct->GetCameraComponent()->SetFieldOfView(FOV);
        Direct->GetCameraComponent()->SetConstraintAspectRatio(false);
        TSharedRef<FCameraViewport> Viewport = MakeShared<FCameraViewport>(Direct, Width, Height);
        Viewport->Draw();
        TArray<FLinearColor> Pixels;
        EXPECT_TRUE(Viewport->ReadPixels(Pixels));
        return Pixels;
    }
};

TEST_P(FEndToEndTest, OutputShowsWhatTheGeometrySays)
{
    const FCase& Case = GetParam();
    StartRenderingThread();

    // The data set and the level.
    const gen::GenOptions Options = OptionsFor(Case.DataSet);
    const gen::DataSet Generated = gen::Generate(Options);
    const std::filesystem::path DataDir = Install(Generated);
    cli::FLevelDescription Level;
    std::string Error;
    ASSERT_TRUE(cli::ParseLevel(Case.Level == ELevel::Boxes ? BoxesLevel : SkyOnlyLevel, Level, Error))
        << Error;
    ASSERT_TRUE(cli::SpawnLevel(*World, Level, Error)) << Error;
    const FVector CameraLocation(Level.Camera.Location[0], Level.Camera.Location[1],
                                 Level.Camera.Location[2]);
    const FRotator CameraRotation(Level.Camera.Rotation[0], Level.Camera.Rotation[1],
                                  Level.Camera.Rotation[2]);
    Camera->SetActorLocationAndRotation(CameraLocation, CameraRotation);

    // The instance, built the way the component builds it: settings, then one UpdateMode.
    Manager().SetUserName(ID, FString(Options.UserName));
    Manager().SetVRProjectionMode(ID, 2);
    Manager().SetCAVERenderMode(ID, Case.Mode);
    Manager().SetOutUVID(ID, Case.Output);
    Manager().SetEnableTonemapping(ID, false);
    Manager().SetExposureValue(ID, 1.0f);
    Manager().SetShowEdges(ID, false);
    Manager().SetVerticalAngle(ID, Case.VerticalAngle);
    Manager().SetHorizontalAngle(ID, Case.HorizontalAngle);
    Manager().SetResolutionScale(ID, Case.Scale);
    Manager().UpdateMode(ID);
    FlushRenderingCommands();
    Manager().ApplyPendingUVResults();

    FTalmeroInstanceData* Data = Record();
    ASSERT_NE(Data, nullptr);
    ASSERT_TRUE(Data->bConfigDataLoaded);
    ASSERT_EQ(Data->OutUVID, Case.Output);
    const FOutputConfig Output = Data->ConfigData.OutputConfigs[Case.Output - 1];
    for (int32 I = 0; I < Data->CaveCaptures.Num(); ++I)
    {
        if (Output.RequiredScreenIDs.Contains(Data->ConfigData.InputConfigs[I].GetID))
        {
            ASSERT_TRUE(Data->CaveCaptures[I].bGPUPrecomputed) << "capture " << I;
        }
    }
    UTextureRenderTarget2D* Target = Data->ProcessedRenderTarget;
    ASSERT_NE(Target, nullptr);
    const int32 Width = Target->SizeX, Height = Target->SizeY;

    // Frames through the render thread, into an output holding a known colour.
    Manager().ApplyPendingUVResults();
    FillTarget(Target, Prefill);
    Data->bProcessedTargetStale = false;
    for (int32 Frame = 0; Frame < 2; ++Frame)
        Manager().RenderFrame(ID);
    FlushRenderingCommands();
    const TArray<FLinearColor> Pixels = ReadRenderTargetPixels(Target);
    ASSERT_EQ(Pixels.Num(), Width * Height);

    const std::vector<FBoxShape> Boxes = BoxesOf(Level);
    const FAxes CameraAxes = AxesOf(Level.Camera.Rotation);
    const std::string DumpName = std::string("e2e-") + Case.Name;

    if (Case.Mode != 1)
    {
        // Prediction from the files: every screen the output captures, in capture order, with its layout set,
        // its capture coordinates and its capture view.
        const std::map<int32, FScreenMesh> Meshes = ReadMeshFiles(DataDir);
        FLayoutView View;
        View.Width = Width;
        View.Height = Height;
        View.Eye = Data->ConfigData.CameraParams.CameraPosition;
        EXPECT_NEAR(View.Eye.X, Options.Eye.X, 1e-3);
        EXPECT_NEAR(View.Eye.Z, Options.Eye.Z, 1e-3);
        View.CameraLocation = CameraLocation;
        View.CameraAxes = CameraAxes;
        const FCropRegion Crop =
            Case.Mode == 3 ? Data->ConfigData.AdvOutConfig.Adv_OutputCropRegion : Output.OutputCropRegion;
        View.CropX = Crop.StartX;
        View.CropY = Crop.StartY;
        View.CropW = Crop.Width;
        View.CropH = Crop.Height;
        bool bCurved = false;
        for (const auto& Entry : Meshes)
        {
            const int32 ScreenID = Entry.first;
            const FScreenMesh& Mesh = Entry.second;
            if (!Output.RequiredScreenIDs.Contains(ScreenID))
                continue;
            const FCaptureComponentConfig* Input = Data->ConfigData.InputConfigs.FindByPredicate(
                [ScreenID](const FCaptureComponentConfig& C) { return C.GetID == ScreenID; });
            ASSERT_NE(Input, nullptr) << "screen " << ScreenID;
            FLayoutScreen Screen;
            Screen.Mesh = &Mesh;
            Screen.LayoutSet = Case.Mode == 3 ? 10 : 0;
            Screen.SourceSet = Options.SourceUvSet;
            Screen.Capture = CaptureViewOf(*Input);
            const int32 InputIndex = int32(Input - Data->ConfigData.InputConfigs.GetData());
            const UTextureRenderTarget2D* CaptureTarget = Data->CaveCaptures[InputIndex].RenderTarget;
            ASSERT_NE(CaptureTarget, nullptr) << "screen " << ScreenID;
            Screen.CaptureWidth = CaptureTarget->SizeX;
            Screen.CaptureHeight = CaptureTarget->SizeY;
            View.Screens.push_back(Screen);
            bCurved |= Generated.FindScreen(ScreenID)->Kind == gen::ScreenKind::Cylinder;
        }
        ASSERT_FALSE(View.Screens.empty());
        const FLayoutPrediction Expected = PredictLayout(View, Boxes);

        // Beyond the one-pixel margin the margin answers.
        auto ExactId = [&](int32 X, int32 Y)
        { return Expected.At(std::clamp(X, -1, Width), std::clamp(Y, -1, Height)).Exact.Id; };
        // Bilinear sampling blends across a border for up to a texel of the capture, the capture puts borders
        // up to half a texel off, and the half-float mapping near a coordinate of 1 is good to half a texel
        // of a 1k capture: two texels in all, which reach further than one output pixel where the output
        // magnifies the capture.
        auto BlendRadius = [&](int32 X, int32 Y)
        {
            const FExpectedPixel& E = Expected.At(X, Y);
            if (E.Screen < 0)
                return 1;
            const FLayoutScreen& S = View.Screens[size_t(E.Screen)];
            double Span = 1e9;
            for (const FIntPoint Step :
                 {FIntPoint(1, 0), FIntPoint(-1, 0), FIntPoint(0, 1), FIntPoint(0, -1)})
            {
                const FExpectedPixel& N = Expected.At(X + Step.X, Y + Step.Y);
                if (N.Screen != E.Screen)
                    continue;
                Span = std::min(Span, std::hypot((N.Texture.X - E.Texture.X) * S.CaptureWidth,
                                                 (N.Texture.Y - E.Texture.Y) * S.CaptureHeight));
            }
            return Span >= 1e9 || Span <= 0.0 ? 1 : std::max(1, int32(std::ceil(2.0 / Span)));
        };
        auto PointId = [&](int32 X, int32 Y) { return Expected.At(X, Y).Point.Id; };
        int64 Covered = 0, Checked = 0, Uncovered = 0, Wrong = 0, BoxPixels = 0, PointInterior = 0, Bent = 0;
        std::set<int32> BoxesSeen;
        std::string FirstWrong;
        TArray<FLinearColor> ExpectedPicture;
        ExpectedPicture.SetNum(Width * Height);
        for (int32 Y = 0; Y < Height; ++Y)
            for (int32 X = 0; X < Width; ++X)
            {
                const FExpectedPixel& E = Expected.At(X, Y);
                const FLinearColor& Got = Pixels[Y * Width + X];
                ExpectedPicture[Y * Width + X] = E.Exact.Id < 0 ? Prefill : E.Exact.Color;
                Covered += E.Exact.Id >= 0;
                // The direction to the interpolated 3D point: the same surface as the capture coordinate's
                // direction, except where a curved screen's chord bends it across a border.
                if (E.Point.Id >= 0 && IsInterior(X, Y, PointId))
                {
                    ++PointInterior;
                    Bent += E.Point.Id != E.Exact.Id;
                }
                if (!IsInterior(X, Y, ExactId, BlendRadius(X, Y)))
                    continue;
                bool bOk = true;
                if (E.Exact.Id < 0)
                {
                    ++Uncovered;
                    bOk = SameTexel(Got, Prefill);
                }
                else
                {
                    ++Checked;
                    bOk = MaxChannelDifference(Got, E.Exact.Color) <= ColourTolerance;
                    if (E.Exact.IsBox())
                    {
                        ++BoxPixels;
                        BoxesSeen.insert((E.Exact.Id - FSurface::FirstBoxId) / 8);
                    }
                }
                if (!bOk && Wrong++ == 0)
                    FirstWrong = "(" + std::to_string(X) + ", " + std::to_string(Y) + ") shows " + Text(Got) +
                                 ", expected " + Text(E.Exact.Color);
            }
        std::printf("[ %s ] %dx%d output: %lld pixels covered, %lld checked inside a surface, %lld checked "
                    "uncovered, %lld on %zu boxes; the 3D point's direction shows another surface at %lld of "
                    "%lld\n",
                    Case.Name, Width, Height, (long long)Covered, (long long)Checked, (long long)Uncovered,
                    (long long)BoxPixels, BoxesSeen.size(), (long long)Bent, (long long)PointInterior);
        if (Wrong > 0)
            ADD_FAILURE() << Wrong << " pixels disagree with the geometry; first " << FirstWrong
                          << "\n  output: " << DumpPng(Pixels, Width, Height, DumpName + "-output")
                          << "\n  expected: "
                          << DumpPng(ExpectedPicture, Width, Height, DumpName + "-expected");
        // The comparison must have had something to compare.
        EXPECT_GT(Checked, Covered / 2);
        if (Case.Level == ELevel::Boxes)
        {
            EXPECT_GE(BoxesSeen.size(), 3u);
        }
        // Flat screens facing their captures map affinely: both ways of predicting agree.
        if (!bCurved)
        {
            EXPECT_EQ(Bent, 0);
        }
        return;
    }

    // Perspective: a direct render from the camera component turned by the perspective rotator, with the
    // perspective field of view, at the output's size.
    const FRotator Turned =
        (FTransform(FRotator(Case.VerticalAngle, Case.HorizontalAngle, 0.0)) * FTransform(CameraRotation))
            .Rotator();
    const TArray<FLinearColor> Direct = DirectRender(CameraLocation, Turned, Data->CameraFOV, Width, Height);
    ASSERT_EQ(Direct.Num(), Width * Height);

    // The captures are coarser than the output: a border blurs over as many output pixels as one capture
    // texel spans (compared at the views' centres).
    const double OutputDensity = Width / 2.0 / std::tan(Data->CameraFOV * std::numbers::pi / 360.0);
    double Spread = 1.0;
    for (const FTalmeroCapture& Capture : Data->CaveCaptures)
        if (Capture.bIsActive && Capture.RenderTarget)
            Spread =
                std::max(Spread, OutputDensity / (Capture.RenderTarget->SizeX / 2.0 /
                                                  std::tan(Capture.FOVAngle * std::numbers::pi / 360.0)));
    const int32 Radius = int32(std::ceil(Spread)) + 1;

    const std::vector<FSurface> Entries = Palette(Boxes);
    // Both pictures hold few distinct colours: each is identified once.
    std::unordered_map<uint64, int32> Known;
    auto IdentifyOnce = [&](const FLinearColor& C)
    {
        const uint64 Key =
            uint64(FloatToHalf(C.R)) | uint64(FloatToHalf(C.G)) << 16 | uint64(FloatToHalf(C.B)) << 32;
        const auto [It, bNew] = Known.try_emplace(Key, 0);
        if (bNew)
            It->second = Identify(Entries, C, ColourTolerance);
        return It->second;
    };
    std::vector<int32> DirectIds(size_t(Width) * Height), OutputIds(size_t(Width) * Height);
    for (int32 I = 0; I < Width * Height; ++I)
    {
        DirectIds[size_t(I)] = IdentifyOnce(Direct[I]);
        OutputIds[size_t(I)] = SameTexel(Pixels[I], Prefill) ? -2 : IdentifyOnce(Pixels[I]);
    }
    // Beyond the picture's sides counts as inside: the picture's own edge is no border.
    auto Inside = [&](int32& X, int32& Y)
    {
        X = std::clamp(X, 0, Width - 1);
        Y = std::clamp(Y, 0, Height - 1);
    };
    auto DirectId = [&](int32 X, int32 Y)
    {
        Inside(X, Y);
        return DirectIds[size_t(Y) * Width + X];
    };
    auto Hit = [&](int32 X, int32 Y)
    {
        Inside(X, Y);
        return OutputIds[size_t(Y) * Width + X] == -2 ? 0 : 1;
    };
    int64 HitPixels = 0, Compared = 0, Agree = 0;
    double SquaredError = 0.0;
    int64 ErrorSamples = 0;
    for (int32 Y = 0; Y < Height; ++Y)
        for (int32 X = 0; X < Width; ++X)
        {
            if (!Hit(X, Y))
                continue;
            ++HitPixels;
            // Inside the screens' image only: the outline's pixels are partly covered.
            if (!IsInterior(X, Y, Hit))
                continue;
            const FLinearColor& A = Pixels[Y * Width + X];
            const FLinearColor& B = Direct[Y * Width + X];
            for (const float D : {A.R - B.R, A.G - B.G, A.B - B.B})
                SquaredError += double(std::clamp(D, -1.0f, 1.0f)) * std::clamp(D, -1.0f, 1.0f);
            ErrorSamples += 3;
            if (DirectId(X, Y) < 0 || !IsInterior(X, Y, DirectId, Radius))
                continue;
            ++Compared;
            Agree += OutputIds[size_t(Y) * Width + X] == DirectId(X, Y);
        }
    const double Psnr =
        10.0 * std::log10(1.0 / std::max(SquaredError / double(std::max<int64>(ErrorSamples, 1)), 1e-12));
    const double Agreement = double(Agree) / double(std::max<int64>(Compared, 1));
    std::printf(
        "[ %s ] %dx%d output, %lld pixels hit a screen, %lld compared by surface (%d px from borders), "
        "%.4f%% agree, PSNR %.2f dB against the direct render\n",
        Case.Name, Width, Height, (long long)HitPixels, (long long)Compared, Radius, 100.0 * Agreement, Psnr);
    EXPECT_GT(HitPixels, int64(Width) * Height / 2);
    EXPECT_GT(Compared, HitPixels / 2);
    if (Agreement < Case.MinAgreement || Psnr < Case.MinPsnr)
        ADD_FAILURE() << "perspective output against the direct render: " << 100.0 * Agreement
                      << "% agree, PSNR " << Psnr << " dB"
                      << "\n  output: " << DumpPng(Pixels, Width, Height, DumpName + "-output")
                      << "\n  direct: " << DumpPng(Direct, Width, Height, DumpName + "-direct");

    // The contract's own answer, on a grid of pixels, from the files: the viewer's ray, the screen it hits
    // and its interpolated capture coordinate, and what the capture's texels around that coordinate show.
    // Where all four show one surface the pixel must show exactly its colour, curved screens included.
    const std::map<int32, FScreenMesh> Meshes = ReadMeshFiles(DataDir);
    FPerspectiveView Viewer;
    for (int32 I = 0; I < Data->ConfigData.InputConfigs.Num(); ++I)
    {
        const FCaptureComponentConfig& Input = Data->ConfigData.InputConfigs[I];
        const FTalmeroCapture& Capture = Data->CaveCaptures[I];
        if (!Output.RequiredScreenIDs.Contains(Input.GetID) || !Capture.RenderTarget)
            continue;
        FPerspectiveScreen Screen;
        Screen.Mesh = &Meshes.at(Input.GetID);
        Screen.SourceSet = Options.SourceUvSet;
        Screen.Capture = CaptureViewOf(Input);
        Screen.CaptureWidth = Capture.RenderTarget->SizeX;
        Screen.CaptureHeight = Capture.RenderTarget->SizeY;
        Viewer.Screens.push_back(Screen);
    }
    Viewer.Position = Data->CameraPosition;
    Viewer.Axes = AxesOf(Case.VerticalAngle, Case.HorizontalAngle, 0.0);
    Viewer.TanHalfFov = std::tan(Data->CameraFOV * std::numbers::pi / 360.0);
    Viewer.Width = Width;
    Viewer.Height = Height;
    int64 ExactChecked = 0, ExactUncovered = 0, ExactWrong = 0;
    std::string FirstWrong;
    constexpr int32 Stride = 8;
    for (int32 Y = Stride / 2; Y < Height; Y += Stride)
        for (int32 X = Stride / 2; X < Width; X += Stride)
        {
            FVector2D Source;
            const int32 Screen = CastPerspectiveRay(Viewer, X + 0.5, Y + 0.5, Source);
            // Pixels a screen's outline passes within a pixel of are left out.
            bool bClear = true;
            for (int32 K = 0; K < 4 && bClear; ++K)
            {
                FVector2D Ignored;
                bClear = CastPerspectiveRay(Viewer, X + 0.5 + (K & 1 ? 1 : -1), Y + 0.5 + (K & 2 ? 1 : -1),
                                            Ignored) == Screen;
            }
            if (!bClear)
                continue;
            const FLinearColor& Got = Pixels[Y * Width + X];
            FLinearColor Want = Prefill;
            if (Screen < 0)
            {
                ++ExactUncovered;
                if (SameTexel(Got, Prefill))
                    continue;
            }
            else
            {
                bool bUniform = false;
                Want = SampleCapture(Viewer.Screens[size_t(Screen)], Source, Boxes, CameraLocation,
                                     CameraAxes, bUniform)
                           .Color;
                if (!bUniform)
                    continue;
                ++ExactChecked;
                if (MaxChannelDifference(Got, Want) <= ColourTolerance)
                    continue;
            }
            if (ExactWrong++ == 0)
                FirstWrong = "(" + std::to_string(X) + ", " + std::to_string(Y) + ") shows " + Text(Got) +
                             ", expected " + Text(Want);
        }
    std::printf("[ %s ] every %dth pixel against the geometry: %lld inside a surface, %lld uncovered\n",
                Case.Name, Stride, (long long)ExactChecked, (long long)ExactUncovered);
    EXPECT_EQ(ExactWrong, 0) << "first " << FirstWrong;
    EXPECT_GT(ExactChecked, int64(Width / Stride) * (Height / Stride) / 2);
}

const FCase Cases[] = {
    {"SampleFlattenSky", EDataSet::Sample, 0, 1, ELevel::SkyOnly},
    {"SampleFlattenBoxes", EDataSet::Sample, 0, 1, ELevel::Boxes},
    {"SampleFlattenCurvedSky", EDataSet::Sample, 0, 2, ELevel::SkyOnly, 0.0f, 0.0f, 2.0f},
    {"SampleAdvancedSky", EDataSet::Sample, 3, 4, ELevel::SkyOnly},
    {"SamplePerspectiveBoxes", EDataSet::Sample, 1, 4, ELevel::Boxes, -10.0f, 35.0f, 0.25f, 0.99, 26.0},
    {"SamplePerspectiveOverTheWallsSky", EDataSet::Sample, 1, 4, ELevel::SkyOnly, 40.0f, -60.0f, 0.25f, 0.99,
     26.0},
    {"VariantFlattenBoxRoomSky", EDataSet::Variant, 0, 1, ELevel::SkyOnly, 0.0f, 0.0f, 0.5f},
    {"VariantFlattenFrontWallBoxes", EDataSet::Variant, 0, 2, ELevel::Boxes, 0.0f, 0.0f, 1.0f},
    {"VariantAdvancedBoxes", EDataSet::Variant, 3, 3, ELevel::Boxes},
    {"VariantPerspectiveSky", EDataSet::Variant, 1, 3, ELevel::SkyOnly, 5.0f, -20.0f, 0.25f, 0.9999, 36.0},
};

INSTANTIATE_TEST_SUITE_P(Cases, FEndToEndTest, ::testing::ValuesIn(Cases),
                         [](const ::testing::TestParamInfo<FCase>& Info)
                         { return std::string(Info.param.Name); });

} // namespace
