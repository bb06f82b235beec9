#pragma once
// Rotation quaternion. The rotator convention is the one of FRotator's basis: with the rotation matrix
// rows forward, right, up (world = local x M), positive yaw turns +X towards +Y, positive pitch raises
// the nose, and the quaternion rotates column vectors as q v q*. Rotator <-> quaternion round trips agree
// to well under 1e-4 degrees; converted rotators have every axis in (-180, 180].
#include "Math/MathFwd.h"

struct FQuat
{
    double X = 0, Y = 0, Z = 0, W = 1;

    FQuat() = default;
    constexpr FQuat(double InX, double InY, double InZ, double InW) : X(InX), Y(InY), Z(InZ), W(InW) {}
    explicit FQuat(EForceInit) {}
    explicit FQuat(const FRotator& R) { *this = MakeFromRotator(R); }
    // Rotation by AngleRad radians about a unit axis (right-handed about the axis).
    FQuat(const FVector& Axis, double AngleRad)
    {
        const double S = std::sin(AngleRad * 0.5);
        X = Axis.X * S;
        Y = Axis.Y * S;
        Z = Axis.Z * S;
        W = std::cos(AngleRad * 0.5);
    }

    static const FQuat Identity;

    static FQuat MakeFromRotator(const FRotator& R)
    {
        const double HalfToRad = DOUBLE_PI / 360.0;
        const double SP = std::sin(R.Pitch * HalfToRad), CP = std::cos(R.Pitch * HalfToRad);
        const double SY = std::sin(R.Yaw * HalfToRad), CY = std::cos(R.Yaw * HalfToRad);
        const double SR = std::sin(R.Roll * HalfToRad), CR = std::cos(R.Roll * HalfToRad);
        // Yaw about Z, then pitch and roll about the (negated) Y and X axes.
        return FQuat(CR * SP * SY - SR * CP * CY, -CR * SP * CY - SR * CP * SY, CR * CP * SY - SR * SP * CY,
                     CR * CP * CY + SR * SP * SY);
    }

    FRotator Rotator() const
    {
        const double SinPitch = 2.0 * (X * Z - W * Y);
        const double FwdX = 1.0 - 2.0 * (Y * Y + Z * Z);
        const double FwdY = 2.0 * (X * Y + W * Z);
        FRotator Out;
        Out.Pitch = FMath::RadiansToDegrees(std::atan2(SinPitch, std::sqrt(FwdX * FwdX + FwdY * FwdY)));
        if (std::abs(SinPitch) > 1.0 - 1e-13)
        {
            // Looking straight up or down only the sum (or difference) of yaw and roll is defined: put it
            // all into yaw.
            Out.Yaw = FMath::RadiansToDegrees(2.0 * std::atan2(Z, W));
            Out.Roll = 0;
        }
        else
        {
            Out.Yaw = FMath::RadiansToDegrees(std::atan2(FwdY, FwdX));
            Out.Roll =
                FMath::RadiansToDegrees(std::atan2(-2.0 * (W * X + Y * Z), 1.0 - 2.0 * (X * X + Y * Y)));
        }
        Out.Pitch = FRotator::NormalizeAxis(Out.Pitch);
        Out.Yaw = FRotator::NormalizeAxis(Out.Yaw);
        Out.Roll = FRotator::NormalizeAxis(Out.Roll);
        return Out;
    }

    // Hamilton product: (A * B) applies B first, then A.
    FQuat operator*(const FQuat& Q) const
    {
        return FQuat(W * Q.X + X * Q.W + Y * Q.Z - Z * Q.Y, W * Q.Y - X * Q.Z + Y * Q.W + Z * Q.X,
                     W * Q.Z + X * Q.Y - Y * Q.X + Z * Q.W, W * Q.W - X * Q.X - Y * Q.Y - Z * Q.Z);
    }
    FQuat& operator*=(const FQuat& Q) { return *this = *this * Q; }
    bool operator==(const FQuat& Q) const { return X == Q.X && Y == Q.Y && Z == Q.Z && W == Q.W; }
    bool operator!=(const FQuat& Q) const { return !(*this == Q); }
    double operator|(const FQuat& Q) const { return X * Q.X + Y * Q.Y + Z * Q.Z + W * Q.W; }

