/*
 * Turns linear RGBA float pictures into files and back. WritePngTemporary encodes the colour as
 * 8-bit sRGB and drops alpha. WriteExrTemporary keeps all four channels as half floats. Both write
 * under TemporaryNameFor(Final) and remove that file when the write fails. FPictureSet records the
 * final name of each picture written through it, renames them in order on Commit and undoes the
 * whole set if one rename fails; its destructor discards a set that was not committed. ReadPng and
 * ReadExr decode files back into pixel buffers.
 */
#include "ImageFiles.h"

#include <ImfArray.h>
#include <ImfRgbaFile.h>
#include <png.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <system_error>
#include <unistd.h>

namespace fs = std::filesystem;

namespace talmero::cli
{

float LinearToSrgb(float Linear)
{
    // Written as !(x > 0) so that NaN, which fails every comparison, lands here together with the
    // negatives.
    if (!(Linear > 0.0f)) // NaN and non-positive values
        return 0.0f;
    if (Linear >= 1.0f)
        return 1.0f;
    // Linear segment near black, power curve above it: 0.002 gives 0.02584, and 0.5 gives about
    // 0.7354, which LinearToSrgb8 turns into 187.5 and rounds to 188.
    return Linear <= 0.0031308f ? Linear * 12.92f : 1.055f * std::pow(Linear, 1.0f / 2.4f) - 0.055f;
}

std::uint8_t LinearToSrgb8(float Linear)
{
    return static_cast<std::uint8_t>(std::lround(LinearToSrgb(Linear) * 255.0f));
}

// The name is recomputed, not stored: Commit and Discard call this again with the same final name
// and get the same result within one process, e.g. /out/a.png in process 123 gives
// /out/.a.png.tmp123.
fs::path TemporaryNameFor(const fs::path& Final)
{
    // Hidden, beside the final name (same file system, so the rename is atomic), unique per process.
    return Final.parent_path() / ("." + Final.filename().string() + ".tmp" + std::to_string(::getpid()));
}

namespace
{
bool CheckImage(const FImage& Image, std::string& Error)
{
    // The product is taken in size_t so that a large width times height does not overflow int; a
    // 2x2 picture needs exactly 16 floats.
    if (Image.Width < 1 || Image.Height < 1 ||
        Image.Rgba.size() != static_cast<std::size_t>(Image.Width) * Image.Height * 4)
    {
        Error = "picture of " + std::to_string(Image.Width) + "x" + std::to_string(Image.Height) + " with " +
                std::to_string(Image.Rgba.size()) + " values";
        return false;
    }
    return true;
}

void RemoveQuietly(const fs::path& File)
{
    std::error_code Ec;
    fs::remove(File, Ec);
}
} // namespace

bool WritePngTemporary(const FImage& Image, const fs::path& Final, std::string& Error)
{
    if (!CheckImage(Image, Error))
        return false;
    std::vector<std::uint8_t> Rgb(static_cast<std::size_t>(Image.Width) * Image.Height * 3);
    // Only the first three of every four floats are read, so alpha is not stored in the PNG.
    for (std::size_t P = 0, N = Rgb.size() / 3; P < N; ++P)
        for (int C = 0; C < 3; ++C)
            Rgb[P * 3 + C] = LinearToSrgb8(Image.Rgba[P * 4 + C]);

    png_image Png;
    std::memset(&Png, 0, sizeof Png);
    Png.version = PNG_IMAGE_VERSION;
    Png.width = static_cast<png_uint_32>(Image.Width);
    Png.height = static_cast<png_uint_32>(Image.Height);
    Png.format = PNG_FORMAT_RGB;
    const fs::path Temp = TemporaryNameFor(Final);
    // Row stride 0 tells libpng that the rows are packed, Width * 3 bytes each, top row first.
    const int Ok = png_image_write_to_file(&Png, Temp.c_str(), 0, Rgb.data(), 0, nullptr);
    if (!Ok)
    {
        Error = "cannot write " + Final.string() + ": " + Png.message;
        png_image_free(&Png);
        RemoveQuietly(Temp);
        return false;
    }
    return true;
}

bool WriteExrTemporary(const FImage& Image, const fs::path& Final, std::string& Error)
{
    if (!CheckImage(Image, Error))
        return false;
    std::vector<Imf::Rgba> Pixels(static_cast<std::size_t>(Image.Width) * Image.Height);
    for (std::size_t P = 0; P < Pixels.size(); ++P)
        Pixels[P] =
            Imf::Rgba(Image.Rgba[P * 4], Image.Rgba[P * 4 + 1], Image.Rgba[P * 4 + 2], Image.Rgba[P * 4 + 3]);
    const fs::path Temp = TemporaryNameFor(Final);
    try
    {
        Imf::RgbaOutputFile File(Temp.c_str(), Image.Width, Image.Height, Imf::WRITE_RGBA);
        // Pixel stride 1 and row stride Width over the packed Pixels array; writePixels(Height)
        // then writes every row.
        File.setFrameBuffer(Pixels.data(), 1, static_cast<std::size_t>(Image.Width));
        File.writePixels(Image.Height);
    }
    catch (const std::exception& E)
    {
        // Any OpenEXR failure ends here, including failure to open the temporary path, and the
        // partial file is removed.
        Error = "cannot write " + Final.string() + ": " + E.what();
        RemoveQuietly(Temp);
        return false;
    }
    return true;
}

FPictureSet::~FPictureSet()
{
    if (!bCommitted)
        Discard();
}

bool FPictureSet::AddPng(const FImage& Image, const fs::path& Final, std::string& Error)
{
    if (!WritePngTemporary(Image, Final, Error))
        return false;
    FinalNames.push_back(Final);
    return true;
}

bool FPictureSet::AddExr(const FImage& Image, const fs::path& Final, std::string& Error)
{
    if (!WriteExrTemporary(Image, Final, Error))
        return false;
    FinalNames.push_back(Final);
    return true;
}

bool FPictureSet::Commit(std::string& Error)
{
    // Renames in the order the pictures were added. If the second of three fails, the first is
    // removed from its final name, and Discard removes the temporary files; the first one's old
    // temporary name no longer exists, and that error is ignored.
    for (std::size_t I = 0; I < FinalNames.size(); ++I)
    {
        std::error_code Ec;
        fs::rename(TemporaryNameFor(FinalNames[I]), FinalNames[I], Ec);
        if (Ec)
        {
            Error = "cannot rename into " + FinalNames[I].string() + ": " + Ec.message();
            for (std::size_t J = 0; J < I; ++J)
                RemoveQuietly(FinalNames[J]);
            Discard();
            return false;
        }
    }
    // From here on the destructor no longer discards; FinalNames is kept so that Finals() still
    // lists what was written.
    bCommitted = true;
    return true;
}

void FPictureSet::Discard()
{
    for (const fs::path& Final : FinalNames)
        RemoveQuietly(TemporaryNameFor(Final));
    FinalNames.clear();
}

bool ReadPng(const fs::path& File, FPng8& Out, std::string& Error)
{
    png_image Png;
    std::memset(&Png, 0, sizeof Png);
    Png.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_file(&Png, File.c_str()))
    {
        Error = File.string() + ": " + Png.message;
        return false;
    }
    // Keep the stored channels but always 8 bits each.
    Png.format &= ~static_cast<png_uint_32>(PNG_FORMAT_FLAG_LINEAR | PNG_FORMAT_FLAG_COLORMAP);
    Out.Width = static_cast<int>(Png.width);
    Out.Height = static_cast<int>(Png.height);
    Out.Channels = static_cast<int>(PNG_IMAGE_SAMPLE_CHANNELS(Png.format));
    Out.Pixels.assign(PNG_IMAGE_SIZE(Png), 0);
    if (!png_image_finish_read(&Png, nullptr, Out.Pixels.data(), 0, nullptr))
    {
        Error = File.string() + ": " + Png.message;
        png_image_free(&Png);
        return false;
    }
    return true;
}

