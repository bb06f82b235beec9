#pragma once
// Puts a level description's actors into a world.
#include "Level.h"

#include <functional>
#include <string>

class UWorld;

namespace talmero::cli
{

// Told how many actors are in the world so far, of how many. Called once the spawning has taken Delay
// seconds, then each Interval seconds and once more at the end, so a quick load says nothing.
struct FSpawnProgress
{
    std::function<void(size_t Done, size_t Total)> Report;
    double Delay = 2.0;
    double Interval = 2.0;
};

// Spawns one actor per described actor (a box, or instanced boxes) into World. False with Error set when an
// actor cannot be made.
bool SpawnLevel(UWorld& World, const FLevelDescription& Level, std::string& Error,
                const FSpawnProgress& Progress = {});

} // namespace talmero::cli
