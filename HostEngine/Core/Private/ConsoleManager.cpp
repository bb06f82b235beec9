/*
 * Keeps a process-wide registry of typed console variables, each holding an int, float or string
 * value with help text, flags and the priority of the source that last set it.
 * IConsoleManager::Get returns one lazily built FConsoleManager, whose constructor registers the
 * engine variables; Register creates or revives an FConsoleVariable, owned by a vector and looked
 * up through a name-keyed map. Set applies a value only when the caller's SetBy priority is at
 * least the stored one, and every attempt, applied or refused, goes into one shared, capped write
 * history. Each variable guards its state with its own mutex, the manager its map with a recursive
 * mutex, and the history has a third.
 */
#include "HAL/IConsoleManager.h"
#include <memory>
#include <mutex>
#include <vector>

DEFINE_LOG_CATEGORY_STATIC(LogConsoleManager, Log, All);

namespace
{
// Chosen at registration and fixed for the variable's life; it decides how Assign parses text and
// which stored field each getter reads.
enum class EVariableType
{
    Int,
    Float,
    String
};

// Masks off every non-SetBy bit first, so a whole flag word can be passed; a value matching no
// listed source yields "Unknown". Used only to label log text.
const TCHAR* SetByName(uint32 SetBy)
{
    switch (SetBy & ECVF_SetByMask)
    {
    case ECVF_SetByConstructor:
        return TEXT("Constructor");
    case ECVF_SetByScalability:
        return TEXT("Scalability");
    case ECVF_SetByGameSetting:
        return TEXT("GameSetting");
    case ECVF_SetByProjectSetting:
        return TEXT("ProjectSetting");
    case ECVF_SetBySystemSettingsIni:
        return TEXT("SystemSettingsIni");
    case ECVF_SetByDeviceProfile:
        return TEXT("DeviceProfile");
    case ECVF_SetByConsoleVariablesIni:
        return TEXT("ConsoleVariablesIni");
    case ECVF_SetByCommandline:
        return TEXT("Commandline");
    case ECVF_SetByCode:
        return TEXT("Code");
    case ECVF_SetByConsole:
        return TEXT("Console");
    default:
        return TEXT("Unknown");
    }
}

// Set calls of all variables, in call order; the latest Capacity of them, so that a long run whose code sets
// a variable every frame does not grow without limit.
class FWriteHistory
{
public:
    // With this capacity a full history drops its 10000 oldest entries before the next one is
    // added, leaving 90001.
    static constexpr int32 Capacity = 100000;

    // Set calls this while it holds a variable's lock, so the history lock must never be held
    // while calling back into a variable.
    void Add(FConsoleVariableWrite&& Write)
    {
        std::lock_guard<std::mutex> L(Mutex);
        // Dropped a tenth at a time, so that a full history does not move every entry on each write.
        if (Writes.Num() >= Capacity)
            Writes.RemoveAt(0, Capacity / 10);
        Writes.Add(std::move(Write));
    }
    // A null name returns the whole history; otherwise only entries whose name matches ignoring
    // case, still in call order. Either way the result is a copy made under the lock, so the
    // caller can walk it while other threads keep writing.
    TArray<FConsoleVariableWrite> Get(const TCHAR* Name) const
    {
        std::lock_guard<std::mutex> L(Mutex);
        if (!Name)
            return Writes;
        TArray<FConsoleVariableWrite> Out;
        for (const FConsoleVariableWrite& W : Writes)
            if (W.Name.Equals(Name, ESearchCase::IgnoreCase))
                Out.Add(W);
        return Out;
    }
    void Clear()
    {
        std::lock_guard<std::mutex> L(Mutex);
        Writes.Empty();
    }

private:
    mutable std::mutex Mutex;
    TArray<FConsoleVariableWrite> Writes;
};
// Function-local static built on first use and shared by every variable, so writes from all
// threads land in one ordered list.
FWriteHistory& History()
{
    static FWriteHistory H;
    return H;
}

// Name and Type never change after construction; Reset rewrites help, flags and value when the
// same name is registered again after an unregister.
class FConsoleVariable final : public IConsoleVariable
{
public:
    FConsoleVariable(const FString& InName, EVariableType InType) : Name(InName), Type(InType) {}