bool ReadExr(const fs::path& File, FImage& Out, std::string& Error)
{
    try
    {
        Imf::RgbaInputFile In(File.c_str());
        const Imath::Box2i Window = In.dataWindow();
        const int Width = Window.max.x - Window.min.x + 1;
        const int Height = Window.max.y - Window.min.y + 1;
        Imf::Array2D<Imf::Rgba> Pixels(Height, Width);
        // The base is shifted so that window pixel (min.x, min.y) lands on Pixels[0][0]: with min
        // (10, 5) and Width 100, pixel (10, 5) addresses base + 10 + 5 * 100. Out holds only the
        // window, without its position.
        In.setFrameBuffer(&Pixels[0][0] - Window.min.x - static_cast<std::ptrdiff_t>(Window.min.y) * Width, 1,
                          static_cast<std::size_t>(Width));
        In.readPixels(Window.min.y, Window.max.y);
        // Out is written only after readPixels succeeded, so a read that throws leaves it
        // unchanged.
        Out.Width = Width;
        Out.Height = Height;
        Out.Rgba.resize(static_cast<std::size_t>(Width) * Height * 4);
        for (int Y = 0; Y < Height; ++Y)
            for (int X = 0; X < Width; ++X)
            {
                const Imf::Rgba& P = Pixels[Y][X];
                float* D = &Out.Rgba[(static_cast<std::size_t>(Y) * Width + X) * 4];
                D[0] = P.r;
                D[1] = P.g;
                D[2] = P.b;
                D[3] = P.a;
            }
    }
    catch (const std::exception& E)
    {
        Error = File.string() + ": " + E.what();
        return false;
    }
    return true;
}

} // namespace talmero::cli
