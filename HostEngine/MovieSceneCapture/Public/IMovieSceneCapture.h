#pragma once
// One running movie capture (a sequence being rendered to files).
#include "MovieSceneCaptureHandle.h"

class IMovieSceneCaptureInterface
{
public:
    virtual ~IMovieSceneCaptureInterface() = default;
    virtual FMovieSceneCaptureHandle GetHandle() const = 0;
    // Ends the capture; it is no longer active afterwards (and the pointer no longer valid).
    virtual void Close() = 0;
};
