/*
 * Mouse cursor kinds that a widget's Cursor attribute can name, numbered from None at 0 to Custom
 * at 14.
 */
#pragma once
#include "HAL/Platform.h"

namespace EMouseCursor
{
enum Type
{
    None = 0,
    Default = 1,
    TextEditBeam = 2,
    ResizeLeftRight = 3,
    ResizeUpDown = 4,
    ResizeSouthEast = 5,
    ResizeSouthWest = 6,
    CardinalCross = 7,
    Crosshairs = 8,
    Hand = 9,
    GrabHand = 10,
    GrabHandClosed = 11,
    SlashedCircle = 12,
    EyeDropper = 13,
    Custom = 14
};
} // namespace EMouseCursor
