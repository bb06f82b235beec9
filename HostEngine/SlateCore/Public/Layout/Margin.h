#pragma once
// Padding around a slot's widget: uniform, horizontal and vertical, or left, top, right, bottom.
#include "CoreMinimal.h"

struct FMargin
{
    float Left = 0, Top = 0, Right = 0, Bottom = 0;

    FMargin() = default;
    FMargin(float Uniform) : Left(Uniform), Top(Uniform), Right(Uniform), Bottom(Uniform) {}
    FMargin(float Horizontal, float Vertical)
        : Left(Horizontal), Top(Vertical), Right(Horizontal), Bottom(Vertical)
    {
    }
    FMargin(float InLeft, float InTop, float InRight, float InBottom)
        : Left(InLeft), Top(InTop), Right(InRight), Bottom(InBottom)
    {
    }
    bool operator==(const FMargin& O) const
    {
        return Left == O.Left && Top == O.Top && Right == O.Right && Bottom == O.Bottom;
    }
};
