#pragma once
// Level files of the command line: a JSON description of box actors, an optional camera pose and the level's
// package name. Reading is strict: an unknown key, a wrong type, a non-finite or out-of-range number is an
// error whose message names the key's path (e.g. "actors[2].color[1]").
#include <array>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace talmero::cli
{

using FVec3 = std::array<double, 3>;

struct FLevelTransform
{
    FVec3 Location = {0, 0, 0};
    // Pitch, yaw, roll in degrees.
    FVec3 Rotation = {0, 0, 0};
};

struct FLevelActor
{
    std::string Name;
    // 32 hexadecimal digits, upper case; empty when the file gives none.
    std::string Guid;
    FLevelTransform Transform;
    // Half size of the box, centimetres.
    FVec3 Extent = {50, 50, 50};
    // Linear colours.
    FVec3 Color = {0.5, 0.5, 0.5};
    FVec3 Emissive = {0, 0, 0};
    bool bHidden = false;
    // Set when the actor carries instanced boxes; each transform is relative to the actor's.
    std::optional<std::vector<FLevelTransform>> Instances;
};

struct FLevelDescription
{
    std::string Package = "/Game/Levels/Untitled";
    FLevelTransform Camera;
    // The camera component's instance ID as a saved level holds it; empty or "0": a new camera.
    std::string CameraInstanceID;
    // Whether the level gives camera.instance_id at all (an empty one is given, and refused).
    bool bHasCameraInstanceID = false;
    std::vector<FLevelActor> Actors;
};

// Whether the settings file can hold ID as the level gives it: not empty and without control characters
// (a NUL would cut it short, and an ID that reads back as another camera's would take that camera's
// settings). Why says what is wrong.
bool IsStorableInstanceID(const std::string& ID, std::string& Why);

// Parses the text of a level file; false with Error set (no file name in it) when it is not a valid level.
bool ParseLevel(const std::string& Text, FLevelDescription& Out, std::string& Error);
// Reads and parses a file; the error message starts with the file's name.
bool ReadLevelFile(const std::filesystem::path& File, FLevelDescription& Out, std::string& Error);

} // namespace talmero::cli
