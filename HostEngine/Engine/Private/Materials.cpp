/*
 * Loads materials from plain-text descriptor files and resolves parameters through material
 * instance chains. A descriptor holds Key=Value lines naming the domain, blendable location,
 * shader file and entry point, plus scalar defaults and texture slots, and LoadFromDescriptor
 * turns it into a UMaterial. UMaterialInstance looks up its own overrides first and then asks its
 * parent, down to the UMaterial defaults, and dynamic instances add setters for those overrides.
 * StaticLoadObject maps a content path to a .mat file, loads it, roots it and caches it by path
 * until ResetLoadedContentObjects unroots and forgets every cached object.
 */
#include "Materials/Material.h"
#include "Materials/MaterialInstanceDynamic.h"

#include "Engine/Texture.h"
#include "Interfaces/IPluginManager.h"
#include "Misc/FileHelper.h"
#include "Misc/Paths.h"
#include "UObject/GarbageCollection.h"

#include <mutex>

DEFINE_LOG_CATEGORY_STATIC(LogMaterial, Log, All);

namespace
{
// Guards GLoadedObjects, which StaticLoadObject and ResetLoadedContentObjects share.
std::mutex GLoadedMutex;
// Weak entries, so a cached path whose object is gone is loaded again rather than returned.
TMap<FString, TWeakObjectPtr<UObject>> GLoadedObjects;

// Accepts only text that strtof consumes entirely after trimming. Example: " 0.5 " gives 0.5,
// while "0.5x" or an empty value fails.
bool ParseFloat(const FString& Text, float& Out)
{
    const std::string S = Text.TrimStartAndEnd().ToUtf8();
    if (S.empty())
        return false;
    char* End = nullptr;
    Out = std::strtof(S.c_str(), &End);
    return End && *End == '\0';
}
} // namespace

bool UMaterialInterface::GetScalarParameterValue(const FName& ParameterName, float& OutValue) const
{
    (void)ParameterName;
    (void)OutValue;
    // The base interface has no values of its own; derived classes override these lookups.
    return false;
}

bool UMaterialInterface::GetTextureParameterValue(const FName& ParameterName, UTexture*& OutValue) const
{
    (void)ParameterName;
    (void)OutValue;
    return false;
}

TArray<FName> UMaterialInterface::GetScalarParameterNames() const
{
    TArray<FName> Names;
    // Names come from the root material, so an instance lists its chain's defaults, not only its
    // own overrides.
    if (const UMaterial* M = GetMaterial())
        for (const auto& Pair : M->ScalarParameterDefaults)
            Names.Add(Pair.Key);
    return Names;
}

TArray<FName> UMaterialInterface::GetTextureParameterNames() const
{
    TArray<FName> Names;
    if (const UMaterial* M = GetMaterial())
        for (const auto& Pair : M->TextureParameterDefaults)
            Names.Add(Pair.Key);
    return Names;
}

EMaterialDomain UMaterialInterface::GetMaterialDomain() const
{
    const UMaterial* M = GetMaterial();
    // Without a root material, as for an instance with no parent, the defaults are surface domain
    // and after tonemapping.
    return M ? M->MaterialDomain : MD_Surface;
}

EBlendableLocation UMaterialInterface::GetBlendableLocation() const
{
    const UMaterial* M = GetMaterial();
    return M ? M->BlendableLocation : BL_AfterTonemapping;
}

bool UMaterial::GetScalarParameterValue(const FName& ParameterName, float& OutValue) const
{
    if (const float* V = ScalarParameterDefaults.Find(ParameterName))
    {
        OutValue = *V;
        return true;
    }
    return false;
}

bool UMaterial::GetTextureParameterValue(const FName& ParameterName, UTexture*& OutValue) const
{
    if (UTexture* const* V = TextureParameterDefaults.Find(ParameterName))
    {
        OutValue = *V;
        return true;
    }
    return false;
}

