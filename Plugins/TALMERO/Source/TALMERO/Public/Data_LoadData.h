/*
 * Groups everything one data set needs into a single FConfigPair: 1-based outputs with resolution
 * and crop, menu groups listing output entries, one advanced output, camera parameters, and per
 * screen an FCaptureComponentConfig. Each capture config carries a mesh stored once per vertex,
 * with triangles that name their corners by integer index and line segments for the screen's
 * edges. Each vertex keeps three UV coordinates and a position, so one mesh serves capture, output
 * layout and advanced layout alike. Crop regions are fractions of an image, not pixels. The
 * declared free functions read "info_data.ini" into a raw key map, build the whole pair, build one
 * screen's config and read one screen's mesh records.
 */
#pragma once
// A loaded data set: outputs, menu groups, the advanced output, the camera, and per screen its capture
// configuration with an indexed mesh.
#include "CoreMinimal.h"
#include "UObject/ObjectMacros.h"
#include "Data_LoadData.generated.h"

// A rectangle in normalized image coordinates; the defaults (0, 0, 1, 1) cover the whole image,
// and StartX 0.5 with Width 0.5 selects the right half.
USTRUCT(BlueprintType)
struct TALMERO_API FCropRegion
{
    GENERATED_BODY()

    UPROPERTY(EditAnywhere, BlueprintReadWrite, Category = "Crop",
              meta = (ClampMin = "0.0", ClampMax = "1.0"))
    float StartX = 0.0f;

    UPROPERTY(EditAnywhere, BlueprintReadWrite, Category = "Crop",
              meta = (ClampMin = "0.0", ClampMax = "1.0"))
    float StartY = 0.0f;

    UPROPERTY(EditAnywhere, BlueprintReadWrite, Category = "Crop",
              meta = (ClampMin = "0.0", ClampMax = "1.0"))
    float Width = 1.0f;

    UPROPERTY(EditAnywhere, BlueprintReadWrite, Category = "Crop",
              meta = (ClampMin = "0.0", ClampMax = "1.0"))
    float Height = 1.0f;

    FCropRegion() = default;
    // The ClampMin/ClampMax metadata only limits editing in the details panel; this constructor
    // stores its values unchecked, so negative values or StartX + Width above 1 pass through.
    FCropRegion(float InStartX, float InStartY, float InWidth, float InHeight)
        : StartX(InStartX), StartY(InStartY), Width(InWidth), Height(InHeight)
    {
    }
};

// One output target: a pixel size (1920x1080 by default) and a crop that starts as the full image.
USTRUCT(BlueprintType)
struct TALMERO_API FOutputConfig
{
    GENERATED_BODY()

    UPROPERTY(EditAnywhere, BlueprintReadWrite, Category = "Output")
    int32 OutputResolutionX = 1920;

    UPROPERTY(EditAnywhere, BlueprintReadWrite, Category = "Output")
    int32 OutputResolutionY = 1080;

    UPROPERTY(EditAnywhere, BlueprintReadWrite, Category = "Output")
    FCropRegion OutputCropRegion;

    UPROPERTY(EditAnywhere, BlueprintReadWrite, Category = "Output")
    TArray<int32> RequiredScreenIDs;

    FOutputConfig() = default;
    // ScreenIDs is copied, so later changes to the caller's array do not reach this config.
    FOutputConfig(int32 X, int32 Y, const FCropRegion& Crop, const TArray<int32>& ScreenIDs)
        : OutputResolutionX(X), OutputResolutionY(Y), OutputCropRegion(Crop), RequiredScreenIDs(ScreenIDs)
    {
    }
};

// Like FOutputConfig but without a screen list; an FConfigPair holds exactly one of these.
USTRUCT(BlueprintType)
struct TALMERO_API FAdvOutConfig
{
    GENERATED_BODY()

    UPROPERTY(EditAnywhere, BlueprintReadWrite, Category = "AdvOutput")
    int32 Adv_OutputResolutionX = 1920;

    UPROPERTY(EditAnywhere, BlueprintReadWrite, Category = "AdvOutput")
    int32 Adv_OutputResolutionY = 1080;

    UPROPERTY(EditAnywhere, BlueprintReadWrite, Category = "AdvOutput")
    FCropRegion Adv_OutputCropRegion;

    FAdvOutConfig() = default;
    FAdvOutConfig(int32 X, int32 Y, const FCropRegion& Crop)
        : Adv_OutputResolutionX(X), Adv_OutputResolutionY(Y), Adv_OutputCropRegion(Crop)
    {
    }
};

// A single mesh vertex that several triangles can share by index, so its position and its three UV
// coordinates are stored only once.
USTRUCT(BlueprintType)
struct TALMERO_API FUVVertex
{
    GENERATED_BODY()

