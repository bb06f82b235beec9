/*
 * Turns one data set folder into capture configurations, from an INI file of key/value text and
 * two binary files of fixed-size mesh and UV records. CreateAllConfig drives the whole path. It
 * checks the three files, reads the INI, gates on its version, and parses the Python-style list
 * values with EnhancedPythonParser into menu groups, outputs and per-screen inputs. Each input
 * screen then loads its own triangle mesh through LoadUVVerticesForObject_Indexed. That loader
 * scans both binary files for the screen's records and builds a deduplicated vertex table, index
 * triangles and edge segments. Refusals return an empty FConfigPair after a log line and, for
 * missing files or a bad version, a dialog.
 */
#include "Data_LoadData.h"

#include "Interfaces/IPluginManager.h"
#include "Misc/CString.h"
#include "Misc/FileHelper.h"
#include "Misc/MessageDialog.h"
#include "Misc/Paths.h"
#include "T_EnhancedPythonParser.h"

#include <algorithm>
#include <array>
#include <bit>
#include <exception>
#include <optional>
#include <unordered_map>
#include <vector>

// ---------------------------------------------------------------------------------------------------------
// info_data.ini
// ---------------------------------------------------------------------------------------------------------

FINIConfigData ReadINIConfigFile(const FString& FilePath)
{
    // Returned with no entries when the file cannot be read, so every later IniValue lookup yields
    // an empty string.
    FINIConfigData Result;

    FString Content;
    if (!FFileHelper::LoadFileToString(Content, *FilePath))
    {
        KX_LOG(LogTemp, Error, TEXT("Failed to read INI file: %s"), *FilePath);
        return Result;
    }

    TArray<FString> Lines;
    // Passing true drops empty lines; trimming below also turns whitespace-only lines into skipped
    // ones.
    Content.ParseIntoArrayLines(Lines, true);
    Content.Empty();

    for (const FString& RawLine : Lines)
    {
        // Trimming first lets indented comment and section lines be recognised by their first
        // character.
        const FString Line = RawLine.TrimStartAndEnd();
        // Sections carry no meaning: every key lands in one flat map.
        if (Line.IsEmpty() || Line[0] == TEXT(';') || Line[0] == TEXT('['))
        {
            continue;
        }
        int32 Eq = INDEX_NONE;
        // The split is at the first '=', so "A = b=c" yields key "A" and value "b=c".
        if (!Line.FindChar(TEXT('='), Eq))
        {
            continue;
        }
        Result.Entries.Add(Line.Left(Eq).TrimStartAndEnd(), Line.Mid(Eq + 1).TrimStartAndEnd());
    }

    KX_LOG(LogTemp, Log, TEXT("Read INI config: %d entries from %s"), Result.Entries.Num(), *FilePath);
    return Result;
}

// ---------------------------------------------------------------------------------------------------------
// 3D_data.bin / uv_data.bin
// ---------------------------------------------------------------------------------------------------------

