#pragma once
// Materials. The stand-in knows post-process materials only: a material is a pixel shader (HLSL) plus
// named scalar and texture parameters with defaults, described by a small text file in a plugin's content.
//
// LoadObject<UMaterial>(nullptr, TEXT("/<Plugin>/<Dir>/<Name>.<Name>")) reads
// "<Plugin content dir>/<Dir>/<Name>.mat":
//
//     ; comment
//     Domain=PostProcess
//     BlendableLocation=AfterTonemapping      ; or BeforeTonemapping
//     Shader=M_Name.usf                       ; next to the descriptor (or a virtual "/Plugin/..." path)
//     Entry=MainPS
//     Scalar.OutputScale=1.0
//     Texture.InputTexture=                   ; texture parameters start unset
//
// When the renderer applies the material it draws the pixel shader over the view with the built-in
// full-screen vertex shader (TEXCOORD0 = UV, 0,0 top-left) and binds, by HLSL name: every scalar parameter
// (float), every texture parameter (Texture2D, with "<Name>Sampler" bilinear/clamp), the pass input as
// "PostProcessInput0" (with "PostProcessInput0Sampler") and its size in pixels as "PostProcessInput0Size"
// (float2).
#include "CoreMinimal.h"
#include "UObject/Object.h"

class UMaterial;
class UTexture;

enum EMaterialDomain : uint8
{
    MD_Surface = 0,
    MD_DeferredDecal = 1,
    MD_LightFunction = 2,
    MD_Volume = 3,
    MD_PostProcess = 4,
    MD_UI = 5,
};

enum EBlendableLocation : uint8
{
    BL_BeforeTonemapping = 0,
    BL_AfterTonemapping = 1,
};

class UMaterialInterface : public UObject
{
    DECLARE_HOST_CLASS(UMaterialInterface, UObject, "Engine", "", CLASS_Native | CLASS_Abstract)
public:
    UMaterialInterface() = default;

    // The base material (this for a UMaterial, the parent chain's root for instances).
    virtual UMaterial* GetMaterial() { return nullptr; }
    virtual const UMaterial* GetMaterial() const { return nullptr; }
    // Values as they apply to this object: its own overrides, else the parent's, else the defaults.
    virtual bool GetScalarParameterValue(const FName& ParameterName, float& OutValue) const;
    virtual bool GetTextureParameterValue(const FName& ParameterName, UTexture*& OutValue) const;
    // Names of the parameters the base material declares.
    TArray<FName> GetScalarParameterNames() const;
    TArray<FName> GetTextureParameterNames() const;
    EMaterialDomain GetMaterialDomain() const;
    EBlendableLocation GetBlendableLocation() const;
};

// Loading of content objects by path ("/<Plugin>/<Path>/<Name>.<Name>"). Null (and a warning) when the path
// cannot be resolved or the file does not describe an object of the class. Loaded objects are kept (rooted)
// and the same path returns the same object while it lives.
UObject* StaticLoadObject(UClass* Class, UObject* InOuter, const TCHAR* Name, const TCHAR* Filename = nullptr,
                          uint32 LoadFlags = 0);
template <typename T>
T* LoadObject(UObject* Outer, const TCHAR* Name, const TCHAR* Filename = nullptr, uint32 LoadFlags = 0,
              UObject* Sandbox = nullptr)
{
    (void)Sandbox;
    return Cast<T>(StaticLoadObject(T::StaticClass(), Outer, Name, Filename, LoadFlags));
}
// Real file of a content path: "<content dir of the mount point's plugin>/<Path>/<Name>.<Extension>"; empty
// when the plugin is not found.
FString ResolveContentObjectFile(const FString& ObjectPath, const TCHAR* Extension);
// Forgets every loaded content object (tests; the objects are un-rooted).
void ResetLoadedContentObjects();
