#include "CoreGlobals.h"

bool GIsRunning = false;
