/*
 * Filters log calls by category, then appends accepted lines to one process-wide sink. KX_LOG
 * checks the category's current verbosity first, so a suppressed call never formats its message;
 * accepted lines are built with FString::Printf and written to FLogSink with the category name and
 * level. A category is declared with a macro that makes its own struct type and an extern object,
 * which DEFINE_LOG_CATEGORY must then define once; the static form does both for a single
 * translation unit. The sink guards its record with a mutex and bounds it by a capacity, counting
 * the lines it drops.
 */
#pragma once
// Log categories and KX_LOG. Every line goes to the process-wide log sink, which tests and tools read
// back; echoing to standard error is optional.
#include "Containers/EngineString.h"
#include "Logging/LogVerbosity.h"
#include <functional>
#include <mutex>

struct FLogCategoryBase
{
    FLogCategoryBase(const TCHAR* InName, ELogVerbosity::Type InDefault)
        : Name(InName), DefaultVerbosity(InDefault), Verbosity(InDefault)
    {
    }
    // Levels rise with detail, so a line is suppressed when its level is above the category's
    // setting: with Log (5) set, Verbose (6) is dropped and Warning (3) kept; NoLogging (0)
    // suppresses every level.
    bool IsSuppressed(ELogVerbosity::Type V) const { return V > Verbosity; }
    const TCHAR* GetCategoryName() const { return Name; }
    void SetVerbosity(ELogVerbosity::Type V) { Verbosity = V; }
    ELogVerbosity::Type GetVerbosity() const { return Verbosity; }
    // Returns to the level given at construction, undoing any SetVerbosity.
    void ResetVerbosity() { Verbosity = DefaultVerbosity; }

private:
    // A raw pointer; the macros pass string literals, which last for the whole program.
    const TCHAR* Name;
    ELogVerbosity::Type DefaultVerbosity;
    ELogVerbosity::Type Verbosity;
};

struct FLogLine
{
    FString Category;
    ELogVerbosity::Type Verbosity = ELogVerbosity::Log;
    FString Message;
};

// Process-wide record of log lines.
class FLogSink
{
public:
    static FLogSink& Get();
    void Write(const TCHAR* Category, ELogVerbosity::Type Verbosity, const FString& Message);
    TArray<FLogLine> GetLines() const;
    // Take Num() as a mark before an action, then GetLinesSince(mark) returns just the lines
    // written after it.
    int32 Num() const;
    void Clear();
    // Lines with a sequence number at or after Mark (see Num()).
    TArray<FLogLine> GetLinesSince(int32 Mark) const;
    void SetEcho(bool bInEcho) { bEcho = bInEcho; }
    // Capacity bound so that long runs do not grow without limit; the oldest lines are dropped.
    void SetCapacity(int32 InCapacity);

private:
    // Mutable so that const readers such as GetLines and Num can still lock it.
    mutable std::mutex Mutex;
    TArray<FLogLine> Lines;
    int32 Dropped = 0;
    int32 Capacity = 200000;
    // KX_LOG_ECHO=1 in the environment echoes every line to standard error from the start.
    bool bEcho = EchoFromEnvironment();
    static bool EchoFromEnvironment();
};

// Makes a struct type named FLogCategory followed by the category name, whose constructor passes
// the stringized name and the default level, and declares an extern object of that type.
#define DECLARE_LOG_CATEGORY_EXTERN(CategoryName, DefaultVerbosity, CompileTimeVerbosity)                    \
    extern struct FLogCategory##CategoryName : public FLogCategoryBase                                       \
    {                                                                                                        \
        FLogCategory##CategoryName()                                                                         \
            : FLogCategoryBase(TEXT(#CategoryName), ELogVerbosity::DefaultVerbosity)                         \
        {                                                                                                    \
        }                                                                                                    \
    } CategoryName;
// Must appear in exactly one translation unit per extern category, or the object named by
// DECLARE_LOG_CATEGORY_EXTERN has no definition.
#define DEFINE_LOG_CATEGORY(CategoryName) FLogCategory##CategoryName CategoryName;
// Type and object are file-local, so the same name may be used in other translation units.
#define DEFINE_LOG_CATEGORY_STATIC(CategoryName, DefaultVerbosity, CompileTimeVerbosity)                     \
    static struct FLogCategory##CategoryName : public FLogCategoryBase                                       \
    {                                                                                                        \
        FLogCategory##CategoryName()                                                                         \
            : FLogCategoryBase(TEXT(#CategoryName), ELogVerbosity::DefaultVerbosity)                         \
        {                                                                                                    \
        }                                                                                                    \
    } CategoryName;

// The do/while(0) wrapper makes the macro one statement, so it works under an unbraced if/else;
// ##__VA_ARGS__ drops the trailing comma when Format has no arguments.
#define KX_LOG(CategoryName, Verbosity, Format, ...)                                                         \
    do                                                                                                       \
    {                                                                                                        \
        if (!(CategoryName).IsSuppressed(ELogVerbosity::Verbosity))                                          \
        {                                                                                                    \
            FLogSink::Get().Write((CategoryName).GetCategoryName(), ELogVerbosity::Verbosity,                \
                                  FString::Printf(Format, ##__VA_ARGS__));                                   \
        }                                                                                                    \
    } while (0)

// These three need one DEFINE_LOG_CATEGORY each for the program to link.
DECLARE_LOG_CATEGORY_EXTERN(LogTemp, Log, All);
DECLARE_LOG_CATEGORY_EXTERN(LogCore, Log, All);
DECLARE_LOG_CATEGORY_EXTERN(LogInit, Log, All);
