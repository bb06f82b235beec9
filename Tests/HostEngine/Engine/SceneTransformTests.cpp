/*
 * Checks rotators, quaternions, attached component transforms and FTransform composition against a
 * rotation model written out by hand. RowsOf turns pitch, yaw and roll in degrees into forward,
 * right and up rows. Compose chains a child frame into its parent's with row vectors, child first.
 * ExpectRows compares all three rows under one tolerance, and AngleDiff compares angles after
 * wrapping. The camera test builds and destroys its own editor world; the other two tests need no
 * world.
 */
#include "Camera/CameraActor.h"
#include "CoreMinimal.h"
#include "Engine/World.h"
#include <cmath>
#include <gtest/gtest.h>

namespace
{
// The rotation matrix rows of the CAVE geometry contract, written out independently of the engine code.
struct FRows
{
    // Compared against the X, Y and Z axes of quaternions and against the forward, right and up
    // vectors of components.
    FVector F, R, U;
};
FRows RowsOf(const FRotator& Rot)
{
    // D converts degrees to radians. Worked numbers: yaw 90 alone gives F (0, 1, 0), R (-1, 0, 0)
    // and U (0, 0, 1).
    const double D = DOUBLE_PI / 180.0;
    const double SP = std::sin(Rot.Pitch * D), CP = std::cos(Rot.Pitch * D);
    const double SY = std::sin(Rot.Yaw * D), CY = std::cos(Rot.Yaw * D);
    const double SR = std::sin(Rot.Roll * D), CR = std::cos(Rot.Roll * D);
    return {FVector(CP * CY, CP * SY, SP), FVector(SR * SP * CY - CR * SY, SR * SP * SY + CR * CY, -SR * CP),
            FVector(-(CR * SP * CY + SR * SY), CY * SR - CR * SP * SY, CR * CP)};
}
// Row-vector product: the rows of Child expressed in Parent's frame (world = local x Child x Parent).
FRows Compose(const FRows& Child, const FRows& Parent)
{
    // Maps coordinates in the parent frame to world coordinates. Applied to each child row, this
    // gives the child's rows in the world.
    auto Apply = [&](const FVector& V) { return Parent.F * V.X + Parent.R * V.Y + Parent.U * V.Z; };
    return {Apply(Child.F), Apply(Child.R), Apply(Child.U)};
}
void ExpectRows(const FRows& Got, const FRows& Want, double Tol, const char* What)
{
    EXPECT_TRUE(Got.F.Equals(Want.F, Tol) && Got.R.Equals(Want.R, Tol) && Got.U.Equals(Want.U, Tol)) << What;
}
double AngleDiff(double A, double B)
{
    // NormalizeAxis wraps the difference, so 359 against -1 gives 360, which wraps to 0.
    return std::abs(FRotator::NormalizeAxis(A - B));
}
} // namespace

TEST(SceneTransforms, QuaternionsFollowTheRotatorConventionAndRoundTrip)
{
    // The cases cover wrap-around yaws (359, -181, 720.5), single-axis turns, and pitches at or
    // near ±90, where yaw and roll stop being unique.
    const FRotator Cases[] = {
        {0, 20, 0},     {0, 20.5, 0},   {0, 359, 0},        {0, -181, 0}, {35, 0, 0},    {0, 0, -70},
        {-30, 120, 45}, {89.99, 10, 5}, {-89.999, -60, 30}, {90, 40, 10}, {-90, 15, 25}, {10, 720.5, -200},
    };
    for (const FRotator& R : Cases)
    {
        const FQuat Q = R.Quaternion();
        // Every quaternion made from a rotator is unit length.
        EXPECT_NEAR(Q.Size(), 1.0, 1e-12);
        const FRows Want = RowsOf(R);
        ExpectRows({Q.GetAxisX(), Q.GetAxisY(), Q.GetAxisZ()}, Want, 1e-12, "quaternion axes");
        EXPECT_TRUE(Q.RotateVector(FVector(1, 2, 3)).Equals(R.RotateVector(FVector(1, 2, 3)), 1e-9));

        const FRotator Back = Q.Rotator();
        ExpectRows(RowsOf(Back), Want, 1e-9, "rotator from quaternion");
        EXPECT_GT(Back.Yaw, -180.0);
        EXPECT_LE(Back.Yaw, 180.0);
        // Near ±90 pitch, yaw and roll trade off against each other, so angles are compared only
        // away from it. The row check above covers every case.
        if (std::abs(R.Pitch) < 89.9)
        {
            EXPECT_LT(AngleDiff(Back.Pitch, R.Pitch), 1e-4);
            EXPECT_LT(AngleDiff(Back.Yaw, R.Yaw), 1e-4);
            EXPECT_LT(AngleDiff(Back.Roll, R.Roll), 1e-4);
        }
        // The round trip must give back the same quaternion within tolerance.
        EXPECT_TRUE(FQuat(Back).Equals(Q, 1e-9));
    }
}