    FVector RotateVector(const FVector& V) const
    {
        // v' = v + 2w (q x v) + 2 q x (q x v)
        const FVector Q(X, Y, Z);
        const FVector T = (Q ^ V) * 2.0;
        return V + T * W + (Q ^ T);
    }
    FVector UnrotateVector(const FVector& V) const { return Inverse().RotateVector(V); }
    FVector operator*(const FVector& V) const { return RotateVector(V); }

    FQuat Inverse() const { return FQuat(-X, -Y, -Z, W); }
    double SizeSquared() const { return X * X + Y * Y + Z * Z + W * W; }
    double Size() const { return std::sqrt(SizeSquared()); }
    void Normalize(double Tolerance = 1e-8)
    {
        const double S = SizeSquared();
        if (S >= Tolerance)
        {
            const double Inv = 1.0 / std::sqrt(S);
            X *= Inv;
            Y *= Inv;
            Z *= Inv;
            W *= Inv;
        }
        else
        {
            *this = Identity;
        }
    }
    FQuat GetNormalized(double Tolerance = 1e-8) const
    {
        FQuat Q = *this;
        Q.Normalize(Tolerance);
        return Q;
    }
    bool IsNormalized() const { return std::abs(1.0 - SizeSquared()) < 1e-4; }
    bool IsIdentity(double Tolerance = 1e-8) const { return Equals(Identity, Tolerance); }
    // q and -q are the same rotation.
    bool Equals(const FQuat& Q, double Tolerance = 1e-4) const
    {
        return (std::abs(X - Q.X) <= Tolerance && std::abs(Y - Q.Y) <= Tolerance &&
                std::abs(Z - Q.Z) <= Tolerance && std::abs(W - Q.W) <= Tolerance) ||
               (std::abs(X + Q.X) <= Tolerance && std::abs(Y + Q.Y) <= Tolerance &&
                std::abs(Z + Q.Z) <= Tolerance && std::abs(W + Q.W) <= Tolerance);
    }
    // Angle in radians of the rotation that takes this one to Q.
    double AngularDistance(const FQuat& Q) const
    {
        const double D = std::min(std::abs(*this | Q), 1.0);
        return 2.0 * std::acos(D);
    }

    FVector GetAxisX() const { return RotateVector(FVector(1, 0, 0)); }
    FVector GetAxisY() const { return RotateVector(FVector(0, 1, 0)); }
    FVector GetAxisZ() const { return RotateVector(FVector(0, 0, 1)); }
    FVector GetForwardVector() const { return GetAxisX(); }
    FVector GetRightVector() const { return GetAxisY(); }
    FVector GetUpVector() const { return GetAxisZ(); }
    FVector Vector() const { return GetAxisX(); }

    // From the columns of a pure rotation (world images of the local X, Y and Z axes).
    static FQuat FromAxes(const FVector& AxisX, const FVector& AxisY, const FVector& AxisZ)
    {
        // Matrix element m[row][col] of the column-vector rotation: column c is the image of axis c.
        const double M00 = AxisX.X, M10 = AxisX.Y, M20 = AxisX.Z;
        const double M01 = AxisY.X, M11 = AxisY.Y, M21 = AxisY.Z;
        const double M02 = AxisZ.X, M12 = AxisZ.Y, M22 = AxisZ.Z;
        const double Trace = M00 + M11 + M22;
        FQuat Q;
        if (Trace > 0)
        {
            const double S = std::sqrt(Trace + 1.0) * 2.0;
            Q = FQuat((M21 - M12) / S, (M02 - M20) / S, (M10 - M01) / S, 0.25 * S);
        }
        else if (M00 > M11 && M00 > M22)
        {
            const double S = std::sqrt(1.0 + M00 - M11 - M22) * 2.0;
            Q = FQuat(0.25 * S, (M01 + M10) / S, (M02 + M20) / S, (M21 - M12) / S);
        }
        else if (M11 > M22)
        {
            const double S = std::sqrt(1.0 + M11 - M00 - M22) * 2.0;
            Q = FQuat((M01 + M10) / S, 0.25 * S, (M12 + M21) / S, (M02 - M20) / S);
        }
        else
        {
            const double S = std::sqrt(1.0 + M22 - M00 - M11) * 2.0;
            Q = FQuat((M02 + M20) / S, (M12 + M21) / S, 0.25 * S, (M10 - M01) / S);
        }
        Q.Normalize();
        return Q;
    }
};

inline const FQuat FQuat::Identity(0, 0, 0, 1);

inline FQuat FRotator::Quaternion() const
{
    return FQuat::MakeFromRotator(*this);
}