namespace
{
// Layout: byte 0 signed screen id, byte 1 record type, bytes 2–5 int32 id, bytes 6–17 three
// float32 values.
constexpr int32 Mesh3DRecordSize = 18;
// Layout: byte 0 signed screen id, byte 1 signed UV set, bytes 2–5 int32 vertex id, bytes 6–13 U
// and V as float32.
constexpr int32 MeshUVRecordSize = 14;

// Any other type byte is read but ignored by the switch in LoadIndexedMesh.
enum EMeshRecordType : uint8
{
    MeshVertex = 0,
    MeshFace = 1,
    MeshEdge = 2,
};

// The files are little-endian whatever the host.
uint32 ReadU32LE(const uint8* P)
{
    // Byte 0 is least significant: bytes 01 02 00 00 give 0x0201 = 513.
    return static_cast<uint32>(P[0]) | (static_cast<uint32>(P[1]) << 8) | (static_cast<uint32>(P[2]) << 16) |
           (static_cast<uint32>(P[3]) << 24);
}
int32 ReadI32LE(const uint8* P)
{
    return static_cast<int32>(ReadU32LE(P));
}
float ReadF32LE(const uint8* P)
{
    // Reinterprets the 32 bits as an IEEE float with no numeric conversion.
    return std::bit_cast<float>(ReadU32LE(P));
}
int32 ReadI8(const uint8* P)
{
    // Sign-extends, so 0xFF reads as -1; a ScreenID outside -128..127 therefore matches no record.
    return static_cast<int32>(static_cast<int8>(*P));
}

// Faces and edges store vertex ids as floats, truncated toward zero. A value that does not fit an int32
// (or NaN) cannot be converted safely and names no vertex.
std::optional<int32> VertexIdFromFloat(float Value)
{
    const double D = Value;
    // NaN fails both comparisons and is rejected. In range, truncation gives 3.9 → 3 and -2.7 →
    // -2, and -2147483648.9 → INT_MIN still fits.
    if (!(D > -2147483649.0 && D < 2147483648.0))
    {
        return std::nullopt;
    }
    return static_cast<int32>(D);
}

struct FFaceRecord
{
    // An empty slot means that float was not a usable id; such a face never becomes a triangle.
    std::array<std::optional<int32>, 3> Ids;
};

struct FEdgeRecord
{
    std::optional<int32> From;
    std::optional<int32> To;
    // Taken from the record's id field, unlike From and To which come from its floats.
    int32 EdgeID = 0;
};

// Null for an empty optional or an absent key; the pointer stays valid only while the map is not
// modified.
template <typename V> const V* FindIn(const std::unordered_map<int32, V>& Map, const std::optional<int32>& Id)
{
    if (!Id)
    {
        return nullptr;
    }
    const auto It = Map.find(*Id);
    return It == Map.end() ? nullptr : &It->second;
}
// Declared here so the public wrapper below can call it before its definition.
void LoadIndexedMesh(const FString& Path3D, const FString& PathUV, int32 ScreenID, int32 UVSet,
                     TArray<FEdgeSegment>& OutEdges, TArray<FUVVertex>& OutVertices,
                     TArray<FIndexedTriangle>& OutTriangles);
} // namespace

void LoadUVVerticesForObject_Indexed(const FString& Path3D, const FString& PathUV, int32 ScreenID,
                                     int32 UVSet, TArray<FEdgeSegment>& OutEdges,
                                     TArray<FUVVertex>& OutVertices, TArray<FIndexedTriangle>& OutTriangles)
{
    // Cleared first so results never mix with earlier array contents, including on the early
    // returns inside LoadIndexedMesh.
    OutEdges.Empty();
    OutVertices.Empty();
    OutTriangles.Empty();
    // Callers rely on empty arrays and an error line for any failure; running out of memory on a huge
    // mesh is one.
    try
    {
        LoadIndexedMesh(Path3D, PathUV, ScreenID, UVSet, OutEdges, OutVertices, OutTriangles);
    }
    catch (const std::exception& Error)
    {
        // Throws can happen midway, so partial results are discarded to keep the all-or-nothing
        // rule.
        OutEdges.Empty();
        OutVertices.Empty();
        OutTriangles.Empty();
        KX_LOG(LogTemp, Error, TEXT("Failed to load the mesh of screen %d from %s: %s"), ScreenID, *Path3D,
               *FString(Error.what()));
    }
}

