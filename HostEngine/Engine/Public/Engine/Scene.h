/*
 * Post-process settings carry a flat set of override flags and values, colour-grading vectors and
 * a list of weighted blendable objects that AddBlendable keeps at one entry per object.
 * Auto-exposure and global-illumination choices are stored as uint8 fields holding the enum values
 * declared here, and EWorldType labels the kind of world.
 */
#pragma once
// Post-process settings: each setting is paired with an override flag; a set flag means the value
// replaces what the scene would otherwise use.
#include "CoreMinimal.h"
#include "UObject/Object.h"

struct FWeightedBlendable
{
    float Weight = -1.0f;
    // Raw pointer, matched by address in AddBlendable and RemoveBlendable.
    UObject* Object = nullptr;
    FWeightedBlendable() = default;
    FWeightedBlendable(float InWeight, UObject* InObject) : Weight(InWeight), Object(InObject) {}
};

struct FWeightedBlendables
{
    TArray<FWeightedBlendable> Array;
};

enum EAutoExposureMethod : uint8
{
    AEM_Histogram = 0,
    AEM_Basic = 1,
    AEM_Manual = 2,
};

namespace EDynamicGlobalIlluminationMethod
{
enum Type : uint8
{
    None = 0,
    Lumen = 1,
    ScreenSpace = 2,
};
}

struct FPostProcessSettings
{
    bool bOverride_AutoExposureMethod = false;
    bool bOverride_AutoExposureBias = false;
    bool bOverride_AutoExposureApplyPhysicalCameraExposure = false;
    bool bOverride_VignetteIntensity = false;
    bool bOverride_AmbientOcclusionIntensity = false;
    bool bOverride_MotionBlurAmount = false;
    bool bOverride_DepthOfFieldFocalDistance = false;
    bool bOverride_DynamicGlobalIlluminationMethod = false;
    bool bOverride_ColorGain = false;
    bool bOverride_SceneColorTint = false;
    bool bOverride_BloomIntensity = false;
    bool bOverride_ColorSaturation = false;
    bool bOverride_ColorContrast = false;
    bool bOverride_ColorGamma = false;
    bool bOverride_ColorOffset = false;
    bool bOverride_FilmSlope = false;
    bool bOverride_FilmToe = false;
    bool bOverride_FilmShoulder = false;
    bool bOverride_FilmBlackClip = false;
    bool bOverride_FilmWhiteClip = false;
    bool bOverride_ToneCurveAmount = false;
    bool bOverride_ExpandGamut = false;
    bool bOverride_WhiteTemp = false;
    bool bOverride_LocalExposureContrastScale = false;

    // A uint8 holding an EAutoExposureMethod value, AEM_Histogram by default.
    uint8 AutoExposureMethod = AEM_Histogram;
    float AutoExposureBias = 1.0f;
    bool AutoExposureApplyPhysicalCameraExposure = true;
    float VignetteIntensity = 0.4f;
    float AmbientOcclusionIntensity = 0.5f;
    float MotionBlurAmount = 0.5f;
    // 0 switches depth of field off.
    float DepthOfFieldFocalDistance = 0.0f;
    // A uint8 holding an EDynamicGlobalIlluminationMethod value, Lumen by default.
    uint8 DynamicGlobalIlluminationMethod = EDynamicGlobalIlluminationMethod::Lumen;
    FVector4 ColorGain = FVector4(1, 1, 1, 1);
    FLinearColor SceneColorTint = FLinearColor(1, 1, 1, 1);
    float BloomIntensity = 0.675f;
    FVector4 ColorSaturation = FVector4(1, 1, 1, 1);
    FVector4 ColorContrast = FVector4(1, 1, 1, 1);
    FVector4 ColorGamma = FVector4(1, 1, 1, 1);
    FVector4 ColorOffset = FVector4(0, 0, 0, 0);
    float FilmSlope = 0.88f;
    float FilmToe = 0.55f;
    float FilmShoulder = 0.26f;
    float FilmBlackClip = 0.0f;
    float FilmWhiteClip = 0.04f;
    float ToneCurveAmount = 1.0f;
    float ExpandGamut = 1.0f;
    float WhiteTemp = 6500.0f;
    float LocalExposureContrastScale = 0.8f;

    FWeightedBlendables WeightedBlendables;

    // Adds Object with Weight; an entry of the same object only gets its weight set.
    void AddBlendable(UObject* Object, float Weight)
    {
        // Linear scan by object address, so each object appears at most once through this method:
        // adding A with 0.5 and then A with 1.0 leaves a single entry of weight 1.0, at A's
        // original position. A null Object is stored like any other and matches an earlier null
        // entry.
        for (FWeightedBlendable& B : WeightedBlendables.Array)
        {
            if (B.Object == Object)
            {
                B.Weight = Weight;
                return;
            }
        }
        // Reached only when no entry matched, so a new object always goes to the end of the list.
        WeightedBlendables.Array.Add(FWeightedBlendable(Weight, Object));
    }
    void RemoveBlendable(UObject* Object)
    {
        // Removes every entry with that address, not just the first, so duplicates added by
        // writing Array directly go too; an absent object leaves the array unchanged.
        WeightedBlendables.Array.RemoveAll([&](const FWeightedBlendable& B) { return B.Object == Object; });
    }
};

namespace EWorldType
{
enum Type
{
    None,
    Game,
    Editor,
    PIE,
    EditorPreview,
    GamePreview,
    GameRPC,
    Inactive
};
}
