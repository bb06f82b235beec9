/*
 * Declares the bit-mask flag enums that objects, classes and properties carry, and builds the
 * identifier each GENERATED_BODY() use expands to.
 */
#pragma once
// Reflection markers. They compile to nothing; the header tool reads them and writes each header's
// "<Name>.generated.h", whose per-line macros GENERATED_BODY() expands to.
#include "HAL/Platform.h"

#define USTRUCT(...)
#define UCLASS(...)
#define UENUM(...)
#define UPROPERTY(...)
#define UFUNCTION(...)
#define UMETA(...)
#define UPARAM(...)
#define UINTERFACE(...)

// The two levels make CURRENT_FILE_ID and __LINE__ expand before ## pastes them; pasting directly
// would glue the macro names themselves.
#define BODY_MACRO_COMBINE_INNER(A, B, C, D) A##B##C##D
#define BODY_MACRO_COMBINE(A, B, C, D) BODY_MACRO_COMBINE_INNER(A, B, C, D)
#define GENERATED_BODY(...) BODY_MACRO_COMBINE(CURRENT_FILE_ID, _, __LINE__, _GENERATED_BODY)
#define GENERATED_USTRUCT_BODY(...) GENERATED_BODY()
#define GENERATED_UCLASS_BODY(...) GENERATED_BODY()

// Property flags the stand-in acts on.
enum EPropertyFlags : uint64
{
    CPF_None = 0,
    CPF_Edit = 0x1,
    CPF_BlueprintVisible = 0x4,
    CPF_Config = 0x4000,
    CPF_Transient = 0x2000,
};

enum EObjectFlags : uint32
{
    RF_NoFlags = 0,
    RF_Public = 0x1,
    RF_Standalone = 0x2,
    RF_MarkAsNative = 0x4,
    RF_Transactional = 0x8,
    RF_ClassDefaultObject = 0x10,
    RF_ArchetypeObject = 0x20,
    RF_Transient = 0x40,
    RF_MarkAsRootSet = 0x80,
    RF_BeginDestroyed = 0x8000,
    RF_DefaultSubObject = 0x40000,
    RF_FinishDestroyed = 0x10000,
    RF_MirroredGarbage = 0x40000000,
};
// Without this, A | B yields uint32, which does not convert back to EObjectFlags implicitly, so
// SetFlags-style code could not combine flags.
inline EObjectFlags operator|(EObjectFlags A, EObjectFlags B)
{
    return static_cast<EObjectFlags>(static_cast<uint32>(A) | static_cast<uint32>(B));
}

enum EClassFlags : uint32
{
    CLASS_None = 0,
    CLASS_Abstract = 0x1,
    CLASS_DefaultConfig = 0x2,
    CLASS_Config = 0x4,
    CLASS_Native = 0x80,
    CLASS_CompiledFromBlueprint = 0x40000,
};
