#pragma once
// CPU reference of the stand-in renderer's picture: for a ray, the nearest box of the scene (or the sky grid
// of ProceduralScene.h behind every box), with the colour, depth, normal and object the renderer writes
// there.
//
// Shading (linear HDR): colour = BaseColor * (SceneAmbient + max(0, N . L)) + EmissiveColor, alpha 1, with N
// the outward world normal of the face hit and L the unit direction towards the fixed directional light,
// normalize(SceneLightDirection). The sky is the grid colour, unlit.
// Boxes are solid and drawn from both sides: a view whose near plane cuts a box sees the inside of its far
// faces, with their outward normals.
// Scene textures per pixel: device depth = near / view z (reversed Z, infinite far plane; 0 for the sky);
// GBuffer A = N * 0.5 + 0.5 (the sky: its inward normal -D * 0.5 + 0.5); GBuffer B = (0, 0.5, 0.5, 1);
// GBuffer C = the base colour (the sky: its grid colour); hit-proxy colour = the box's hit-proxy id (black
// for the sky).
#include "CoreMinimal.h"
#include "Math/Matrix.h"
#include "ProceduralScene.h"
#include "SceneInterface.h"

class FSceneView;
class UWorld;

struct FSceneShading
{
    // Direction towards the light (not normalised here), and the ambient term.
    static constexpr double SceneLightDirection[3] = {-0.3, 0.5, 0.8};
    static constexpr float SceneAmbient = 0.25f;

    static FVector GetDirectionToLight();
    static FLinearColor Shade(const FLinearColor& BaseColor, const FLinearColor& EmissiveColor,
                              const FVector& WorldNormal);
};

struct FSceneRayHit
{
    // A box was hit; otherwise the ray sees the sky.
    bool bHitBox = false;
    // Along the unit ray direction, and the point hit (boxes only).
    double Distance = 0.0;
    FVector Position = FVector::ZeroVector;
    // Outward normal of the face hit (the sky: -D).
    FVector WorldNormal = FVector::ZeroVector;
    // Box of the scene (index into GetBoxes()) and its face: 0/1 = local -X/+X, 2/3 = -Y/+Y, 4/5 = -Z/+Z.
    int32 BoxIndex = INDEX_NONE;
    int32 Face = INDEX_NONE;
    const AActor* Actor = nullptr;
    const UPrimitiveComponent* Component = nullptr;
    int32 InstanceIndex = INDEX_NONE;
    FHitProxyId HitProxyId;
    // Sky cell (boxes: (-1, -1)).
    FIntPoint SkyCell = FIntPoint(-1, -1);
    // Scene colour, linear HDR.
    FLinearColor Color = FLinearColor(0, 0, 0, 1);
    FLinearColor BaseColor = FLinearColor(0, 0, 0, 1);

    // Same surface: same box face, or same sky cell.
    bool IsSameSurface(const FSceneRayHit& O) const
    {
        return bHitBox == O.bHitBox && BoxIndex == O.BoxIndex && Face == O.Face && SkyCell == O.SkyCell;
    }
};

// A view as the renderer sets it up: origin, view rotation matrix (world to view axes x right, y up,
// z forward), projection (reversed Z; jitter in M[2][0], M[2][1]; near plane in M[3][2]) and view rectangle.
struct FSceneReferenceView
{
    FVector Origin = FVector::ZeroVector;
    FMatrix ViewRotationMatrix = FMatrix::Identity;
    FMatrix ProjectionMatrix = FMatrix::Identity;
    FIntRect ViewRect;

    // The capture convention: horizontal field of view in degrees, rect (0, 0, W, H), jitter in NDC units.
    static FSceneReferenceView Make(const FVector& Origin, const FRotator& Rotation, double FOVDegrees,
                                    int32 Width, int32 Height, double JitterX = 0.0, double JitterY = 0.0);
    static FSceneReferenceView FromView(const FSceneView& View);

    FVector GetForward() const { return ViewRotationMatrix.GetColumn(2); }
    double GetNearPlane() const { return ProjectionMatrix.M[3][2]; }
    // Unit world direction through a point of the render target (pixel centres at +0.5).
    FVector GetPixelDirection(double PixelX, double PixelY) const;
};

// What the renderer writes at one pixel.
struct FSceneReferencePixel
{
    FSceneRayHit Hit;
    float DeviceDepth = 0.0f;
    FLinearColor GBufferA;
    FLinearColor GBufferB;
    FLinearColor GBufferC;
    // A silhouette, face edge or sky cell border passes within about EdgeRadius pixels of the pixel centre:
    // GPU and CPU may disagree there.
    bool bNearEdge = false;
};

class FSceneReference
{
public:
    FSceneReference() = default;
    explicit FSceneReference(TArray<FSceneBox> InBoxes);
    // The boxes a game view of the world draws (game thread).
    static FSceneReference FromWorld(const UWorld* World, const FSceneBoxFilter* Filter = nullptr);

    const TArray<FSceneBox>& GetBoxes() const { return Boxes; }

    // Nearest box along the ray at a distance of at least MinDistance (boxes behind are ignored), else the
    // sky. ClipNormal/ClipDistance, when ClipNormal is not zero, also drop points P with (P - Origin) .
    // ClipNormal below ClipDistance (a view's near plane).
    FSceneRayHit Trace(const FVector& Origin, const FVector& Direction,
                       const FVector& ClipNormal = FVector::ZeroVector, double ClipDistance = 0.0) const;

    // The pixel (X, Y) of the render target (pixel centre at X + 0.5, Y + 0.5).
    FSceneReferencePixel TracePixel(const FSceneReferenceView& View, int32 X, int32 Y,
                                    double EdgeRadius = 1.0) const;

private:
    struct FPreparedBox
    {
        FMatrix WorldToLocal;
        bool bValid = false;
    };
    TArray<FSceneBox> Boxes;
    TArray<FPreparedBox> Prepared;
};