namespace
{
void LoadIndexedMesh(const FString& Path3D, const FString& PathUV, int32 ScreenID, int32 UVSet,
                     TArray<FEdgeSegment>& OutEdges, TArray<FUVVertex>& OutVertices,
                     TArray<FIndexedTriangle>& OutTriangles)
{

    // Each file is read whole into memory and scanned once per screen call.
    TArray<uint8> Data3D;
    if (!FFileHelper::LoadFileToArray(Data3D, *Path3D))
    {
        KX_LOG(LogTemp, Error, TEXT("Failed to open 3D data file: %s"), *Path3D);
        return;
    }
    TArray<uint8> DataUV;
    if (!FFileHelper::LoadFileToArray(DataUV, *PathUV))
    {
        KX_LOG(LogTemp, Error, TEXT("Failed to open UV data file: %s"), *PathUV);
        return;
    }

    // Keyed by record id; a later vertex record with the same id replaces the earlier position.
    std::unordered_map<int32, FVector> Positions;
    std::vector<FFaceRecord> Faces;
    std::vector<FEdgeRecord> Edges;

    // Trailing bytes that do not fill a record are ignored.
    const int32 Num3D = Data3D.Num() / Mesh3DRecordSize;
    for (int32 R = 0; R < Num3D; ++R)
    {
        // The offset is computed in size_t so R * 18 cannot overflow int32 on very large files.
        const uint8* Rec = Data3D.GetData() + static_cast<size_t>(R) * Mesh3DRecordSize;
        if (ReadI8(Rec) != ScreenID)
        {
            continue;
        }
        const uint8 Type = Rec[1];
        const int32 Id = ReadI32LE(Rec + 2);
        const float F0 = ReadF32LE(Rec + 6);
        const float F1 = ReadF32LE(Rec + 10);
        const float F2 = ReadF32LE(Rec + 14);
        switch (Type)
        {
        case MeshVertex:
            Positions[Id] = FVector(F0, F1, F2);
            break;
        case MeshFace:
            Faces.push_back(
                FFaceRecord{{VertexIdFromFloat(F0), VertexIdFromFloat(F1), VertexIdFromFloat(F2)}});
            break;
        case MeshEdge:
            // The third float is not used for edges.
            Edges.push_back(FEdgeRecord{VertexIdFromFloat(F0), VertexIdFromFloat(F1), Id});
            break;
        default:
            break;
        }
    }

    // The requested set wins over sets 0 and 10, so asking for 0 or 10 leaves that slot without records.
    std::unordered_map<int32, FVector2D> SourceUVs;
    // Like Positions, a later record for the same set and id overwrites an earlier one.
    std::unordered_map<int32, FVector2D> TargetUVs;
    std::unordered_map<int32, FVector2D> AdvUVs;
    const int32 NumUV = DataUV.Num() / MeshUVRecordSize;
    for (int32 R = 0; R < NumUV; ++R)
    {
        const uint8* Rec = DataUV.GetData() + static_cast<size_t>(R) * MeshUVRecordSize;
        if (ReadI8(Rec) != ScreenID)
        {
            continue;
        }
        const int32 Set = ReadI8(Rec + 1);
        const int32 Id = ReadI32LE(Rec + 2);
        const float U = ReadF32LE(Rec + 6);
        // V is flipped: a stored 0.25 becomes 0.75.
        const float V = 1.0f - ReadF32LE(Rec + 10);
        const FVector2D UV(U, V);
        // The checks run in order, so when UVSet is 0 or 10 every matching record goes to
        // SourceUVs.
        if (Set == UVSet)
        {
            SourceUVs[Id] = UV;
        }
        else if (Set == 0)
        {
            TargetUVs[Id] = UV;
        }
        else if (Set == 10)
        {
            AdvUVs[Id] = UV;
        }
    }

    // Counts are of this screen's records; vertices are distinct ids, faces and edges are raw
    // records.
    KX_LOG(LogTemp, Log, TEXT("✅ Indexed Loading: ScrID %d - %d vertices, %d faces, %d edges"), ScreenID,
           static_cast<int32>(Positions.size()), static_cast<int32>(Faces.size()),
           static_cast<int32>(Edges.size()));

    // Each vertex a face uses is stored once, in order of first use, and only when it is complete.
    std::unordered_map<int32, int32> IndexOfId;
    IndexOfId.reserve(Positions.size());
    for (const FFaceRecord& Face : Faces)
    {
        for (const std::optional<int32>& Id : Face.Ids)
        {
            // An id that was incomplete stays unindexed and is looked up again at each later face
            // that uses it.
            if (!Id || IndexOfId.count(*Id) != 0)
            {
                continue;
            }
            const FVector* Pos = FindIn(Positions, Id);
            const FVector2D* Src = FindIn(SourceUVs, Id);
            const FVector2D* Tgt = FindIn(TargetUVs, Id);
            const FVector2D* Adv = FindIn(AdvUVs, Id);
            // Example: face ids 5, 7, 9 where 7 lacks a set-10 UV. Then 5 and 9 get indices 0 and
            // 1, 7 gets none, and the triangle is dropped below while 5 and 9 stay in OutVertices.
            if (Pos && Src && Tgt && Adv)
            {
                // The index is the vertex's position in OutVertices, which triangles refer to.
                IndexOfId.emplace(*Id, OutVertices.Num());
                OutVertices.Add(FUVVertex(*Src, *Tgt, *Adv, *Pos));
            }
        }
    }

    for (const FFaceRecord& Face : Faces)
    {
        // A triangle is kept only when all three of its ids were indexed in the pass above.
        const int32* I0 = FindIn(IndexOfId, Face.Ids[0]);
        const int32* I1 = FindIn(IndexOfId, Face.Ids[1]);
        const int32* I2 = FindIn(IndexOfId, Face.Ids[2]);
        if (I0 && I1 && I2)
        {
            OutTriangles.Add(FIndexedTriangle(*I0, *I1, *I2));
        }
    }

    // Outlines only need positions.
    for (const FEdgeRecord& Edge : Edges)
    {
        // Edges do not depend on UV data, so an edge can survive even where its faces did not.
        const FVector* From = FindIn(Positions, Edge.From);
        const FVector* To = FindIn(Positions, Edge.To);
        if (From && To)
        {
            OutEdges.Add(FEdgeSegment(*From, *To, Edge.EdgeID));
        }
    }

    // Compares against three vertices per face record. Example: 100 faces and 150 unique vertices
    // give (1 − 150/300)·100 = 50%.
    const float Saving =
        Faces.empty()
            ? 0.0f
            : (1.0f - static_cast<float>(OutVertices.Num()) / (3.0f * static_cast<float>(Faces.size()))) *
                  100.0f;
    KX_LOG(LogTemp, Warning, TEXT("✅ 索引化完成 - ScrID %d:"), ScreenID);
    KX_LOG(LogTemp, Warning, TEXT("   唯一顶点: %d"), OutVertices.Num());
    KX_LOG(LogTemp, Warning, TEXT("   三角形: %d"), OutTriangles.Num());
    KX_LOG(LogTemp, Warning, TEXT("   边缘: %d"), OutEdges.Num());
    KX_LOG(LogTemp, Warning, TEXT("   内存节省: %.1f%%"), Saving);

    // A screen without one usable triangle can show nothing: its records are missing or unreadable (a file
    // cut short, emptied or overwritten). Say which file fails it, so that the screen does not pass for
    // loaded.
    if (OutTriangles.IsEmpty())
    {
        // Checks whether at least one face has positions for all three ids. If one does, positions
        // were fine and the UV file is blamed; otherwise the 3D file is.
        const bool bAnyPlacedFace = std::any_of(Faces.begin(), Faces.end(),
                                                [&Positions](const FFaceRecord& Face)
                                                {
                                                    return FindIn(Positions, Face.Ids[0]) &&
                                                           FindIn(Positions, Face.Ids[1]) &&
                                                           FindIn(Positions, Face.Ids[2]);
                                                });
        const bool bBlame3D = !bAnyPlacedFace;
        FString Reason =
            bBlame3D
                ? FString::Printf(TEXT("%d vertex and %d face records of the screen, no face whose three "
                                       "vertices have positions"),
                                  static_cast<int32>(Positions.size()), static_cast<int32>(Faces.size()))
                : FString::Printf(TEXT("no face whose three vertices have coordinates in UV sets %d, 0 "
                                       "and 10"),
                                  UVSet);
        // Leftover bytes past the last whole record. Example: a 40-byte 3D file holds 2 records
        // plus 4 bytes.
        const int32 PartialBytes =
            bBlame3D ? Data3D.Num() % Mesh3DRecordSize : DataUV.Num() % MeshUVRecordSize;
        if (PartialBytes != 0)
        {
            Reason += FString::Printf(TEXT("; the file ends %d bytes into a record"), PartialBytes);
        }
        KX_LOG(LogTemp, Error, TEXT("❌ Screen %d has no usable mesh in %s (%s)"), ScreenID,
               bBlame3D ? *Path3D : *PathUV, *Reason);
    }
}
} // namespace

