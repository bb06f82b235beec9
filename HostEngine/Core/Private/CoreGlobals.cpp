/*
 * Sets GIsRunning before the post-init broadcast, so every listener already sees it true.
 */
#include "CoreGlobals.h"
#include "Delegates/Delegate.h"

bool GIsRunning = false;

void FPostEngineInitDelegate::Broadcast() const
{
    GIsRunning = true;
    FSimpleMulticastDelegate::Broadcast();
}
