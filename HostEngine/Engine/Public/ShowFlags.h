/*
 * Holds the engine's show flags as one 32-byte value that can be read three ways: as eight raw
 * words, as named one-bit fields, and by numeric index through GetSingleFlag and SetSingleFlag.
 * EShowFlagIndex gives the number of each named flag. Each number must equal the position of the
 * bitfield of the same name in the union, because index-based reads go through Words while the
 * named setters write the bitfields. Unnamed positions are filled by FlagN placeholders so that
 * the named fields land on their numbers, and copying or comparing whole words carries every flag,
 * named or not.
 */
#pragma once
// Show flags: 256 one-bit flags, 32 to a 32-bit word in declaration order (flag i is bit i % 32 of word i /
// 32). Code that copies or masks whole words reads Words directly, or uses GetWord/SetWord.
#include "CoreMinimal.h"

// Starting set for the constructor; per its comment Game and Editor both switch all 256 bits on
// and ESFIM_All0 leaves every bit off.
enum EShowFlagInitMode
{
    ESFIM_Game,
    ESFIM_Editor,
    ESFIM_VREditing,
    // The only mode documented to start with every bit clear, the base for building up a set flag
    // by flag.
    ESFIM_All0,
};

// Positions of the named flags.
namespace EShowFlagIndex
{
// Indices are plain int32 values, while GetSingleFlag and SetSingleFlag take uint32, so a -1 from
// FindIndexByName converts to 4294967295 and GetSingleFlag returns false for it.
enum Type : int32
{
    // Positions 0 to 16 are contiguous and all sit in word 0, bits 0 to 16, matching the first
    // seventeen bitfields.
    SF_PostProcessing = 0,
    SF_Bloom = 1,
    SF_LocalExposure = 2,
    SF_Tonemapper = 3,
    SF_Rendering = 4,
    SF_TemporalAA = 5,
    SF_AntiAliasing = 6,
    SF_EyeAdaptation = 7,
    SF_Translucency = 8,
    SF_Lighting = 9,
    SF_Materials = 10,
    SF_LensFlares = 11,
    SF_Decals = 12,
    SF_Vignette = 13,
    SF_SceneColorFringe = 14,
    SF_AmbientOcclusion = 15,
    // Last named flag of word 0; bits 17 to 31 have no name here and are held by Flag17 to Flag31.
    SF_Game = 16,
    // Index 32 is word 1, bit 0; indices 32 to 48 fill word 1 up to bit 16.
    SF_Editor = 32,
    SF_ColorGrading = 33,
    SF_Grain = 34,
    SF_DepthOfField = 35,
    SF_SeparateTranslucency = 36,
    SF_MotionBlur = 37,
    SF_Atmosphere = 38,
    SF_Sky = 39,
    SF_Landscape = 40,
    SF_StaticMeshes = 41,
    SF_SkeletalMeshes = 42,
    SF_InstancedStaticMeshes = 43,
    SF_DirectLighting = 44,
    SF_DynamicShadows = 45,
    SF_Refraction = 46,
    SF_ToneCurve = 47,
    SF_Wireframe = 48,
    // 66 lies in word 2 at bit 2 (66 / 32 = 2, 66 % 32 = 2), after the placeholders Flag49 to
    // Flag65.
    SF_ScreenSpaceReflections = 66,
    SF_LumenReflections = 67,
    // 87 is word 2, bit 23 (87 - 64).
    SF_ContactShadows = 87,
    // 108 is word 3, bit 12; 123 below is word 3, bit 27.
    SF_Particles = 108,
    SF_HitProxies = 123,
    // 140 is word 4, bit 12.
    SF_LightShafts = 140,
    // 165 is word 5, bit 5; 167 and 168 follow at bits 7 and 8 of the same word.
    SF_ScreenSpaceAO = 165,
    SF_GlobalIllumination = 167,
    SF_VolumetricFog = 168,
    // 205 is word 6, bit 13, the highest named index; the rest of word 6 and all of word 7 are
    // placeholders only.
    SF_Fog = 205,
    // Total number of flag positions, not a flag: it equals NumWords * 32 and is the first index
    // GetSingleFlag rejects.
    SF_Count = 256,
};
} // namespace EShowFlagIndex

// Plain value type: its whole state is the 32 bytes of the union, so a copy carries every bit,
// named or placeholder.
struct FEngineShowFlags
{
    // Eight 32-bit words give exactly 256 bits, one for each EShowFlagIndex position below
    // SF_Count.
    static constexpr int32 NumWords = 8;

