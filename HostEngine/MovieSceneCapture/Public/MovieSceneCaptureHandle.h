/*
 * Wraps a capture ID: zero means no capture, and equality compares only the ID.
 */
#pragma once
#include "HAL/Platform.h"

// Identifies one movie capture.
struct FMovieSceneCaptureHandle
{
    int32 ID = 0;
    bool IsValid() const { return ID != 0; }
    bool operator==(const FMovieSceneCaptureHandle& O) const { return ID == O.ID; }
};
