/*
 * Defines the value types for vectors, rotations, colors and integer points and rectangles. All
 * are plain structs with public fields and inline arithmetic. The double types FVector, FVector2D
 * and FRotator carry the math, and the float variants are made from them through explicit
 * narrowing constructors. Comparison is exact through == or within a tolerance through Equals,
 * whose default tolerance is 1e-4. FQuat and FColor are forward-declared so that the rotator and
 * the linear color can name them before they are defined.
 */
#pragma once
#include "Math/MathUtility.h"
#include "Templates/TypeHash.h"

struct FVector
{
    double X = 0, Y = 0, Z = 0;
    FVector() = default;
    constexpr FVector(double InX, double InY, double InZ) : X(InX), Y(InY), Z(InZ) {}
    // Explicit, so a number never converts to a vector implicitly; FVector(2) is (2,2,2).
    explicit constexpr FVector(double V) : X(V), Y(V), Z(V) {}
    // Default member initializers still apply, so this vector is zero too.
    explicit FVector(EForceInit) {}
    static const FVector ZeroVector;
    static const FVector OneVector;
    static const FVector ForwardVector;
    static const FVector RightVector;
    static const FVector UpVector;
    FVector operator+(const FVector& O) const { return {X + O.X, Y + O.Y, Z + O.Z}; }
    FVector operator-(const FVector& O) const { return {X - O.X, Y - O.Y, Z - O.Z}; }
    FVector operator-() const { return {-X, -Y, -Z}; }
    FVector operator*(double S) const { return {X * S, Y * S, Z * S}; }
    FVector operator/(double S) const { return {X / S, Y / S, Z / S}; }
    FVector& operator+=(const FVector& O)
    {
        X += O.X;
        Y += O.Y;
        Z += O.Z;
        return *this;
    }
    FVector& operator-=(const FVector& O)
    {
        X -= O.X;
        Y -= O.Y;
        Z -= O.Z;
        return *this;
    }
    FVector& operator*=(double S)
    {
        X *= S;
        Y *= S;
        Z *= S;
        return *this;
    }
    bool operator==(const FVector& O) const { return X == O.X && Y == O.Y && Z == O.Z; }
    bool operator!=(const FVector& O) const { return !(*this == O); }
    // | is the dot product and ^ the cross product; DotProduct and CrossProduct call them.
    double operator|(const FVector& O) const { return X * O.X + Y * O.Y + Z * O.Z; }
    FVector operator^(const FVector& O) const
    {
        // Example: (1,0,0) ^ (0,1,0) gives (0,0,1).
        return {Y * O.Z - Z * O.Y, Z * O.X - X * O.Z, X * O.Y - Y * O.X};
    }
    double Size() const { return std::sqrt(X * X + Y * Y + Z * Z); }
    double SizeSquared() const { return X * X + Y * Y + Z * Z; }
    bool IsZero() const { return X == 0 && Y == 0 && Z == 0; }
    bool IsNearlyZero(double Tol = 1e-4) const
    {
        // Each component is tested on its own, so this is a per-axis check, not a length check.
        return std::abs(X) <= Tol && std::abs(Y) <= Tol && std::abs(Z) <= Tol;
    }
    // Also true for infinities, since it tests isfinite.
    bool ContainsNaN() const { return !std::isfinite(X) || !std::isfinite(Y) || !std::isfinite(Z); }
    FVector GetSafeNormal(double Tol = 1e-8) const
    {
        const double S = SizeSquared();
        // Tol is compared with the squared length, so the default 1e-8 rejects lengths below 1e-4;
        // such vectors yield zero instead of a division by a tiny length.
        return S > Tol ? *this / std::sqrt(S) : FVector(0, 0, 0);
    }
    bool Equals(const FVector& O, double Tol = 1e-4) const
    {
        return std::abs(X - O.X) <= Tol && std::abs(Y - O.Y) <= Tol && std::abs(Z - O.Z) <= Tol;
    }
    static double Dist(const FVector& A, const FVector& B) { return (A - B).Size(); }
    static double Distance(const FVector& A, const FVector& B) { return Dist(A, B); }
    static double DotProduct(const FVector& A, const FVector& B) { return A | B; }
    static FVector CrossProduct(const FVector& A, const FVector& B) { return A ^ B; }
    // Index 0 is X, 1 is Y and every other value is Z.
    double& operator[](int32 I) { return I == 0 ? X : (I == 1 ? Y : Z); }
    double operator[](int32 I) const { return I == 0 ? X : (I == 1 ? Y : Z); }
};
// Lets the scalar come first, as in 2.0 * V.
inline FVector operator*(double S, const FVector& V)
{
    return V * S;
}
using FVector3d = FVector;