// ---------------------------------------------------------------------------------------------------------
// Data set
// ---------------------------------------------------------------------------------------------------------

FCaptureComponentConfig CreateConfigForObject(const FString& Path3D, const FString& PathUV, int32 ScreenID,
                                              const FVector& Location, const FRotator& Rotation, float FOV,
                                              int32 ResX, int32 ResY, const FCropRegion& Crop, int32 UVSet,
                                              int32 ID)
{
    // Plain parameters are copied in; the three mesh arrays are then filled in place and are empty
    // if loading fails.
    FCaptureComponentConfig Config;
    Config.LocationOffset = Location;
    Config.RotationOffset = Rotation;
    Config.FieldOfView = FOV;
    Config.CaptureResolutionX = ResX;
    Config.CaptureResolutionY = ResY;
    Config.CropRegion = Crop;
    Config.GetID = ID;
    LoadUVVerticesForObject_Indexed(Path3D, PathUV, ScreenID, UVSet, Config.EdgeSegments,
                                    Config.UniqueVertices, Config.Triangles);
    return Config;
}

FVector ParseVector3FromINI(const FString& Value)
{
    // Returned for an empty value or fewer than three comma-separated parts.
    const FVector Default(0, -500, 1600);
    if (Value.IsEmpty())
    {
        return Default;
    }
    FString Cleaned = Value;
    // Brackets and spaces are stripped, so "[1, 2, 3]" becomes "1,2,3"; parts beyond the third are
    // ignored.
    Cleaned.ReplaceInline(TEXT("["), TEXT(""));
    Cleaned.ReplaceInline(TEXT("]"), TEXT(""));
    Cleaned.ReplaceInline(TEXT(" "), TEXT(""));
    TArray<FString> Parts;
    Cleaned.ParseIntoArray(Parts, TEXT(","), true);
    if (Parts.Num() < 3)
    {
        KX_LOG(LogTemp, Warning, TEXT("ParseVector3FromINI: Invalid format '%s', using default"), *Value);
        return Default;
    }
    // Kept in single precision. Written as a loop into floats: g++ 12.2 at -O2 drops the narrowing when
    // the three conversions are passed straight to the constructor.
    float Coords[3];
    for (int32 K = 0; K < 3; ++K)
    {
        Coords[K] = static_cast<float>(_wtof(*Parts[K]));
    }
    return FVector(Coords[0], Coords[1], Coords[2]);
}

