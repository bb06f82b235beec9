/*
 * Hands out styles by name. A font is built afresh on each call with only its style name set. A
 * widget style is made once per name and kept, so repeat calls return the same object.
 */
#pragma once
// A set of named styles. Every name resolves (the stand-in has no look); the style remembers its name.
#include "Styling/SlateTypes.h"
#include <map>
#include <memory>
#include <mutex>
#include <string>

class ISlateStyle
{
public:
    explicit ISlateStyle(const FName& InStyleSetName) : StyleSetName(InStyleSetName) {}
    const FName& GetStyleSetName() const { return StyleSetName; }

    FSlateFontInfo GetFontStyle(const FName& PropertyName) const
    {
        FSlateFontInfo Font;
        Font.StyleName = PropertyName;
        return Font;
    }
    template <typename WidgetStyleType> const WidgetStyleType& GetWidgetStyle(const FName& PropertyName) const
    {
        // The lock guards the cache, which a const method fills.
        std::lock_guard<std::mutex> Lock(Mutex);
        std::shared_ptr<FSlateWidgetStyle>& Slot = Styles.FindOrAdd(PropertyName.ToString());
        if (!Slot)
        {
            auto Style = std::make_shared<WidgetStyleType>();
            Style->Name = PropertyName;
            Slot = Style;
        }
        // The type asked for first under a name is the one stored, so each name must always be
        // asked for with that type. The reference stays valid while the style set lives.
        return static_cast<const WidgetStyleType&>(*Slot);
    }

private:
    FName StyleSetName;
    mutable std::mutex Mutex;
    mutable TMap<FString, std::shared_ptr<FSlateWidgetStyle>> Styles;
};
