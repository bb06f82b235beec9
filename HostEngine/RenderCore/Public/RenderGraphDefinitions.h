/*
 * Flag enums, pass names and profiling macros for the render graph. Flags are bit masks combined
 * through the operators ENUM_CLASS_FLAGS defines. RDG_EVENT_NAME formats a name with printf rules,
 * while the scope and stat macros expand to nothing, so their arguments are never evaluated.
 */
#pragma once
#include "CoreMinimal.h"
#include "RHIDefinitions.h"

enum class ERDGPassFlags : uint16
{
    None = 0,
    Raster = 1 << 0,
    Compute = 1 << 1,
    AsyncCompute = 1 << 2,
    Copy = 1 << 3,
    NeverCull = 1 << 4,
    SkipRenderPass = 1 << 5,
    Readback = 1 << 6,
};
ENUM_CLASS_FLAGS(ERDGPassFlags)

enum class ERDGBuilderFlags : uint8
{
    None = 0,
    AllowParallelExecute = 1 << 0,
};
ENUM_CLASS_FLAGS(ERDGBuilderFlags)

enum class ERDGTextureFlags : uint8
{
    None = 0,
    MultiFrame = 1 << 0,
    SkipTracking = 1 << 1,
};
ENUM_CLASS_FLAGS(ERDGTextureFlags)

enum class ERDGInitialDataFlags : uint8
{
    None = 0,
    NoCopy = 1 << 0,
};
ENUM_CLASS_FLAGS(ERDGInitialDataFlags)

struct FRDGEventName
{
    FRDGEventName() = default;
    /* A null string gives an empty name. */
    explicit FRDGEventName(const TCHAR* In) : Name(In ? In : TEXT("")) {}
    explicit FRDGEventName(const FString& In) : Name(In) {}
    const TCHAR* GetTCHAR() const { return *Name; }
    FString Name;
};

#define RDG_EVENT_NAME(Format, ...) FRDGEventName(FString::Printf(TEXT(Format), ##__VA_ARGS__))
#define RDG_EVENT_SCOPE(GraphBuilder, Format, ...)
#define RDG_GPU_STAT_SCOPE(GraphBuilder, Stat)
#define RDG_CSV_STAT_EXCLUSIVE_SCOPE(GraphBuilder, Stat)
#define SCOPED_DRAW_EVENT(RHICmdList, Name)
#define SCOPED_DRAW_EVENTF(RHICmdList, Name, Format, ...)
#define SCOPED_GPU_STAT(RHICmdList, Stat)