    // Strips the SetBy bits and the unregistered bit from the incoming flags, so a reused object
    // comes back registered and at constructor priority, letting the next Set apply. Nothing is
    // written to the history here.
    void Reset(const FString& DefaultText, const TCHAR* InHelp, uint32 InFlags)
    {
        std::lock_guard<std::mutex> L(Mutex);
        Help = InHelp ? FString(InHelp) : FString();
        Flags = InFlags & ~(ECVF_SetByMask | ECVF_Unregistered);
        SetBy = ECVF_SetByConstructor;
        Assign(DefaultText);
    }
    EVariableType GetType() const { return Type; }
    bool IsRegistered() const
    {
        std::lock_guard<std::mutex> L(Mutex);
        return (Flags & ECVF_Unregistered) == 0;
    }
    void SetRegistered(bool bRegistered)
    {
        std::lock_guard<std::mutex> L(Mutex);
        Flags = bRegistered ? (Flags & ~ECVF_Unregistered) : (Flags | ECVF_Unregistered);
    }

    const TCHAR* GetHelp() const override { return *Help; }
    EConsoleVariableFlags GetFlags() const override
    {
        std::lock_guard<std::mutex> L(Mutex);
        // Flags never holds SetBy bits (Reset masks them out), so the current priority is merged
        // in only here.
        return static_cast<EConsoleVariableFlags>(Flags | SetBy);
    }
    IConsoleVariable* AsVariable() override { return this; }

    // A source whose SetBy value is numerically at least the stored one wins, so equal sources
    // overwrite each other, for example two console sets in a row both apply. A null value is
    // taken as empty text.
    void Set(const TCHAR* InValue, EConsoleVariableFlags InSetBy) override
    {
        // Only the SetBy bits of the argument count; any other flag bits passed in are ignored.
        const uint32 NewSetBy = static_cast<uint32>(InSetBy) & ECVF_SetByMask;
        const FString Text = InValue ? FString(InValue) : FString();
        uint32 OldSetBy;
        {
            std::lock_guard<std::mutex> L(Mutex);
            OldSetBy = SetBy;
            // Value, priority and history entry change under the same lock, so the history order
            // matches the order in which values became current.
            if (NewSetBy >= SetBy)
            {
                SetBy = NewSetBy;
                Assign(Text);
                History().Add({Name, Text, static_cast<EConsoleVariableFlags>(NewSetBy), true});
                return;
            }
        }
        // Refused attempts are recorded with false after the lock is released; the warning below
        // reads the value through GetString, which takes the same non-recursive mutex, so it has
        // to run outside the locked block.
        History().Add({Name, Text, static_cast<EConsoleVariableFlags>(NewSetBy), false});
        KX_LOG(LogConsoleManager, Warning,
               TEXT("Setting the console variable '%s' with 'SetBy%s' was ignored as it is lower priority "
                    "than the previous 'SetBy%s'. Value remains '%s'"),
               *Name, SetByName(NewSetBy), SetByName(OldSetBy), *GetString());
    }
    int32 GetInt() const override
    {
        std::lock_guard<std::mutex> L(Mutex);
        // A float variable truncates toward zero, e.g. 2.9 reads as 2 and -2.9 as -2. A string
        // variable returns 0, since Assign never parses strings and both numeric fields keep their
        // initial zero.
        return Type == EVariableType::Float ? static_cast<int32>(FloatValue) : IntValue;
    }
    float GetFloat() const override
    {
        std::lock_guard<std::mutex> L(Mutex);
        return Type == EVariableType::Int ? static_cast<float>(IntValue) : FloatValue;
    }
    FString GetString() const override
    {
        std::lock_guard<std::mutex> L(Mutex);
        switch (Type)
        {
        case EVariableType::Int:
            // Number text is rebuilt from the parsed value, not the text that was set: setting
            // "true" on an int reads back "1", and %g keeps six significant digits.
            return FString::Printf(TEXT("%d"), IntValue);
        case EVariableType::Float:
            return FString::Printf(TEXT("%g"), static_cast<double>(FloatValue));
        default:
            return StringValue;
        }
    }

private:
    // Caller holds Mutex.
    void Assign(const FString& Text)
    {
        // The trimmed text is what gets parsed, while StringValue keeps the text untrimmed; "true"
        // and "false" in any case map to 1 and 0 before numeric parsing, so " TRUE " gives int 1
        // or float 1.0.
        const FString T = Text.TrimStartAndEnd();
        const bool bTrue = T.Equals(TEXT("true"), ESearchCase::IgnoreCase);
        const bool bFalse = T.Equals(TEXT("false"), ESearchCase::IgnoreCase);
        StringValue = Text;
        if (Type == EVariableType::Int)
            IntValue = bTrue ? 1 : (bFalse ? 0 : FCString::Atoi(*T));
        else if (Type == EVariableType::Float)
            FloatValue = bTrue ? 1.0f : (bFalse ? 0.0f : static_cast<float>(FCString::Atod(*T)));
        // Numbers keep a numeric string form so GetString reads back what Get* returns.
        if (Type == EVariableType::Int)
            FloatValue = static_cast<float>(IntValue);
        else if (Type == EVariableType::Float)
            IntValue = static_cast<int32>(FloatValue);
    }