    // Words and the bitfield struct share the same storage, so a change made through one view
    // shows through the other.
    union
    {
        // Raw view used by GetWord, SetWord and GetSingleFlag; Words[k] holds flags 32k to 32k +
        // 31.
        uint32 Words[NumWords];
        // Exactly 256 one-bit fields in index order; adding, removing or moving a field here
        // shifts every later name off its EShowFlagIndex number.
        struct
        {
            // Bit 0 of Words[0], index 0.
            uint32 PostProcessing : 1;
            uint32 Bloom : 1;
            uint32 LocalExposure : 1;
            uint32 Tonemapper : 1;
            uint32 Rendering : 1;
            uint32 TemporalAA : 1;
            uint32 AntiAliasing : 1;
            uint32 EyeAdaptation : 1;
            uint32 Translucency : 1;
            uint32 Lighting : 1;
            uint32 Materials : 1;
            uint32 LensFlares : 1;
            uint32 Decals : 1;
            uint32 Vignette : 1;
            uint32 SceneColorFringe : 1;
            uint32 AmbientOcclusion : 1;
            uint32 Game : 1;
            // Placeholders keep Editor at bit 32; the number in each name is its index.
            uint32 Flag17 : 1;
            uint32 Flag18 : 1;
            uint32 Flag19 : 1;
            uint32 Flag20 : 1;
            uint32 Flag21 : 1;
            uint32 Flag22 : 1;
            uint32 Flag23 : 1;
            uint32 Flag24 : 1;
            uint32 Flag25 : 1;
            uint32 Flag26 : 1;
            uint32 Flag27 : 1;
            uint32 Flag28 : 1;
            uint32 Flag29 : 1;
            uint32 Flag30 : 1;
            uint32 Flag31 : 1;
            // First field of Words[1], index 32.
            uint32 Editor : 1;
            uint32 ColorGrading : 1;
            uint32 Grain : 1;
            uint32 DepthOfField : 1;
            uint32 SeparateTranslucency : 1;
            uint32 MotionBlur : 1;
            uint32 Atmosphere : 1;
            uint32 Sky : 1;
            uint32 Landscape : 1;
            uint32 StaticMeshes : 1;
            uint32 SkeletalMeshes : 1;
            uint32 InstancedStaticMeshes : 1;
            uint32 DirectLighting : 1;
            uint32 DynamicShadows : 1;
            uint32 Refraction : 1;
            uint32 ToneCurve : 1;
            uint32 Wireframe : 1;
            // Flag49 to Flag65 keep ScreenSpaceReflections at index 66.
            uint32 Flag49 : 1;
            uint32 Flag50 : 1;
            uint32 Flag51 : 1;
            uint32 Flag52 : 1;
            uint32 Flag53 : 1;
            uint32 Flag54 : 1;
            uint32 Flag55 : 1;
            uint32 Flag56 : 1;
            uint32 Flag57 : 1;
            uint32 Flag58 : 1;
            uint32 Flag59 : 1;
            uint32 Flag60 : 1;
            uint32 Flag61 : 1;
            uint32 Flag62 : 1;
            uint32 Flag63 : 1;
            uint32 Flag64 : 1;
            uint32 Flag65 : 1;
            uint32 ScreenSpaceReflections : 1;
            uint32 LumenReflections : 1;
            uint32 Flag68 : 1;
            uint32 Flag69 : 1;
            uint32 Flag70 : 1;
            uint32 Flag71 : 1;
            uint32 Flag72 : 1;
            uint32 Flag73 : 1;
            uint32 Flag74 : 1;
            uint32 Flag75 : 1;
            uint32 Flag76 : 1;
            uint32 Flag77 : 1;
            uint32 Flag78 : 1;
            uint32 Flag79 : 1;
            uint32 Flag80 : 1;
            uint32 Flag81 : 1;
            uint32 Flag82 : 1;
            uint32 Flag83 : 1;
            uint32 Flag84 : 1;
            uint32 Flag85 : 1;
            uint32 Flag86 : 1;
            // Index 87, the 88th field counting from PostProcessing.
            uint32 ContactShadows : 1;
            uint32 Flag88 : 1;
            uint32 Flag89 : 1;
            uint32 Flag90 : 1;
            uint32 Flag91 : 1;
            uint32 Flag92 : 1;
            uint32 Flag93 : 1;
            uint32 Flag94 : 1;
            uint32 Flag95 : 1;
            uint32 Flag96 : 1;
            uint32 Flag97 : 1;
            uint32 Flag98 : 1;
            uint32 Flag99 : 1;
            uint32 Flag100 : 1;
            uint32 Flag101 : 1;
            uint32 Flag102 : 1;
            uint32 Flag103 : 1;
            uint32 Flag104 : 1;
            uint32 Flag105 : 1;
            uint32 Flag106 : 1;
            uint32 Flag107 : 1;
            uint32 Particles : 1;
            uint32 Flag109 : 1;
            uint32 Flag110 : 1;
            uint32 Flag111 : 1;
            uint32 Flag112 : 1;
            uint32 Flag113 : 1;
            uint32 Flag114 : 1;
            uint32 Flag115 : 1;
            uint32 Flag116 : 1;
            uint32 Flag117 : 1;
            uint32 Flag118 : 1;
            uint32 Flag119 : 1;
            uint32 Flag120 : 1;
            uint32 Flag121 : 1;
            uint32 Flag122 : 1;
            // Index 123, bit 27 of Words[3].
            uint32 HitProxies : 1;
            uint32 Flag124 : 1;
            uint32 Flag125 : 1;
            uint32 Flag126 : 1;
            uint32 Flag127 : 1;
            uint32 Flag128 : 1;
            uint32 Flag129 : 1;
            uint32 Flag130 : 1;
            uint32 Flag131 : 1;
            uint32 Flag132 : 1;
            uint32 Flag133 : 1;
            uint32 Flag134 : 1;
            uint32 Flag135 : 1;
            uint32 Flag136 : 1;
            uint32 Flag137 : 1;
            uint32 Flag138 : 1;
            uint32 Flag139 : 1;
            uint32 LightShafts : 1;
            uint32 Flag141 : 1;
            uint32 Flag142 : 1;
            uint32 Flag143 : 1;
            uint32 Flag144 : 1;
            uint32 Flag145 : 1;
            uint32 Flag146 : 1;
            uint32 Flag147 : 1;
            uint32 Flag148 : 1;
            uint32 Flag149 : 1;
            uint32 Flag150 : 1;
            uint32 Flag151 : 1;
            uint32 Flag152 : 1;
            uint32 Flag153 : 1;
            uint32 Flag154 : 1;
            uint32 Flag155 : 1;
            uint32 Flag156 : 1;
            uint32 Flag157 : 1;
            uint32 Flag158 : 1;
            uint32 Flag159 : 1;
            uint32 Flag160 : 1;
            uint32 Flag161 : 1;
            uint32 Flag162 : 1;
            uint32 Flag163 : 1;
            uint32 Flag164 : 1;
            // Index 165, bit 5 of Words[5].
            uint32 ScreenSpaceAO : 1;
            uint32 Flag166 : 1;
            uint32 GlobalIllumination : 1;
            uint32 VolumetricFog : 1;
            uint32 Flag169 : 1;
            uint32 Flag170 : 1;
            uint32 Flag171 : 1;
            uint32 Flag172 : 1;
            uint32 Flag173 : 1;
            uint32 Flag174 : 1;
            uint32 Flag175 : 1;
            uint32 Flag176 : 1;
            uint32 Flag177 : 1;
            uint32 Flag178 : 1;
            uint32 Flag179 : 1;
            uint32 Flag180 : 1;
            uint32 Flag181 : 1;
            uint32 Flag182 : 1;
            uint32 Flag183 : 1;
            uint32 Flag184 : 1;
            uint32 Flag185 : 1;
            uint32 Flag186 : 1;
            uint32 Flag187 : 1;
            uint32 Flag188 : 1;
            uint32 Flag189 : 1;
            uint32 Flag190 : 1;
            uint32 Flag191 : 1;
            uint32 Flag192 : 1;
            uint32 Flag193 : 1;
            uint32 Flag194 : 1;
            uint32 Flag195 : 1;
            uint32 Flag196 : 1;
            uint32 Flag197 : 1;
            uint32 Flag198 : 1;
            uint32 Flag199 : 1;
            uint32 Flag200 : 1;
            uint32 Flag201 : 1;
            uint32 Flag202 : 1;
            uint32 Flag203 : 1;
            uint32 Flag204 : 1;
            // Fog at index 205; Flag206 to Flag255 pad the rest of word 6 and all of word 7.
            uint32 Fog : 1;
            uint32 Flag206 : 1;
            uint32 Flag207 : 1;
            uint32 Flag208 : 1;
            uint32 Flag209 : 1;
            uint32 Flag210 : 1;
            uint32 Flag211 : 1;
            uint32 Flag212 : 1;
            uint32 Flag213 : 1;
            uint32 Flag214 : 1;
            uint32 Flag215 : 1;
            uint32 Flag216 : 1;
            uint32 Flag217 : 1;
            uint32 Flag218 : 1;
            uint32 Flag219 : 1;
            uint32 Flag220 : 1;
            uint32 Flag221 : 1;
            uint32 Flag222 : 1;
            uint32 Flag223 : 1;
            uint32 Flag224 : 1;
            uint32 Flag225 : 1;
            uint32 Flag226 : 1;
            uint32 Flag227 : 1;
            uint32 Flag228 : 1;
            uint32 Flag229 : 1;
            uint32 Flag230 : 1;
            uint32 Flag231 : 1;
            uint32 Flag232 : 1;
            uint32 Flag233 : 1;
            uint32 Flag234 : 1;
            uint32 Flag235 : 1;
            uint32 Flag236 : 1;
            uint32 Flag237 : 1;
            uint32 Flag238 : 1;
            uint32 Flag239 : 1;
            uint32 Flag240 : 1;
            uint32 Flag241 : 1;
            uint32 Flag242 : 1;
            uint32 Flag243 : 1;
            uint32 Flag244 : 1;
            uint32 Flag245 : 1;
            uint32 Flag246 : 1;
            uint32 Flag247 : 1;
            uint32 Flag248 : 1;
            uint32 Flag249 : 1;
            uint32 Flag250 : 1;
            uint32 Flag251 : 1;
            uint32 Flag252 : 1;
            uint32 Flag253 : 1;
            uint32 Flag254 : 1;
            // Last of the 256 bits, bit 31 of Words[7]; any field after it would start a ninth
            // word and fail the size check below.
            uint32 Flag255 : 1;
        };
    };

