/*
 * Sorts directions into cells of a yaw-pitch grid, with column indices clamped to 0..11 and row
 * indices to 0..5. It flags directions lying within a tolerance of a cell edge and gives each cell
 * one flat colour.
 */
#include "ProceduralScene.h"

#include <cmath>

namespace
{
constexpr double RadToDeg = 180.0 / DOUBLE_PI;

void Angles(const FVector& Direction, double& OutYaw, double& OutPitch)
{
    const FVector D = Direction.GetSafeNormal();
    OutYaw = std::atan2(D.Y, D.X) * RadToDeg;
    OutPitch = std::asin(std::clamp(D.Z, -1.0, 1.0)) * RadToDeg;
}
} // namespace

FIntPoint FProceduralScene::GetCell(const FVector& Direction, double ToleranceDegrees, bool& bNearBorder)
{
    double Yaw, Pitch;
    Angles(Direction, Yaw, Pitch);
    const double U = (Yaw + 180.0) / CellDegrees;
    const double V = (Pitch + 90.0) / CellDegrees;
    const int32 I = std::clamp(int32(std::floor(U)), 0, 11);
    const int32 J = std::clamp(int32(std::floor(V)), 0, 5);
    const double Tol = ToleranceDegrees / CellDegrees;
    const double FracU = U - std::floor(U);
    const double FracV = V - std::floor(V);
    // The yaw seam at +-180 degrees is a border too (atan2 may land on either side).
    bNearBorder = FracU < Tol || FracU > 1.0 - Tol || FracV < Tol || FracV > 1.0 - Tol;
    return FIntPoint(I, J);
}

FLinearColor FProceduralScene::GetColor(const FVector& Direction)
{
    bool bNearBorder = false;
    const FIntPoint Cell = GetCell(Direction, 0.0, bNearBorder);
    // Red and green place the cell's centre in the grid, and blue alternates like a checkerboard:
    // cell (3, 2) gives 3.5/12 ≈ 0.29, 2.5/6 ≈ 0.42, and blue 0.75 because 3 + 2 is odd.
    return FLinearColor(float((Cell.X + 0.5) / 12.0), float((Cell.Y + 0.5) / 6.0),
                        ((Cell.X + Cell.Y) % 2) ? 0.75f : 0.25f, 1.0f);
}