    const FString Name;
    const EVariableType Type;
    mutable std::mutex Mutex;
    FString Help;
    uint32 Flags = 0;
    // Kept apart from Flags; only Set raises it and only Reset puts it back to constructor
    // priority.
    uint32 SetBy = ECVF_SetByConstructor;
    int32 IntValue = 0;
    float FloatValue = 0.0f;
    FString StringValue;
};

// Variables maps each name to its current object for lookups; Storage owns every object ever made,
// so no handle given out is ever freed before the process ends.
class FConsoleManager final : public IConsoleManager
{
public:
    // Engine variables are registered during construction, so they already exist when Get first
    // returns.
    FConsoleManager() { RegisterEngineVariables(); }

    IConsoleVariable* RegisterConsoleVariable(const TCHAR* Name, int32 DefaultValue, const TCHAR* Help,
                                              uint32 Flags) override
    {
        return Register(Name, EVariableType::Int, FString::Printf(TEXT("%d"), DefaultValue), Help, Flags);
    }
    IConsoleVariable* RegisterConsoleVariable(const TCHAR* Name, float DefaultValue, const TCHAR* Help,
                                              uint32 Flags) override
    {
        // %.9g keeps nine significant digits, enough for any float to parse back to the same
        // value; 0.125f becomes "0.125".
        return Register(Name, EVariableType::Float,
                        FString::Printf(TEXT("%.9g"), static_cast<double>(DefaultValue)), Help, Flags);
    }
    IConsoleVariable* RegisterConsoleVariable(const TCHAR* Name, const FString& DefaultValue,
                                              const TCHAR* Help, uint32 Flags) override
    {
        return Register(Name, EVariableType::String, DefaultValue, Help, Flags);
    }
    // An unregistered variable stays in the map but is reported as absent. The second parameter is
    // ignored.
    IConsoleVariable* FindConsoleVariable(const TCHAR* Name, bool) const override
    {
        std::lock_guard<std::recursive_mutex> L(Mutex);
        FConsoleVariable* const* Found = Variables.Find(FString(Name));
        return Found && (*Found)->IsRegistered() ? *Found : nullptr;
    }
    IConsoleObject* FindConsoleObject(const TCHAR* Name, bool bTrack) const override
    {
        return FindConsoleVariable(Name, bTrack);
    }
    // Matches by address across the whole map and only marks the object unregistered, so the
    // handle stays usable and a later Register of the same name can revive it.
    void UnregisterConsoleObject(IConsoleObject* Object, bool) override
    {
        std::lock_guard<std::recursive_mutex> L(Mutex);
        for (auto& Pair : Variables)
            if (Pair.Value == Object)
                Pair.Value->SetRegistered(false);
    }
    // An unknown name does nothing.
    void UnregisterConsoleObject(const TCHAR* Name, bool) override
    {
        std::lock_guard<std::recursive_mutex> L(Mutex);
        if (FConsoleVariable** Found = Variables.Find(FString(Name)))
            (*Found)->SetRegistered(false);
    }

