#pragma once
// 4x4 matrices in the engine's row-vector convention: a point p (row vector) maps to p x M, so M[3] holds the
// translation and M[row][column] is what the renderer and the shaders read (shaders pack matrices row-major).
#include "CoreMinimal.h"

struct FMatrix
{
    double M[4][4] = {};

    FMatrix() = default;
    explicit FMatrix(EForceInit) {}
    FMatrix(const FVector4& X, const FVector4& Y, const FVector4& Z, const FVector4& W);
    FMatrix(const FVector& X, const FVector& Y, const FVector& Z, const FVector& W);

    static const FMatrix Identity;

    void SetIdentity();
    FMatrix operator*(const FMatrix& O) const;
    FMatrix& operator*=(const FMatrix& O) { return *this = *this * O; }
    bool operator==(const FMatrix& O) const;
    bool operator!=(const FMatrix& O) const { return !(*this == O); }
    bool Equals(const FMatrix& O, double Tolerance = 1e-4) const;

    FMatrix GetTransposed() const;
    // General inverse; the zero matrix when singular.
    FMatrix Inverse() const;
    double Determinant() const;

    FVector4 TransformFVector4(const FVector4& V) const;
    FVector TransformPosition(const FVector& V) const; // w = 1, no divide
    FVector TransformVector(const FVector& V) const;   // w = 0
    FVector GetOrigin() const { return FVector(M[3][0], M[3][1], M[3][2]); }
    FVector GetScaledAxis(int32 Axis) const { return FVector(M[Axis][0], M[Axis][1], M[Axis][2]); }
    FVector GetColumn(int32 Column) const { return FVector(M[0][Column], M[1][Column], M[2][Column]); }
    void SetOrigin(const FVector& O)
    {
        M[3][0] = O.X;
        M[3][1] = O.Y;
        M[3][2] = O.Z;
    }
    // Rotator of the rotation part (the inverse of FRotationMatrix).
    FRotator Rotator() const;
};
using FMatrix44d = FMatrix;

struct FMatrix44f
{
    float M[4][4] = {};

    FMatrix44f() = default;
    explicit FMatrix44f(const FMatrix& In)
    {
        for (int R = 0; R < 4; ++R)
            for (int C = 0; C < 4; ++C)
                M[R][C] = float(In.M[R][C]);
    }
    static const FMatrix44f Identity;
    bool operator==(const FMatrix44f& O) const;
};

// Rotation by a rotator: rows are the rotated X (forward), Y (right) and Z (up) axes.
struct FRotationMatrix : public FMatrix
{
    explicit FRotationMatrix(const FRotator& Rot);
    static FMatrix Make(const FRotator& Rot) { return FRotationMatrix(Rot); }
};
struct FInverseRotationMatrix : public FMatrix
{
    explicit FInverseRotationMatrix(const FRotator& Rot);
};
struct FTranslationMatrix : public FMatrix
{
    explicit FTranslationMatrix(const FVector& Delta);
};
struct FRotationTranslationMatrix : public FMatrix
{
    FRotationTranslationMatrix(const FRotator& Rot, const FVector& Origin);
};
// Turns the engine's world axes (X forward, Y right, Z up) into view axes (x right, y up, z forward).
struct FViewAxisSwapMatrix : public FMatrix
{
    FViewAxisSwapMatrix();
};
// Reversed-Z perspective with an infinite far plane and a horizontal field of view: the projection the
// renderer uses for its views.
struct FReversedZPerspectiveMatrix : public FMatrix
{
    FReversedZPerspectiveMatrix(double HalfFOVX, double Width, double Height, double MinZ);
};
