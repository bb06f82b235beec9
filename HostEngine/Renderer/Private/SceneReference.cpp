#include "SceneReference.h"
#include "Engine/World.h"
#include "SceneView.h"

#include <cmath>
#include <limits>

// The constant is normalised again on every call, so the light direction has unit length whatever
// values the array holds.
FVector FSceneShading::GetDirectionToLight()
{
    return FVector(SceneLightDirection[0], SceneLightDirection[1], SceneLightDirection[2]).GetSafeNormal();
}

FLinearColor FSceneShading::Shade(const FLinearColor& BaseColor, const FLinearColor& EmissiveColor,
                                  const FVector& WorldNormal)
{
    // Lambert term plus ambient: faces turned away from the light get only SceneAmbient. A face
    // pointing straight at the light gets 0.25 + 1 = 1.25, so colours can exceed 1 (linear HDR).
    const float Light = SceneAmbient + float(std::max(0.0, WorldNormal | GetDirectionToLight()));
    return FLinearColor(BaseColor.R * Light + EmissiveColor.R, BaseColor.G * Light + EmissiveColor.G,
                        BaseColor.B * Light + EmissiveColor.B, 1.0f);
}

FSceneReferenceView FSceneReferenceView::Make(const FVector& Origin, const FRotator& Rotation,
                                              double FOVDegrees, int32 Width, int32 Height, double JitterX,
                                              double JitterY)
{
    FSceneReferenceView V;
    V.Origin = Origin;
    V.ViewRotationMatrix = FInverseRotationMatrix(Rotation) * FViewAxisSwapMatrix();
    V.ProjectionMatrix = FReversedZPerspectiveMatrix(FOVDegrees * DOUBLE_PI / 360.0, double(Width),
                                                     double(Height), double(GNearClippingPlane));
    // With a perspective w equal to view z, these third-row terms add JitterX and JitterY directly
    // to NDC x and y after the divide.
    V.ProjectionMatrix.M[2][0] = JitterX;
    V.ProjectionMatrix.M[2][1] = JitterY;
    V.ViewRect = FIntRect(0, 0, Width, Height);
    return V;
}

FSceneReferenceView FSceneReferenceView::FromView(const FSceneView& View)
{
    FSceneReferenceView V;
    V.Origin = View.ViewMatrices.GetViewOrigin();
    V.ViewRotationMatrix = View.ViewMatrices.GetViewRotationMatrix();
    V.ProjectionMatrix = View.ViewMatrices.GetProjectionMatrix();
    V.ViewRect = View.ViewRect;
    return V;
}

FVector FSceneReferenceView::GetPixelDirection(double PixelX, double PixelY) const
{
    return FSceneView::GetPixelRayDirection(ProjectionMatrix, ViewRotationMatrix, ViewRect, PixelX, PixelY);
}

// Prepared gets exactly one entry per box in the same order, so Trace can index Boxes and Prepared
// with the same I.
FSceneReference::FSceneReference(TArray<FSceneBox> InBoxes) : Boxes(std::move(InBoxes))
{
    for (const FSceneBox& Box : Boxes)
    {
        FPreparedBox& P = Prepared.Emplace_GetRef();
        // A flat or empty box covers no pixel.
        P.bValid = std::abs(Box.LocalToWorld.Determinant()) > 1e-12;
        // Boxes that fail the determinant check keep a default WorldToLocal and are skipped by
        // Trace.
        if (P.bValid)
            P.WorldToLocal = Box.LocalToWorld.Inverse();
    }
}

// A null world, or a world without a scene, gives an empty reference, in which every ray sees the
// sky.
FSceneReference FSceneReference::FromWorld(const UWorld* World, const FSceneBoxFilter* Filter)
{
    TArray<FSceneBox> Boxes;
    if (World && World->Scene)
        World->Scene->GatherBoxes(Boxes, Filter);
    return FSceneReference(std::move(Boxes));
}