UMaterial* UMaterial::LoadFromDescriptor(const FString& DescriptorFile, UObject* Outer, FString* OutError)
{
    // Logs and returns null; OutError, when given, receives the same message.
    auto Fail = [&](const FString& Message) -> UMaterial*
    {
        KX_LOG(LogMaterial, Error, TEXT("Material %s: %s"), *DescriptorFile, *Message);
        if (OutError)
            *OutError = Message;
        return nullptr;
    };
    FString Text;
    if (!FFileHelper::LoadFileToString(Text, *DescriptorFile))
        return Fail(TEXT("cannot read the file"));

    TArray<FString> Lines;
    // Empty lines are culled here; each remaining line is cut at the first ';', trimmed, and
    // skipped if empty or starting with '#'.
    Text.ParseIntoArrayLines(Lines, true);
    // Values used when a key is absent; Entry defaults to MainPS.
    EMaterialDomain Domain = MD_Surface;
    EBlendableLocation Location = BL_AfterTonemapping;
    FString Shader;
    FString Entry = TEXT("MainPS");
    TMap<FName, float> Scalars;
    TArray<FName> Textures;
    for (int32 LineIndex = 0; LineIndex < Lines.Num(); ++LineIndex)
    {
        FString Line = Lines[LineIndex];
        int32 Comment = INDEX_NONE;
        if (Line.FindChar(TCHAR(';'), Comment))
            Line = Line.Left(Comment);
        Line.TrimStartAndEndInline();
        if (Line.IsEmpty() || Line.StartsWith(TEXT("#")))
            continue;
        FString Key, Value;
        // Splits on the first '=', so a value may itself contain '='. Example: "Scalar.Intensity =
        // 0.5" gives key Scalar.Intensity and value 0.5 after trimming.
        if (!Line.Split(TEXT("="), &Key, &Value))
            return Fail(FString::Printf(TEXT("line %d: expected Key=Value"), LineIndex + 1));
        Key.TrimStartAndEndInline();
        Value.TrimStartAndEndInline();
        // Repeated keys are allowed; a later Domain, BlendableLocation, Shader or Entry line
        // overrides an earlier one.
        if (Key == TEXT("Domain"))
        {
            if (Value == TEXT("PostProcess"))
                Domain = MD_PostProcess;
            else if (Value == TEXT("Surface"))
                Domain = MD_Surface;
            else
                return Fail(FString::Printf(TEXT("line %d: unknown domain %s"), LineIndex + 1, *Value));
        }
        else if (Key == TEXT("BlendableLocation"))
        {
            if (Value == TEXT("AfterTonemapping"))
                Location = BL_AfterTonemapping;
            else if (Value == TEXT("BeforeTonemapping"))
                Location = BL_BeforeTonemapping;
            else
                return Fail(
                    FString::Printf(TEXT("line %d: unknown blendable location %s"), LineIndex + 1, *Value));
        }
        else if (Key == TEXT("Shader"))
        {
            Shader = Value;
        }
        else if (Key == TEXT("Entry"))
        {
            Entry = Value;
        }
        else if (Key.StartsWith(TEXT("Scalar.")))
        {
            float F = 0.0f;
            if (!ParseFloat(Value, F))
                return Fail(FString::Printf(TEXT("line %d: %s is not a number"), LineIndex + 1, *Value));
            // RightChop(7) drops the seven-character "Scalar." prefix, so Scalar.Intensity stores
            // Intensity; a repeated name keeps the later value.
            Scalars.Add(FName(Key.RightChop(7)), F);
        }
        else if (Key.StartsWith(TEXT("Texture.")))
        {
            // Texture lines must have an empty value, as in "Texture.Mask=", because every texture
            // slot starts with a null default.
            if (!Value.IsEmpty())
                return Fail(
                    FString::Printf(TEXT("line %d: texture parameters have no default"), LineIndex + 1));
            // RightChop(8) drops the eight-character "Texture." prefix.
            Textures.Add(FName(Key.RightChop(8)));
        }
        else
        {
            return Fail(FString::Printf(TEXT("line %d: unknown key %s"), LineIndex + 1, *Key));
        }
    }
    // Shader is the only required key.
    if (Shader.IsEmpty())
        return Fail(TEXT("no Shader"));
    // A path not starting with '/' is taken relative to the descriptor's folder. Example:
    // Shaders/Blur.usf in /Proj/Content/Fx.mat becomes /Proj/Content/Shaders/Blur.usf.
    if (!Shader.StartsWith(TEXT("/")))
        Shader = FPaths::Combine(FPaths::GetPath(DescriptorFile), Shader);

    // The object is named after the descriptor's base file name and placed in the transient
    // package when no outer is given.
    UMaterial* Material =
        NewObject<UMaterial>(Outer ? Outer : GetTransientPackage(), UMaterial::StaticClass(),
                             FName(FPaths::GetBaseFilename(DescriptorFile)));
    if (!Material)
        return Fail(TEXT("object creation failed"));
    Material->MaterialDomain = Domain;
    Material->BlendableLocation = Location;
    Material->ShaderFile = Shader;
    Material->ShaderEntryPoint = Entry;
    Material->ScalarParameterDefaults = Scalars;
    for (const FName& Name : Textures)
        Material->TextureParameterDefaults.Add(Name, nullptr);
    return Material;
}

