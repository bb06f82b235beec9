/*
 * Implements a 4x4 double matrix that transforms row vectors, so a vector multiplies on the left
 * and row 3 carries translation. Products compose in reading order: V * (A * B) applies A first,
 * then B. Derived constructors build rotation, translation, axis-swap and reversed-Z perspective
 * matrices, either through the base row constructors or by writing entries directly.
 */
#include "Math/Matrix.h"

#include <cmath>

// Built by a lambda during static initialization; it must stay above FMatrix44f::Identity, which
// copies it, because definitions in one file initialize from top to bottom.
const FMatrix FMatrix::Identity = []
{
    FMatrix M;
    M.SetIdentity();
    return M;
}();

const FMatrix44f FMatrix44f::Identity = FMatrix44f(FMatrix::Identity);

FMatrix::FMatrix(const FVector4& X, const FVector4& Y, const FVector4& Z, const FVector4& W)
{
    const FVector4* Rows[4] = {&X, &Y, &Z, &W};
    for (int R = 0; R < 4; ++R)
    {
        M[R][0] = Rows[R]->X;
        M[R][1] = Rows[R]->Y;
        M[R][2] = Rows[R]->Z;
        M[R][3] = Rows[R]->W;
    }
}

// Each vector becomes a row; the first three get w = 0 as directions and the last gets w = 1, so W
// lands in row 3 as the origin.
FMatrix::FMatrix(const FVector& X, const FVector& Y, const FVector& Z, const FVector& W)
    : FMatrix(FVector4(X.X, X.Y, X.Z, 0), FVector4(Y.X, Y.Y, Y.Z, 0), FVector4(Z.X, Z.Y, Z.Z, 0),
              FVector4(W.X, W.Y, W.Z, 1))
{
}

void FMatrix::SetIdentity()
{
    for (int R = 0; R < 4; ++R)
        for (int C = 0; C < 4; ++C)
            M[R][C] = R == C ? 1.0 : 0.0;
}

FMatrix FMatrix::operator*(const FMatrix& O) const
{
    FMatrix Out;
    for (int R = 0; R < 4; ++R)
        for (int C = 0; C < 4; ++C)
            Out.M[R][C] =
                M[R][0] * O.M[0][C] + M[R][1] * O.M[1][C] + M[R][2] * O.M[2][C] + M[R][3] * O.M[3][C];
    return Out;
}

bool FMatrix::operator==(const FMatrix& O) const
{
    for (int R = 0; R < 4; ++R)
        for (int C = 0; C < 4; ++C)
            if (M[R][C] != O.M[R][C])
                return false;
    return true;
}

// Compares each element's absolute difference; a difference exactly equal to Tolerance still
// counts as equal.
bool FMatrix::Equals(const FMatrix& O, double Tolerance) const
{
    for (int R = 0; R < 4; ++R)
        for (int C = 0; C < 4; ++C)
            if (std::abs(M[R][C] - O.M[R][C]) > Tolerance)
                return false;
    return true;
}

FMatrix FMatrix::GetTransposed() const
{
    FMatrix Out;
    for (int R = 0; R < 4; ++R)
        for (int C = 0; C < 4; ++C)
            Out.M[R][C] = M[C][R];
    return Out;
}

// Cofactor expansion along row 0, where each term uses the 3x3 minor of rows 1 to 3 with that
// column removed, under alternating signs.
double FMatrix::Determinant() const
{
    const auto& A = M;
    auto Det3 = [&](int R0, int R1, int R2, int C0, int C1, int C2)
    {
        return A[R0][C0] * (A[R1][C1] * A[R2][C2] - A[R1][C2] * A[R2][C1]) -
               A[R0][C1] * (A[R1][C0] * A[R2][C2] - A[R1][C2] * A[R2][C0]) +
               A[R0][C2] * (A[R1][C0] * A[R2][C1] - A[R1][C1] * A[R2][C0]);
    };
    return A[0][0] * Det3(1, 2, 3, 1, 2, 3) - A[0][1] * Det3(1, 2, 3, 0, 2, 3) +
           A[0][2] * Det3(1, 2, 3, 0, 1, 3) - A[0][3] * Det3(1, 2, 3, 0, 1, 2);
}

FMatrix FMatrix::Inverse() const
{
    // Gauss-Jordan elimination with partial pivoting.
    double A[4][8];
    // Builds the augmented matrix [M | I]; once elimination turns the left half into I, the right
    // half holds the inverse.
    for (int R = 0; R < 4; ++R)
        for (int C = 0; C < 4; ++C)
        {
            A[R][C] = M[R][C];
            A[R][C + 4] = R == C ? 1.0 : 0.0;
        }
    for (int Col = 0; Col < 4; ++Col)
    {
        int Pivot = Col;
        for (int R = Col + 1; R < 4; ++R)
            if (std::abs(A[R][Col]) > std::abs(A[Pivot][Col]))
                Pivot = R;
        // If even the largest candidate pivot is under 1e-300, the column has no usable pivot and
        // a default-constructed FMatrix is returned instead of an inverse.
        if (std::abs(A[Pivot][Col]) < 1e-300)
            return FMatrix();
        // Moving the largest-magnitude row into the pivot position keeps the divisor large and
        // limits rounding growth.
        if (Pivot != Col)
            for (int C = 0; C < 8; ++C)
                std::swap(A[Pivot][C], A[Col][C]);
        const double Inv = 1.0 / A[Col][Col];
        for (int C = 0; C < 8; ++C)
            A[Col][C] *= Inv;
        for (int R = 0; R < 4; ++R)
        {
            if (R == Col || A[R][Col] == 0.0)
                continue;
            const double F = A[R][Col];
            for (int C = 0; C < 8; ++C)
                A[R][C] -= F * A[Col][C];
        }
    }
    FMatrix Out;
    for (int R = 0; R < 4; ++R)
        for (int C = 0; C < 4; ++C)
            Out.M[R][C] = A[R][C + 4];
    return Out;
}

