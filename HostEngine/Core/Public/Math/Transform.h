/*
 * Applies a rotation, translation and per-axis scale to points, directions and rotations, and
 * composes and inverts such transforms. operator* normally multiplies the rotations, multiplies
 * the scales component-wise and carries the child translation into the parent frame. If either
 * operand has a negative scale component, it first tries to rebuild the result from the composed
 * axis vectors. GetRelativeTransform removes a parent, and Inverse is built on it. Division by a
 * scale component within 1e-8 of zero yields 0 instead of infinity.
 */
#pragma once
// Rotation, translation and non-uniform scale. A point is scaled, then rotated, then translated.
// A * B applies A first, then B (so a child's world transform is Relative * ParentWorld).
#include "Math/Quat.h"

struct FTransform
{
    FQuat Rotation = FQuat::Identity;
    FVector Translation = FVector(0, 0, 0);
    FVector Scale3D = FVector(1, 1, 1);

    FTransform() = default;
    // Leaves the member initializers in force, so the result is the identity, just as with the
    // default constructor.
    explicit FTransform(EForceInit) {}
    explicit FTransform(const FVector& InTranslation) : Translation(InTranslation) {}
    explicit FTransform(const FQuat& InRotation) : Rotation(InRotation) {}
    explicit FTransform(const FRotator& InRotation) : Rotation(InRotation.Quaternion()) {}
    FTransform(const FQuat& InRotation, const FVector& InTranslation,
               const FVector& InScale = FVector(1, 1, 1))
        : Rotation(InRotation), Translation(InTranslation), Scale3D(InScale)
    {
    }
    FTransform(const FRotator& InRotation, const FVector& InTranslation,
               const FVector& InScale = FVector(1, 1, 1))
        : Rotation(InRotation.Quaternion()), Translation(InTranslation), Scale3D(InScale)
    {
    }

    static const FTransform Identity;

    FQuat GetRotation() const { return Rotation; }
    FRotator Rotator() const { return Rotation.Rotator(); }
    FVector GetTranslation() const { return Translation; }
    FVector GetLocation() const { return Translation; }
    FVector GetScale3D() const { return Scale3D; }
    void SetRotation(const FQuat& Q) { Rotation = Q; }
    void SetTranslation(const FVector& V) { Translation = V; }
    void SetLocation(const FVector& V) { Translation = V; }
    void SetScale3D(const FVector& V) { Scale3D = V; }
    void SetComponents(const FQuat& Q, const FVector& T, const FVector& S)
    {
        Rotation = Q;
        Translation = T;
        Scale3D = S;
    }

    FVector TransformPosition(const FVector& V) const
    {
        // With scale (2, 1, 1), identity rotation and translation (0, 0, 5), the point (1, 1, 0)
        // maps to (2, 1, 5).
        return Rotation.RotateVector(Scaled(V, Scale3D)) + Translation;
    }
    FVector TransformPositionNoScale(const FVector& V) const
    {
        return Rotation.RotateVector(V) + Translation;
    }
    // Direction variants skip the translation; the NoScale forms also skip the scale.
    FVector TransformVector(const FVector& V) const { return Rotation.RotateVector(Scaled(V, Scale3D)); }
    FVector TransformVectorNoScale(const FVector& V) const { return Rotation.RotateVector(V); }
    FVector InverseTransformPosition(const FVector& V) const
    {
        // Undoes the steps in reverse order: subtract the translation, unrotate, then divide by
        // the scale. Any axis whose scale is within 1e-8 of zero comes out 0.
        return Divided(Rotation.UnrotateVector(V - Translation), Scale3D);
    }
    FVector InverseTransformVector(const FVector& V) const
    {
        return Divided(Rotation.UnrotateVector(V), Scale3D);
    }
    FQuat TransformRotation(const FQuat& Q) const { return Rotation * Q; }
    FQuat InverseTransformRotation(const FQuat& Q) const { return Rotation.Inverse() * Q; }

    FVector GetScaledAxis(int32 Axis) const
    {
        // Any Axis value other than 0 or 1, negative ones included, selects Z.
        const FVector Unit = Axis == 0 ? FVector(1, 0, 0) : (Axis == 1 ? FVector(0, 1, 0) : FVector(0, 0, 1));
        return TransformVector(Unit);
    }
    FVector GetUnitAxis(int32 Axis) const
    {
        const FVector Unit = Axis == 0 ? FVector(1, 0, 0) : (Axis == 1 ? FVector(0, 1, 0) : FVector(0, 0, 1));
        return TransformVectorNoScale(Unit);
    }

