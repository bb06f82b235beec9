/*
 * Describes shader types and the compiled shaders made from them. An FShaderType holds the source
 * file, entry point, frequency and permutation count, plus function pointers that a shader class
 * supplies for its compile decision, its compile environment, its construction and its parameter
 * metadata. FShader keeps the type, permutation id, RHI shader and parameter map given in an
 * initializer, and reaches its parameter-struct metadata through its type. TShaderRef is a
 * nullable typed handle; it checks on dereference and returns a typed RHI shader only when that
 * shader's frequency matches.
 */
#pragma once
// Shader types, compiled shader objects and references to them.
#include "CoreMinimal.h"
#include "RHIResources.h"
#include "ShaderCore.h"
#include "ShaderParameterMacros.h"
#include "ShaderParameters.h"

class FShader;
class FShaderType;
struct FGlobalShaderPermutationParameters;

// Handed to a shader class's compiled-shader constructor.
struct FShaderCompiledShaderInitializerType
{
    const FShaderType* Type = nullptr;
    int32 PermutationId = 0;
    TRefCountPtr<FRHIShader> RHIShader;
    FShaderParameterMap ParameterMap;
};

class FShaderType
{
public:
    using FConstructCompiled = FShader* (*)(const FShaderCompiledShaderInitializerType&);
    using FShouldCompile = bool (*)(const FGlobalShaderPermutationParameters&);
    using FModifyEnvironment = void (*)(const FGlobalShaderPermutationParameters&,
                                        FShaderCompilerEnvironment&);
    using FGetRootParametersMetadata = const FShaderParametersMetadata* (*)();

    // The name, file and function fields are raw string pointers, so the strings passed here must
    // outlive the type; literals fit that.
    FShaderType(const TCHAR* InName, const TCHAR* InSourceFilename, const TCHAR* InFunctionName,
                EShaderFrequency InFrequency, int32 InTotalPermutationCount, FConstructCompiled InConstruct,
                FShouldCompile InShouldCompile, FModifyEnvironment InModifyEnvironment,
                FGetRootParametersMetadata InRootParameters);
    virtual ~FShaderType() = default;
    // Copying is disabled because shaders and the type list refer to a type by its address.
    FShaderType(const FShaderType&) = delete;
    FShaderType& operator=(const FShaderType&) = delete;

    const TCHAR* GetName() const { return Name; }
    // Builds a new FName from the raw name on every call.
    FName GetFName() const { return FName(Name); }
    const TCHAR* GetShaderFilename() const { return SourceFilename; }
    const TCHAR* GetFunctionName() const { return FunctionName; }
    EShaderFrequency GetFrequency() const { return Frequency; }
    int32 GetPermutationCount() const { return TotalPermutationCount; }
    const FShaderParametersMetadata* GetRootParametersMetadata() const
    {
        // RootParameters is optional; without it the result is null, which FShader reports for
        // shaders with loose parameters.
        return RootParameters ? RootParameters() : nullptr;
    }

    bool ShouldCompilePermutation(const FGlobalShaderPermutationParameters& Parameters) const;
    void ModifyCompilationEnvironment(const FGlobalShaderPermutationParameters& Parameters,
                                      FShaderCompilerEnvironment& Environment) const;
    FShader* ConstructCompiled(const FShaderCompiledShaderInitializerType& Initializer) const;

    // Every registered type (registration happens at static initialisation).
    static TArray<FShaderType*> GetTypeList();
    static FShaderType* GetShaderTypeByName(const TCHAR* Name);

private:
    const TCHAR* Name;
    const TCHAR* SourceFilename;
    const TCHAR* FunctionName;
    EShaderFrequency Frequency;
    int32 TotalPermutationCount;
    FConstructCompiled Construct;
    FShouldCompile ShouldCompile;
    FModifyEnvironment ModifyEnvironment;
    FGetRootParametersMetadata RootParameters;
};

class FShader
{
public:
    using CompiledShaderInitializerType = FShaderCompiledShaderInitializerType;

    FShader() = default;
    explicit FShader(const CompiledShaderInitializerType& Initializer);
    virtual ~FShader() = default;
    FShader(const FShader&) = delete;
    FShader& operator=(const FShader&) = delete;

    const FShaderType* GetType() const { return Type; }
    int32 GetPermutationId() const { return PermutationId; }
    // SF_NumFrequencies stands for "no RHI shader", as in a default-constructed FShader.
    EShaderFrequency GetFrequency() const
    {
        return RHIShader ? RHIShader->GetFrequency() : SF_NumFrequencies;
    }
    FRHIShader* GetRHIShaderBase() const { return RHIShader; }
    const FShaderParameterMap& GetParameterMap() const { return ParameterMap; }
    // Parameter struct of SHADER_USE_PARAMETER_STRUCT shaders; null for shaders with loose parameters.
    const FShaderParametersMetadata* GetRootParametersMetadata() const
    {
        // The metadata comes from the type, not from the instance, so all permutations of one type
        // share one parameter struct.
        return Type ? Type->GetRootParametersMetadata() : nullptr;
    }

private:
    const FShaderType* Type = nullptr;
    int32 PermutationId = 0;
    TRefCountPtr<FRHIShader> RHIShader;
    FShaderParameterMap ParameterMap;
};