    // Game mode: every flag on (custom flags too). Editor mode is the same here; All0 clears everything.
    explicit FEngineShowFlags(EShowFlagInitMode InitMode = ESFIM_Game);

    // No range check: Index must be 0 to NumWords - 1.
    uint32 GetWord(int32 Index) const { return Words[Index]; }
    // Replaces all 32 flags of that word at once, named and placeholder alike; Index must be in
    // the same 0 to 7 range.
    void SetWord(int32 Index, uint32 Value) { Words[Index] = Value; }
    // Takes any uint32; indices from 256 up return false instead of reading past Words.
    bool GetSingleFlag(uint32 Index) const
    {
        // Example: Index 205 shifts Words[6] right by 13 and tests the low bit, which is the Fog
        // field.
        return Index < 256 && ((Words[Index / 32] >> (Index % 32)) & 1u) != 0;
    }
    // Index-based counterpart of the named setters, and the only per-flag way to reach the
    // placeholder flags.
    void SetSingleFlag(uint32 Index, bool bSet);
    // Index of a named flag ("Tonemapper"), or -1.
    static int32 FindIndexByName(const TCHAR* Name);
    // Lookup in the other direction from FindIndexByName; the FlagN placeholders have no entry in
    // EShowFlagIndex.
    static FString FindNameByIndex(uint32 Index);