    FTransform operator*(const FTransform& Parent) const
    {
        // Any negative scale component on either side takes the axis-based path. If that path
        // reports a degenerate axis, the code falls through to the plain quaternion composition
        // below.
        const bool bNegative = Scale3D.X < 0 || Scale3D.Y < 0 || Scale3D.Z < 0 || Parent.Scale3D.X < 0 ||
                               Parent.Scale3D.Y < 0 || Parent.Scale3D.Z < 0;
        if (bNegative)
        {
            FTransform Out;
            if (ComposeThroughAxes(*this, Parent, Out))
                return Out;
        }
        FTransform Out;
        // The parent rotation goes on the left because the Hamilton product applies its right
        // factor first, so the child rotation acts first.
        Out.Rotation = Parent.Rotation * Rotation;
        Out.Scale3D = Scaled(Scale3D, Parent.Scale3D);
        // Example: child translation (1, 0, 0), parent scale 2, parent yaw 90 (X to Y) and parent
        // translation (0, 0, 10) give (0, 2, 10).
        Out.Translation =
            Parent.Rotation.RotateVector(Scaled(Translation, Parent.Scale3D)) + Parent.Translation;
        return Out;
    }
    FTransform& operator*=(const FTransform& Parent) { return *this = *this * Parent; }

    // The transform R with R * Other == *this.
    FTransform GetRelativeTransform(const FTransform& Other) const
    {
        FTransform Out;
        const FQuat InvRot = Other.Rotation.Inverse();
        // Example: this at translation (5, 0, 0) and Other at (2, 0, 0), both unscaled and
        // unrotated, give a relative translation of (3, 0, 0).
        Out.Scale3D = Divided(Scale3D, Other.Scale3D);
        Out.Rotation = InvRot * Rotation;
        Out.Translation = Divided(InvRot.RotateVector(Translation - Other.Translation), Other.Scale3D);
        return Out;
    }
    // Gives scale 1/S (0 where S is near zero), the conjugate rotation, and translation -R⁻¹(T)/S.
    // This relies on Rotation having unit length, since FQuat::Inverse only conjugates.
    FTransform Inverse() const { return Identity.GetRelativeTransform(*this); }

    bool Equals(const FTransform& O, double Tolerance = 1e-4) const
    {
        // Rotation comparison accepts q and -q, so two quaternions of opposite sign still compare
        // equal.
        return Rotation.Equals(O.Rotation, Tolerance) && Translation.Equals(O.Translation, Tolerance) &&
               Scale3D.Equals(O.Scale3D, Tolerance);
    }

private:
    static FVector Scaled(const FVector& A, const FVector& B)
    {
        return FVector(A.X * B.X, A.Y * B.Y, A.Z * B.Z);
    }
    // Any divisor with magnitude at most 1e-8 yields 0, so a collapsed axis never produces
    // infinities or NaN.
    static double SafeDiv(double A, double B) { return std::abs(B) <= 1e-8 ? 0.0 : A / B; }
    static FVector Divided(const FVector& A, const FVector& B)
    {
        return FVector(SafeDiv(A.X, B.X), SafeDiv(A.Y, B.Y), SafeDiv(A.Z, B.Z));
    }
    // Mirroring does not survive the quaternion path: compose the scaled axes, then split the result
    // into scale and rotation again, putting a reflection into the X scale.
    static bool ComposeThroughAxes(const FTransform& Child, const FTransform& Parent, FTransform& Out)
    {
        FVector Axes[3];
        for (int32 I = 0; I < 3; ++I)
            Axes[I] = Parent.TransformVector(Child.GetScaledAxis(I));
        FVector Scale(Axes[0].Size(), Axes[1].Size(), Axes[2].Size());
        // A collapsed axis has no direction to recover a rotation from, so the caller falls back.
        if (Scale.X <= 1e-8 || Scale.Y <= 1e-8 || Scale.Z <= 1e-8)
            return false;
        // The triple product is negative when the composed axes are left-handed. That sign goes
        // into X, and dividing Axes[0] by the negative Scale.X flips it back, so FromAxes gets a
        // proper rotation. Example: child scale (-1, 1, 1) under an identity parent gives scale
        // (-1, 1, 1) and an identity rotation.
        const double Det = Axes[0] | (Axes[1] ^ Axes[2]);
        if (Det < 0)
        {
            Scale.X = -Scale.X;
        }
        Out.Scale3D = Scale;
        Out.Rotation = FQuat::FromAxes(Axes[0] / Scale.X, Axes[1] / Scale.Y, Axes[2] / Scale.Z);
        // The translation is the same as on the quaternion path: the parent transforms the child's
        // translation as a point.
        Out.Translation = Parent.TransformPosition(Child.Translation);
        return true;
    }
};

inline const FTransform FTransform::Identity{};
