#pragma once
// The engine module "MovieSceneCapture": the movie captures that are running. Headless: a capture records
// nothing; it only exists from CreateMovieSceneCapture until it is closed, which is what code that adapts
// to a running sequence render observes.
#include "CoreMinimal.h"
#include "IMovieSceneCapture.h"
#include "Modules/ModuleManager.h"

class IMovieSceneCaptureModule : public IModuleInterface
{
public:
    static IMovieSceneCaptureModule& Get()
    {
        return FModuleManager::LoadModuleChecked<IMovieSceneCaptureModule>(TEXT("MovieSceneCapture"));
    }

    // The oldest capture still running, or null.
    virtual IMovieSceneCaptureInterface* GetFirstActiveMovieSceneCapture() = 0;
    virtual IMovieSceneCaptureInterface* RetrieveMovieSceneInterface(FMovieSceneCaptureHandle Handle) = 0;
    // Starts a capture (its rendering is not simulated).
    virtual IMovieSceneCaptureInterface* CreateMovieSceneCapture() = 0;
    virtual void DestroyAllActiveCaptures() = 0;
};

// Keeps the module in programs that link this library without referring to its source file otherwise.
extern "C" IModuleInterface* InitializeModule_MovieSceneCapture();
inline const bool GMovieSceneCaptureModuleLinked =
    FModuleManager::RegisterModule(TEXT("MovieSceneCapture"), &InitializeModule_MovieSceneCapture);
