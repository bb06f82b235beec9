// Deterministic generator of CAVE data sets ("info_data.ini", "3D_data.bin", "uv_data.bin") and of the
// zip packages that carry them. Used at build time for the bundled sample and by tests for fixtures.
//
// Conventions follow shared/design/cave-geometry.md: engine frame (X forward, Y right, Z up, cm), capture
// views at the eye, texture coordinates with v growing downwards. The in-memory result keeps UVs in that
// texture convention; only the files store 1 - v.
#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace talmero::gen
{

struct Vec2
{
    double X = 0.0;
    double Y = 0.0;
};

struct Vec3
{
    double X = 0.0;
    double Y = 0.0;
    double Z = 0.0;
};

// Degrees, engine meaning: positive yaw turns from +X towards +Y, positive pitch raises the nose.
struct Rotator
{
    double Pitch = 0.0;
    double Yaw = 0.0;
    double Roll = 0.0;
};

// Rows of the rotation matrix: world = local x M.
struct RotationAxes
{
    Vec3 Forward;
    Vec3 Right;
    Vec3 Up;
};

RotationAxes AxesOf(const Rotator& R);

struct Rect
{
    double StartX = 0.0;
    double StartY = 0.0;
    double Width = 1.0;
    double Height = 1.0;
};

struct CaptureView
{
    // As written to InAngDataSet: (Pitch, Yaw, Roll) with yaw counter-clockwise-positive.
    Rotator StoredAngles;
    double FovDeg = 90.0;
    int ResX = 1920;
    int ResY = 1080;
    Rect Crop;

    // The rotation the capture actually uses: the stored yaw negated.
    Rotator EngineRotation() const { return {StoredAngles.Pitch, -StoredAngles.Yaw, StoredAngles.Roll}; }
};

// Where world point P lands in the capture texture of View taken from Eye (u right, v down).
// Returns nullopt when P is not in front of the view.
std::optional<Vec2> ProjectToCapture(const CaptureView& View, const Vec3& Eye, const Vec3& P);

enum class ScreenKind
{
    FrontWall,
    RightWall,
    BackWall,
    LeftWall,
    Floor,
    Ceiling,
    Cylinder,
};

struct Screen
{
    int Id = 0; // 1-based, as in the binary files and the per-screen INI lists
    ScreenKind Kind = ScreenKind::FrontWall;
    std::string Name;
    // Vertex k has id k in the files. Grid order: k = j * (n + 1) + i, i along the layout's right
    // direction, j along its down direction (n = quads per side).
    std::vector<Vec3> Vertices;
    std::vector<std::array<int, 3>> Faces;
    std::vector<std::array<int, 2>> Edges; // outline, closed loop; edge id = index
    // Per vertex, texture convention (v down).
    std::vector<Vec2> SourceUv; // relative to View.Crop
    std::vector<Vec2> TargetUv; // UV set 0
    std::vector<Vec2> AdvUv;    // UV set 10
    CaptureView View;
    Rect TargetRect; // the screen's area in the UV-set-0 picture
    Rect AdvRect;    // the screen's area in the UV-set-10 picture
};

struct Output
{
    std::string Label;
    std::vector<int> ScreenIds;
    Rect Crop; // window into the UV-set-0 picture
    bool Enabled = true;
    int Width = 1920;
    int Height = 1080;
};

struct MenuEntry
{
    int OutputNumber = 1; // 1-based element of ScrGrpSet
    std::string Text;
};

struct MenuGroup
{
    std::string Name;
    std::vector<MenuEntry> Entries;
};

inline constexpr int kTargetUvSet = 0;
inline constexpr int kAdvancedUvSet = 10;

struct GenOptions
{
    std::string UserName = "SampleCave";
    std::string KxVersion = "1.12"; // written verbatim
    int Density = 8;                // quads per side of every screen
    int SourceUvSet = 38;

    // Box room: x in [-Depth/2, Depth/2], y in [-Width/2, Width/2], z in [0, Height].
    bool Box = true;
    bool Ceiling = false; // adds the ceiling as the last screen
    double RoomDepth = 400.0;
    double RoomWidth = 400.0;
    double RoomHeight = 300.0;

    // Curved screen: CylinderSegments screens of CylinderArcDeg each, side by side on a cylinder around
    // the eye's vertical axis, the whole arc centred on engine yaw CylinderYawDeg.
    int CylinderSegments = 1;
    double CylinderRadius = 150.0;
    double CylinderHeight = 250.0;
    double CylinderBaseZ = 0.0;
    double CylinderArcDeg = 120.0;
    double CylinderYawDeg = 0.0;

    Vec3 Eye = {0.0, 0.0, 150.0};
    double CamFov = 90.0;
    int State = 0;
    bool CamPosBrackets = false;

    int CaptureHeight = 1080;
    // One screen gets a capture wider than it needs and a crop window around its image, so that readers
    // must apply the crop. -1: the floor, or the first screen when there is no box. 0: none.
    int CroppedScreen = -1;
    Vec2 CropWiden = {1.25, 1.5};

    double OutputPixelsPerCm = 1.6;
    int AdvancedWidth = 3840;
    double LayoutGapCm = 20.0;

    // Per-screen list key (InPixDataSet, InRngDataSet, InAngDataSet, InFovDataSet) -> screen IDs written
    // as None in the source set's list.
    std::map<std::string, std::set<int>> NoneScreens;
    // Applied last, in order. A key already present (compared ignoring case) is replaced, key text
    // included, or removed when the value is nullopt; a new key with a value is appended.
    std::vector<std::pair<std::string, std::optional<std::string>>> KeyOverrides;
};

// Packed little-endian records of "3D_data.bin" (18 bytes) and "uv_data.bin" (14 bytes).
enum class MeshRecordType : std::uint8_t
{
    Vertex = 0,
    Face = 1,
    Edge = 2,
};

struct MeshRecord
{
    std::int8_t ScreenId = 0;
    MeshRecordType Type = MeshRecordType::Vertex;
    std::int32_t Id = 0;
    float F[3] = {0.0f, 0.0f, 0.0f};
};

struct UvRecord
{
    std::int8_t ScreenId = 0;
    std::int8_t UvSet = 0;
    std::int32_t VertexId = 0;
    float U = 0.0f;
    float V = 0.0f; // as stored: 1 - v
};

inline constexpr std::size_t kMeshRecordSize = 18;
inline constexpr std::size_t kUvRecordSize = 14;

void AppendRecord(std::vector<std::uint8_t>& Out, const MeshRecord& R);
void AppendRecord(std::vector<std::uint8_t>& Out, const UvRecord& R);

struct DataSet
{
    GenOptions Options;
    std::vector<Screen> Screens; // in screen-ID order, IDs 1..N
    std::vector<Output> Outputs; // ScrGrpSet order, disabled ones included
    std::vector<MenuGroup> Groups;
    int AdvancedWidth = 0;
    int AdvancedHeight = 0;
    // Key/value lines of "info_data.ini" in file order, overrides applied.
    std::vector<std::pair<std::string, std::string>> IniEntries;
    std::string IniText;
    std::vector<std::uint8_t> Mesh3d; // "3D_data.bin"
    std::vector<std::uint8_t> UvData; // "uv_data.bin"

    const Screen* FindScreen(int Id) const;
    // nullptr when the key is absent.
    const std::string* IniValue(const std::string& Key) const;
};

inline constexpr const char* kMeshFileName = "3D_data.bin";
inline constexpr const char* kUvFileName = "uv_data.bin";
inline constexpr const char* kIniFileName = "info_data.ini";

// Throws std::invalid_argument for options that cannot make a valid data set (no screen, more than 127
// screens, a screen not in front of the eye, a UV set id that collides with 0 or 10 or is not a signed
// byte, a density below 1).
DataSet Generate(const GenOptions& Options = {});

// Writes the three files into Dir (created if needed). Throws std::runtime_error on I/O failure.
void WriteDataSetFolder(const DataSet& Data, const std::filesystem::path& Dir);

// ---- Zip packages ----

enum class ZipEntryKind
{
    File,
    Directory,
    Symlink, // Data holds the link target
};

struct ZipEntry
{
    std::string Name;
    std::vector<std::uint8_t> Data;
    ZipEntryKind Kind = ZipEntryKind::File;
    // Hostile archives: the unpacked size written in the headers instead of the data's own.
    std::optional<std::uint32_t> DeclaredSize;

    static ZipEntry File(std::string Name, const std::string& Text);
    static ZipEntry File(std::string Name, std::vector<std::uint8_t> Bytes);
    static ZipEntry Directory(std::string Name);
    static ZipEntry Symlink(std::string Name, const std::string& Target);
};

std::uint32_t Crc32(const std::uint8_t* Data, std::size_t Size);

// Stored (uncompressed) entries, fixed timestamps, Unix modes in the external attributes.
std::vector<std::uint8_t> BuildZip(const std::vector<ZipEntry>& Entries);

struct PackageOptions
{
    bool Flat = false;                  // files at the archive's top level instead of under "Data/"
    bool FolderEntry = true;            // a "Data/" directory entry ahead of the files
    std::set<std::string> OmitFiles;    // data set file names to leave out
    std::vector<ZipEntry> ExtraEntries; // appended verbatim, names unchecked
};

std::vector<ZipEntry> PackageEntries(const DataSet& Data, const PackageOptions& Options = {});
std::vector<std::uint8_t> BuildPackage(const DataSet& Data, const PackageOptions& Options = {});
void WritePackage(const DataSet& Data, const std::filesystem::path& File, const PackageOptions& Options = {});

} // namespace talmero::gen