    // Coordinate of the requested UV set (where the vertex appears in its screen's capture).
    UPROPERTY(EditAnywhere, BlueprintReadWrite, Category = "UV Mapping")
    FVector2D SourceUV = FVector2D(0, 0);

    // Coordinate of UV set 0 (where the vertex appears in the output layout).
    UPROPERTY(EditAnywhere, BlueprintReadWrite, Category = "UV Mapping")
    FVector2D TargetUV = FVector2D(0, 0);

    // Coordinate of UV set 10 (the advanced output's layout).
    UPROPERTY(EditAnywhere, BlueprintReadWrite, Category = "UV Mapping")
    FVector2D AdvUV = FVector2D(0, 0);

    UPROPERTY(EditAnywhere, BlueprintReadWrite, Category = "UV Mapping")
    FVector VertexPosition = FVector(0, 0, 0);

    FUVVertex() = default;
    // AdvUV and VertexPosition stay at zero here.
    FUVVertex(const FVector2D& InSource, const FVector2D& InTarget) : SourceUV(InSource), TargetUV(InTarget)
    {
    }
    // AdvUV stays at zero; only the four-argument form sets it.
    FUVVertex(const FVector2D& InSource, const FVector2D& InTarget, const FVector& InPosition)
        : SourceUV(InSource), TargetUV(InTarget), VertexPosition(InPosition)
    {
    }
    FUVVertex(const FVector2D& InSource, const FVector2D& InTarget, const FVector2D& InAdv,
              const FVector& InPosition)
        : SourceUV(InSource), TargetUV(InTarget), AdvUV(InAdv), VertexPosition(InPosition)
    {
    }
};

// Names its corners by integer index rather than by position; the default (0, 0, 0) is a
// degenerate triangle whose three corners are the same index.
USTRUCT(BlueprintType)
struct TALMERO_API FIndexedTriangle
{
    GENERATED_BODY()

    UPROPERTY(EditAnywhere, BlueprintReadWrite, Category = "Triangle")
    int32 V0 = 0;

    UPROPERTY(EditAnywhere, BlueprintReadWrite, Category = "Triangle")
    int32 V1 = 0;

    UPROPERTY(EditAnywhere, BlueprintReadWrite, Category = "Triangle")
    int32 V2 = 0;

    FIndexedTriangle() = default;
    FIndexedTriangle(int32 InV0, int32 InV1, int32 InV2) : V0(InV0), V1(InV1), V2(InV2) {}

    // Corners 0, 1 and 2 map to V0, V1 and V2. Any other corner returns 0, the same value as a
    // real index 0, so callers must keep Corner within 0..2 to tell the cases apart.
    int32 GetVertexIndex(int32 Corner) const
    {
        switch (Corner)
        {
        case 0:
            return V0;
        case 1:
            return V1;
        case 2:
            return V2;
        default:
            return 0;
        }
    }
    // A corner outside 0..2 is ignored and the triangle is left unchanged.
    void SetVertexIndex(int32 Corner, int32 Index)
    {
        switch (Corner)
        {
        case 0:
            V0 = Index;
            break;
        case 1:
            V1 = Index;
            break;
        case 2:
            V2 = Index;
            break;
        default:
            break;
        }
    }
};

// A straight line segment given by its two end positions.
USTRUCT(BlueprintType)
struct TALMERO_API FEdgeSegment
{
    GENERATED_BODY()

    UPROPERTY(EditAnywhere, BlueprintReadWrite, Category = "Edge")
    FVector StartPosition = FVector(0, 0, 0);

    UPROPERTY(EditAnywhere, BlueprintReadWrite, Category = "Edge")
    FVector EndPosition = FVector(0, 0, 0);

    // The edge record's id in the mesh file, kept for diagnostics.
    UPROPERTY(EditAnywhere, BlueprintReadWrite, Category = "Edge")
    int32 EdgeID = 0;

    FEdgeSegment() = default;
    FEdgeSegment(const FVector& Start, const FVector& End, int32 InEdgeID)
        : StartPosition(Start), EndPosition(End), EdgeID(InEdgeID)
    {
    }

    // Euclidean distance in the positions' own units, narrowed to float; for example (0,0,0) to
    // (3,4,0) gives 5.
    float GetLength() const { return static_cast<float>(FVector::Dist(StartPosition, EndPosition)); }
    // Positions are printed with one decimal, so ends closer than 0.05 may print alike.
    FString ToString() const
    {
        return FString::Printf(TEXT("Edge[%d]: (%.1f,%.1f,%.1f) -> (%.1f,%.1f,%.1f)"), EdgeID,
                               StartPosition.X, StartPosition.Y, StartPosition.Z, EndPosition.X,
                               EndPosition.Y, EndPosition.Z);
    }
};

