#pragma once
// Shader source directories and compilation environments.
#include "CoreMinimal.h"
#include "RHIDefinitions.h"
#include "RHIResources.h"

DECLARE_LOG_CATEGORY_EXTERN(LogShaders, Log, All);

enum ECompilerFlags : uint32
{
    CFLAG_PreferFlowControl = 0,
    CFLAG_Debug,
    CFLAG_AvoidFlowControl,
    CFLAG_SkipValidation,
    CFLAG_StandardOptimization,
    CFLAG_AllowTypedUAVLoads,
    CFLAG_ForceOptimization,
    CFLAG_WarningsAsErrors,
    CFLAG_Wave32,
};

struct FShaderCompilerFlags
{
    uint64 Data = 0;
    void Add(ECompilerFlags Flag) { Data |= uint64(1) << Flag; }
    void Remove(ECompilerFlags Flag) { Data &= ~(uint64(1) << Flag); }
    bool Contains(ECompilerFlags Flag) const { return (Data & (uint64(1) << Flag)) != 0; }
};

class FShaderCompilerEnvironment
{
public:
    void SetDefine(const TCHAR* Name, const TCHAR* Value) { Definitions.Add(FString(Name), FString(Value)); }
    void SetDefine(const TCHAR* Name, const FString& Value) { Definitions.Add(FString(Name), Value); }
    void SetDefine(const TCHAR* Name, int32 Value)
    {
        Definitions.Add(FString(Name), FString::Printf(TEXT("%d"), Value));
    }
    void SetDefine(const TCHAR* Name, uint32 Value)
    {
        Definitions.Add(FString(Name), FString::Printf(TEXT("%u"), Value));
    }
    void SetDefine(const TCHAR* Name, bool Value)
    {
        Definitions.Add(FString(Name), Value ? TEXT("1") : TEXT("0"));
    }
    void SetDefine(const TCHAR* Name, float Value)
    {
        Definitions.Add(FString(Name), FString::Printf(TEXT("%g"), Value));
    }
    bool HasDefine(const TCHAR* Name) const { return Definitions.Contains(FString(Name)); }
    // Empty when the define is not set.
    FString GetDefine(const TCHAR* Name) const;
    const TMap<FString, FString>& GetDefinitions() const { return Definitions; }

    FShaderCompilerFlags CompilerFlags;

private:
    TMap<FString, FString> Definitions;
};

// Virtual shader directories ("/Plugin/<Name>", "/Engine") and the real folders they stand for. Adding a
// mapping that exists already replaces it. Compiled global shaders are dropped whenever the mappings change,
// so the next lookup compiles against the new files.
void AddShaderSourceDirectoryMapping(const FString& VirtualShaderDirectory,
                                     const FString& RealShaderDirectory);
void RemoveShaderSourceDirectoryMapping(const FString& VirtualShaderDirectory);
void ResetAllShaderSourceDirectoryMappings();
TMap<FString, FString> AllShaderSourceDirectoryMappings();
// Generation number of the mapping table (changes with every edit).
uint32 GetShaderSourceDirectoryMappingsGeneration();

// The real file of a virtual path ("/Plugin/TALMERO/Private/X.usf"): empty when no mapping covers the path.
// A virtual path without extension gets ".usf". The file need not exist.
FString GetShaderSourceFilePath(const FString& VirtualFilePath, TArray<FString>* OutErrors = nullptr);
// The virtual path must start with '/', name a mapped directory and end in .usf/.ush (or have no extension).
bool CheckVirtualShaderFilePath(const FString& VirtualFilePath, TArray<FString>* OutErrors = nullptr);
bool LoadShaderSourceFile(const TCHAR* VirtualFilePath, EShaderPlatform ShaderPlatform,
                          FString* OutFileContents, TArray<FString>* OutErrors);

class FShaderCompilerEnvironment;
namespace HostEngineRenderCore
{
// Compiles one entry point of a shader file given by a virtual path ("/Plugin/X/Private/F.usf") or a real
// file path, resolving #include through the directory mappings (relative includes next to the including
// file). Null with the reasons in OutErrors when the file cannot be read or does not compile. Results are
// cached by the compiler as long as the sources are unchanged.
TRefCountPtr<FRHIShader> CompileShaderFile(const FString& SourcePath, const FString& EntryPoint,
                                           EShaderFrequency Frequency,
                                           const FShaderCompilerEnvironment& Environment, FString& OutErrors);
} // namespace HostEngineRenderCore
