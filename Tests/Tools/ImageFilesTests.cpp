// Picture files: what is written decodes back with the libraries' own readers to the intended values, and
// nothing is ever left under a final name unless the whole set was written.
#include "ImageFiles.h"
#include "ToolsTestSupport.h"

#include <half.h>
#include <cmath>

using namespace talmero::cli;
using talmero::toolstest::FScratch;
namespace fs = std::filesystem;

namespace
{
// A small picture whose pixels differ in every channel, with values below, inside and above [0, 1].
FImage Gradient(int W, int H)
{
    FImage I;
    I.Width = W;
    I.Height = H;
    for (int Y = 0; Y < H; ++Y)
        for (int X = 0; X < W; ++X)
            for (float V :
                 {X / float(W - 1), Y / float(H - 1), (X + Y) * 0.37f - 0.5f, 0.25f + 0.5f * (X % 2)})
                I.Rgba.push_back(V);
    return I;
}

// sRGB encoding from its definition, in double precision.
double SrgbReference(double L)
{
    L = std::clamp(L, 0.0, 1.0);
    return L <= 0.0031308 ? 12.92 * L : 1.055 * std::pow(L, 1.0 / 2.4) - 0.055;
}
} // namespace

TEST(SrgbEncodingTest, MatchesTheTransferFunctionAndClampsOutOfRangeValues)
{
    for (int I = 0; I <= 1000; ++I)
    {
        const double L = I / 1000.0;
        EXPECT_NEAR(LinearToSrgb(float(L)), SrgbReference(L), 1e-6) << L;
    }
    // Known code values: middle grey 0.18 is 118, 0.5 is 188, the linear segment's end stays linear.
    EXPECT_EQ(LinearToSrgb8(0.18f), 118);
    EXPECT_EQ(LinearToSrgb8(0.5f), 188);
    EXPECT_EQ(LinearToSrgb8(0.002f), 7);
    EXPECT_EQ(LinearToSrgb8(-3.0f), 0);
    EXPECT_EQ(LinearToSrgb8(7.5f), 255);
    EXPECT_EQ(LinearToSrgb8(std::nanf("")), 0);
    EXPECT_EQ(LinearToSrgb8(INFINITY), 255);
}

TEST(PictureFilesTest, PngAndExrDecodeBackToTheWrittenPixels)
{
    FScratch Dir;
    const FImage Image = Gradient(7, 5);
    FPictureSet Set;
    std::string Error;
    ASSERT_TRUE(Set.AddPng(Image, Dir / "a.png", Error)) << Error;
    ASSERT_TRUE(Set.AddExr(Image, Dir / "a.exr", Error)) << Error;
    ASSERT_TRUE(Set.Commit(Error)) << Error;
    EXPECT_EQ(Dir.Listing(), (std::vector<std::string>{"a.exr", "a.png"}));

    FPng8 Png;
    ASSERT_TRUE(ReadPng(Dir / "a.png", Png, Error)) << Error;
    ASSERT_EQ(Png.Width, 7);
    ASSERT_EQ(Png.Height, 5);
    ASSERT_EQ(Png.Channels, 3);
    for (int P = 0; P < 35; ++P)
        for (int C = 0; C < 3; ++C)
            EXPECT_EQ(Png.Pixels[P * 3 + C], std::lround(SrgbReference(Image.Rgba[P * 4 + C]) * 255.0))
                << "pixel " << P << " channel " << C;

    FImage Exr;
    ASSERT_TRUE(ReadExr(Dir / "a.exr", Exr, Error)) << Error;
    ASSERT_EQ(Exr.Width, 7);
    ASSERT_EQ(Exr.Height, 5);
    ASSERT_EQ(Exr.Rgba.size(), Image.Rgba.size());
    // Half precision keeps the values exactly as the half conversion rounds them, alpha included.
    for (std::size_t I = 0; I < Image.Rgba.size(); ++I)
        EXPECT_EQ(Exr.Rgba[I], float(half(Image.Rgba[I]))) << I;
}

TEST(PictureFilesTest, ExrKeepsValuesOutsideTheDisplayRange)
{
    FScratch Dir;
    FImage Image;
    Image.Width = 2;
    Image.Height = 1;
    Image.Rgba = {12.5f, -0.25f, 0.0f, 1.0f, 1000.0f, 0.001f, 0.5f, 0.0f};
    std::string Error;
    ASSERT_TRUE(WriteExrTemporary(Image, Dir / "hdr.exr", Error)) << Error;
    FImage Back;
    ASSERT_TRUE(ReadExr(TemporaryNameFor(Dir / "hdr.exr"), Back, Error)) << Error;
    for (std::size_t I = 0; I < Image.Rgba.size(); ++I)
        EXPECT_EQ(Back.Rgba[I], float(half(Image.Rgba[I])));
}

TEST(PictureFilesTest, NothingAppearsUnderAFinalNameUntilTheWholeSetIsWritten)
{
    FScratch Dir;
    const FImage Image = Gradient(4, 4);
    std::string Error;
    {
        FPictureSet Set;
        ASSERT_TRUE(Set.AddPng(Image, Dir / "one.png", Error)) << Error;
        EXPECT_FALSE(fs::exists(Dir / "one.png"));
        EXPECT_TRUE(fs::exists(TemporaryNameFor(Dir / "one.png")));
        // A picture into a folder that does not exist fails with a message naming it.
        EXPECT_FALSE(Set.AddExr(Image, Dir / "missing" / "two.exr", Error));
        EXPECT_NE(Error.find("two.exr"), std::string::npos) << Error;
        // Abandoned without a commit: the temporary file goes too.
    }
    EXPECT_TRUE(Dir.Listing().empty());

    // A picture with the wrong number of values is refused before anything is written.
    FImage Broken = Image;
    Broken.Rgba.pop_back();
    FPictureSet Set;
    EXPECT_FALSE(Set.AddPng(Broken, Dir / "broken.png", Error));
    EXPECT_TRUE(Dir.Listing().empty());
}

TEST(PictureFilesTest, AFailedCommitRemovesThePicturesAlreadyRenamed)
{
    FScratch Dir;
    const FImage Image = Gradient(3, 3);
    std::string Error;
    FPictureSet Set;
    ASSERT_TRUE(Set.AddPng(Image, Dir / "first.png", Error));
    ASSERT_TRUE(Set.AddPng(Image, Dir / "second.png", Error));
    // A folder in the way of the second final name makes its rename fail.
    fs::create_directories(Dir / "second.png" / "occupied");
    EXPECT_FALSE(Set.Commit(Error));
    EXPECT_NE(Error.find("second.png"), std::string::npos) << Error;
    EXPECT_EQ(Dir.Listing(), (std::vector<std::string>{"second.png", "second.png/occupied"}));
}

TEST(PictureFilesTest, ReadersRefuseFilesThatAreNotPictures)
{
    FScratch Dir;
    const fs::path Text = Dir.Write("not-a-picture.png", "hello");
    FPng8 Png;
    FImage Exr;
    std::string Error;
    EXPECT_FALSE(ReadPng(Text, Png, Error));
    EXPECT_FALSE(ReadExr(Text, Exr, Error));
    EXPECT_FALSE(Error.empty());
}