float ParseFloatFromINI(const FString& Value, float Default)
{
    if (Value.IsEmpty())
    {
        return Default;
    }
    // Only values in (0, 180] are kept. "0", "200" or non-numeric text (which _wtof reads as 0)
    // fall back to Default.
    const float Number = static_cast<float>(_wtof(*Value));
    if (Number > 0.0f && Number <= 180.0f)
    {
        return Number;
    }
    KX_LOG(LogTemp, Warning, TEXT("ParseFloatFromINI: Invalid FOV value %.2f, using default %.2f"), Number,
           Default);
    return Default;
}

namespace
{
// Shared by the existence check and the missing-file message, so names and paths stay in step.
const TCHAR* const File3D = TEXT("3D_data.bin");
const TCHAR* const FileUV = TEXT("uv_data.bin");
const TCHAR* const FileINI = TEXT("info_data.ini");

// A missing key and an empty value both give an empty string; each caller decides what empty
// means.
FString IniValue(const FINIConfigData& Ini, const TCHAR* Key)
{
    const FString* Found = Ini.Entries.Find(FString(Key));
    return Found ? *Found : FString();
}

// One element of a parsed list, viewed as the nested tuple it holds (its own elements); anything that is
// not text holds none. The list-valued keys are parsed once and their elements read with the parser's list
// forms: its text forms parse the whole list again for every element.
MyList NestedElements(const MyValue& Element)
{
    // Alternative 2 is the FString one that std::get reads; numbers and other values give an empty
    // list.
    if (Element.index() != 2)
    {
        return MyList();
    }
    return EnhancedPythonParser::ParsePythonList(std::get<FString>(Element));
}

// An output exists and is enabled when its marker (third field) is exactly one integer.
bool IsOutputEnabled(const MyList& Outputs, int32 OutputNumber)
{
    // Output numbers are 1-based positions in the list, so 0 or anything past its size is
    // disabled.
    if (OutputNumber < 1 || OutputNumber > Outputs.Size())
    {
        return false;
    }
    const MyList Fields = NestedElements(Outputs.Get(OutputNumber - 1));
    return EnhancedPythonParser::GetNestedIntegers(Fields, 2).Num() == 1;
}

void ShowDialog(const FString& Message)
{
    FMessageDialog::Open(EAppMsgType::Ok, FText::FromString(Message));
}
} // namespace

