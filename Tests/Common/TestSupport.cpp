/*
 * Provides the shared test helpers. FTempProject builds a temporary project folder holding a copy
 * of the plugin descriptor and links to its Shaders and Materials folders, then points the
 * engine's project directory at it. FLogCapture records the log sink's line count when it is made,
 * and each query re-reads the lines from that index on, so a query sees lines logged after any
 * earlier one. The GPU helpers make render commands run on the calling thread, read render targets
 * back by flushing the command queue, and bring up an engine, viewport and movie capture when none
 * exists.
 */
#include "TestSupport.h"
#include "Engine/Engine.h"
#include "Engine/GameViewportClient.h"
#include "Engine/TextureRenderTarget2D.h"
#include "HAL/PlatformFileManager.h"
#include "Misc/ConfigCacheIni.h"
#include "Misc/Paths.h"
#include "MovieSceneCaptureModule.h"
#include "RHI.h"
#include "RenderingThread.h"
#include "ShaderCore.h"
#include "TextureResource.h"
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <future>
#include <gtest/gtest.h>
#include <memory>
#include <thread>

namespace fs = std::filesystem;

FTempProject::FTempProject()
{
    // mkdtemp replaces the trailing XXXXXX in place, so Templ must stay a writable buffer; Made
    // points into it.
    std::string Templ = (fs::temp_directory_path() / "talmero-test-XXXXXX").string();
    char* Made = mkdtemp(Templ.data());
    if (!Made)
        throw std::runtime_error("mkdtemp failed");
    Root = FString(Made);
    const fs::path Plugin = fs::path(Made) / "Plugins" / "TALMERO";
    fs::create_directories(Plugin / "Content" / "Datas");
    fs::create_directories(fs::path(Made) / "Config");
    fs::copy_file(fs::path(TALMERO_SOURCE_PLUGIN_DIR) / "TALMERO.uplugin", Plugin / "TALMERO.uplugin");
    std::error_code Ec;
    // A failed link only sets Ec, which is overwritten and never checked, so construction goes on
    // without it; the copy and the directory creation above throw instead.
    fs::create_directory_symlink(fs::path(TALMERO_SOURCE_PLUGIN_DIR) / "Shaders", Plugin / "Shaders", Ec);
    fs::create_directory_symlink(fs::path(TALMERO_SOURCE_PLUGIN_DIR) / "Content" / "Materials",
                                 Plugin / "Content" / "Materials", Ec);
    // The project directory is switched only after the folder tree exists.
    FPaths::SetProjectDir(Root);
}

FTempProject::~FTempProject()
{
    std::error_code Ec;
    // Removes the cache entry for this project's DefaultTalmero.ini before its folder is deleted,
    // so the config cache keeps nothing read from it.
    GConfig->Forget(FPaths::ProjectConfigDir() + TEXT("DefaultTalmero.ini"));
    // The error_code overload keeps the destructor from throwing when removal fails.
    fs::remove_all(fs::path(Root.ToUtf8()), Ec);
}

FString FTempProject::PluginDir() const
{
    return Root + TEXT("/Plugins/TALMERO");
}
FString FTempProject::ContentDir() const
{
    return PluginDir() + TEXT("/Content");
}
FString FTempProject::DatasDir() const
{
    return ContentDir() + TEXT("/Datas");
}
FString FTempProject::Scratch(const FString& Name) const
{
    const FString Dir = Root + TEXT("/Scratch/") + Name;
    // Missing parents are created too; two calls with the same Name return the same folder, with
    // its contents left in place.
    FPlatformFileManager::Get().GetPlatformFile().CreateDirectoryTree(*Dir);
    return Dir;
}

// Every query reads only the lines from this index on.
FLogCapture::FLogCapture() : Mark(FLogSink::Get().Num()) {}
TArray<FLogLine> FLogCapture::Lines() const
{
    return FLogSink::Get().GetLinesSince(Mark);
}
bool FLogCapture::Has(const TCHAR* Category, ELogVerbosity::Type Verbosity, const FString& Message) const
{
    for (const FLogLine& L : Lines())
        if (L.Category.Equals(Category) && L.Verbosity == Verbosity && L.Message.Equals(Message))
            return true;
    return false;
}
bool FLogCapture::HasMessage(const FString& Message) const
{
    return Count(Message) > 0;
}
bool FLogCapture::HasSubstring(const FString& Part) const
{
    for (const FLogLine& L : Lines())
        if (L.Message.Contains(Part, ESearchCase::CaseSensitive))
            return true;
    return false;
}
int32 FLogCapture::Count(const FString& Message) const
{
    int32 N = 0;
    for (const FLogLine& L : Lines())
        N += L.Message.Equals(Message);
    return N;
}
TArray<FString> FLogCapture::Messages() const
{
    TArray<FString> Out;
    for (const FLogLine& L : Lines())
        Out.Add(L.Message);
    return Out;
}
FString FLogCapture::Dump() const
{
    FString Out;
    for (const FLogLine& L : Lines())
        Out += L.Category + TEXT(" ") + ELogVerbosity::ToString(L.Verbosity) + TEXT(": ") + L.Message +
               TEXT("\n");
    return Out;
}

