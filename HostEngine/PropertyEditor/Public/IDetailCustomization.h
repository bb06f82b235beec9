#pragma once
#include "DetailLayoutBuilder.h"

// Lays out the details view of one class. The property editor makes one per details view and calls
// CustomizeDetails each time it lays the view out.
class IDetailCustomization
{
public:
    virtual ~IDetailCustomization() = default;
    virtual void PendingDelete() {}
    virtual void CustomizeDetails(const TSharedPtr<IDetailLayoutBuilder>& DetailBuilder)
    {
        CustomizeDetails(*DetailBuilder);
    }
    virtual void CustomizeDetails(IDetailLayoutBuilder& DetailBuilder) = 0;
};