// Multiplies the row vector by the matrix: Out[C] sums In[i] * M[i][C], so V.W scales row 3.
FVector4 FMatrix::TransformFVector4(const FVector4& V) const
{
    const double In[4] = {V.X, V.Y, V.Z, V.W};
    double Out[4];
    for (int C = 0; C < 4; ++C)
        Out[C] = In[0] * M[0][C] + In[1] * M[1][C] + In[2] * M[2][C] + In[3] * M[3][C];
    return FVector4(Out[0], Out[1], Out[2], Out[3]);
}

FVector FMatrix::TransformPosition(const FVector& V) const
{
    // w = 1 picks up the translation in row 3, while TransformVector passes w = 0 so directions
    // ignore it.
    const FVector4 R = TransformFVector4(FVector4(V.X, V.Y, V.Z, 1.0));
    return FVector(R.X, R.Y, R.Z);
}

FVector FMatrix::TransformVector(const FVector& V) const
{
    const FVector4 R = TransformFVector4(FVector4(V.X, V.Y, V.Z, 0.0));
    return FVector(R.X, R.Y, R.Z);
}

FRotator FMatrix::Rotator() const
{
    const FVector X = GetScaledAxis(0);
    const FVector Y = GetScaledAxis(1);
    const FVector Z = GetScaledAxis(2);
    const double RadToDeg = 180.0 / DOUBLE_PI;
    // Pitch is the elevation of the X axis and yaw is its heading; for the identity, X = (1, 0, 0)
    // gives atan2(0, 1) = 0 for both.
    FRotator R(std::atan2(X.Z, std::sqrt(X.X * X.X + X.Y * X.Y)) * RadToDeg, std::atan2(X.Y, X.X) * RadToDeg,
               0.0);
    // Roll: angle between the un-rolled Y axis of (pitch, yaw) and the matrix's Y axis, about X.
    const FVector SYAxis = FRotator(R.Pitch, R.Yaw, 0.0).GetRightVector();
    R.Roll = std::atan2(Z | SYAxis, Y | SYAxis) * RadToDeg;
    return R;
}

bool FMatrix44f::operator==(const FMatrix44f& O) const
{
    for (int R = 0; R < 4; ++R)
        for (int C = 0; C < 4; ++C)
            if (M[R][C] != O.M[R][C])
                return false;
    return true;
}

FRotationMatrix::FRotationMatrix(const FRotator& Rot)
    : FMatrix(Rot.GetForwardVector(), Rot.GetRightVector(), Rot.GetUpVector(), FVector::ZeroVector)
{
}

// Uses the transpose of the rotation, which equals its inverse when the three axes are
// orthonormal.
FInverseRotationMatrix::FInverseRotationMatrix(const FRotator& Rot)
{
    *static_cast<FMatrix*>(this) = FRotationMatrix(Rot).GetTransposed();
}

FTranslationMatrix::FTranslationMatrix(const FVector& Delta)
{
    SetIdentity();
    SetOrigin(Delta);
}

FRotationTranslationMatrix::FRotationTranslationMatrix(const FRotator& Rot, const FVector& Origin)
    : FMatrix(FRotationMatrix(Rot))
{
    SetOrigin(Origin);
}

// Under the row-vector product this maps (x, y, z) to (y, z, x); for example, (1, 2, 3) becomes
// (2, 3, 1).
FViewAxisSwapMatrix::FViewAxisSwapMatrix()
    : FMatrix(FVector4(0, 0, 1, 0), FVector4(1, 0, 0, 0), FVector4(0, 1, 0, 0), FVector4(0, 0, 0, 1))
{
}

FReversedZPerspectiveMatrix::FReversedZPerspectiveMatrix(double HalfFOVX, double Width, double Height,
                                                         double MinZ)
{
    const double InvTan = 1.0 / std::tan(HalfFOVX);
    M[0][0] = InvTan;
    // Y gets an extra Width / Height factor over X; with HalfFOVX = pi/4 and a 1920 x 1080 view,
    // M[0][0] = 1 and M[1][1] is about 1.78.
    M[1][1] = Width / Height * InvTan;
    // M[2][3] copies view depth into clip w and M[3][2] gives clip z; if the other entries are
    // zero, depth D yields z / w = MinZ / D, which is 1 at MinZ and tends to 0 far away.
    M[2][3] = 1.0;
    M[3][2] = MinZ;
}
