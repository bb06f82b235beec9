// Level files: a valid file gives every field with its defaults; every kind of mistake is refused with a
// message naming where it is.
#include "DataSetGen.h"
#include "Level.h"
#include "ToolsTestSupport.h"

#include <cmath>

using namespace talmero::cli;

// Parses one level in which the first actor sets every key and the second sets only its extent and
// instances, so the second actor shows the defaults that parsing fills in.
TEST(LevelFileTest, ReadsEveryFieldAndFillsTheDefaults)
{
    // The first half of Red's guid is in lower case on purpose; the check below expects it back in
    // capitals.
    const std::string Text = R"({
      "package": "/Game/Levels/Test",
      "camera": { "location": [1, 2, 3.5], "rotation": [-10, 90, 5], "instance_id": "Lobby camera 1" },
      "actors": [
        { "name": "Red", "guid": "0123456789abcdef0123456789ABCDEF", "location": [600, -150, 100],
          "rotation": [0, 30, 0], "extent": [50, 50, 100], "color": [0.8, 0.1, 0.1], "emissive": [0, 0, 2],
          "hidden": true },
        { "extent": [10, 10, 150], "instances": [ { "location": [400, 300, 150] }, { "rotation": [0, 45, 0] } ] }
      ]
    })";
    FLevelDescription L;
    std::string Error;
    ASSERT_TRUE(ParseLevel(Text, L, Error)) << Error;
    EXPECT_EQ(L.Package, "/Game/Levels/Test");
    EXPECT_EQ(L.Camera.Location, (FVec3{1, 2, 3.5}));
    EXPECT_EQ(L.Camera.Rotation, (FVec3{-10, 90, 5}));
    EXPECT_EQ(L.CameraInstanceID, "Lobby camera 1");
    ASSERT_EQ(L.Actors.size(), 2u);
    const FLevelActor& Red = L.Actors[0];
    EXPECT_EQ(Red.Name, "Red");
    // The guid is read without regard to case and kept upper-cased: "0123456789abcdef…" comes back
    // as "0123456789ABCDEF…".
    EXPECT_EQ(Red.Guid, "0123456789ABCDEF0123456789ABCDEF");
    EXPECT_EQ(Red.Transform.Location, (FVec3{600, -150, 100}));
    EXPECT_EQ(Red.Transform.Rotation, (FVec3{0, 30, 0}));
    EXPECT_EQ(Red.Extent, (FVec3{50, 50, 100}));
    EXPECT_EQ(Red.Color, (FVec3{0.8, 0.1, 0.1}));
    EXPECT_EQ(Red.Emissive, (FVec3{0, 0, 2}));
    EXPECT_TRUE(Red.bHidden);
    // An actor without an "instances" key has no instance list at all (an empty optional), which
    // is not the same as an empty list.
    EXPECT_FALSE(Red.Instances.has_value());

    const FLevelActor& Pillars = L.Actors[1];
    // This unnamed actor, the second in the file, is given the name "Box_1"; its guid stays empty
    // and its colour defaults to mid grey.
    EXPECT_EQ(Pillars.Name, "Box_1");
    EXPECT_TRUE(Pillars.Guid.empty());
    EXPECT_EQ(Pillars.Transform.Location, (FVec3{0, 0, 0}));
    EXPECT_EQ(Pillars.Color, (FVec3{0.5, 0.5, 0.5}));
    EXPECT_FALSE(Pillars.bHidden);
    ASSERT_TRUE(Pillars.Instances.has_value());
    ASSERT_EQ(Pillars.Instances->size(), 2u);
    EXPECT_EQ((*Pillars.Instances)[0].Location, (FVec3{400, 300, 150}));
    // A field an instance leaves out defaults to zero, the same as the actor's own transform: the
    // second instance sets only its rotation.
    EXPECT_EQ((*Pillars.Instances)[1].Location, (FVec3{0, 0, 0}));
    EXPECT_EQ((*Pillars.Instances)[1].Rotation, (FVec3{0, 45, 0}));
}