struct FVector3f
{
    float X = 0, Y = 0, Z = 0;
    FVector3f() = default;
    constexpr FVector3f(float InX, float InY, float InZ) : X(InX), Y(InY), Z(InZ) {}
    // Each component is narrowed to float, keeping about seven significant digits.
    explicit FVector3f(const FVector& V) : X(float(V.X)), Y(float(V.Y)), Z(float(V.Z)) {}
    bool operator==(const FVector3f& O) const { return X == O.X && Y == O.Y && Z == O.Z; }
};

struct FVector2D
{
    double X = 0, Y = 0;
    FVector2D() = default;
    constexpr FVector2D(double InX, double InY) : X(InX), Y(InY) {}
    explicit FVector2D(EForceInit) {}
    static const FVector2D ZeroVector;
    static const FVector2D UnitVector;
    FVector2D operator+(const FVector2D& O) const { return {X + O.X, Y + O.Y}; }
    FVector2D operator-(const FVector2D& O) const { return {X - O.X, Y - O.Y}; }
    FVector2D operator*(double S) const { return {X * S, Y * S}; }
    // Component-wise, not a dot product: (2,3) * (4,5) is (8,15).
    FVector2D operator*(const FVector2D& O) const { return {X * O.X, Y * O.Y}; }
    FVector2D operator/(double S) const { return {X / S, Y / S}; }
    bool operator==(const FVector2D& O) const { return X == O.X && Y == O.Y; }
    bool operator!=(const FVector2D& O) const { return !(*this == O); }
    double Size() const { return std::sqrt(X * X + Y * Y); }
    bool IsZero() const { return X == 0 && Y == 0; }
    bool Equals(const FVector2D& O, double Tol = 1e-4) const
    {
        return std::abs(X - O.X) <= Tol && std::abs(Y - O.Y) <= Tol;
    }
};
using FVector2d = FVector2D;

struct FVector2f
{
    float X = 0, Y = 0;
    FVector2f() = default;
    constexpr FVector2f(float InX, float InY) : X(InX), Y(InY) {}
    explicit FVector2f(const FVector2D& V) : X(float(V.X)), Y(float(V.Y)) {}
    bool operator==(const FVector2f& O) const { return X == O.X && Y == O.Y; }
};

// Stores four doubles with exact comparison only; no arithmetic is defined.
struct FVector4
{
    double X = 0, Y = 0, Z = 0, W = 0;
    FVector4() = default;
    constexpr FVector4(double InX, double InY, double InZ, double InW) : X(InX), Y(InY), Z(InZ), W(InW) {}
    bool operator==(const FVector4& O) const { return X == O.X && Y == O.Y && Z == O.Z && W == O.W; }
};
struct FVector4f
{
    float X = 0, Y = 0, Z = 0, W = 0;
    FVector4f() = default;
    constexpr FVector4f(float InX, float InY, float InZ, float InW) : X(InX), Y(InY), Z(InZ), W(InW) {}
};

// Forward-declared so that Quaternion can name its return type.
struct FQuat;
// Angles are in degrees, as ClampAxis and NormalizeAxis wrap on 360.
struct FRotator
{
    double Pitch = 0, Yaw = 0, Roll = 0;
    FRotator() = default;
    constexpr FRotator(double InPitch, double InYaw, double InRoll) : Pitch(InPitch), Yaw(InYaw), Roll(InRoll)
    {
    }
    explicit FRotator(EForceInit) {}
    static const FRotator ZeroRotator;
    FRotator operator+(const FRotator& O) const { return {Pitch + O.Pitch, Yaw + O.Yaw, Roll + O.Roll}; }
    FRotator operator-(const FRotator& O) const { return {Pitch - O.Pitch, Yaw - O.Yaw, Roll - O.Roll}; }
    bool operator==(const FRotator& O) const { return Pitch == O.Pitch && Yaw == O.Yaw && Roll == O.Roll; }
    bool operator!=(const FRotator& O) const { return !(*this == O); }
    bool IsZero() const { return Pitch == 0 && Yaw == 0 && Roll == 0; }
    bool Equals(const FRotator& O, double Tol = 1e-4) const
    {
        return std::abs(Pitch - O.Pitch) <= Tol && std::abs(Yaw - O.Yaw) <= Tol &&
               std::abs(Roll - O.Roll) <= Tol;
    }
    // Row vectors of the rotation matrix (world = local x M): forward, right, up.
    FVector GetForwardVector() const;
    FVector GetRightVector() const;
    FVector GetUpVector() const;
    FVector Vector() const { return GetForwardVector(); }
    FVector RotateVector(const FVector& V) const;
    FVector UnrotateVector(const FVector& V) const;
    // Defined in Math/Quat.h.
    FQuat Quaternion() const;
    // Angle in [0, 360).
    static double ClampAxis(double Angle)
    {
        // fmod keeps the sign of Angle, so -90 stays -90 here and the 360 added below turns it
        // into 270; 720 gives 0.
        Angle = std::fmod(Angle, 360.0);
        return Angle < 0.0 ? Angle + 360.0 : Angle;
    }
    // Angle in (-180, 180].
    static double NormalizeAxis(double Angle)
    {
        Angle = ClampAxis(Angle);
        // Example: 270 clamps to 270 and becomes -90; 180 stays 180, the closed end of the range.
        return Angle > 180.0 ? Angle - 360.0 : Angle;
    }
    FRotator Clamp() const { return {ClampAxis(Pitch), ClampAxis(Yaw), ClampAxis(Roll)}; }
    // Each axis is normalized on its own; the three angles are not reduced to one canonical
    // rotation.
    FRotator GetNormalized() const { return {NormalizeAxis(Pitch), NormalizeAxis(Yaw), NormalizeAxis(Roll)}; }
    void Normalize() { *this = GetNormalized(); }
};

