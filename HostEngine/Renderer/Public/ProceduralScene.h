#pragma once
// The stand-in renderer's scene: a colour grid on the unit sphere around the viewer, looked up with the
// world-space direction of each pixel's ray. Deterministic and direction dependent, so a picture shows where
// its view looks. The shader "/Engine/Renderer/ProceduralScene.usf" computes the same function.
//
// For a unit direction d (engine frame: X forward, Y right, Z up):
//   yaw   = atan2(d.Y, d.X) in degrees, (-180, 180];   pitch = asin(d.Z) in degrees, [-90, 90]
//   i = floor((yaw + 180) / 30) clamped to 0..11;     j = floor((pitch + 90) / 30) clamped to 0..5
//   colour = ((i + 0.5) / 12, (j + 0.5) / 6, (i + j) odd ? 0.75 : 0.25, 1)
// Depth: every ray hits the sphere of radius SceneSphereRadius (centimetres) around the view origin.
// GBuffer A: the sphere's inward normal (-d) * 0.5 + 0.5; GBuffer B: (0, 0.5, 0.5, 1); GBuffer C: the colour.
#include "CoreMinimal.h"

struct FProceduralScene
{
    static constexpr double SceneSphereRadius = 100000.0;
    static constexpr double CellDegrees = 30.0;

    // Colour seen along a world direction (need not be normalised).
    static FLinearColor GetColor(const FVector& Direction);
    // Grid cell of a direction; pixels whose ray lies within ToleranceDegrees of a cell border report true in
    // bNearBorder (tests skip them: GPU and CPU may round differently there).
    static FIntPoint GetCell(const FVector& Direction, double ToleranceDegrees, bool& bNearBorder);
};
