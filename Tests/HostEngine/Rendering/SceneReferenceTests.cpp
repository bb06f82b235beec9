/*
 * Checks the CPU ray-tracing reference of a box scene in three steps. First, rays against
 * hand-built boxes must report the nearest hit's box, distance, normal, shaded colour and instance
 * index, and fall back to the procedural sky when they miss. Second, a near plane must cut into a
 * box so that its far faces show. Third, a box built from a world must give pixels with device
 * depth, GBuffer values, hit proxy, actor and edge flags, and jitter must shift the pixel
 * directions. MakeBox builds box matrices directly, Lit recomputes the shading rule on its own,
 * and NearColor compares colours within a tolerance.
 */
#include "Components/BoxComponent.h"
#include "Components/InstancedStaticMeshComponent.h"
#include "CoreMinimal.h"
#include "Engine/World.h"
#include "SceneReference.h"
#include "SceneView.h"
#include <gtest/gtest.h>
#include <cmath>

namespace
{
// The extent scales a unit box of half-size 1 before the transform places it, so an extent of
// (50,50,50) at (500,0,0) spans x from 450 to 550. That is the 450 the first case expects.
FSceneBox MakeBox(const FTransform& Transform, const FVector& Extent, const FLinearColor& Base,
                  const FLinearColor& Emissive = FLinearColor(0, 0, 0, 1))
{
    FSceneBox Box;
    FMatrix Scale = FMatrix::Identity;
    Scale.M[0][0] = Extent.X;
    Scale.M[1][1] = Extent.Y;
    Scale.M[2][2] = Extent.Z;
    Box.LocalToWorld = Scale * TransformToMatrix(Transform);
    Box.BaseColor = Base;
    Box.EmissiveColor = Emissive;
    return Box;
}

// The shading rule, written out independently of the renderer's helper.
FLinearColor Lit(const FLinearColor& Base, const FLinearColor& Emissive, const FVector& N)
{
    // The light direction (-0.3, 0.5, 0.8) is normalised, and K is an ambient 0.25 plus the
    // clamped N·L. For normal (-1,0,0): |L| = sqrt(0.98) ≈ 0.98995, N·L ≈ 0.30305, K ≈ 0.55305, so
    // a red of 0.8 shades to about 0.4424. Emissive is added unlit on top.
    const double L = std::sqrt(0.3 * 0.3 + 0.5 * 0.5 + 0.8 * 0.8);
    const double NdotL = std::max(0.0, (-0.3 * N.X + 0.5 * N.Y + 0.8 * N.Z) / L);
    const float K = float(0.25 + NdotL);
    return FLinearColor(Base.R * K + Emissive.R, Base.G * K + Emissive.G, Base.B * K + Emissive.B, 1.0f);
}

// Unlike the per-pixel helper in the rendering tests, this comparison includes alpha.
bool NearColor(const FLinearColor& A, const FLinearColor& B, float Tol = 1e-5f)
{
    return std::abs(A.R - B.R) <= Tol && std::abs(A.G - B.G) <= Tol && std::abs(A.B - B.B) <= Tol &&
           std::abs(A.A - B.A) <= Tol;
}
} // namespace

