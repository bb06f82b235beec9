#pragma once
#include "Styling/SlateTypes.h"

class FCoreStyle
{
public:
    // The engine's default font in a style such as "Regular" or "Bold", at a size in points.
    static FSlateFontInfo GetDefaultFontStyle(const FName& TypefaceName, int32 Size)
    {
        return FSlateFontInfo(TypefaceName, Size);
    }
};