TEST(SceneTransforms, AttachedCameraComposesRelativeFirst)
{
    UWorld* World = UWorld::CreateWorld(EWorldType::Editor, false);
    ACameraActor* Rig = World->SpawnActor<ACameraActor>();
    UCameraComponent* Parent = Rig->GetCameraComponent();
    UCameraComponent* Camera = NewObject<UCameraComponent>(Rig);
    // KeepRelativeTransform keeps the relative pose that each case sets, and that pose is composed
    // on top of the rig's.
    Camera->AttachToComponent(Parent, FAttachmentTransformRules::KeepRelativeTransform);
    Camera->RegisterComponent();

    struct FCase
    {
        FRotator ParentRot;
        FVector ParentLoc;
        FRotator ChildRot;
        FVector ChildLoc;
    };
    const FCase Cases[] = {
        {{0, 90, 0}, {100, 0, 0}, {0, 0, 0}, {50, 0, 0}},
        {{0, 359, 0}, {0, 0, 0}, {20.5, 0, 0}, {0, 10, 0}},
        {{10, 30, -5}, {-200, 40, 120}, {-25, 190, 60}, {12, -34, 56}},
        {{80, -45, 170}, {1, 2, 3}, {15, 15, 15}, {300, 0, -20}},
    };
    for (const FCase& C : Cases)
    {
        // The rig's world pose is set first and the child's relative pose second. The expected
        // rows place the child inside the parent.
        Rig->SetActorLocationAndRotation(C.ParentLoc, C.ParentRot);
        Camera->SetRelativeLocationAndRotation(C.ChildLoc, C.ChildRot);
        const FRows ParentRows = RowsOf(C.ParentRot);
        const FRows Want = Compose(RowsOf(C.ChildRot), ParentRows);
        ExpectRows({Camera->GetForwardVector(), Camera->GetRightVector(), Camera->GetUpVector()}, Want, 1e-9,
                   "component axes");
        ExpectRows(RowsOf(Camera->GetComponentRotation()), Want, 1e-9, "component rotator");
        ExpectRows(RowsOf(Camera->GetComponentQuat().Rotator()), Want, 1e-9, "component quaternion");
        // Worked numbers for the first case: parent yaw 90 at (100, 0, 0) has forward (0, 1, 0),
        // so the child offset (50, 0, 0) lands at (100, 50, 0).
        const FVector WantLoc = C.ParentLoc + ParentRows.F * C.ChildLoc.X + ParentRows.R * C.ChildLoc.Y +
                                ParentRows.U * C.ChildLoc.Z;
        EXPECT_TRUE(Camera->GetComponentLocation().Equals(WantLoc, 1e-9));

        // Setting the world transform back gives the same world transform and relative transform.
        const FTransform World0 = Camera->GetComponentTransform();
        // Zeroing the relative pose first means the relative values checked below can only come
        // back from SetWorldTransform.
        Camera->SetRelativeLocationAndRotation(FVector(0, 0, 0), FRotator(0, 0, 0));
        Camera->SetWorldTransform(World0);
        EXPECT_TRUE(Camera->GetComponentTransform().Equals(World0, 1e-9));
        EXPECT_TRUE(Camera->GetRelativeLocation().Equals(C.ChildLoc, 1e-9));
        ExpectRows(RowsOf(Camera->GetRelativeRotation()), RowsOf(C.ChildRot), 1e-9, "relative rotation");
    }

    // Keeping the world transform on detach and re-attach.
    const FTransform Before = Camera->GetComponentTransform();
    // With KeepWorldTransform the detached camera stays where it was, and moving the rig
    // afterwards no longer moves it. Re-attaching with the same rule also keeps it in place.
    Camera->DetachFromComponent(FDetachmentTransformRules::KeepWorldTransform);
    EXPECT_EQ(Camera->GetAttachParent(), nullptr);
    EXPECT_TRUE(Camera->GetComponentTransform().Equals(Before, 1e-9));
    Rig->SetActorLocation(FVector(5000, 0, 0));
    EXPECT_TRUE(Camera->GetComponentTransform().Equals(Before, 1e-9));
    Camera->AttachToComponent(Parent, FAttachmentTransformRules::KeepWorldTransform);
    EXPECT_TRUE(Camera->GetComponentTransform().Equals(Before, 1e-9));
    EXPECT_TRUE(Parent->GetAttachChildren().Contains(Camera));
    World->DestroyWorld();
}

TEST(SceneTransforms, CompositionMatchesApplyingOneTransformAfterTheOther)
{
    // Child mirrors X with scale -1. The parents add uniform scale 2, a mirroring uniform -3, and
    // unit scale.
    const FTransform Child(FRotator(10, 20, 30), FVector(1, 2, 3), FVector(-1, 1, 1));
    const FTransform Parents[] = {
        FTransform(FRotator(-40, 100, 5), FVector(10, -20, 30), FVector(2, 2, 2)),
        FTransform(FRotator(0, 45, 0), FVector(0, 0, 0), FVector(-3, -3, -3)),
        FTransform(FRotator(5, 5, 5), FVector(7, 8, 9), FVector(1, 1, 1)),
    };
    const FVector Points[] = {FVector(0, 0, 0), FVector(1, 0, 0), FVector(0, -2, 5), FVector(3, 4, -1)};
    for (const FTransform& Parent : Parents)
    {
        // Child * Parent applies Child first, which is what the point checks compare against.
        const FTransform Combined = Child * Parent;
        for (const FVector& P : Points)
            EXPECT_TRUE(Combined.TransformPosition(P).Equals(
                Parent.TransformPosition(Child.TransformPosition(P)), 1e-9));
        // GetRelativeTransform to Parent undoes the composition and recovers Child.
        EXPECT_TRUE(Combined.GetRelativeTransform(Parent)
                        .TransformPosition(FVector(3, 4, -1))
                        .Equals(Child.TransformPosition(FVector(3, 4, -1)), 1e-9));
    }
}
