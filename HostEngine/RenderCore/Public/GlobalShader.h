#pragma once
// Global shaders: shader classes registered at start-up with a virtual source file and an entry point,
// compiled on first lookup in the global shader map of a shader platform.
//
// A type is present in a platform's map exactly when it is registered, its ShouldCompilePermutation holds,
// its virtual file lies under a mapped shader directory and exists, and it compiles. Failures are logged
// (LogShaders) and leave the type absent; the result is cached until the directory mappings change.
#include "Shader.h"
#include "ShaderParameterStruct.h"

struct FGlobalShaderPermutationParameters
{
    FName ShaderType;
    EShaderPlatform Platform = SP_VULKAN_SM5;
    int32 PermutationId = 0;

    FGlobalShaderPermutationParameters() = default;
    FGlobalShaderPermutationParameters(FName InShaderType, EShaderPlatform InPlatform,
                                       int32 InPermutationId = 0)
        : ShaderType(InShaderType), Platform(InPlatform), PermutationId(InPermutationId)
    {
    }
};
using FShaderPermutationParameters = FGlobalShaderPermutationParameters;

class FGlobalShaderType : public FShaderType
{
public:
    using CompiledShaderInitializerType = FShaderCompiledShaderInitializerType;
    using FShaderType::FShaderType;
};

class FGlobalShader : public FShader
{
public:
    using ShaderMetaType = FGlobalShaderType;
    using FPermutationDomain = FShaderPermutationNone;

    FGlobalShader() = default;
    explicit FGlobalShader(const ShaderMetaType::CompiledShaderInitializerType& Initializer)
        : FShader(Initializer)
    {
    }

    static bool ShouldCompilePermutation(const FGlobalShaderPermutationParameters&) { return true; }
    static bool ShouldPrecachePermutation(const FGlobalShaderPermutationParameters&) { return true; }
    static void ModifyCompilationEnvironment(const FGlobalShaderPermutationParameters&,
                                             FShaderCompilerEnvironment&)
    {
    }
    static const FShaderParametersMetadata* GetRootParametersMetadata() { return nullptr; }
};

class FGlobalShaderMap
{
public:
    explicit FGlobalShaderMap(EShaderPlatform InPlatform) : Platform(InPlatform) {}
    EShaderPlatform GetShaderPlatform() const { return Platform; }

    // Compiles on first use; null when the type is not available on this platform.
    FShader* GetShader(const FShaderType* Type, int32 PermutationId = 0) const;
    template <typename ShaderType> TShaderRef<ShaderType> GetShader(int32 PermutationId = 0) const
    {
        return TShaderRef<ShaderType>(
            static_cast<ShaderType*>(GetShader(&ShaderType::GetStaticType(), PermutationId)));
    }
    template <typename ShaderType>
    TShaderRef<ShaderType> GetShader(const typename ShaderType::FPermutationDomain& P) const
    {
        return GetShader<ShaderType>(P.ToDimensionValueId());
    }
    bool HasShader(const FShaderType* Type, int32 PermutationId = 0) const
    {
        return GetShader(Type, PermutationId) != nullptr;
    }

    // Drops every compiled shader of this map (they are compiled again on the next lookup).
    void Empty();

private:
    EShaderPlatform Platform;
};

FGlobalShaderMap* GetGlobalShaderMap(EShaderPlatform Platform);
FGlobalShaderMap* GetGlobalShaderMap(ERHIFeatureLevel::Type FeatureLevel);
// Drops the compiled shaders of every platform.
void FlushGlobalShaderMaps();

namespace GlobalShaderTestHooks
{
// Makes a registered type absent from every map (as if it failed to compile) until re-enabled.
void SetShaderTypeDisabled(const FString& TypeName, bool bDisabled);
void ResetDisabledShaderTypes();
// The environment the type was last compiled with (empty when it was not compiled).
bool GetLastCompilationEnvironment(const FString& TypeName, FShaderCompilerEnvironment& OutEnvironment);
// Compiles the type with one more define, set after its own environment (an empty value removes it), so that
// a test can build a variant the shader file keeps for comparisons; the type is compiled afresh when next
// asked.
void SetExtraDefine(const FString& TypeName, const FString& Name, const FString& Value);
void ResetExtraDefines();
} // namespace GlobalShaderTestHooks

// A shader of the global shader map; invalid when it is not available.
template <typename ShaderType> class TShaderMapRef : public TShaderRef<ShaderType>
{
public:
    explicit TShaderMapRef(const FGlobalShaderMap* ShaderMap)
        : TShaderRef<ShaderType>(ShaderMap ? ShaderMap->template GetShader<ShaderType>()
                                           : TShaderRef<ShaderType>())
    {
    }
    TShaderMapRef(const FGlobalShaderMap* ShaderMap,
                  const typename ShaderType::FPermutationDomain& Permutation)
        : TShaderRef<ShaderType>(
              ShaderMap ? ShaderMap->template GetShader<ShaderType>(Permutation.ToDimensionValueId())
                        : TShaderRef<ShaderType>())
    {
    }
};

namespace HostEngineRenderCore
{
struct FShaderTypeRegistration
{
    explicit FShaderTypeRegistration(FShaderType& Type);
};
} // namespace HostEngineRenderCore

#define DECLARE_GLOBAL_SHADER(ShaderClass)                                                                   \
public:                                                                                                      \
    using ShaderMetaType = FGlobalShaderType;                                                                \
    static ShaderMetaType& GetStaticType();                                                                  \
    static FShader* ConstructCompiledInstance(                                                               \
        const ShaderMetaType::CompiledShaderInitializerType& Initializer)                                    \
    {                                                                                                        \
        return new ShaderClass(Initializer);                                                                 \
    }

#define DECLARE_SHADER_TYPE(ShaderClass, ShaderMetaTypeShortcut) DECLARE_GLOBAL_SHADER(ShaderClass)
#define DECLARE_EXPORTED_GLOBAL_SHADER(ShaderClass, RequiredAPI) DECLARE_GLOBAL_SHADER(ShaderClass)

#define IMPLEMENT_GLOBAL_SHADER(ShaderClass, SourceFilename, FunctionName, Frequency)                        \
    ShaderClass::ShaderMetaType& ShaderClass::GetStaticType()                                                \
    {                                                                                                        \
        static ShaderClass::ShaderMetaType StaticType(                                                       \
            TEXT(#ShaderClass), TEXT(SourceFilename), TEXT(FunctionName), Frequency,                         \
            ShaderClass::FPermutationDomain::PermutationCount, &ShaderClass::ConstructCompiledInstance,      \
            &ShaderClass::ShouldCompilePermutation, &ShaderClass::ModifyCompilationEnvironment,              \
            &ShaderClass::GetRootParametersMetadata);                                                        \
        return StaticType;                                                                                   \
    }                                                                                                        \
    static ::HostEngineRenderCore::FShaderTypeRegistration zzShaderTypeRegistration##ShaderClass(            \
        ShaderClass::GetStaticType())

#define IMPLEMENT_SHADER_TYPE(TemplatePrefix, ShaderClass, SourceFilename, FunctionName, Frequency)          \
    IMPLEMENT_GLOBAL_SHADER(ShaderClass, SourceFilename, FunctionName, Frequency)