// An empty object and an empty actor list parse to the same level: no actors, the package
// "/Game/Levels/Untitled" and the camera at the origin with no instance id.
TEST(LevelFileTest, AnEmptyLevelIsTheSkyAlone)
{
    for (const char* Text : {"{}", R"({"actors": []})"})
    {
        FLevelDescription L;
        std::string Error;
        ASSERT_TRUE(ParseLevel(Text, L, Error)) << Text << ": " << Error;
        EXPECT_TRUE(L.Actors.empty());
        EXPECT_EQ(L.Package, "/Game/Levels/Untitled");
        EXPECT_EQ(L.Camera.Location, (FVec3{0, 0, 0}));
        EXPECT_TRUE(L.CameraInstanceID.empty());
    }
}

// Each message names where the mistake is as a path of keys and indices, such as
// actors[0].instances[0].rotation[1], and "(top level)" when the whole document is the wrong kind.
TEST(LevelFileTest, MistakesAreRefusedWithTheKeysPath)
{
    struct FCase
    {
        const char* Text;
        const char* Expected; // part of the message
    };
    // The cases run from bad JSON through wrong types, unknown keys, wrong counts and bad ranges
    // to bad names. Numbers too large for a double, such as 1e999, are refused as not finite. A
    // repeated name is blamed on the later actor.
    const FCase Cases[] = {
        {"", "not valid JSON"},
        {"{\"actors\": [}", "not valid JSON"},
        {"[]", "(top level): expected an object, found array"},
        {R"({"actor": []})", "actor: unknown key"},
        {R"({"package": 3})", "package: expected a string, found number"},
        {R"({"package": "Game/NoSlash"})", "package: expected a package name"},
        {R"({"camera": {"location": [0, 0]}})", "camera.location: expected 3 numbers, found 2"},
        {R"({"camera": {"location": [0, 0, "1"]}})", "camera.location[2]: expected a number, found string"},
        {R"({"camera": {"fov": 90}})", "camera.fov: unknown key"},
        {R"({"camera": {"instance_id": 7}})", "camera.instance_id: expected a string, found number"},
        {R"({"camera": [0, 0, 0]})", "camera: expected an object, found array"},
        {R"({"actors": {}})", "actors: expected an array, found object"},
        {R"({"actors": [{"extent": [1, 1, 1]}, 5]})", "actors[1]: expected an object, found number"},
        {R"({"actors": [{"extent": [1, 1, 1], "colour": [1, 0, 0]}]})", "actors[0].colour: unknown key"},
        {R"({"actors": [{"name": "A"}]})", "actors[0].extent: missing"},
        {R"({"actors": [{"extent": [1, -1, 1]}]})", "actors[0].extent[1]: must not be negative"},
        {R"({"actors": [{"extent": [1, 1, 1], "color": [1, 0, 1e999]}]})",
         "actors[0].color[2]: not a finite number"},
        {R"({"camera": {"rotation": [0, -1e400, 0]}})", "camera.rotation[1]: not a finite number"},
        {R"({"actors": [{"extent": [1, 1, 1], "emissive": [-1, 0, 0]}]})",
         "actors[0].emissive[0]: must not be negative"},
        {R"({"actors": [{"extent": [1, 1, 1], "hidden": "yes"}]})",
         "actors[0].hidden: expected true or false"},
        {R"({"actors": [{"extent": [1, 1, 1], "guid": "1234"}]})",
         "actors[0].guid: expected 32 hexadecimal digits"},
        {R"({"actors": [{"extent": [1, 1, 1], "guid": "0123456789ABCDEF0123456789ABCDEG"}]})",
         "actors[0].guid: expected 32 hexadecimal digits"},
        {R"({"actors": [{"extent": [1, 1, 1], "name": ""}]})", "actors[0].name: must not be empty"},
        {R"({"actors": [{"extent": [1, 1, 1], "name": "a b"}]})", "actors[0].name: only letters"},
        {R"({"actors": [{"name": "A", "extent": [1, 1, 1]}, {"name": "A", "extent": [1, 1, 1]}]})",
         "actors[1].name: \"A\" is used by an earlier actor"},
        {R"({"actors": [{"extent": [1, 1, 1], "instances": {}}]})", "actors[0].instances: expected an array"},
        {R"({"actors": [{"extent": [1, 1, 1], "instances": [{"location": [0, 0, 0], "scale": [1, 1, 1]}]}]})",
         "actors[0].instances[0].scale: unknown key"},
        {R"({"actors": [{"extent": [1, 1, 1], "instances": [{"rotation": [0, null, 0]}]}]})",
         "actors[0].instances[0].rotation[1]: expected a number, found null"},
    };
    for (const FCase& C : Cases)
    {
        FLevelDescription L;
        // Package is set to a marker first so that the check below can see that a refused parse
        // writes nothing into L.
        L.Package = "untouched";
        std::string Error;
        EXPECT_FALSE(ParseLevel(C.Text, L, Error)) << C.Text;
        EXPECT_NE(Error.find(C.Expected), std::string::npos) << C.Text << "\n  gave: " << Error;
        EXPECT_EQ(L.Package, "untouched") << "a refused level must leave the output alone";
    }
}