struct FColor;
struct FLinearColor
{
    float R = 0, G = 0, B = 0, A = 0;
    FLinearColor() = default;
    // Alpha defaults to 1, so a three-argument color is opaque.
    constexpr FLinearColor(float InR, float InG, float InB, float InA = 1.0f) : R(InR), G(InG), B(InB), A(InA)
    {
    }
    explicit FLinearColor(EForceInit) {}
    bool operator==(const FLinearColor& O) const { return R == O.R && G == O.G && B == O.B && A == O.A; }
    bool operator!=(const FLinearColor& O) const { return !(*this == O); }
    FLinearColor operator*(float S) const { return {R * S, G * S, B * S, A * S}; }
    static const FLinearColor White;
    static const FLinearColor Black;
    static const FLinearColor Red;
    static const FLinearColor Green;
    static const FLinearColor Blue;
    static const FLinearColor Yellow;
    static const FLinearColor Gray;
    static const FLinearColor Transparent;
    FColor ToFColor(bool bSRGB) const;
};

struct FColor
{
    // Declared in B, G, R, A order, which sets the byte order in memory, while the constructor
    // still takes red first.
    uint8 B = 0, G = 0, R = 0, A = 0;
    FColor() = default;
    constexpr FColor(uint8 InR, uint8 InG, uint8 InB, uint8 InA = 255) : B(InB), G(InG), R(InR), A(InA) {}
    bool operator==(const FColor& O) const { return R == O.R && G == O.G && B == O.B && A == O.A; }
    bool operator!=(const FColor& O) const { return !(*this == O); }
    static const FColor White;
    static const FColor Black;
    static const FColor Red;
    static const FColor Green;
    static const FColor Blue;
    static const FColor Yellow;
    static const FColor Cyan;
    static const FColor Orange;
};

struct FIntPoint
{
    int32 X = 0, Y = 0;
    FIntPoint() = default;
    constexpr FIntPoint(int32 InX, int32 InY) : X(InX), Y(InY) {}
    explicit FIntPoint(EForceInit) {}
    static const FIntPoint ZeroValue;
    bool operator==(const FIntPoint& O) const { return X == O.X && Y == O.Y; }
    bool operator!=(const FIntPoint& O) const { return !(*this == O); }
    FIntPoint operator+(const FIntPoint& O) const { return {X + O.X, Y + O.Y}; }
    FIntPoint operator-(const FIntPoint& O) const { return {X - O.X, Y - O.Y}; }
    // The squares are taken in double so large coordinates do not overflow int32, then the root is
    // truncated: (3,4) gives 5, (1,1) gives 1.
    int32 Size() const { return static_cast<int32>(std::sqrt(double(X) * X + double(Y) * Y)); }
};
inline uint32 GetTypeHash(const FIntPoint& P)
{
    // Combines the hashes of X then Y, so FIntPoint can serve as a key in hashed containers.
    return HashCombine(GetTypeHash(P.X), GetTypeHash(P.Y));
}

struct FIntVector
{
    int32 X = 0, Y = 0, Z = 0;
    FIntVector() = default;
    constexpr FIntVector(int32 InX, int32 InY, int32 InZ) : X(InX), Y(InY), Z(InZ) {}
    bool operator==(const FIntVector& O) const { return X == O.X && Y == O.Y && Z == O.Z; }
};

struct FIntRect
{
    // Width and Height are plain differences of the corners: (0,0) to (4,3) has size (4,3), and a
    // rectangle with Max below Min has negative sizes.
    FIntPoint Min, Max;
    FIntRect() = default;
    FIntRect(int32 X0, int32 Y0, int32 X1, int32 Y1) : Min(X0, Y0), Max(X1, Y1) {}
    FIntRect(FIntPoint InMin, FIntPoint InMax) : Min(InMin), Max(InMax) {}
    int32 Width() const { return Max.X - Min.X; }
    int32 Height() const { return Max.Y - Min.Y; }
    FIntPoint Size() const { return {Width(), Height()}; }
    bool operator==(const FIntRect& O) const { return Min == O.Min && Max == O.Max; }
};

struct FUintVector2
{
    uint32 X = 0, Y = 0;
    FUintVector2() = default;
    constexpr FUintVector2(uint32 InX, uint32 InY) : X(InX), Y(InY) {}
};
