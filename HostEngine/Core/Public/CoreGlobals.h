#pragma once
#include "HAL/Platform.h"

// Whether the engine has finished initialising: set when FCoreDelegates::OnPostEngineInit is broadcast and
// kept for the rest of the process (the event comes once), so a module started later can tell that it has
// passed.
extern bool GIsRunning;
