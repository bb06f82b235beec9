#pragma once
// Loose shader parameters bound by HLSL name when the shader is compiled.
#include "CoreMinimal.h"
#include "RHIResources.h"

enum EShaderParameterFlags
{
    // Not finding the name in the compiled shader is fine: the parameter stays unbound.
    SPF_Optional,
    // Not finding it is logged as an error (the parameter stays unbound).
    SPF_Mandatory,
};

// What the compiled shader declares, by name.
class FShaderParameterMap
{
public:
    struct FParameterAllocation
    {
        FRHIShaderParameterInfo::EKind Kind = FRHIShaderParameterInfo::EKind::Value;
        uint16 BufferIndex = 0;
        uint16 BaseIndex = 0;
        uint16 Size = 0;
        mutable bool bBound = false;
    };

    void AddParameterAllocation(const FString& Name, const FParameterAllocation& Allocation);
    bool FindParameterAllocation(const FString& Name, uint16& OutBufferIndex, uint16& OutBaseIndex,
                                 uint16& OutSize) const;
    const FParameterAllocation* FindParameter(const FString& Name) const;
    bool ContainsParameterAllocation(const TCHAR* Name) const
    {
        return FindParameter(FString(Name)) != nullptr;
    }
    TArray<FString> GetAllParameterNames() const;
    void Reset() { Parameters.Empty(); }

private:
    TMap<FString, FParameterAllocation> Parameters;
};

class FShaderParameter
{
public:
    void Bind(const FShaderParameterMap& ParameterMap, const TCHAR* ParameterName,
              EShaderParameterFlags Flags = SPF_Optional);
    bool IsBound() const { return NumBytes > 0; }
    bool IsInitialized() const { return true; }
    uint32 GetBufferIndex() const { return BufferIndex; }
    uint32 GetBaseIndex() const { return BaseIndex; }
    uint32 GetNumBytes() const { return NumBytes; }
    const FString& GetName() const { return Name; }

private:
    FString Name;
    uint16 BufferIndex = 0;
    uint16 BaseIndex = 0;
    uint16 NumBytes = 0;
};

// A texture, sampler, buffer view or UAV slot.
class FShaderResourceParameter
{
public:
    void Bind(const FShaderParameterMap& ParameterMap, const TCHAR* ParameterName,
              EShaderParameterFlags Flags = SPF_Optional);
    bool IsBound() const { return bBound; }
    bool IsInitialized() const { return true; }
    uint32 GetBaseIndex() const { return BaseIndex; }
    uint32 GetNumResources() const { return bBound ? 1 : 0; }
    const FString& GetName() const { return Name; }
    FRHIShaderParameterInfo::EKind GetKind() const { return Kind; }

private:
    FString Name;
    FRHIShaderParameterInfo::EKind Kind = FRHIShaderParameterInfo::EKind::Texture;
    uint16 BaseIndex = 0;
    bool bBound = false;
};
using FRWShaderParameter = FShaderResourceParameter;

// Layout markers of the shader object's saved members: here they only declare the member.
#define DECLARE_TYPE_LAYOUT(...)
#define DECLARE_SHADER_TYPE_LAYOUT(...)
#define LAYOUT_FIELD(Type, Name) Type Name
#define LAYOUT_FIELD_INITIALIZED(Type, Name, Value) Type Name = Value
#define LAYOUT_ARRAY(Type, Name, Count) Type Name[Count]
