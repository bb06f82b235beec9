#pragma once
#include "UObject/Object.h"

// Base of objects shown in the project settings; their Config properties persist in the project's
// configuration files.
class UDeveloperSettings : public UObject
{
    DECLARE_HOST_CLASS(UDeveloperSettings, UObject, "DeveloperSettings", "", CLASS_Abstract)
public:
    UDeveloperSettings() = default;
    explicit UDeveloperSettings(const FObjectInitializer& Init) : UObject(Init) {}
    virtual FName GetContainerName() const { return FName(TEXT("Project")); }
    virtual FName GetCategoryName() const { return FName(TEXT("Game")); }
    virtual FName GetSectionName() const { return FName(GetClass()->GetName()); }
#if WITH_EDITOR
    virtual FText GetSectionText() const
    {
        return FText::FromString(GetClass()->GetName());
    }
    virtual FText GetSectionDescription() const
    {
        return FText();
    }
#endif
};
