/*
 * Abstract material layered on a parent material interface, holding its own scalar and texture
 * values by name; lookups use these values first, then Parent's, then the base material's
 * defaults.
 */
#pragma once
#include "Materials/MaterialInterface.h"

class UMaterialInstance : public UMaterialInterface
{
    DECLARE_HOST_CLASS(UMaterialInstance, UMaterialInterface, "Engine", "", CLASS_Native | CLASS_Abstract)
public:
    UMaterialInstance() = default;

    UMaterialInterface* Parent = nullptr;

    UMaterial* GetMaterial() override;
    const UMaterial* GetMaterial() const override;
    bool GetScalarParameterValue(const FName& ParameterName, float& OutValue) const override;
    bool GetTextureParameterValue(const FName& ParameterName, UTexture*& OutValue) const override;
    // Parents and texture parameters stay alive while the material refers to them.
    void AddReferencedObjects(FReferenceCollector& Collector) override;

protected:
    // Only values set on this instance; a name missing from these maps falls back to Parent.
    TMap<FName, float> ScalarParameterValues;
    TMap<FName, UTexture*> TextureParameterValues;
};
