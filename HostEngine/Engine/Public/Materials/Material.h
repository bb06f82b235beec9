#pragma once
#include "Materials/MaterialInterface.h"

class UMaterial : public UMaterialInterface
{
    DECLARE_HOST_CLASS(UMaterial, UMaterialInterface, "Engine", "", CLASS_Native)
public:
    UMaterial() = default;

    EMaterialDomain MaterialDomain = MD_Surface;
    EBlendableLocation BlendableLocation = BL_AfterTonemapping;
    // Real path of the HLSL file (or a virtual "/Plugin/..." path) and its pixel shader entry point.
    FString ShaderFile;
    FString ShaderEntryPoint = TEXT("MainPS");
    TMap<FName, float> ScalarParameterDefaults;
    TMap<FName, UTexture*> TextureParameterDefaults;

    UMaterial* GetMaterial() override { return this; }
    const UMaterial* GetMaterial() const override { return this; }
    bool GetScalarParameterValue(const FName& ParameterName, float& OutValue) const override;
    bool GetTextureParameterValue(const FName& ParameterName, UTexture*& OutValue) const override;
    // Parents and texture parameters stay alive while the material refers to them.
    void AddReferencedObjects(FReferenceCollector& Collector) override;

    // Reads a descriptor file (format in MaterialInterface.h). Null and an error line when it is malformed.
    static UMaterial* LoadFromDescriptor(const FString& DescriptorFile, UObject* Outer,
                                         FString* OutError = nullptr);
};
