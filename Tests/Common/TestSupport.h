#pragma once
// Helpers shared by the test suites: a throw-away project with a copy of the plugin's descriptor, a reader
// of the log lines written while a test runs, and the setup of GPU tests and of a running movie capture.
#include "CoreMinimal.h"
#include <chrono>
#include <filesystem>
#include <functional>
#include <ostream>
#include <string>

class FTempProject
{
public:
    FTempProject();
    ~FTempProject();
    FTempProject(const FTempProject&) = delete;
    FTempProject& operator=(const FTempProject&) = delete;

    const FString& Dir() const { return Root; }
    FString PluginDir() const;
    FString ContentDir() const;
    FString DatasDir() const;
    // A fresh scratch folder inside the project (not under Datas).
    FString Scratch(const FString& Name) const;

private:
    FString Root;
};

class FLogCapture
{
public:
    FLogCapture();
    TArray<FLogLine> Lines() const;
    // True when a line of this category and verbosity has exactly this message.
    bool Has(const TCHAR* Category, ELogVerbosity::Type Verbosity, const FString& Message) const;
    bool HasMessage(const FString& Message) const;
    bool HasSubstring(const FString& Part) const;
    int32 Count(const FString& Message) const;
    // Messages in order, for comparisons of a whole sequence.
    TArray<FString> Messages() const;
    FString Dump() const;

private:
    int32 Mark;
};

// Shader binding errors logged since the current test began (or since the last call), which then no longer
// fail the test: for tests that provoke them on purpose. Any left at the end of a test fail it.
TArray<FString> TakeBindingErrors();

std::string ToStd(const FString& S);
void WriteBytes(const FString& Path, const std::string& Bytes);
// The whole file, byte for byte (empty when it cannot be read).
std::string ReadFileBytes(const std::filesystem::path& File);
void WriteText(const FString& Path, const std::string& Utf8);
void PrintTo(const FString& S, std::ostream* Os);
// The start of a GPU test: the Vulkan device up, render commands run inline (a render thread a test left
// running is stopped) and the plugin's shaders mapped. False when there is no Vulkan device.
bool InitInlineRendering();

class UTextureRenderTarget2D;
// The pixels of a render target after every queued command ran (none for a target without a resource).
TArray<FLinearColor> ReadRenderTargetPixels(UTextureRenderTarget2D* Target);

class UEngine;
// A movie capture running, with the game viewport at Size. Where there is no engine one is made and left in
// OwnEngine for EndMovieSequences.
void StartMovieSequence(const FVector2D& Size, UEngine*& OwnEngine);
// Ends every running movie capture, and drops the engine if StartMovieSequence made it.
void EndMovieSequences(UEngine* OwnEngine);

// Runs Work on a thread of its own and reports whether it finished in time (a deadlock shows as false
// instead of hanging the suite).
bool FinishesWithin(std::chrono::seconds Limit, std::function<void()> Work);
