#pragma once
// Material instances whose parameters are set at run time.
#include "Materials/MaterialInstance.h"

class UMaterialInstanceDynamic : public UMaterialInstance
{
    DECLARE_HOST_CLASS(UMaterialInstanceDynamic, UMaterialInstance, "Engine", "", CLASS_Native)
public:
    UMaterialInstanceDynamic() = default;

    // Null when Parent is null.
    static UMaterialInstanceDynamic* Create(UMaterialInterface* ParentMaterial, UObject* InOuter);
    static UMaterialInstanceDynamic* Create(UMaterialInterface* ParentMaterial, UObject* InOuter, FName Name);

    // Values are recorded even for names the material does not declare (the renderer then has nothing to
    // bind them to).
    void SetScalarParameterValue(FName ParameterName, float Value);
    void SetTextureParameterValue(FName ParameterName, UTexture* Value);
    float K2_GetScalarParameterValue(FName ParameterName) const;
    UTexture* K2_GetTextureParameterValue(FName ParameterName) const;
    // The values set on this instance itself (tests).
    const TMap<FName, float>& GetScalarParameterOverrides() const { return ScalarParameterValues; }
    const TMap<FName, UTexture*>& GetTextureParameterOverrides() const { return TextureParameterValues; }
    void ClearParameterValues();
};