void UMaterial::AddReferencedObjects(FReferenceCollector& Collector)
{
    UMaterialInterface::AddReferencedObjects(Collector);
    for (auto& Pair : TextureParameterDefaults)
        Collector.AddReferencedObject(Pair.Value);
}

void UMaterialInstance::AddReferencedObjects(FReferenceCollector& Collector)
{
    UMaterialInterface::AddReferencedObjects(Collector);
    // The parent is reported along with override textures, so the whole parent chain stays
    // reachable from a referenced instance.
    Collector.AddReferencedObject(Parent);
    for (auto& Pair : TextureParameterValues)
        Collector.AddReferencedObject(Pair.Value);
}

UMaterial* UMaterialInstance::GetMaterial()
{
    return Parent ? Parent->GetMaterial() : nullptr;
}

const UMaterial* UMaterialInstance::GetMaterial() const
{
    // The cast selects the const overload of GetMaterial.
    return Parent ? static_cast<const UMaterialInterface*>(Parent)->GetMaterial() : nullptr;
}

bool UMaterialInstance::GetScalarParameterValue(const FName& ParameterName, float& OutValue) const
{
    // Own overrides win; otherwise the lookup recurses up the parent chain. Example: an override
    // of 2 over a material default of 1 returns 2, and after ClearParameterValues it returns 1.
    if (const float* V = ScalarParameterValues.Find(ParameterName))
    {
        OutValue = *V;
        return true;
    }
    return Parent ? Parent->GetScalarParameterValue(ParameterName, OutValue) : false;
}

bool UMaterialInstance::GetTextureParameterValue(const FName& ParameterName, UTexture*& OutValue) const
{
    if (UTexture* const* V = TextureParameterValues.Find(ParameterName))
    {
        OutValue = *V;
        return true;
    }
    return Parent ? Parent->GetTextureParameterValue(ParameterName, OutValue) : false;
}

UMaterialInstanceDynamic* UMaterialInstanceDynamic::Create(UMaterialInterface* ParentMaterial,
                                                           UObject* InOuter)
{
    return Create(ParentMaterial, InOuter, NAME_None);
}

UMaterialInstanceDynamic* UMaterialInstanceDynamic::Create(UMaterialInterface* ParentMaterial,
                                                           UObject* InOuter, FName Name)
{
    // No instance is created without a parent; the outer defaults to the transient package.
    if (!ParentMaterial)
        return nullptr;
    UMaterialInstanceDynamic* Instance =
        NewObject<UMaterialInstanceDynamic>(InOuter ? InOuter : GetTransientPackage(), nullptr, Name);
    if (Instance)
        Instance->Parent = ParentMaterial;
    return Instance;
}

void UMaterialInstanceDynamic::SetScalarParameterValue(FName ParameterName, float Value)
{
    // Setting a name again replaces its earlier value.
    ScalarParameterValues.Add(ParameterName, Value);
}

void UMaterialInstanceDynamic::SetTextureParameterValue(FName ParameterName, UTexture* Value)
{
    TextureParameterValues.Add(ParameterName, Value);
}

float UMaterialInstanceDynamic::K2_GetScalarParameterValue(FName ParameterName) const
{
    // Names found nowhere in the chain read as 0.
    float Value = 0.0f;
    GetScalarParameterValue(ParameterName, Value);
    return Value;
}

