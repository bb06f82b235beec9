#pragma once
#include "DetailWidgetRow.h"

class IDetailLayoutBuilder;

// One category of a details view, as a customization fills it. Rows show in the order they are added.
class IDetailCategoryBuilder
{
public:
    virtual ~IDetailCategoryBuilder() = default;
    virtual FDetailWidgetRow& AddCustomRow(const FText& FilterString, bool bForAdvanced = false) = 0;
    virtual IDetailLayoutBuilder& GetParentLayout() const = 0;
    virtual void SetCategoryVisibility(bool bIsVisible) = 0;
    virtual void InitiallyCollapsed(bool bShouldBeInitiallyCollapsed) = 0;
};
