/*
 * Static access to the style set that Get() returns. Each helper forwards to it: the set's name,
 * fonts by name and widget styles by name and type.
 */
#pragma once
// The application's (editor's) style set.
#include "Styling/ISlateStyle.h"

class FAppStyle
{
public:
    static const ISlateStyle& Get();
    static FName GetAppStyleSetName() { return Get().GetStyleSetName(); }
    static FSlateFontInfo GetFontStyle(const FName& PropertyName) { return Get().GetFontStyle(PropertyName); }
    template <typename WidgetStyleType>
    static const WidgetStyleType& GetWidgetStyle(const FName& PropertyName)
    {
        return Get().GetWidgetStyle<WidgetStyleType>(PropertyName);
    }
};