TEST(SceneReference, RaysFindTheNearestFaceWithItsNormalColourAndDistance)
{
    // The emissive blue of 2.0 lies above 1, so the expected colour checks that emissive is added
    // without any clamp.
    const FLinearColor Red(0.8f, 0.1f, 0.1f), Glow(0.0f, 0.0f, 2.0f);
    TArray<FSceneBox> Boxes;
    Boxes.Add(MakeBox(FTransform(FVector(500, 0, 0)), FVector(50, 50, 50), Red));
    // A 45-degree yaw puts a vertical edge of this cube, at x = 1000 - 50√2, in front of a ray
    // along +x at height 200. The case below expects the normal of the face (-R2,-R2,0) there.
    Boxes.Add(MakeBox(FTransform(FRotator(0, 45, 0), FVector(1000, 0, 200)), FVector(50, 50, 50), Red, Glow));
    // The slab is 10 thick around z = 500, so its underside at z = 490 is 490 above the origin.
    Boxes.Add(MakeBox(FTransform(FVector(0, 0, 500)), FVector(100, 100, 10), Red));
    // Only this box gets a non-default instance index, so the loop can tell whether a hit carries
    // the index of the box it struck.
    Boxes[1].InstanceIndex = 3;
    const FSceneReference Scene(Boxes);

    struct FCase
    {
        const char* Label;
        FVector Origin, Direction;
        int32 Box;
        double Distance;
        FVector Normal;
    };
    // R2 is each nonzero component of the unit normal of a face turned by 45 degrees.
    const double R2 = std::sqrt(0.5);
    const FCase Cases[] = {
        {"front face of the near box", FVector(0, 0, 0), FVector(1, 0, 0), 0, 450.0, FVector(-1, 0, 0)},
        {"the box behind it, turned by 45 degrees", FVector(0, 0, 200), FVector(1, 0, 0), 1,
         1000.0 - 50.0 * std::sqrt(2.0), FVector(-R2, -R2, 0)},
        {"underside of the slab above", FVector(0, 0, 0), FVector(0, 0, 1), 2, 490.0, FVector(0, 0, -1)},
        {"slanted ray onto the near box's side", FVector(500, -300, 0), FVector(0, 1, 0), 0, 250.0,
         FVector(0, -1, 0)},
        {"a box behind the origin is not seen", FVector(600, 0, 200), FVector(1, 0, 0), 1,
         400.0 - 50.0 * std::sqrt(2.0), FVector(-R2, -R2, 0)},
    };
    // Each case checks the colour by applying Lit to the expected normal, so the case fails if
    // either the normal or the shading rule differs.
    for (const FCase& C : Cases)
    {
        const FSceneRayHit Hit = Scene.Trace(C.Origin, C.Direction);
        ASSERT_TRUE(Hit.bHitBox) << C.Label;
        EXPECT_EQ(Hit.BoxIndex, C.Box) << C.Label;
        EXPECT_NEAR(Hit.Distance, C.Distance, 1e-6) << C.Label;
        EXPECT_TRUE(Hit.WorldNormal.Equals(C.Normal, 1e-9)) << C.Label;
        EXPECT_TRUE(NearColor(Hit.Color, Lit(Boxes[C.Box].BaseColor, Boxes[C.Box].EmissiveColor, C.Normal)))
            << C.Label;
        EXPECT_EQ(Hit.InstanceIndex, Boxes[C.Box].InstanceIndex) << C.Label;
    }

    // Off every box: the sky grid, whatever the origin.
    const FVector Up(0.2, 0.3, -1.0);
    // This direction points downward and misses all three boxes, so the ray must end in the sky.
    const FSceneRayHit Sky = Scene.Trace(FVector(0, 0, 0), Up);
    EXPECT_FALSE(Sky.bHitBox);
    EXPECT_EQ(Sky.Color, FProceduralScene::GetColor(Up));
    bool bBorder;
    // The sky cell is taken at offset 0.0, and the border flag it returns is not checked here.
    EXPECT_EQ(Sky.SkyCell, FProceduralScene::GetCell(Up, 0.0, bBorder));
}

TEST(SceneReference, ANearPlaneInsideABoxShowsItsFarFacesFromWithin)
{
    // A single box of extent 100 is centred on the origin, so the ray below starts inside it.
    const FSceneReference Scene(
        {MakeBox(FTransform(FVector(0, 0, 0)), FVector(100, 100, 100), FLinearColor(0.5f, 0.5f, 0.5f))});
    // From inside, the nearest surface ahead is the far face at x = 100, and its outward normal
    // points along the ray.
    const FSceneRayHit Inside = Scene.Trace(FVector(0, 0, 0), FVector(1, 0, 0));
    ASSERT_TRUE(Inside.bHitBox);
    EXPECT_NEAR(Inside.Distance, 100.0, 1e-9);
    EXPECT_TRUE(Inside.WorldNormal.Equals(FVector(1, 0, 0)));
    // A clip plane beyond the box leaves only the sky.
    EXPECT_FALSE(Scene.Trace(FVector(0, 0, 0), FVector(1, 0, 0), FVector(1, 0, 0), 150.0).bHitBox);
    // Just outside the front face, a near plane past it cuts into the box: its far face is seen.
    const FSceneRayHit Cut = Scene.Trace(FVector(-105, 0, 0), FVector(1, 0, 0), FVector(1, 0, 0), 10.0);
    ASSERT_TRUE(Cut.bHitBox);
    EXPECT_NEAR(Cut.Distance, 205.0, 1e-9);
}

