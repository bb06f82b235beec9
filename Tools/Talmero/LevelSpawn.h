#pragma once
// Puts a level description's actors into a world.
#include "Level.h"

#include <string>

class UWorld;

namespace talmero::cli
{

// Spawns one actor per described actor (a box, or instanced boxes) into World. False with Error set when an
// actor cannot be made.
bool SpawnLevel(UWorld& World, const FLevelDescription& Level, std::string& Error);

} // namespace talmero::cli