    bool operator==(const FEngineShowFlags& O) const;
    // Defined through operator==, so the two operators always agree.
    bool operator!=(const FEngineShowFlags& O) const { return !(*this == O); }

    // Each setter writes a single bit of its word and leaves the other 31 untouched; bSet ? 1 : 0
    // stores exactly 0 or 1 in the one-bit field.
    void SetPostProcessing(bool bSet) { PostProcessing = bSet ? 1 : 0; }
    void SetBloom(bool bSet) { Bloom = bSet ? 1 : 0; }
    void SetLocalExposure(bool bSet) { LocalExposure = bSet ? 1 : 0; }
    void SetTonemapper(bool bSet) { Tonemapper = bSet ? 1 : 0; }
    void SetRendering(bool bSet) { Rendering = bSet ? 1 : 0; }
    void SetTemporalAA(bool bSet) { TemporalAA = bSet ? 1 : 0; }
    void SetAntiAliasing(bool bSet) { AntiAliasing = bSet ? 1 : 0; }
    void SetEyeAdaptation(bool bSet) { EyeAdaptation = bSet ? 1 : 0; }
    void SetTranslucency(bool bSet) { Translucency = bSet ? 1 : 0; }
    void SetLighting(bool bSet) { Lighting = bSet ? 1 : 0; }
    void SetMaterials(bool bSet) { Materials = bSet ? 1 : 0; }
    void SetLensFlares(bool bSet) { LensFlares = bSet ? 1 : 0; }
    void SetDecals(bool bSet) { Decals = bSet ? 1 : 0; }
    void SetVignette(bool bSet) { Vignette = bSet ? 1 : 0; }
    void SetSceneColorFringe(bool bSet) { SceneColorFringe = bSet ? 1 : 0; }
    void SetAmbientOcclusion(bool bSet) { AmbientOcclusion = bSet ? 1 : 0; }
    void SetGame(bool bSet) { Game = bSet ? 1 : 0; }
    void SetEditor(bool bSet) { Editor = bSet ? 1 : 0; }
    void SetColorGrading(bool bSet) { ColorGrading = bSet ? 1 : 0; }
    void SetGrain(bool bSet) { Grain = bSet ? 1 : 0; }
    void SetDepthOfField(bool bSet) { DepthOfField = bSet ? 1 : 0; }
    void SetSeparateTranslucency(bool bSet) { SeparateTranslucency = bSet ? 1 : 0; }
    void SetMotionBlur(bool bSet) { MotionBlur = bSet ? 1 : 0; }
    void SetAtmosphere(bool bSet) { Atmosphere = bSet ? 1 : 0; }
    void SetSky(bool bSet) { Sky = bSet ? 1 : 0; }
    void SetLandscape(bool bSet) { Landscape = bSet ? 1 : 0; }
    void SetStaticMeshes(bool bSet) { StaticMeshes = bSet ? 1 : 0; }
    void SetSkeletalMeshes(bool bSet) { SkeletalMeshes = bSet ? 1 : 0; }
    void SetInstancedStaticMeshes(bool bSet) { InstancedStaticMeshes = bSet ? 1 : 0; }
    void SetDirectLighting(bool bSet) { DirectLighting = bSet ? 1 : 0; }
    void SetDynamicShadows(bool bSet) { DynamicShadows = bSet ? 1 : 0; }
    void SetRefraction(bool bSet) { Refraction = bSet ? 1 : 0; }
    void SetToneCurve(bool bSet) { ToneCurve = bSet ? 1 : 0; }
    void SetWireframe(bool bSet) { Wireframe = bSet ? 1 : 0; }
    void SetScreenSpaceReflections(bool bSet) { ScreenSpaceReflections = bSet ? 1 : 0; }
    void SetLumenReflections(bool bSet) { LumenReflections = bSet ? 1 : 0; }
    void SetContactShadows(bool bSet) { ContactShadows = bSet ? 1 : 0; }
    void SetParticles(bool bSet) { Particles = bSet ? 1 : 0; }
    void SetHitProxies(bool bSet) { HitProxies = bSet ? 1 : 0; }
    void SetLightShafts(bool bSet) { LightShafts = bSet ? 1 : 0; }
    void SetScreenSpaceAO(bool bSet) { ScreenSpaceAO = bSet ? 1 : 0; }
    void SetGlobalIllumination(bool bSet) { GlobalIllumination = bSet ? 1 : 0; }
    void SetVolumetricFog(bool bSet) { VolumetricFog = bSet ? 1 : 0; }
    // Fog is the last named setter; placeholder flags have no setter and are reached only through
    // SetSingleFlag or SetWord.
    void SetFog(bool bSet) { Fog = bSet ? 1 : 0; }
};
// Guards the 8-word layout: GetWord, SetWord and GetSingleFlag index Words with the same
// arithmetic, so the struct must be exactly NumWords * 4 bytes with nothing added.
static_assert(sizeof(FEngineShowFlags) == 32, "show flags are 8 words of 32 bits");

// Turns on the flags game mode uses for a game view (all of them in the stand-in).
void EngineShowFlagOverride(EShowFlagInitMode ShowFlagInitMode, int32 ViewModeIndex,
                            FEngineShowFlags& EngineShowFlags, bool bCanDisableTonemapper);