FConfigPair CreateAllConfig(const FString& DataSetName, int32 InUVID, int32& OutUVID)
{
    // Without the plugin there is no data folder; that reads as a data set with all three files missing.
    const TSharedPtr<IPlugin> Plugin = IPluginManager::Get().FindPlugin(TEXT("TALMERO"));
    // With no plugin the content dir is empty; the loop below still reports all three files as
    // missing.
    const FString ContentDir = Plugin ? Plugin->GetContentDir() : FString();
    const FString DataPath = FPaths::Combine(ContentDir, TEXT("Datas"), DataSetName);
    const FString Path3D = FPaths::Combine(DataPath, File3D);
    const FString PathUV = FPaths::Combine(DataPath, FileUV);
    const FString PathINI = FPaths::Combine(DataPath, FileINI);

    TArray<FString> Missing;
    // The pairs hold references to the path locals, which outlive the loop.
    const std::pair<const FString&, const TCHAR*> Required[] = {
        {Path3D, File3D}, {PathUV, FileUV}, {PathINI, FileINI}};
    for (const auto& [Path, Name] : Required)
    {
        // Every file is checked, not just the first, so the message lists all that are missing.
        if (!Plugin || !FPaths::FileExists(Path))
        {
            Missing.Add(Name);
        }
    }
    if (Missing.Num() > 0)
    {
        const FString Message =
            FString::Printf(TEXT("当前项目保存的数据文件丢失或不完整，请重新导入数据。\n\n缺失文件：%s"),
                            *FString::Join(Missing, TEXT(", ")));
        KX_LOG(LogTemp, Error, TEXT("%s | DataPath=%s"), *Message, *DataPath);
        ShowDialog(Message);
        // A default-constructed pair carries no outputs, inputs or menus; callers read that as a
        // failed load.
        return FConfigPair();
    }

    const FINIConfigData Ini = ReadINIConfigFile(PathINI);
    const FString PixValue = IniValue(Ini, TEXT("InPixDataSet"));
    const FString RngValue = IniValue(Ini, TEXT("InRngDataSet"));
    const FString AngValue = IniValue(Ini, TEXT("InAngDataSet"));
    const FString FovValue = IniValue(Ini, TEXT("InFovDataSet"));
    const FString ScrGrpValue = IniValue(Ini, TEXT("ScrGrpSet"));
    const FString OutGrpValue = IniValue(Ini, TEXT("OutGrpSet"));
    const FString CamPosValue = IniValue(Ini, TEXT("CamPos"));

    FCameraParameters Camera;
    Camera.CameraPosition = ParseVector3FromINI(CamPosValue);
    Camera.CameraFOV = ParseFloatFromINI(IniValue(Ini, TEXT("CamFov")), 120.0f);

    // An absent or non-numeric State reads as 0, the first menu group.
    const int32 State = _wtoi(*IniValue(Ini, TEXT("State")));

    // Accepted data versions: 1.0 to 1.12, compared in single precision.
    const FString VersionValue = IniValue(Ini, TEXT("KXVersion"));
    if (VersionValue.IsEmpty())
    {
        const FString Message = TEXT("你导入的数据版本过低，请联系客服进行更新！\n\n系统将退出。");
        KX_LOG(LogTemp, Error, TEXT("%s"), *Message);
        ShowDialog(Message);
        return FConfigPair();
    }
    const float MaxVersion = 1.12f;
    // Parsed as a number, so "1.2" is 1.2 and is refused as above 1.12, while "1.10" is 1.1 and
    // accepted.
    const float Version = static_cast<float>(_wtof(*VersionValue));
    if (Version > MaxVersion)
    {
        const FString Message = TEXT("你导入的数据版本过高，请更新KX插件！\n\n系统将退出。");
        KX_LOG(LogTemp, Error, TEXT("%s，%f < %f"), *Message, MaxVersion, Version);
        ShowDialog(Message);
        return FConfigPair();
    }
    if (Version < 1.0f)
    {
        const FString Message = TEXT("你导入的数据版本过底，请联系客服进行更新！\n\n系统将退出。");
        KX_LOG(LogTemp, Error, TEXT("%s"), *Message);
        ShowDialog(Message);
        return FConfigPair();
    }

    // Starts from the caller's choice; 0 asks for an automatic pick further down.
    int32 ChosenOutput = OutUVID;
    const MyList ScrGrpList = EnhancedPythonParser::ParsePythonList(ScrGrpValue);

    // Menu groups: a group survives only when every entry selects an enabled output.
    TArray<FMenuGroup> Menus;
    {
        const MyList Groups = EnhancedPythonParser::ParsePythonList(OutGrpValue);
        // Caches each output number's check so repeated entries across groups parse the output
        // list once.
        std::unordered_map<int32, bool> EnabledByNumber;
        for (int32 G = 0; G < Groups.Size(); ++G)
        {
            const MyList GroupFields = NestedElements(Groups.Get(G));
            // Field 0 of a group is its name; its list position G becomes its index.
            FMenuGroup Group(EnhancedPythonParser::ExtractStringFromTuple(GroupFields, 0), G);
            bool bAllValid = true;
            for (const FString& Entry : EnhancedPythonParser::GetNestedStrings(GroupFields, 1))
            {
                // Each entry is itself a tuple: output number at 0, menu label at 1.
                const int32 OutputNumber = EnhancedPythonParser::ExtractIntFromTuple(Entry, 0);
                auto Known = EnabledByNumber.find(OutputNumber);
                if (Known == EnabledByNumber.end())
                {
                    Known = EnabledByNumber.emplace(OutputNumber, IsOutputEnabled(ScrGrpList, OutputNumber))
                                .first;
                }
                // One disabled entry dooms the group, but the loop continues and the group is only
                // dropped at the end.
                if (!Known->second)
                {
                    bAllValid = false;
                    continue;
                }
                Group.MenuList.Add(
                    FOutputMenu(EnhancedPythonParser::ExtractStringFromTuple(Entry, 1), OutputNumber));
            }
            if (bAllValid)
            {
                Menus.Add(std::move(Group));
            }
        }
        if (Menus.Num() == 0)
        {
            KX_LOG(LogTemp, Error, TEXT("No valid menu groups found, creating default group"));
            FMenuGroup Default(TEXT("默认输出"), 0);
            Default.MenuList.Add(FOutputMenu(TEXT("默认屏幕"), 1));
            Menus.Add(std::move(Default));
            // Forcing 0 makes the automatic pick below take output 1 from this default group.
            ChosenOutput = 0;
        }
    }

    // Stays default-constructed unless key "10" yields at least a size pair and a four-value crop;
    // parser exceptions leave it so.
    FAdvOutConfig AdvOut;
    try
    {
        const TArray<FString> AdvPix = EnhancedPythonParser::ProcessDictKey(PixValue, TEXT("10"));
        const TArray<FString> AdvRng = EnhancedPythonParser::ProcessDictKey(RngValue, TEXT("10"));
        const TArray<int32> Size = EnhancedPythonParser::ExtractIntegersFromPosition(AdvPix, 0);
        const TArray<float> Crop = EnhancedPythonParser::ExtractFloatsFromPosition(AdvRng, 0);
        if (Size.Num() >= 2 && Crop.Num() >= 4)
        {
            AdvOut = FAdvOutConfig(Size[0], Size[1], FCropRegion(Crop[0], Crop[1], Crop[2], Crop[3]));
        }
    }
    catch (...)
    {
    }

    // Outputs: a skipped element leaves no gap here, but output numbers keep counting list elements.
    // Those numbers then name other outputs (or none), which the data set cannot express otherwise: say
    // which ones moved.
    TArray<FOutputConfig> Outputs;
    FString Skipped;
    FString Shifted;
    for (int32 J = 0; J < ScrGrpList.Size(); ++J)
    {
        // Element fields: 0 screen ids, 1 crop, 2 enable marker, 3 size.
        const MyList Fields = NestedElements(ScrGrpList.Get(J));
        const TArray<int32> ScreenIDs = EnhancedPythonParser::GetNestedIntegers(Fields, 0);
        const TArray<float> Crop = EnhancedPythonParser::GetNestedFloats(Fields, 1);
        const TArray<int32> Marker = EnhancedPythonParser::GetNestedIntegers(Fields, 2);
        const TArray<int32> Size = EnhancedPythonParser::GetNestedIntegers(Fields, 3);
        // Uses the same one-integer marker rule as IsOutputEnabled, plus minimum crop and size
        // counts.
        if (Marker.Num() != 1 || Size.Num() < 2 || Crop.Num() < 4)
        {
            Skipped += FString::Printf(TEXT("%s%d"), Skipped.IsEmpty() ? TEXT("") : TEXT(", "), J + 1);
            continue;
        }
        Outputs.Add(
            FOutputConfig(Size[0], Size[1], FCropRegion(Crop[0], Crop[1], Crop[2], Crop[3]), ScreenIDs));
        // Example: with element 2 of four skipped, element 3 lands at position 2 and element 4 at
        // 3, logged as "3 -> 2, 4 -> 3".
        if (Outputs.Num() != J + 1)
        {
            Shifted += FString::Printf(TEXT("%s%d -> %d"), Shifted.IsEmpty() ? TEXT("") : TEXT(", "), J + 1,
                                       Outputs.Num());
        }
    }
    // A skip that moves nothing, such as of the last element, is not logged.
    if (!Shifted.IsEmpty())
    {
        KX_LOG(LogTemp, Warning,
               TEXT("LoadData: ScrGrpSet element(s) %s skipped; the outputs after them moved up "
                    "(number -> position): %s"),
               *Skipped, *Shifted);
    }

    if (ChosenOutput == 0 && Menus.Num() > 0 && Menus[0].MenuList.Num() > 0)
    {
        // A State that names no group with entries falls back to the first group.
        const FMenuGroup& Source =
            Menus.IsValidIndex(State) && Menus[State].MenuList.Num() > 0 ? Menus[State] : Menus[0];
        ChosenOutput = Source.MenuList[0].OutMnuID;
        KX_LOG(LogTemp, Warning, TEXT("LoadData: Auto-setting DefaultOutUVID from %d to %d"), 0,
               ChosenOutput);
    }
    else
    {
        KX_LOG(LogTemp, Warning, TEXT("LoadData: Using provided OutUVID %d"), ChosenOutput);
    }
    // The range is the element count of ScrGrpSet, skipped elements included, not the number of
    // built outputs.
    if (ChosenOutput < 1 || ChosenOutput > ScrGrpList.Size())
    {
        KX_LOG(LogTemp, Error, TEXT("DefaultOutUVID %d out of valid range (1-%d), using 1"), ChosenOutput,
               ScrGrpList.Size());
        ChosenOutput = 1;
    }
    OutUVID = ChosenOutput;

    TArray<FString> PixTokens;
    TArray<FString> RngTokens;
    TArray<FString> FovTokens;
    TArray<FString> AngTokens;
    try
    {
        // InUVID selects the dictionary key, written in decimal.
        const FString Key = FString::Printf(TEXT("%d"), InUVID);
        PixTokens = EnhancedPythonParser::ProcessDictKey(PixValue, Key);
        RngTokens = EnhancedPythonParser::ProcessDictKey(RngValue, Key);
        FovTokens = EnhancedPythonParser::ProcessDictKey(FovValue, Key);
        AngTokens = EnhancedPythonParser::ProcessDictKey(AngValue, Key);
    }
    catch (...)
    {
        // Token arrays assigned before the throw keep their contents; the rest stay empty.
        KX_LOG(LogTemp, Error, TEXT("Exception while parsing input data sets"));
    }

    // Element i describes screen i + 1; an unusable screen is skipped but keeps its ID slot.
    TArray<FCaptureComponentConfig> Inputs;
    // Screen i is token i + 1, used both as the screen id in the mesh files and as the config ID.
    for (int32 I = 0; I < PixTokens.Num(); ++I)
    {
        try
        {
            const FString& PixToken = PixTokens[I];
            // Tokens holding None or False mark screens the data set leaves out.
            if (PixToken.IsEmpty() || PixToken.Contains(TEXT("None")) || PixToken.Contains(TEXT("False")))
            {
                continue;
            }
            // The four lists must all reach this index; a shorter list silently ends screens
            // there.
            if (I >= RngTokens.Num() || I >= FovTokens.Num() || I >= AngTokens.Num())
            {
                continue;
            }
            const TArray<int32> Pix = EnhancedPythonParser::ExtractIntegersFromPosition(PixTokens, I);
            const TArray<float> Rng = EnhancedPythonParser::ExtractFloatsFromPosition(RngTokens, I);
            const TArray<float> Fov = EnhancedPythonParser::ExtractFloatsFromPosition(FovTokens, I);
            const TArray<float> Ang = EnhancedPythonParser::ExtractFloatsFromPosition(AngTokens, I);
            if (Pix.Num() < 2 || Rng.Num() < 4 || Fov.Num() < 1 || Ang.Num() < 3)
            {
                continue;
            }
            // Location is always zero here; the three angles go to FRotator as pitch, yaw and
            // roll.
            Inputs.Add(CreateConfigForObject(Path3D, PathUV, I + 1, FVector::ZeroVector,
                                             FRotator(Ang[0], Ang[1], Ang[2]), Fov[0], Pix[0], Pix[1],
                                             FCropRegion(Rng[0], Rng[1], Rng[2], Rng[3]), InUVID, I + 1));
        }
        catch (...)
        {
        }
    }

    KX_LOG(LogTemp, Log, TEXT("Created %d input configurations"), Inputs.Num());
    KX_LOG(LogTemp, Log, TEXT("Output Configurations:"));
    for (int32 N = 0; N < Outputs.Num(); ++N)
    {
        FString Screens;
        for (const int32 ScreenID : Outputs[N].RequiredScreenIDs)
        {
            Screens += FString::Printf(TEXT("%d,"), ScreenID);
        }
        // Output numbers are logged as positions, which after a skip differ from ScrGrpSet
        // numbers.
        KX_LOG(LogTemp, Log, TEXT("  OutUVID=%d: Screens=[%s]"), N + 1, *Screens);
    }

    FConfigPair Result(Outputs, Inputs, Menus, Camera);
    // Set after construction because the pair's constructor takes no advanced output.
    Result.AdvOutConfig = AdvOut;
    return Result;
}
