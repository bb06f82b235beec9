#pragma once
// Console variables: named int, float and string settings, looked up by name (ASCII case ignored).
// Every value remembers who set it last; a Set from a lower set-by priority than that is ignored.
// Variables are never freed: an unregistered one is only hidden from lookups, so handles kept in
// statics stay usable.
#include "CoreMinimal.h"
#include <type_traits>

enum EConsoleVariableFlags : uint32
{
    ECVF_Default = 0x0,
    ECVF_Cheat = 0x1,
    ECVF_ReadOnly = 0x4,
    ECVF_Unregistered = 0x8,
    ECVF_RenderThreadSafe = 0x20,
    ECVF_Scalability = 0x40,

    // Set-by priorities, lowest first, in the top byte.
    ECVF_SetByMask = 0xFF000000,
    ECVF_SetByConstructor = 0x00000000,
    ECVF_SetByScalability = 0x01000000,
    ECVF_SetByGameSetting = 0x02000000,
    ECVF_SetByProjectSetting = 0x03000000,
    ECVF_SetBySystemSettingsIni = 0x04000000,
    ECVF_SetByDeviceProfile = 0x05000000,
    ECVF_SetByConsoleVariablesIni = 0x06000000,
    ECVF_SetByCommandline = 0x07000000,
    ECVF_SetByCode = 0x0D000000,
    ECVF_SetByConsole = 0x0E000000,
};
inline EConsoleVariableFlags operator|(EConsoleVariableFlags A, EConsoleVariableFlags B)
{
    return static_cast<EConsoleVariableFlags>(static_cast<uint32>(A) | static_cast<uint32>(B));
}

class IConsoleVariable;

class IConsoleObject
{
public:
    virtual ~IConsoleObject() = default;
    virtual const TCHAR* GetHelp() const = 0;
    // Registration flags plus the set-by priority of the current value.
    virtual EConsoleVariableFlags GetFlags() const = 0;
    virtual IConsoleVariable* AsVariable() { return nullptr; }
};

class IConsoleVariable : public IConsoleObject
{
public:
    // Parses InValue for the variable's type; ignored when SetBy is below the priority of the current value.
    virtual void Set(const TCHAR* InValue, EConsoleVariableFlags SetBy = ECVF_SetByCode) = 0;
    virtual int32 GetInt() const = 0;
    virtual float GetFloat() const = 0;
    virtual FString GetString() const = 0;
    bool GetBool() const { return GetInt() != 0; }
    void Set(int32 InValue, EConsoleVariableFlags SetBy = ECVF_SetByCode)
    {
        Set(*FString::Printf(TEXT("%d"), InValue), SetBy);
    }
    void Set(float InValue, EConsoleVariableFlags SetBy = ECVF_SetByCode)
    {
        Set(*FString::Printf(TEXT("%g"), static_cast<double>(InValue)), SetBy);
    }
    void Set(bool InValue, EConsoleVariableFlags SetBy = ECVF_SetByCode) { Set(InValue ? 1 : 0, SetBy); }
    EConsoleVariableFlags GetSetBy() const
    {
        return static_cast<EConsoleVariableFlags>(GetFlags() & ECVF_SetByMask);
    }
};

// One Set call on a registered variable, kept so tests can read back who wrote what.
struct FConsoleVariableWrite
{
    FString Name;
    // The text passed to Set.
    FString Value;
    // The set-by priority the caller passed (ECVF_SetByCode for code).
    EConsoleVariableFlags SetBy = ECVF_SetByConstructor;
    // False when the write was ignored for its lower priority.
    bool bApplied = false;
};

class IConsoleManager
{
public:
    static IConsoleManager& Get();
    virtual ~IConsoleManager() = default;

    // Registering a name that is already registered returns the existing variable unchanged; a name
    // that was unregistered comes back with the new default.
    virtual IConsoleVariable* RegisterConsoleVariable(const TCHAR* Name, int32 DefaultValue,
                                                      const TCHAR* Help, uint32 Flags = ECVF_Default) = 0;
    virtual IConsoleVariable* RegisterConsoleVariable(const TCHAR* Name, float DefaultValue,
                                                      const TCHAR* Help, uint32 Flags = ECVF_Default) = 0;
    virtual IConsoleVariable* RegisterConsoleVariable(const TCHAR* Name, const FString& DefaultValue,
                                                      const TCHAR* Help, uint32 Flags = ECVF_Default) = 0;
    IConsoleVariable* RegisterConsoleVariable(const TCHAR* Name, bool DefaultValue, const TCHAR* Help,
                                              uint32 Flags = ECVF_Default)
    {
        return RegisterConsoleVariable(Name, DefaultValue ? 1 : 0, Help, Flags);
    }
    // Null when no variable of that name is registered.
    virtual IConsoleVariable* FindConsoleVariable(const TCHAR* Name,
                                                  bool bTrackFrequentCalls = true) const = 0;
    virtual IConsoleObject* FindConsoleObject(const TCHAR* Name, bool bTrackFrequentCalls = true) const = 0;
    virtual void UnregisterConsoleObject(IConsoleObject* Object, bool bKeepState = true) = 0;
    virtual void UnregisterConsoleObject(const TCHAR* Name, bool bKeepState = true) = 0;

    // Every Set since start-up (or the last clear), oldest first, the latest 100,000 at most; only those of
    // one variable (name compared ignoring ASCII case) when Name is given.
    virtual TArray<FConsoleVariableWrite> GetWriteHistory(const TCHAR* Name = nullptr) const = 0;
    virtual void ClearWriteHistory() = 0;
};

// A variable registered for the lifetime of this object (usually a static, so at start-up).
template <typename T> class TAutoConsoleVariable
{
    static_assert(std::is_same_v<T, int32> || std::is_same_v<T, float> || std::is_same_v<T, bool> ||
                      std::is_same_v<T, FString>,
                  "console variables hold int32, float, bool or FString");

public:
    TAutoConsoleVariable(const TCHAR* Name, const T& DefaultValue, const TCHAR* Help,
                         uint32 Flags = ECVF_Default)
        : Variable(IConsoleManager::Get().RegisterConsoleVariable(Name, DefaultValue, Help, Flags))
    {
    }
    ~TAutoConsoleVariable() { IConsoleManager::Get().UnregisterConsoleObject(Variable); }
    TAutoConsoleVariable(const TAutoConsoleVariable&) = delete;
    TAutoConsoleVariable& operator=(const TAutoConsoleVariable&) = delete;

    T GetValueOnGameThread() const { return Read(); }
    T GetValueOnRenderThread() const { return Read(); }
    T GetValueOnAnyThread(bool = false) const { return Read(); }
    IConsoleVariable* AsVariable() const { return Variable; }
    IConsoleVariable* operator->() const { return Variable; }
    IConsoleVariable& operator*() const { return *Variable; }

private:
    T Read() const
    {
        if constexpr (std::is_same_v<T, int32>)
            return Variable->GetInt();
        else if constexpr (std::is_same_v<T, float>)
            return Variable->GetFloat();
        else if constexpr (std::is_same_v<T, bool>)
            return Variable->GetBool();
        else
            return Variable->GetString();
    }
    IConsoleVariable* Variable;
};