// A reference to a compiled shader of type ShaderType; invalid when the shader is not available.
template <typename ShaderType> class TShaderRef
{
public:
    TShaderRef() = default;
    explicit TShaderRef(ShaderType* InShader) : Shader(InShader) {}
    // Compiles only when Other* converts implicitly to ShaderType*, for example from derived to
    // base; the static Cast handles the other direction.
    template <typename Other> TShaderRef(const TShaderRef<Other>& O) : Shader(O.GetShader()) {}

    bool IsValid() const { return Shader != nullptr; }
    bool IsNull() const { return Shader == nullptr; }
    explicit operator bool() const { return IsValid(); }
    ShaderType* operator->() const
    {
        // A null ref fails the check here; call IsValid first when the shader may not be
        // available.
        check(Shader);
        return Shader;
    }
    ShaderType& operator*() const
    {
        check(Shader);
        return *Shader;
    }
    ShaderType* GetShader() const { return Shader; }
    // The frequency argument is ignored: the held shader's RHI object is returned whatever its
    // frequency.
    FRHIShader* GetRHIShaderBase(EShaderFrequency) const
    {
        return Shader ? Shader->GetRHIShaderBase() : nullptr;
    }
    // Null both when no shader is held and when the RHI shader has another frequency; for example,
    // GetPixelShader on a ref to a compute shader gives null.
    FRHIComputeShader* GetComputeShader() const { return Cast<FRHIComputeShader>(SF_Compute); }
    FRHIVertexShader* GetVertexShader() const { return Cast<FRHIVertexShader>(SF_Vertex); }
    FRHIPixelShader* GetPixelShader() const { return Cast<FRHIPixelShader>(SF_Pixel); }

    // A plain static_cast with no type check, so the result is only usable when the held object
    // really is a ShaderType; a null ref gives a null ref.
    template <typename Other> static TShaderRef<ShaderType> Cast(const TShaderRef<Other>& O)
    {
        return TShaderRef<ShaderType>(static_cast<ShaderType*>(O.GetShader()));
    }

private:
    // The frequency comparison is the only check before the static_cast to the RHI type, so a
    // frequency mismatch yields null rather than a wrong pointer.
    template <typename RHIType> RHIType* Cast(EShaderFrequency Frequency) const
    {
        FRHIShader* RHI = Shader ? Shader->GetRHIShaderBase() : nullptr;
        return RHI && RHI->GetFrequency() == Frequency ? static_cast<RHIType*>(RHI) : nullptr;
    }
    ShaderType* Shader = nullptr;
};

// Single-permutation shaders.
class FShaderPermutationNone
{
public:
    FShaderPermutationNone() = default;
    // Only id 0 exists; any other id fails the checkf.
    explicit FShaderPermutationNone(int32 PermutationId)
    {
        checkf(PermutationId == 0, TEXT("Invalid shader permutation id %i."), PermutationId);
    }
    // Always 0, matching PermutationCount of 1.
    int32 ToDimensionValueId() const { return 0; }
    static constexpr int32 PermutationCount = 1;
};

// Shader classes with a parameter struct: generates the constructors and exposes the struct's metadata.
#define SHADER_USE_PARAMETER_STRUCT(ShaderClass, ShaderParentClass)                                          \
    ShaderClass(const ShaderMetaType::CompiledShaderInitializerType& Initializer)                            \
        : ShaderParentClass(Initializer)                                                                     \
    {                                                                                                        \
    }                                                                                                        \
    ShaderClass() {}                                                                                         \
    static const FShaderParametersMetadata* GetRootParametersMetadata()                                      \
    {                                                                                                        \
        return FParameters::GetStructMetadata();                                                             \
    }
// Same expansion as SHADER_USE_PARAMETER_STRUCT, so the class must declare FParameters and
// ShaderMetaType for the generated constructor and metadata function to compile.
#define SHADER_USE_ROOT_PARAMETER_STRUCT(ShaderClass, ShaderParentClass)                                     \
    SHADER_USE_PARAMETER_STRUCT(ShaderClass, ShaderParentClass)
// Also the plain expansion; nothing is added for a legacy base.
#define SHADER_USE_PARAMETER_STRUCT_WITH_LEGACY_BASE(ShaderClass, ShaderParentClass)                         \
    SHADER_USE_PARAMETER_STRUCT(ShaderClass, ShaderParentClass)