FSceneRayHit FSceneReference::Trace(const FVector& Origin, const FVector& Direction,
                                    const FVector& ClipNormal, double ClipDistance) const
{
    const FVector D = Direction.GetSafeNormal();
    // Points at t >= MinT lie in front of the clip plane.
    double MinT = 0.0;
    if (!ClipNormal.IsNearlyZero())
    {
        const double Along = D | ClipNormal;
        // MinT is where the ray crosses the clip plane. For example, a near plane of 10 with D at
        // 60 degrees from the normal gives Along 0.5 and MinT 20. Rays parallel to the plane or
        // pointing away from it get an infinite MinT, hit no box and see the sky.
        MinT = Along > 1e-12 ? ClipDistance / Along : std::numeric_limits<double>::infinity();
    }

    FSceneRayHit Best;
    double BestT = std::numeric_limits<double>::infinity();
    for (int32 I = 0; I < Boxes.Num(); ++I)
    {
        const FPreparedBox& P = Prepared[I];
        if (!P.bValid)
            continue;
        // Affine maps keep the ray parameter, so slab distances in box space are world distances along D.
        const FVector O = P.WorldToLocal.TransformPosition(Origin);
        const FVector L = P.WorldToLocal.TransformVector(D);
        double TEnter = -std::numeric_limits<double>::infinity();
        double TExit = std::numeric_limits<double>::infinity();
        int32 EnterFace = INDEX_NONE, ExitFace = INDEX_NONE;
        bool bMiss = false;
        // Each axis narrows the [TEnter, TExit] interval to the slab between -1 and 1; the ray
        // misses the box as soon as the interval becomes empty.
        for (int32 Axis = 0; Axis < 3 && !bMiss; ++Axis)
        {
            // A ray parallel to this slab crosses no face on this axis: it either stays inside the
            // slab for every t or misses the box.
            if (std::abs(L[Axis]) < 1e-300)
            {
                bMiss = O[Axis] < -1.0 || O[Axis] > 1.0;
                continue;
            }
            // Example: O = -3 and L = 1 give T0 = 2 and T1 = 4, so the ray enters through the
            // -axis face at t = 2.
            double T0 = (-1.0 - O[Axis]) / L[Axis];
            double T1 = (1.0 - O[Axis]) / L[Axis];
            // Face entered through: the -axis face when moving towards +axis.
            int32 Face0 = Axis * 2, Face1 = Axis * 2 + 1;
            if (T0 > T1)
            {
                std::swap(T0, T1);
                std::swap(Face0, Face1);
            }
            if (T0 > TEnter)
            {
                TEnter = T0;
                EnterFace = Face0;
            }
            if (T1 < TExit)
            {
                TExit = T1;
                ExitFace = Face1;
            }
            bMiss = TEnter > TExit;
        }
        // EnterFace stays INDEX_NONE only when every axis was parallel, as for a zero direction
        // (GetSafeNormal of zero), so such a ray hits no box.
        if (bMiss || EnterFace == INDEX_NONE)
            continue;
        double T;
        int32 Face;
        // The entry point is preferred. When it lies before MinT (origin inside the box, or the
        // near plane cutting it), the exit face is seen from inside, with its outward normal.
        if (TEnter >= MinT)
        {
            T = TEnter;
            Face = EnterFace;
        }
        else if (TExit >= MinT)
        {
            T = TExit;
            Face = ExitFace;
        }
        else
        {
            continue;
        }
        // The comparison is strict, so on equal distances the box with the lower index wins.
        if (T >= BestT)
            continue;
        BestT = T;
        Best.bHitBox = true;
        Best.BoxIndex = I;
        Best.Face = Face;
        Best.Distance = T;
    }

    if (!Best.bHitBox)
    {
        bool bNearBorder = false;
        // Zero tolerance: bNearBorder is ignored. The cell identifies the sky surface for
        // IsSameSurface.
        Best.SkyCell = FProceduralScene::GetCell(D, 0.0, bNearBorder);
        Best.Color = FProceduralScene::GetColor(D);
        Best.BaseColor = Best.Color;
        Best.WorldNormal = -D;
        return Best;
    }
    const FSceneBox& Box = Boxes[Best.BoxIndex];
    const FPreparedBox& P = Prepared[Best.BoxIndex];
    // Outward normal: the face's local axis through the inverse transpose (a column of WorldToLocal).
    const int32 Axis = Best.Face / 2;
    // Example: Face 3 gives Axis 1 and Sign +1, the local +Y face.
    const double Sign = (Best.Face % 2) ? 1.0 : -1.0;
    Best.WorldNormal = (P.WorldToLocal.GetColumn(Axis) * Sign).GetSafeNormal();
    Best.Position = Origin + D * Best.Distance;
    Best.Actor = Box.Actor;
    Best.Component = Box.Component;
    Best.InstanceIndex = Box.InstanceIndex;
    Best.HitProxyId = Box.HitProxyId;
    // The base colour is reported with alpha forced to 1, matching the alpha of the shaded colour.
    Best.BaseColor = FLinearColor(Box.BaseColor.R, Box.BaseColor.G, Box.BaseColor.B, 1.0f);
    Best.Color = FSceneShading::Shade(Box.BaseColor, Box.EmissiveColor, Best.WorldNormal);
    return Best;
}

FSceneReferencePixel FSceneReference::TracePixel(const FSceneReferenceView& View, int32 X, int32 Y,
                                                 double EdgeRadius) const
{
    const FVector Forward = View.GetForward();
    const double Near = View.GetNearPlane();
    // Every probe is clipped by the near plane along the view's forward axis, like the main pixel
    // trace.
    auto TraceAt = [&](double PX, double PY)
    { return Trace(View.Origin, View.GetPixelDirection(PX, PY), Forward, Near); };

    FSceneReferencePixel Out;
    const double CX = X + 0.5, CY = Y + 0.5;
    Out.Hit = TraceAt(CX, CY);
    const FSceneRayHit& H = Out.Hit;
    // The sky lies at the far plane: device depth 0 in reversed Z.
    Out.DeviceDepth = H.bHitBox ? float(Near / ((H.Position - View.Origin) | Forward)) : 0.0f;
    // Normal components are mapped from [-1, 1] to [0, 1]: a +Z normal encodes as (0.5, 0.5, 1).
    Out.GBufferA = FLinearColor(float(H.WorldNormal.X * 0.5 + 0.5), float(H.WorldNormal.Y * 0.5 + 0.5),
                                float(H.WorldNormal.Z * 0.5 + 0.5), 1.0f);
    Out.GBufferB = FLinearColor(0.0f, 0.5f, 0.5f, 1.0f);
    Out.GBufferC = H.BaseColor;

    // Eight directions at half and full radius.
    static constexpr double Dirs[8][2] = {{1, 0},
                                          {-1, 0},
                                          {0, 1},
                                          {0, -1},
                                          {0.70710678, 0.70710678},
                                          {-0.70710678, 0.70710678},
                                          {0.70710678, -0.70710678},
                                          {-0.70710678, -0.70710678}};
    // Up to 16 probes: eight at half the radius, then eight at the full radius (the diagonal
    // entries are unit length). The first probe that lands on a different surface returns at once
    // with bNearEdge set.
    for (double R : {EdgeRadius * 0.5, EdgeRadius})
    {
        for (const auto& Dir : Dirs)
        {
            if (!TraceAt(CX + Dir[0] * R, CY + Dir[1] * R).IsSameSurface(H))
            {
                Out.bNearEdge = true;
                return Out;
            }
        }
    }
    return Out;
}