    TArray<FConsoleVariableWrite> GetWriteHistory(const TCHAR* Name) const override
    {
        return History().Get(Name);
    }
    void ClearWriteHistory() override { History().Clear(); }

private:
    // For a known name there are three outcomes: a registered one is returned unchanged with a
    // warning, and the new default, help and flags are ignored; an unregistered one of the same
    // type is reset in place, so old handles see it again; an unregistered one of another type is
    // left to its holders while a new object is made and added under the name.
    IConsoleVariable* Register(const TCHAR* Name, EVariableType Type, const FString& DefaultText,
                               const TCHAR* Help, uint32 Flags)
    {
        std::lock_guard<std::recursive_mutex> L(Mutex);
        const FString Key(Name);
        if (FConsoleVariable** Found = Variables.Find(Key))
        {
            FConsoleVariable* Existing = *Found;
            if (Existing->IsRegistered())
            {
                KX_LOG(LogConsoleManager, Warning, TEXT("Console object named '%s' already exists"), Name);
                return Existing;
            }
            if (Existing->GetType() == Type)
            {
                Existing->Reset(DefaultText, Help, Flags);
                return Existing;
            }
        }
        // Objects are kept for the process: handles to a replaced one stay valid, though unregistered.
        Storage.push_back(std::make_unique<FConsoleVariable>(Key, Type));
        FConsoleVariable* Variable = Storage.back().get();
        Variable->Reset(DefaultText, Help, Flags);
        Variables.Add(Key, Variable);
        return Variable;
    }

    // Engine settings that exist in every process, with their defaults.
    void RegisterEngineVariables()
    {
        // The literal picks the overload and so fixes the type: a bare integer makes an int
        // variable, an f suffix a float one, which is why the last two use 0.0f rather than 0.
        RegisterConsoleVariable(TEXT("r.LumenScene.SurfaceCache.CardCaptureRefreshFraction"), 0.125f,
                                TEXT("Fraction of surface cache cards recaptured per frame."),
                                ECVF_RenderThreadSafe);
        RegisterConsoleVariable(
            TEXT("r.LumenScene.DirectLighting.UpdateFactor"), 32,
            TEXT("Direct lighting of the surface cache is updated over this many frames."),
            ECVF_RenderThreadSafe);
        RegisterConsoleVariable(TEXT("r.LumenScene.Radiosity.UpdateFactor"), 64,
                                TEXT("Radiosity of the surface cache is updated over this many frames."),
                                ECVF_RenderThreadSafe);
        RegisterConsoleVariable(TEXT("r.Lumen.Reflections.ScreenTraces"), 1,
                                TEXT("Whether reflections trace against the screen before the scene."),
                                ECVF_RenderThreadSafe);
        RegisterConsoleVariable(TEXT("r.Lumen.ScreenProbeGather.ScreenTraces"), 1,
                                TEXT("Whether the screen probe gather traces against the screen first."),
                                ECVF_RenderThreadSafe);
        RegisterConsoleVariable(TEXT("r.Lumen.ScreenProbeGather.ShortRangeAO"), 1,
                                TEXT("Whether the screen probe gather adds short-range ambient occlusion."),
                                ECVF_RenderThreadSafe);
        RegisterConsoleVariable(TEXT("r.Lumen.Reflections.SceneCapture"), 0,
                                TEXT("Whether scene captures compute reflections."), ECVF_RenderThreadSafe);
        RegisterConsoleVariable(TEXT("r.EyeAdaptation.PreExposureOverride"), 0.0f,
                                TEXT("Fixed pre-exposure; 0 lets eye adaptation choose it."),
                                ECVF_RenderThreadSafe);
        RegisterConsoleVariable(TEXT("r.Color.Max"), 0.0f,
                                TEXT("Upper clamp of output colour values; 0 leaves them unclamped."),
                                ECVF_RenderThreadSafe);
    }

    mutable std::recursive_mutex Mutex;
    TMap<FString, FConsoleVariable*> Variables;
    std::vector<std::unique_ptr<FConsoleVariable>> Storage;
};
} // namespace

// Function-local static, built on the first call (which also registers the engine variables) and
// shared by every caller for the rest of the process.
IConsoleManager& IConsoleManager::Get()
{
    static FConsoleManager Manager;
    return Manager;
}