// Everything one screen needs: its transform offset, field of view and capture size, its crop, and
// its indexed mesh and edges.
USTRUCT(BlueprintType)
struct TALMERO_API FCaptureComponentConfig
{
    GENERATED_BODY()

    UPROPERTY(EditAnywhere, BlueprintReadWrite, Category = "Transform")
    FVector LocationOffset = FVector(0, 0, 0);

    UPROPERTY(EditAnywhere, BlueprintReadWrite, Category = "Transform")
    FRotator RotationOffset = FRotator(0, 0, 0);

    // As in FCropRegion, the clamp ranges here and on the resolutions apply only to editor input,
    // not to values set from code.
    UPROPERTY(EditAnywhere, BlueprintReadWrite, Category = "Camera",
              meta = (ClampMin = "5.0", ClampMax = "170.0"))
    float FieldOfView = 90.0f;

    UPROPERTY(EditAnywhere, BlueprintReadWrite, Category = "Capture",
              meta = (ClampMin = "64", ClampMax = "8192"))
    int32 CaptureResolutionX = 1920;

    UPROPERTY(EditAnywhere, BlueprintReadWrite, Category = "Capture",
              meta = (ClampMin = "64", ClampMax = "8192"))
    int32 CaptureResolutionY = 1080;

    UPROPERTY(EditAnywhere, BlueprintReadWrite, Category = "Crop")
    FCropRegion CropRegion;

    UPROPERTY(EditAnywhere, BlueprintReadWrite, Category = "UV Mapping Optimized")
    TArray<FUVVertex> UniqueVertices;

    UPROPERTY(EditAnywhere, BlueprintReadWrite, Category = "UV Mapping Optimized")
    TArray<FIndexedTriangle> Triangles;

    UPROPERTY(EditAnywhere, BlueprintReadWrite, Category = "Edge")
    TArray<FEdgeSegment> EdgeSegments;

    // The screen ID (1-based), as in the mesh files.
    UPROPERTY(EditAnywhere, BlueprintReadWrite, Category = "Config")
    int32 GetID = 0;

    FCaptureComponentConfig() = default;
    // The defaulted copy operations copy all three mesh arrays element by element, which costs
    // memory and time in proportion to the mesh; the move forms take the arrays over instead.
    FCaptureComponentConfig(const FCaptureComponentConfig&) = default;
    FCaptureComponentConfig(FCaptureComponentConfig&&) = default;
    FCaptureComponentConfig& operator=(const FCaptureComponentConfig&) = default;
    FCaptureComponentConfig& operator=(FCaptureComponentConfig&&) = default;
};

// One selectable entry: the label shown and the output it picks.
USTRUCT(BlueprintType)
struct TALMERO_API FOutputMenu
{
    GENERATED_BODY()

    UPROPERTY(EditAnywhere, BlueprintReadWrite, Category = "Menu")
    FString OutMnuTxt;

    // The 1-based output this entry selects.
    UPROPERTY(EditAnywhere, BlueprintReadWrite, Category = "Menu")
    int32 OutMnuID = 0;

    FOutputMenu() = default;
    // No check ties ID to an existing element of FConfigPair::OutputConfigs.
    FOutputMenu(const FString& Text, int32 ID) : OutMnuTxt(Text), OutMnuID(ID) {}

    FString ToString() const { return FString::Printf(TEXT("Menu[ID:%d, Text:%s]"), OutMnuID, *OutMnuTxt); }
};

// A named, numbered list of menu entries.
USTRUCT(BlueprintType)
struct TALMERO_API FMenuGroup
{
    GENERATED_BODY()

    UPROPERTY(EditAnywhere, BlueprintReadWrite, Category = "MenuGroup")
    FString GroupName;

    UPROPERTY(EditAnywhere, BlueprintReadWrite, Category = "MenuGroup")
    int32 GroupID = 0;

    UPROPERTY(EditAnywhere, BlueprintReadWrite, Category = "MenuGroup")
    TArray<FOutputMenu> MenuList;

    FMenuGroup() = default;
    FMenuGroup(const FString& Name, int32 ID) : GroupName(Name), GroupID(ID) {}
};

// The defaults, position (0, -500, 1600) and FOV 120, equal the camera defaults of
// FVRCameraConfig.
USTRUCT(BlueprintType)
struct TALMERO_API FCameraParameters
{
    GENERATED_BODY()

    UPROPERTY(EditAnywhere, BlueprintReadWrite, Category = "Camera")
    FVector CameraPosition = FVector(0, -500, 1600);

    UPROPERTY(EditAnywhere, BlueprintReadWrite, Category = "Camera",
              meta = (ClampMin = "5.0", ClampMax = "170.0"))
    float CameraFOV = 120.0f;

    FCameraParameters() = default;
    FCameraParameters(const FVector& Position, float FOV) : CameraPosition(Position), CameraFOV(FOV) {}