UTexture* UMaterialInstanceDynamic::K2_GetTextureParameterValue(FName ParameterName) const
{
    // Names found nowhere in the chain read as null.
    UTexture* Value = nullptr;
    GetTextureParameterValue(ParameterName, Value);
    return Value;
}

void UMaterialInstanceDynamic::ClearParameterValues()
{
    ScalarParameterValues.Empty();
    TextureParameterValues.Empty();
}

// Example: /Game/Fx/Blur.Blur drops ".Blur", splits into mount Game and rest Fx/Blur, and yields
// ProjectDir/Content/Fx/Blur plus "." and Extension; any other mount is looked up as a plugin and
// uses its content folder. A path without a leading '/', without a second '/', or naming an
// unknown plugin yields an empty string.
FString ResolveContentObjectFile(const FString& ObjectPath, const TCHAR* Extension)
{
    // "/<Mount>/<Path>/<Name>.<Name>" -> mount point and package path.
    FString Path = ObjectPath;
    int32 Dot = INDEX_NONE;
    if (Path.FindLastChar(TCHAR('.'), Dot))
        Path = Path.Left(Dot);
    if (!Path.StartsWith(TEXT("/")))
        return FString();
    FString Mount, Rest;
    if (!Path.RightChop(1).Split(TEXT("/"), &Mount, &Rest))
        return FString();
    FString ContentDir;
    if (Mount == TEXT("Game"))
    {
        ContentDir = FPaths::Combine(FPaths::ProjectDir(), TEXT("Content"));
    }
    else
    {
        TSharedPtr<IPlugin> Plugin = IPluginManager::Get().FindPlugin(Mount);
        if (!Plugin)
            return FString();
        ContentDir = Plugin->GetContentDir();
    }
    return FPaths::Combine(ContentDir, Rest) + TEXT(".") + Extension;
}

UObject* StaticLoadObject(UClass* Class, UObject* InOuter, const TCHAR* Name, const TCHAR* Filename,
                          uint32 LoadFlags)
{
    (void)Filename;
    (void)LoadFlags;
    // A null name becomes an empty path; Filename and LoadFlags play no part.
    const FString ObjectPath(Name ? Name : TEXT(""));
    {
        std::lock_guard<std::mutex> Lock(GLoadedMutex);
        // A cached object is returned only if it still exists and fits the requested class; a null
        // class accepts any cached object.
        if (const TWeakObjectPtr<UObject>* Existing = GLoadedObjects.Find(ObjectPath))
            if (UObject* Object = Existing->Get(); Object && (!Class || Object->IsA(Class)))
                return Object;
    }
    // Proceeds only when UMaterial is the requested class or derives from it, so asking for a base
    // class still loads a material.
    if (!Class || !UMaterial::StaticClass()->IsChildOf(Class))
    {
        KX_LOG(LogMaterial, Warning, TEXT("Failed to load '%s': only materials can be loaded"), *ObjectPath);
        return nullptr;
    }
    // The descriptor file sits at the resolved content path with a .mat extension.
    const FString File = ResolveContentObjectFile(ObjectPath, TEXT("mat"));
    if (File.IsEmpty() || !FPaths::FileExists(File))
    {
        KX_LOG(LogMaterial, Warning, TEXT("Failed to find object '%s' (%s)"), *ObjectPath,
               File.IsEmpty() ? TEXT("unknown mount point") : *File);
        return nullptr;
    }
    UMaterial* Material = UMaterial::LoadFromDescriptor(File, InOuter, nullptr);
    if (!Material)
        return nullptr;
    // Loaded content stays loaded, as if its package kept it.
    Material->AddToRoot();
    std::lock_guard<std::mutex> Lock(GLoadedMutex);
    // Adding replaces any stale entry left under the same path.
    GLoadedObjects.Add(ObjectPath, TWeakObjectPtr<UObject>(Material));
    return Material;
}

void ResetLoadedContentObjects()
{
    std::lock_guard<std::mutex> Lock(GLoadedMutex);
    // Every cached object still alive is unrooted, then all entries are dropped, so later loads
    // read the files again.
    for (const auto& Pair : GLoadedObjects)
        if (UObject* Object = Pair.Value.Get())
            Object->RemoveFromRoot();
    GLoadedObjects.Empty();
}