std::string ToStd(const FString& S)
{
    return S.ToUtf8();
}
void WriteBytes(const FString& Path, const std::string& Bytes)
{
    const fs::path P(Path.ToUtf8());
    fs::create_directories(P.parent_path());
    // Parent folders are created first so a nested path works; trunc replaces any earlier content.
    std::ofstream Out(P, std::ios::binary | std::ios::trunc);
    Out.write(Bytes.data(), static_cast<std::streamsize>(Bytes.size()));
}
std::string ReadFileBytes(const std::filesystem::path& File)
{
    std::ifstream In(File, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(In), std::istreambuf_iterator<char>());
}
void WriteText(const FString& Path, const std::string& Utf8)
{
    WriteBytes(Path, Utf8);
}

// gtest printing of engine strings.
void PrintTo(const FString& S, std::ostream* Os)
{
    *Os << '"' << S.ToUtf8() << '"';
}

bool FinishesWithin(std::chrono::seconds Limit, std::function<void()> Work)
{
    // The promise is shared with the thread so it stays alive after a timeout returns from this
    // function.
    auto Done = std::make_shared<std::promise<void>>();
    std::future<void> Finished = Done->get_future();
    std::thread(
        [Work = std::move(Work), Done]
        {
            Work();
            Done->set_value();
        })
        .detach();
    // After a timeout the detached thread keeps running Work, so anything Work refers to must stay
    // valid.
    return Finished.wait_for(Limit) == std::future_status::ready;
}

bool InitInlineRendering()
{
    if (!RHIInit())
        return false;
    // With the render thread stopped and GIsThreadedRendering false, enqueued render commands run
    // on the calling thread.
    if (IsRenderingThreadRunning())
        StopRenderingThread();
    GIsThreadedRendering = false;
    AddShaderSourceDirectoryMapping(TEXT("/Plugin/TALMERO"),
                                    FString(TALMERO_SOURCE_PLUGIN_DIR) + TEXT("/Shaders"));
    return true;
}

TArray<FLinearColor> ReadRenderTargetPixels(UTextureRenderTarget2D* Target)
{
    TArray<FLinearColor> Pixels;
    FTextureRenderTargetResource* Resource = Target ? Target->GameThread_GetRenderTargetResource() : nullptr;
    if (!Resource)
        return Pixels;
    // Pixels is captured by reference, which holds only because the flush below waits for the
    // command.
    ENQUEUE_RENDER_COMMAND(ReadRenderTargetForTest)
    ([Resource, &Pixels](FRHICommandListImmediate& RHICmdList)
     { RHIReadTexturePixels(RHICmdList, Resource->GetRenderTargetTexture(), Pixels); });
    FlushRenderingCommands();
    return Pixels;
}

void StartMovieSequence(const FVector2D& Size, UEngine*& OwnEngine)
{
    if (!GEngine)
    {
        // OwnEngine is written only here; when an engine already exists it keeps whatever the
        // caller put in it.
        OwnEngine = NewObject<UEngine>();
        GEngine = OwnEngine;
    }
    if (!GEngine->GameViewport)
        GEngine->GameViewport = NewObject<UGameViewportClient>(GEngine);
    GEngine->GameViewport->SetViewportSize(Size);
    if (!IMovieSceneCaptureModule::Get().GetFirstActiveMovieSceneCapture())
        IMovieSceneCaptureModule::Get().CreateMovieSceneCapture();
}

void EndMovieSequences(UEngine* OwnEngine)
{
    IMovieSceneCaptureModule::Get().DestroyAllActiveCaptures();
    // Only an engine made by StartMovieSequence is dropped; one from elsewhere stays in GEngine.
    if (GEngine && GEngine == OwnEngine)
        GEngine = nullptr;
}