// ReadLevelFile puts the file's path before its message, and a parse error in the file keeps its
// key path after that path.
TEST(LevelFileTest, FileErrorsNameTheFile)
{
    talmero::toolstest::FScratch Dir;
    FLevelDescription L;
    std::string Error;
    EXPECT_FALSE(ReadLevelFile(Dir / "absent.json", L, Error));
    EXPECT_NE(Error.find("absent.json: no such level file"), std::string::npos) << Error;
    // Dir.Dir() is the scratch folder itself, which exists but is not a file.
    EXPECT_FALSE(ReadLevelFile(Dir.Dir(), L, Error));
    EXPECT_NE(Error.find(": is a folder, not a level file"), std::string::npos) << Error;
    const auto Bad = Dir.Write("bad.json", R"({"actors": [{"extent": [1, 1]}]})");
    EXPECT_FALSE(ReadLevelFile(Bad, L, Error));
    EXPECT_NE(Error.find("bad.json: actors[0].extent: expected 3 numbers"), std::string::npos) << Error;
}

TEST(LevelFileTest, TheSampleRoomSurroundsTheSampleCavesEyePoint)
{
    FLevelDescription L;
    std::string Error;
    // TALMERO_SAMPLE_LEVEL is a path the build supplies. A default GenOptions gives the same eye
    // point that the generated sample data set uses.
    ASSERT_TRUE(ReadLevelFile(TALMERO_SAMPLE_LEVEL, L, Error)) << Error;
    const talmero::gen::GenOptions Sample;
    EXPECT_EQ(L.Camera.Location, (FVec3{Sample.Eye.X, Sample.Eye.Y, Sample.Eye.Z}));
    // Boxes stand on every side of the eye: front, right, back and left of it, none of them over it.
    bool bSide[4] = {false, false, false, false};
    for (const FLevelActor& A : L.Actors)
    {
        // Only plain, visible boxes count: instanced and hidden actors are skipped.
        if (A.Instances || A.bHidden)
            continue;
        const double X = A.Transform.Location[0] - Sample.Eye.X, Y = A.Transform.Location[1] - Sample.Eye.Y;
        const double Yaw = std::atan2(Y, X) * 180.0 / M_PI;
        // atan2 gives a yaw from -180 to 180, so Yaw + 225 runs from 45 to 405, the floor runs
        // from 0 to 4, and % 4 folds 4 back onto 0. For example, yaw 0 (along +X) gives 2, front;
        // 90 gives 3, right; -90 gives 1, left; 180 gives floor(4.5) = 4, which becomes 0, back.
        const int Side = int(std::floor((Yaw + 225.0) / 90.0)) % 4; // 0 back, 1 left, 2 front, 3 right
        bSide[Side] = true;
        // A box's distance from the eye, measured along the floor, must be more than the larger of
        // its X and Y extents plus 100 units.
        EXPECT_GT(std::hypot(X, Y), std::max(A.Extent[0], A.Extent[1]) + 100.0) << A.Name << " is too close";
    }
    // Each of the four sides needs at least one box.
    EXPECT_TRUE(bSide[0] && bSide[1] && bSide[2] && bSide[3]);
}
