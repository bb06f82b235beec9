#pragma once
// Picture files of the command line: 8-bit sRGB PNG for people, half-float OpenEXR for tools. Pixels are
// linear RGBA floats, top row first. A file is written under a temporary name beside its final one and only
// renamed into place by CommitFile, so a failure never leaves a half-written picture under the final name.
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace talmero::cli
{

struct FImage
{
    int Width = 0;
    int Height = 0;
    // Width * Height * 4 floats: R, G, B, A.
    std::vector<float> Rgba;
};

// Linear -> sRGB transfer of one channel, clamped to [0, 1]; NaN gives 0.
float LinearToSrgb(float Linear);
std::uint8_t LinearToSrgb8(float Linear);

// The temporary name a picture is written under before it is committed.
std::filesystem::path TemporaryNameFor(const std::filesystem::path& Final);

// Each writes Image to TemporaryNameFor(Final); true on success, else false with Error set and no file left.
// The PNG holds the sRGB-encoded colour (RGB, 8 bits); the EXR the linear RGBA as half floats.
bool WritePngTemporary(const FImage& Image, const std::filesystem::path& Final, std::string& Error);
bool WriteExrTemporary(const FImage& Image, const std::filesystem::path& Final, std::string& Error);

// A set of pictures that appear together: every one is written to its temporary name first, and only when
// all of them were written are they renamed into place. Pictures not committed are removed on destruction.
class FPictureSet
{
public:
    FPictureSet() = default;
    FPictureSet(const FPictureSet&) = delete;
    FPictureSet& operator=(const FPictureSet&) = delete;
    ~FPictureSet();

    bool AddPng(const FImage& Image, const std::filesystem::path& Final, std::string& Error);
    bool AddExr(const FImage& Image, const std::filesystem::path& Final, std::string& Error);
    // Renames every temporary file to its final name; on failure the ones not renamed yet are removed and
    // the ones already renamed are removed too, so nothing of the set is left.
    bool Commit(std::string& Error);
    // Removes the temporary files.
    void Discard();

    const std::vector<std::filesystem::path>& Finals() const { return FinalNames; }

private:
    std::vector<std::filesystem::path> FinalNames;
    bool bCommitted = false;
};

// Readers, for tests and tools: false with Error set when the file cannot be decoded. ReadPng gives the 8-bit
// channels as stored (RGB or RGBA, Channels tells which).
struct FPng8
{
    int Width = 0;
    int Height = 0;
    int Channels = 0;
    std::vector<std::uint8_t> Pixels;
};
bool ReadPng(const std::filesystem::path& File, FPng8& Out, std::string& Error);
// Linear RGBA floats as stored in half precision.
bool ReadExr(const std::filesystem::path& File, FImage& Out, std::string& Error);

} // namespace talmero::cli