TEST(SceneReference, PixelsCarryDeviceDepthGBufferObjectAndEdgeFlags)
{
    // A single box of extent 50 at (500,0,0) puts its front face 450 in front of the camera at the
    // origin.
    UWorld* World = UWorld::CreateWorld(EWorldType::Game, true);
    AActor* Actor = World->SpawnActor<AActor>();
    UBoxComponent* Box = NewObject<UBoxComponent>(Actor);
    Box->SetBoxExtent(FVector(50, 50, 50));
    Box->SetBaseColor(FLinearColor(0.2f, 0.6f, 0.4f));
    Actor->SetRootComponent(Box);
    Box->RegisterComponent();
    Actor->SetActorLocation(FVector(500, 0, 0));

    const FSceneReference Scene = FSceneReference::FromWorld(World);
    ASSERT_EQ(Scene.GetBoxes().Num(), 1);
    // 90 degrees over 64 x 48: the box spans atan(50/450) of 45 degrees either side of the centre.
    const FSceneReferenceView View =
        FSceneReferenceView::Make(FVector(0, 0, 0), FRotator(0, 0, 0), 90.0, 64, 48);
    const FSceneReferencePixel Centre = Scene.TracePixel(View, 32, 24);
    ASSERT_TRUE(Centre.Hit.bHitBox);
    EXPECT_FALSE(Centre.bNearEdge);
    EXPECT_EQ(Centre.Hit.Actor, Actor);
    EXPECT_EQ(Centre.Hit.Component, Box);
    EXPECT_EQ(Centre.Hit.HitProxyId, Box->GetHitProxies()[0]->Id);
    // With reversed Z, device depth is the near-plane distance over the view depth, so a face at
    // 450 gives GNearClippingPlane / 450.
    EXPECT_NEAR(Centre.DeviceDepth, GNearClippingPlane / 450.0, 1e-7);
    // GBufferA stores the normal as N*0.5+0.5: the front face's (-1,0,0) becomes (0, 0.5, 0.5).
    EXPECT_TRUE(NearColor(Centre.GBufferA, FLinearColor(0, 0.5f, 0.5f, 1)));
    EXPECT_TRUE(NearColor(Centre.GBufferC, FLinearColor(0.2f, 0.6f, 0.4f, 1)));

    // The silhouette at x = 32 * (1 + 50/450) = 35.56 (row 22 keeps clear of the box's top edge and of the
    // sky's cell border at pitch 0, between rows 23 and 24).
    const double Edge = 32.0 * (1.0 + 50.0 / 450.0);
    for (int32 X = 30; X < 40; ++X)
    {
        const FSceneReferencePixel P = Scene.TracePixel(View, X, 22);
        // Pixel centres X+0.5 left of the edge hit the box. Centres 35.5 and 36.5 fall within one
        // pixel of 35.56 and are flagged, while 34.5 falls just outside.
        EXPECT_EQ(P.Hit.bHitBox, X + 0.5 < Edge) << X;
        EXPECT_EQ(P.bNearEdge, std::abs(X + 0.5 - Edge) <= 1.0) << X;
        if (!P.Hit.bHitBox)
        {
            // Pixels that miss every box get device depth 0, the reversed-Z value of infinite
            // distance.
            EXPECT_EQ(P.DeviceDepth, 0.0f) << X;
        }
    }
    // The centre of pixel 20 lies at 20.5, which is left of the box's near edge at 32 - 3.56 ≈
    // 28.44, so the pixel sees sky. The flag there comes from the sky's cell border on row 24.
    EXPECT_TRUE(Scene.TracePixel(View, 20, 24).bNearEdge) << "sky cell border";

    // A jitter of +2 pixels in NDC (2 * 2 / W) moves the picture right: pixel 37 now sees the box's edge
    // region that pixel 35 saw.
    const FSceneReferenceView Jittered =
        FSceneReferenceView::Make(FVector(0, 0, 0), FRotator(0, 0, 0), 90.0, 64, 48, 4.0 / 64.0, 0.0);
    EXPECT_TRUE(Jittered.GetPixelDirection(37.5, 24.5).Equals(View.GetPixelDirection(35.5, 24.5), 1e-12));
    // The world is destroyed before collection so that its actors and components can be released.
    World->DestroyWorld();
    CollectGarbage();
}
