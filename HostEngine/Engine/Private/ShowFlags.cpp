/*
 * Stores engine show flags as an array of 32-bit words, one bit per flag index, and maps flag
 * names to indices in both directions. The constructor sets every bit from the init mode. The name
 * table covers only the named flags, so some indices have no name.
 */
#include "ShowFlags.h"

#include <cstring>

namespace
{
struct FNamedFlag
{
    const TCHAR* Name;
    int32 Index;
};

// Builds each entry from a single token, so each entry's text always matches its SF_ enum name.
#define SHOW_FLAG_ENTRY(Name)                                                                                \
    {                                                                                                        \
        TEXT(#Name), EShowFlagIndex::SF_##Name                                                               \
    }
// Searched linearly by both lookups; the order of entries matters only if a name or index appears
// twice, since the first match wins.
const FNamedFlag GNamedFlags[] = {
    SHOW_FLAG_ENTRY(PostProcessing),
    SHOW_FLAG_ENTRY(Bloom),
    SHOW_FLAG_ENTRY(LocalExposure),
    SHOW_FLAG_ENTRY(Tonemapper),
    SHOW_FLAG_ENTRY(Rendering),
    SHOW_FLAG_ENTRY(TemporalAA),
    SHOW_FLAG_ENTRY(AntiAliasing),
    SHOW_FLAG_ENTRY(EyeAdaptation),
    SHOW_FLAG_ENTRY(Translucency),
    SHOW_FLAG_ENTRY(Lighting),
    SHOW_FLAG_ENTRY(Materials),
    SHOW_FLAG_ENTRY(LensFlares),
    SHOW_FLAG_ENTRY(Decals),
    SHOW_FLAG_ENTRY(Vignette),
    SHOW_FLAG_ENTRY(SceneColorFringe),
    SHOW_FLAG_ENTRY(AmbientOcclusion),
    SHOW_FLAG_ENTRY(Game),
    SHOW_FLAG_ENTRY(Editor),
    SHOW_FLAG_ENTRY(ColorGrading),
    SHOW_FLAG_ENTRY(Grain),
    SHOW_FLAG_ENTRY(DepthOfField),
    SHOW_FLAG_ENTRY(SeparateTranslucency),
    SHOW_FLAG_ENTRY(MotionBlur),
    SHOW_FLAG_ENTRY(Atmosphere),
    SHOW_FLAG_ENTRY(Sky),
    SHOW_FLAG_ENTRY(Landscape),
    SHOW_FLAG_ENTRY(StaticMeshes),
    SHOW_FLAG_ENTRY(SkeletalMeshes),
    SHOW_FLAG_ENTRY(InstancedStaticMeshes),
    SHOW_FLAG_ENTRY(DirectLighting),
    SHOW_FLAG_ENTRY(DynamicShadows),
    SHOW_FLAG_ENTRY(Refraction),
    SHOW_FLAG_ENTRY(ToneCurve),
    SHOW_FLAG_ENTRY(Wireframe),
    SHOW_FLAG_ENTRY(ScreenSpaceReflections),
    SHOW_FLAG_ENTRY(LumenReflections),
    SHOW_FLAG_ENTRY(ContactShadows),
    SHOW_FLAG_ENTRY(Particles),
    SHOW_FLAG_ENTRY(HitProxies),
    SHOW_FLAG_ENTRY(LightShafts),
    SHOW_FLAG_ENTRY(ScreenSpaceAO),
    SHOW_FLAG_ENTRY(GlobalIllumination),
    SHOW_FLAG_ENTRY(VolumetricFog),
    SHOW_FLAG_ENTRY(Fog),
};
#undef SHOW_FLAG_ENTRY
} // namespace

FEngineShowFlags::FEngineShowFlags(EShowFlagInitMode InitMode)
{
    // ESFIM_All0 clears every bit; every other mode sets them all, so every flag starts on.
    const uint32 Fill = InitMode == ESFIM_All0 ? 0u : 0xFFFFFFFFu;
    for (uint32& Word : Words)
        Word = Fill;
    // Hit proxies are a separate pass that a caller asks for; a game view never draws them.
    if (InitMode == ESFIM_Game)
        SetHitProxies(false);
}

void FEngineShowFlags::SetSingleFlag(uint32 Index, bool bSet)
{
    // Indices of 256 and above are ignored, and the words are left unchanged.
    if (Index >= 256)
        return;
    // For example, index 37 sets or clears bit 5 of word 1.
    const uint32 Bit = 1u << (Index % 32);
    if (bSet)
        Words[Index / 32] |= Bit;
    else
        Words[Index / 32] &= ~Bit;
}

int32 FEngineShowFlags::FindIndexByName(const TCHAR* Name)
{
    const FString Wanted(Name);
    // Case-insensitive, so "bloom" finds Bloom; returns -1 when no name matches.
    for (const FNamedFlag& Flag : GNamedFlags)
        if (Wanted.Equals(FString(Flag.Name), ESearchCase::IgnoreCase))
            return Flag.Index;
    return -1;
}

FString FEngineShowFlags::FindNameByIndex(uint32 Index)
{
    for (const FNamedFlag& Flag : GNamedFlags)
        if (uint32(Flag.Index) == Index)
            return FString(Flag.Name);
    // An unnamed index gets a generated name, such as "Flag200" for 200, which FindIndexByName
    // does not map back.
    return FString::Printf(TEXT("Flag%u"), Index);
}

bool FEngineShowFlags::operator==(const FEngineShowFlags& O) const
{
    // Compares every word bit for bit, including bits for indices that have no name.
    return std::memcmp(Words, O.Words, sizeof(Words)) == 0;
}

// Accepts and ignores every argument, so the flags are left as they are.
void EngineShowFlagOverride(EShowFlagInitMode ShowFlagInitMode, int32 ViewModeIndex,
                            FEngineShowFlags& EngineShowFlags, bool bCanDisableTonemapper)
{
    (void)ShowFlagInitMode;
    (void)ViewModeIndex;
    (void)bCanDisableTonemapper;
    (void)EngineShowFlags;
}