    // Prints position and FOV with one decimal each.
    FString ToString() const
    {
        return FString::Printf(TEXT("CameraPos:(%.1f,%.1f,%.1f), FOV:%.1f"), CameraPosition.X,
                               CameraPosition.Y, CameraPosition.Z, CameraFOV);
    }
};

// For a menu entry with OutMnuID n, the output it selects is OutputConfigs[n - 1].
USTRUCT(BlueprintType)
struct TALMERO_API FConfigPair
{
    GENERATED_BODY()

    // Output n (1-based) is element n-1.
    UPROPERTY(EditAnywhere, BlueprintReadWrite, Category = "Config")
    TArray<FOutputConfig> OutputConfigs;

    UPROPERTY(EditAnywhere, BlueprintReadWrite, Category = "Config")
    TArray<FCaptureComponentConfig> InputConfigs;

    UPROPERTY(EditAnywhere, BlueprintReadWrite, Category = "Config")
    TArray<FMenuGroup> OutMenus;

    UPROPERTY(EditAnywhere, BlueprintReadWrite, Category = "Config")
    FCameraParameters CameraParams;

    UPROPERTY(EditAnywhere, BlueprintReadWrite, Category = "Config")
    FAdvOutConfig AdvOutConfig;

    FConfigPair() = default;
    // CameraParams and AdvOutConfig keep their defaults with this constructor.
    FConfigPair(const TArray<FOutputConfig>& Outputs, const TArray<FCaptureComponentConfig>& Inputs,
                const TArray<FMenuGroup>& Menus)
        : OutputConfigs(Outputs), InputConfigs(Inputs), OutMenus(Menus)
    {
    }
    // AdvOutConfig keeps its default; no constructor takes one.
    FConfigPair(const TArray<FOutputConfig>& Outputs, const TArray<FCaptureComponentConfig>& Inputs,
                const TArray<FMenuGroup>& Menus, const FCameraParameters& Camera)
        : OutputConfigs(Outputs), InputConfigs(Inputs), OutMenus(Menus), CameraParams(Camera)
    {
    }
};

// The raw key map of "info_data.ini"; keys compare without regard to letter case.
USTRUCT()
struct TALMERO_API FINIConfigData
{
    // Entries carries no UPROPERTY, so reflection, Blueprint and the editor do not see it.
    GENERATED_BODY()

    TMap<FString, FString> Entries;
};

// The defaults, input UV set 38 and output UV set 0, equal FVRCameraConfig's InUVID and OutUVID
// defaults.
USTRUCT(BlueprintType)
struct TALMERO_API FIniConfig
{
    GENERATED_BODY()

    UPROPERTY(EditAnywhere, BlueprintReadWrite, Category = "Input")
    int32 InputUVID = 38;

    UPROPERTY(EditAnywhere, BlueprintReadWrite, Category = "Output")
    int32 OutputUVID = 0;

    // Neither RawData nor bLoaded is a UPROPERTY, so both stay hidden from Blueprint and the
    // editor.
    FINIConfigData RawData;
    bool bLoaded = false;

    FIniConfig() = default;
    // RawData stays empty and bLoaded stays false with this constructor.
    FIniConfig(int32 InInputUVID, int32 InOutputUVID) : InputUVID(InInputUVID), OutputUVID(InOutputUVID) {}
};

// Reads "info_data.ini" into a flat, case-insensitive key map.
TALMERO_API FINIConfigData ReadINIConfigFile(const FString& FilePath);

// Loads one installed data set for the given UV set; on success OutUVID becomes the output to show.
TALMERO_API FConfigPair CreateAllConfig(const FString& DataSetName, int32 InUVID, int32& OutUVID);

// Returns one screen's FCaptureComponentConfig. It takes a value for each of that struct's
// transform, FOV, resolution, crop and ID fields, plus Path3D, PathUV, ScreenID and UVSet, the
// same mesh inputs that LoadUVVerticesForObject_Indexed takes.
TALMERO_API FCaptureComponentConfig CreateConfigForObject(const FString& Path3D, const FString& PathUV,
                                                          int32 ScreenID, const FVector& Location,
                                                          const FRotator& Rotation, float FOV, int32 ResX,
                                                          int32 ResY, const FCropRegion& Crop, int32 UVSet,
                                                          int32 ID);

TALMERO_API FVector ParseVector3FromINI(const FString& Value);
TALMERO_API float ParseFloatFromINI(const FString& Value, float Default);

// Reads one screen's records from the two mesh files into an indexed mesh.
TALMERO_API void LoadUVVerticesForObject_Indexed(const FString& Path3D, const FString& PathUV, int32 ScreenID,
                                                 int32 UVSet, TArray<FEdgeSegment>& OutEdges,
                                                 TArray<FUVVertex>& OutVertices,
                                                 TArray<FIndexedTriangle>& OutTriangles);
