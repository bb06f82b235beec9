#pragma once
#include "HAL/Platform.h"

// Whether the engine has finished initialising: set by the engine loop right before it broadcasts
// FCoreDelegates::OnPostEngineInit, cleared when it exits. A module started later than that broadcast can
// tell from it that the broadcast will not come again.
extern bool GIsRunning;
