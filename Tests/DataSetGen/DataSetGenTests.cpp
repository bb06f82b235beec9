// The generator's output is the ground truth other suites compare against, so these tests read the files
// back the way a consumer would (byte offsets, INI literals, the geometry contract's formulas) instead of
// trusting the in-memory structures.
#include "DataSetGen.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <numbers>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <unistd.h>
#include <vector>

namespace fs = std::filesystem;
using namespace talmero::gen;

namespace
{

// ---------------------------------------------------------------- binary files, decoded by offset

std::int32_t LeI32(const std::uint8_t* P)
{
    // Builds the value from four bytes taken least significant first, so the result does not
    // depend on the host's byte order. For example, bytes {1, 0, 0, 0} give 1 and {0xFF, 0xFF,
    // 0xFF, 0xFF} give -1.
    return static_cast<std::int32_t>(std::uint32_t(P[0]) | std::uint32_t(P[1]) << 8 |
                                     std::uint32_t(P[2]) << 16 | std::uint32_t(P[3]) << 24);
}

// Reads the same four little-endian bytes as LeI32, then copies their bit pattern into a float
// with memcpy. The bits are reinterpreted as they stand, not converted as a number.
float LeF32(const std::uint8_t* P)
{
    const std::uint32_t Bits = static_cast<std::uint32_t>(LeI32(P));
    float F;
    std::memcpy(&F, &Bits, 4);
    return F;
}

// Every record of both binary files, grouped by screen id. A repeated id is counted instead of
// replacing the first record, so the tests can assert that no duplicates exist.
struct Decoded
{
    // Type-0 records: the first position seen for each vertex id of a screen.
    std::map<int, std::map<int, std::array<float, 3>>> Positions; // screen -> vertex id -> position
    // Type-1 records: the three vertex ids of a triangle, as stored (floats), in file order.
    std::map<int, std::vector<std::array<float, 3>>> Faces;
    // Type-2 records in file order; the order matters because the edges must form a loop.
    std::map<int, std::vector<std::pair<int, std::array<float, 2>>>> Edges; // edge id, (F0, F1)
    // Keyed by the (screen, set) byte pair of each UV record.
    std::map<std::pair<int, int>, std::map<int, std::array<float, 2>>> Uv;  // (screen, set) -> id -> (U, V)
    // Vertex records whose id was already taken on the same screen.
    int DuplicateVertexIds = 0;
    // UV records whose vertex id was already taken in the same (screen, set).
    int DuplicateUvIds = 0;
    // Mesh records whose type byte is not 0, 1 or 2.
    int UnknownTypes = 0;
};

// Walks the mesh bytes in 18-byte records and the UV bytes in 14-byte records, without using the
// generator's structures. A partial record at the end is skipped, so callers check the sizes are
// exact multiples first.
Decoded Decode(const std::vector<std::uint8_t>& Mesh, const std::vector<std::uint8_t>& Uv)
{
    Decoded D;
    for (std::size_t Off = 0; Off + 18 <= Mesh.size(); Off += 18)
    {
        const std::uint8_t* R = Mesh.data() + Off;
        // The screen byte is read as signed, so 127 is the largest id that decodes as positive and
        // 128 would come back as -128.
        const int Screen = static_cast<std::int8_t>(R[0]);
        // Bytes 6, 10 and 14 hold three floats in every record type. A vertex stores its position
        // there, a face its three vertex ids, and an edge its two endpoint ids in the first two.
        const std::array<float, 3> F = {LeF32(R + 6), LeF32(R + 10), LeF32(R + 14)};
        switch (R[1])
        {
        case 0:
            // emplace returns false when the id is already present; the first position is kept and
            // the duplicate counter goes up by one.
            D.DuplicateVertexIds += !D.Positions[Screen].emplace(LeI32(R + 2), F).second;
            break;
        case 1:
            D.Faces[Screen].push_back(F);
            break;
        case 2:
            D.Edges[Screen].push_back({LeI32(R + 2), {F[0], F[1]}});
            break;
        default:
            ++D.UnknownTypes;
        }
    }
    // UV record layout: byte 0 is the screen, byte 1 the set, bytes 2 to 5 the vertex id, then U
    // and V as floats at offsets 6 and 10.
    for (std::size_t Off = 0; Off + 14 <= Uv.size(); Off += 14)
    {
        const std::uint8_t* R = Uv.data() + Off;
        // Both bytes are read as signed, matching how the screen byte of the mesh file is read.
        auto& Set = D.Uv[{static_cast<std::int8_t>(R[0]), static_cast<std::int8_t>(R[1])}];
        D.DuplicateUvIds +=
            !Set.emplace(LeI32(R + 2), std::array<float, 2>{LeF32(R + 6), LeF32(R + 10)}).second;
    }
    return D;
}

// ---------------------------------------------------------------- INI: reader rules and literal values

std::string Trim(std::string_view S)
{
    // Only space, tab, CR and LF count as blanks; an all-blank input yields an empty string.
    const auto B = S.find_first_not_of(" \t\r\n");
    if (B == std::string_view::npos)
    {
        return {};
    }
    // Keeps the span from the first to the last non-blank character, e.g. "  a b \r" becomes "a
    // b".
    return std::string(S.substr(B, S.find_last_not_of(" \t\r\n") - B + 1));
}

// A flat key-to-value map that ignores section headers, the way a consumer that only looks up keys
// would. A later line with the same key overwrites the earlier value.
std::map<std::string, std::string> ReadIni(const std::string& Text)
{
    std::map<std::string, std::string> Keys;
    std::size_t Start = 0;
    while (Start < Text.size())
    {
        // Splits on either CR or LF, so a CRLF ending produces an empty line in between, which the
        // check below skips.
        std::size_t End = Text.find_first_of("\r\n", Start);
        if (End == std::string::npos)
        {
            End = Text.size();
        }
        // The line is trimmed before the tests for comments and headers, so indented comment lines
        // are also skipped.
        const std::string Line = Trim(std::string_view(Text).substr(Start, End - Start));
        Start = End + 1;
        const auto Eq = Line.find('=');
        // Skips blank lines, ';' comments, '[' section headers and lines without '='.
        if (Line.empty() || Line[0] == ';' || Line[0] == '[' || Eq == std::string::npos)
        {
            continue;
        }
        // Splits at the first '=' only, so a value may itself contain '=' (e.g. "Extra=a=b" gives
        // key "Extra" with value "a=b").
        Keys[Trim(std::string_view(Line).substr(0, Eq))] = Trim(std::string_view(Line).substr(Eq + 1));
    }
    return Keys;
}

// One parsed literal value: a number, a quoted string, None, a bracketed sequence or a braced
// dictionary. A default-constructed Lit has kind None and no items.
struct Lit
{
    enum class Kind
    {
        Number,
        String,
        None,
        Seq,
        Dict
    } K = Kind::None;
    double Num = 0.0;
    std::string Str;
    // Lets tests tell a round-bracket tuple from a square-bracket list; the format relies on round
    // brackets.
    char Open = 0; // '(' or '[' for sequences
    std::vector<Lit> Items;
    // Dictionary entries in order (two lists: a pair of a type still being defined is not portable).
    std::vector<Lit> EntryKeys;
    std::vector<Lit> EntryValues;

    // Linear search for the first entry whose key is a number equal to Key. The value comes back
    // as a copy, and nullopt means no such numeric key.
    std::optional<Lit> Find(double Key) const
    {
        for (std::size_t I = 0; I < EntryKeys.size(); ++I)
        {
            if (EntryKeys[I].K == Kind::Number && EntryKeys[I].Num == Key)
            {
                return EntryValues[I];
            }
        }
        return std::nullopt;
    }
    // Reads Num from every item, whatever its kind. A None, string or nested item adds 0.0, so
    // callers check kinds first when that matters.
    std::vector<double> Numbers() const
    {
        std::vector<double> Out;
        for (const Lit& I : Items)
        {
            Out.push_back(I.Num);
        }
        return Out;
    }
};

// A strict reader of the literal syntax: anything it does not understand fails the test.
class LitReader
{
public:
    // Keeps only a view of Text, which therefore has to outlive the reader; ParseLit uses it in a
    // single expression.
    explicit LitReader(std::string_view Text) : S(Text) {}

    // Succeeds only when exactly one literal spans the whole text apart from spaces. For example,
    // "1 2" fails because P stops before "2".
    std::optional<Lit> ReadAll()
    {
        auto V = Read();
        Skip();
        if (!V || P != S.size())
        {
            return std::nullopt;
        }
        return V;
    }

private:
    std::string_view S;
    std::size_t P = 0;

    // Only the space character is skipped; a tab or newline inside a literal makes the parse fail.
    void Skip()
    {
        while (P < S.size() && S[P] == ' ')
        {
            ++P;
        }
    }

    // Recursive descent that picks a branch from the first non-space character. Each failure
    // returns nullopt right away, and that result propagates up to ReadAll.
    std::optional<Lit> Read()
    {
        Skip();
        if (P >= S.size())
        {
            return std::nullopt;
        }
        Lit L;
        const char C = S[P];
        if (C == '(' || C == '[' || C == '{')
        {
            // Each bracket is closed only by its own partner; a mismatch such as "(1]" fails in
            // the separator check below.
            const char Close = C == '(' ? ')' : C == '[' ? ']' : '}';
            L.K = C == '{' ? Lit::Kind::Dict : Lit::Kind::Seq;
            L.Open = C;
            ++P;
            // The close bracket is checked before each item, which accepts both an empty "()" and
            // a trailing comma such as "(90.0,)".
            while (true)
            {
                Skip();
                if (P < S.size() && S[P] == Close)
                {
                    ++P;
                    return L;
                }
                auto Item = Read();
                if (!Item)
                {
                    return std::nullopt;
                }
                Skip();
                // Dictionary entries need "key: value". Keys are any literal, but Find only
                // matches numeric keys.
                if (L.K == Lit::Kind::Dict)
                {
                    if (P >= S.size() || S[P] != ':')
                    {
                        return std::nullopt;
                    }
                    ++P;
                    auto Value = Read();
                    if (!Value)
                    {
                        return std::nullopt;
                    }
                    L.EntryKeys.push_back(*Item);
                    L.EntryValues.push_back(*Value);
                    Skip();
                }
                else
                {
                    L.Items.push_back(*Item);
                }
                // After each item there must be a comma or the closing bracket; anything else, or
                // the end of the text, fails.
                if (P < S.size() && S[P] == ',')
                {
                    ++P;
                }
                else if (P >= S.size() || S[P] != Close)
                {
                    return std::nullopt;
                }
            }
        }
        // A string runs to the next identical quote character, with no escapes. For example, 'a"b'
        // gives a"b.
        if (C == '\'' || C == '"')
        {
            const auto End = S.find(C, P + 1);
            if (End == std::string_view::npos)
            {
                return std::nullopt;
            }
            L.K = Lit::Kind::String;
            L.Str = std::string(S.substr(P + 1, End - P - 1));
            P = End + 1;
            return L;
        }
        // Matches the word None by prefix; K stays None. Any text glued on after it, as in
        // "Nonex", fails at the next separator check or in ReadAll.
        if (S.substr(P, 4) == "None")
        {
            P += 4;
            return L;
        }
        // strtod needs a null-terminated string, which a string_view does not guarantee, so the
        // rest of the text is copied first.
        const std::string Rest(S.substr(P));
        char* End = nullptr;
        L.Num = std::strtod(Rest.c_str(), &End);
        // strtod consumed nothing, so the text here is not a number.
        if (End == Rest.c_str())
        {
            return std::nullopt;
        }
        L.K = Lit::Kind::Number;
        P += static_cast<std::size_t>(End - Rest.c_str());
        return L;
    }
};

// A failed parse is recorded as a non-fatal test failure and yields an empty None literal. Later
// size or kind assertions in the caller then stop the test.
Lit ParseLit(const std::string& Text)
{
    auto L = LitReader(Text).ReadAll();
    EXPECT_TRUE(L.has_value()) << "not a literal: " << Text;
    return L.value_or(Lit{});
}

// ---------------------------------------------------------------- the geometry contract, written out again

struct V3
{
    // Double-precision point or vector for the projection checks.
    double X, Y, Z;
};

// Plain dot product, used to project an offset onto the view's axes.
double DotV(V3 A, V3 B)
{
    return A.X * B.X + A.Y * B.Y + A.Z * B.Z;
}

// Capture texture coordinate of P for a view at Eye with InAngDataSet angles Ang (yaw counter-clockwise).
std::array<double, 2> ContractProject(V3 Eye, V3 P, const std::vector<double>& Ang, double Fov, double ResX,
                                      double ResY)
{
    // InAngDataSet stores degrees; this converts them to radians.
    const double R = std::numbers::pi / 180.0;
    // Ang[0] raises the forward vector (its Z is the sine), Ang[1] turns it about Z with its sign
    // reversed, and Ang[2] turns Right and Up about the forward axis.
    const double Sp = std::sin(Ang[0] * R), Cp = std::cos(Ang[0] * R);
    const double Sy = std::sin(-Ang[1] * R), Cy = std::cos(-Ang[1] * R);
    const double Sr = std::sin(Ang[2] * R), Cr = std::cos(Ang[2] * R);
    // With all three angles zero this gives Fwd (1, 0, 0), Right (0, 1, 0) and Up (0, 0, 1): the
    // view looks along +X with +Y to its right.
    const V3 Fwd{Cp * Cy, Cp * Sy, Sp};
    const V3 Right{Sr * Sp * Cy - Cr * Sy, Sr * Sp * Sy + Cr * Cy, -Sr * Cp};
    const V3 Up{-(Cr * Sp * Cy + Sr * Sy), Cy * Sr - Cr * Sp * Sy, Cr * Cp};
    // The offset from the eye to the point, measured in room coordinates.
    const V3 D{P.X - Eye.X, P.Y - Eye.Y, P.Z - Eye.Z};
    const double Z = DotV(D, Fwd);
    // The point must lie in front of the view; a point behind it would project mirrored.
    EXPECT_GT(Z, 0.0);
    // Half the view's width at unit depth; Fov is the horizontal angle.
    const double T = std::tan(Fov * R / 2.0);
    const double NdcX = DotV(D, Right) / (Z * T);
    // Scaled by ResX/ResY, so the vertical extent follows from the aspect. For example, eye
    // (0,0,150), point (200,-200,300), Fov 90 and a 4:3 capture give Z=200, NdcX=-1,
    // NdcY=150*4/3/200=1, so the point lands at (0, 0).
    const double NdcY = DotV(D, Up) * (ResX / ResY) / (Z * T);
    // Maps NDC from [-1, 1] to [0, 1], with v growing downward.
    return {(NdcX + 1.0) / 2.0, (1.0 - NdcY) / 2.0};
}

// ---------------------------------------------------------------- shared fixtures

GenOptions Configured(const std::function<void(GenOptions&)>& Edit)
{
    // Starts from the default options and applies Edit, so each configuration states only what it
    // changes.
    GenOptions O;
    Edit(O);
    return O;
}

// A label for SCOPED_TRACE paired with the options it names.
struct NamedConfig
{
    const char* Name;
    GenOptions Options;
};

// The shared set of room configurations used by the record, projection, layout and determinism
// tests. They cover the defaults, a box-only room, an off-centre eye with ceiling and a cropped
// screen, and a curved-only room.
std::vector<NamedConfig> Configs()
{
    return {
        {"default", GenOptions{}},
        {"box only, odd density", Configured(
                                      [](GenOptions& O)
                                      {
                                          // No curved screens, so only the box's screens remain.
                                          O.CylinderSegments = 0;
                                          // An odd density makes each screen a 3x3 grid of quads.
                                          O.Density = 3;
                                      })},
        {"off-centre eye, ceiling, three curved segments, right wall cropped",
         Configured(
             [](GenOptions& O)
             {
                 // The eye is moved away from the room's centre, so the capture views are no
                 // longer symmetric.
                 O.Eye = {50.0, -30.0, 120.0};
                 O.Ceiling = true;
                 O.CylinderSegments = 3;
                 O.CylinderArcDeg = 60.0;
                 O.CylinderYawDeg = 30.0;
                 // The cropped-screen option for screen 2.
                 O.CroppedScreen = 2;
                 O.Density = 4;
             })},
        {"curved only", Configured(
                            [](GenOptions& O)
                            {
                                // With Box false the room has only its curved screens.
                                O.Box = false;
                                O.CylinderSegments = 2;
                                O.Density = 2;
                            })},
    };
}

// A scratch directory unique to this process, this test and a running counter. It is cleared on
// creation, in case an earlier run left the same path behind, and deleted on destruction.
struct TempDir
{
    fs::path Path;
    TempDir()
    {
        static int Counter = 0;
        const auto* Info = ::testing::UnitTest::GetInstance()->current_test_info();
        // The process id keeps parallel test processes apart; the counter keeps two TempDirs
        // within one test apart.
        Path = fs::temp_directory_path() / ("talmero-gen-test-" + std::to_string(::getpid()) + "-" +
                                            std::to_string(Counter++) + "-" + (Info ? Info->name() : "x"));
        fs::remove_all(Path);
        fs::create_directories(Path);
    }
    // Removes the whole tree, including whatever the tools under test wrote there.
    ~TempDir() { fs::remove_all(Path); }
};

// Code stays -1 when the shell could not be started or the child did not exit normally.
struct RunResult
{
    int Code = -1;
    std::string Output;
};

// Runs Command through the shell with stderr merged into stdout, so the tests can match error
// messages in Output.
RunResult RunShell(const std::string& Command)
{
    RunResult R;
    FILE* Pipe = ::popen((Command + " 2>&1").c_str(), "r");
    if (!Pipe)
    {
        return R;
    }
    char Buf[4096];
    std::size_t N;
    // Reads until end of file, so all output is collected before pclose waits for the child.
    while ((N = std::fread(Buf, 1, sizeof(Buf), Pipe)) > 0)
    {
        R.Output.append(Buf, N);
    }
    const int Status = ::pclose(Pipe);
    // Only a normal exit gives a code; a child ended by a signal reports -1.
    R.Code = WIFEXITED(Status) ? WEXITSTATUS(Status) : -1;
    return R;
}

// Uses the POSIX shell builtin "command -v", which exits 0 only when the name resolves.
bool HaveTool(const std::string& Name)
{
    return RunShell("command -v " + Name + " >/dev/null").Code == 0;
}

// Wraps the path in single quotes so spaces and shell characters reach the command as one word.
std::string Quote(const fs::path& P)
{
    return "'" + P.string() + "'";
}

// Reads the whole file as bytes; a file that cannot be opened gives an empty vector, which then
// fails the comparison.
std::vector<std::uint8_t> ReadBytes(const fs::path& P)
{
    std::ifstream F(P, std::ios::binary);
    return {std::istreambuf_iterator<char>(F), std::istreambuf_iterator<char>()};
}

// The string's bytes, so text output can be compared with a file read by ReadBytes.
std::vector<std::uint8_t> Bytes(const std::string& S)
{
    return {S.begin(), S.end()};
}

// Package options that differ from the defaults only in the Flat flag.
PackageOptions FlatPackage(bool Flat)
{
    PackageOptions P;
    P.Flat = Flat;
    return P;
}

// Splits on LF and drops empty lines, e.g. "a\n\nb\n" gives {"a", "b"}. A CR stays at the end of
// its line.
std::vector<std::string> Lines(const std::string& Text)
{
    std::vector<std::string> Out;
    std::size_t Start = 0;
    while (Start < Text.size())
    {
        std::size_t End = Text.find('\n', Start);
        End = End == std::string::npos ? Text.size() : End;
        if (End > Start)
        {
            Out.push_back(Text.substr(Start, End - Start));
        }
        Start = End + 1;
    }
    return Out;
}

// ================================================================ record layouts

TEST(DataSetGenRecords, FilesDecodeToTheInMemoryMeshes)
{
    // Adds a room at the screen limit: the box's five screens plus 122 curved ones of 2 degrees
    // each make 127 screens.
    auto Cases = Configs();
    Cases.push_back({"127 screens, the largest signed-byte id", Configured(
                                                                    [](GenOptions& O)
                                                                    {
                                                                        // 122 arcs of 2 degrees span 244 degrees, within the
                                                                        // full turn that the rejection test enforces.
                                                                        O.CylinderSegments = 122;
                                                                        O.CylinderArcDeg = 2.0;
                                                                        O.Density = 1;
                                                                    })});
    for (const auto& [Name, Options] : Cases)
    {
        SCOPED_TRACE(Name);
        const DataSet D = Generate(Options);
        // The sizes must be exact multiples, because Decode would silently drop a partial trailing
        // record.
        ASSERT_EQ(D.Mesh3d.size() % 18, 0u);
        ASSERT_EQ(D.UvData.size() % 14, 0u);
        const Decoded Dec = Decode(D.Mesh3d, D.UvData);
        EXPECT_EQ(Dec.UnknownTypes, 0);
        EXPECT_EQ(Dec.DuplicateVertexIds, 0);
        EXPECT_EQ(Dec.DuplicateUvIds, 0);

        // Each screen is an N x N grid of quads: (N+1)^2 vertices, 2N^2 triangles and 4N boundary
        // edges. For N = 3 that is 16, 18 and 12.
        const int N = Options.Density;
        std::set<int> ScreenIds;
        for (const Screen& S : D.Screens)
        {
            ScreenIds.insert(S.Id);
        }
        // Screen ids start at 1, and the largest equals the number of screens.
        EXPECT_EQ(*ScreenIds.begin(), 1);
        EXPECT_EQ(*ScreenIds.rbegin(), static_cast<int>(D.Screens.size()));
        // No vertex record may name a screen that is not in the data set.
        for (const auto& [Id, _] : Dec.Positions)
        {
            EXPECT_TRUE(ScreenIds.count(Id)) << "records for unknown screen " << Id;
        }

        for (const Screen& S : D.Screens)
        {
            SCOPED_TRACE("screen " + std::to_string(S.Id));
            // at() throws if a screen has no vertex records, and gtest reports the throw as a
            // failure.
            const auto& Pos = Dec.Positions.at(S.Id);
            ASSERT_EQ(Pos.size(), static_cast<std::size_t>((N + 1) * (N + 1)));
            ASSERT_EQ(S.Vertices.size(), Pos.size());
            // Vertex ids are indices into the screen's vertex list, and each position must equal
            // the in-memory position narrowed to float.
            for (const auto& [Vid, P] : Pos)
            {
                ASSERT_GE(Vid, 0);
                ASSERT_LT(Vid, static_cast<int>(S.Vertices.size()));
                EXPECT_EQ(P[0], static_cast<float>(S.Vertices[Vid].X));
                EXPECT_EQ(P[1], static_cast<float>(S.Vertices[Vid].Y));
                EXPECT_EQ(P[2], static_cast<float>(S.Vertices[Vid].Z));
            }

            // Faces: 2 per quad, ids stored as exact float integers naming existing vertices.
            const auto& Faces = Dec.Faces.at(S.Id);
            ASSERT_EQ(Faces.size(), static_cast<std::size_t>(2 * N * N));
            // Counts how many triangles use each undirected edge, keyed by (smaller id, larger
            // id).
            std::map<std::pair<int, int>, int> EdgeUse;
            for (const auto& F : Faces)
            {
                std::array<int, 3> Ids{};
                for (int K = 0; K < 3; ++K)
                {
                    // The cast truncates; the next check confirms that the stored float was an
                    // exact integer.
                    Ids[K] = static_cast<int>(F[K]);
                    EXPECT_EQ(static_cast<float>(Ids[K]), F[K]);
                    EXPECT_TRUE(Pos.count(Ids[K]));
                }
                for (int K = 0; K < 3; ++K)
                {
                    const int A = Ids[K], B = Ids[(K + 1) % 3];
                    ++EdgeUse[{std::min(A, B), std::max(A, B)}];
                }
            }

            // Edge records are exactly the mesh boundary (edges used by one face), as one closed loop.
            std::set<std::pair<int, int>> Boundary;
            // An edge used by one triangle lies on the boundary; each interior edge is shared by
            // two.
            for (const auto& [E, Uses] : EdgeUse)
            {
                if (Uses == 1)
                {
                    Boundary.insert(E);
                }
            }
            const auto& Edges = Dec.Edges.at(S.Id);
            // A grid of N x N quads has N boundary edges per side, 4N in all.
            ASSERT_EQ(Edges.size(), static_cast<std::size_t>(4 * N));
            std::set<std::pair<int, int>> FromRecords;
            std::set<int> EdgeIds;
            for (std::size_t K = 0; K < Edges.size(); ++K)
            {
                // Edge endpoints are stored as floats in the first two value fields.
                const int A = static_cast<int>(Edges[K].second[0]), B = static_cast<int>(Edges[K].second[1]);
                FromRecords.insert({std::min(A, B), std::max(A, B)});
                EdgeIds.insert(Edges[K].first);
                // Each edge must start where the previous one ended, with the last wrapping to the
                // first, so the records form one directed loop in file order.
                EXPECT_EQ(static_cast<int>(Edges[(K + 1) % Edges.size()].second[0]), B)
                    << "loop breaks at " << K;
            }
            // The edge records must be exactly the boundary found from the faces, no more and no
            // fewer.
            EXPECT_EQ(FromRecords, Boundary);
            // Each edge record carries a distinct id.
            EXPECT_EQ(EdgeIds.size(), Edges.size());

            // One UV record per vertex in each of the three sets; V is stored flipped.
            const std::pair<int, const std::vector<Vec2>*> Sets[] = {
                {Options.SourceUvSet, &S.SourceUv}, {0, &S.TargetUv}, {10, &S.AdvUv}};
            // Sets 0 and 10 are the fixed layout sets; the source set's id comes from the options.
            for (const auto& [Set, Uvs] : Sets)
            {
                const auto& Rec = Dec.Uv.at({S.Id, Set});
                ASSERT_EQ(Rec.size(), Pos.size()) << "set " << Set;
                for (const auto& [Vid, Uv] : Rec)
                {
                    ASSERT_TRUE(Pos.count(Vid));
                    EXPECT_EQ(Uv[0], static_cast<float>((*Uvs)[Vid].X));
                    // Stored V is 1 - v of the in-memory coordinate, e.g. an in-memory 0.25 is
                    // stored as 0.75.
                    EXPECT_EQ(Uv[1], static_cast<float>(1.0 - (*Uvs)[Vid].Y));
                }
            }
        }
        // No UV records may belong to a set other than these three.
        for (const auto& [Key, _] : Dec.Uv)
        {
            EXPECT_TRUE(Key.second == Options.SourceUvSet || Key.second == 0 || Key.second == 10)
                << "unexpected UV set " << Key.second;
        }
    }
}

TEST(DataSetGenRecords, FirstRecordsSitAtTheirByteOffsets)
{
    GenOptions O;
    // Density 1 gives each screen four vertices, so the first records have small, known ids.
    O.Density = 1;
    const DataSet D = Generate(O);
    // Screen 1, whose records come first in both files.
    const Screen& Front = D.Screens.at(0);
    // Vertex 0, then vertex 1, of screen 1, each field at its offset.
    struct Field
    {
        std::size_t Offset;
        std::vector<std::uint8_t> Expected;
    };
    // The float's bits as four little-endian bytes, the same encoding LeF32 reads.
    auto F32 = [](float V)
    {
        std::uint32_t B;
        std::memcpy(&B, &V, 4);
        return std::vector<std::uint8_t>{std::uint8_t(B), std::uint8_t(B >> 8), std::uint8_t(B >> 16),
                                         std::uint8_t(B >> 24)};
    };
    // Offsets 0 to 17 are screen 1's vertex 0 (screen byte 1, type 0, id 0); the next record
    // starts at 18 with id 1.
    const Field Mesh[] = {
        {0, {1}},
        {1, {0}},
        {2, {0, 0, 0, 0}},
        {6, F32(float(Front.Vertices[0].X))},
        {10, F32(float(Front.Vertices[0].Y))},
        {14, F32(float(Front.Vertices[0].Z))},
        {18, {1}},
        {19, {0}},
        {20, {1, 0, 0, 0}},
        {24, F32(float(Front.Vertices[1].X))},
    };
    for (const Field& F : Mesh)
    {
        // Compares Expected.size() bytes starting at Offset.
        EXPECT_TRUE(std::equal(F.Expected.begin(), F.Expected.end(), D.Mesh3d.begin() + F.Offset))
            << "3D offset " << F.Offset;
    }
    // UV records are 14 bytes long, so the second starts at 14. Both first records are screen 1 in
    // set 38, the source set under the default options.
    const Field Uv[] = {
        {0, {1}},
        {1, {38}},
        {2, {0, 0, 0, 0}},
        {6, F32(float(Front.SourceUv[0].X))},
        {10, F32(float(1.0 - Front.SourceUv[0].Y))},
        {14, {1}},
        {15, {38}},
        {16, {1, 0, 0, 0}},
    };
    for (const Field& F : Uv)
    {
        EXPECT_TRUE(std::equal(F.Expected.begin(), F.Expected.end(), D.UvData.begin() + F.Offset))
            << "UV offset " << F.Offset;
    }
}

// ================================================================ SourceUV against the geometry contract

struct IniViews
{
    // The eye from CamPos and, for each screen, the numbers of its capture view in the four
    // per-screen keys.
    V3 Eye{};
    std::map<int, std::vector<double>> Pix, Rng, Ang, Fov; // screen id -> numbers
};

// Reads the capture views back from the INI text alone, under the source set id.
IniViews ReadViews(const DataSet& D)
{
    const auto Ini = ReadIni(D.IniText);
    IniViews V;
    std::string Cam = Ini.at("CamPos");
    // Blanking the brackets lets sscanf read CamPos written either as "x, y, z" or as "[x, y, z]".
    std::replace(Cam.begin(), Cam.end(), '[', ' ');
    std::replace(Cam.begin(), Cam.end(), ']', ' ');
    // Each space in the sscanf format matches any run of whitespace, so "0.0, 0.0" and "0.0 ,0.0"
    // both parse.
    EXPECT_EQ(std::sscanf(Cam.c_str(), "%lf , %lf , %lf", &V.Eye.X, &V.Eye.Y, &V.Eye.Z), 3) << Cam;
    const std::pair<const char*, std::map<int, std::vector<double>>*> Keys[] = {{"InPixDataSet", &V.Pix},
                                                                                {"InRngDataSet", &V.Rng},
                                                                                {"InAngDataSet", &V.Ang},
                                                                                {"InFovDataSet", &V.Fov}};
    for (const auto& [Key, Out] : Keys)
    {
        // Each key holds a dictionary from set id to a round-bracket list with one entry per
        // screen.
        const Lit Dict = ParseLit(Ini.at(Key));
        const auto List = Dict.Find(D.Options.SourceUvSet);
        EXPECT_TRUE(List && List->K == Lit::Kind::Seq && List->Open == '(') << Key;
        if (!List)
        {
            continue;
        }
        for (std::size_t I = 0; I < List->Items.size(); ++I)
        {
            // Only tuple entries are taken; a None entry is skipped.
            if (List->Items[I].K == Lit::Kind::Seq)
            {
                EXPECT_EQ(List->Items[I].Open, '(') << Key;
                (*Out)[static_cast<int>(I) + 1] = List->Items[I].Numbers();
            }
        }
    }
    return V;
}

TEST(DataSetGenSourceUv, EqualsProjectionThroughTheIniCaptureViews)
{
    for (const auto& [Name, Options] : Configs())
    {
        SCOPED_TRACE(Name);
        const DataSet D = Generate(Options);
        const IniViews V = ReadViews(D);
        const Decoded Dec = Decode(D.Mesh3d, D.UvData);
        int NonTrivialCrops = 0;
        for (const auto& [Id, Pos] : Dec.Positions)
        {
            SCOPED_TRACE("screen " + std::to_string(Id));
            // The widths: a pixel size of 2 numbers, a crop window of 4, angles of 3 and a field
            // of view of 1.
            ASSERT_EQ(V.Pix.at(Id).size(), 2u);
            ASSERT_EQ(V.Rng.at(Id).size(), 4u);
            ASSERT_EQ(V.Ang.at(Id).size(), 3u);
            ASSERT_EQ(V.Fov.at(Id).size(), 1u);
            const auto& Crop = V.Rng.at(Id);
            // Counts screens whose crop is not the full capture (0, 0, 1, 1).
            NonTrivialCrops += Crop != std::vector<double>{0, 0, 1, 1};
            const auto& Uv = Dec.Uv.at({Id, Options.SourceUvSet});
            for (const auto& [Vid, P] : Pos)
            {
                const auto Tex = ContractProject(V.Eye, {P[0], P[1], P[2]}, V.Ang.at(Id), V.Fov.at(Id)[0],
                                                 V.Pix.at(Id)[0], V.Pix.at(Id)[1]);
                // Unflips the stored V to get v in its image orientation.
                const double U = Uv.at(Vid)[0], Vv = 1.0 - Uv.at(Vid)[1];
                // Source UV is local to the crop window: the capture coordinate is the window's
                // offset plus UV times its size. For example, crop (0.25, 0, 0.5, 1) with U = 0.5
                // lands at 0.5.
                EXPECT_NEAR(Crop[0] + U * Crop[2], Tex[0], 1e-5) << "vertex " << Vid;
                EXPECT_NEAR(Crop[1] + Vv * Crop[3], Tex[1], 1e-5) << "vertex " << Vid;
                // Every source UV lies inside its crop window.
                EXPECT_TRUE(U >= 0.0 && U <= 1.0 && Vv >= 0.0 && Vv <= 1.0) << "vertex " << Vid;
            }
        }
        // Each configuration must crop at least one screen, so the crop mapping is always
        // exercised.
        EXPECT_GE(NonTrivialCrops, 1);
    }
}

// Independent of the formulas: seen from inside, a screen's upper-left corner is the capture's upper-left.
TEST(DataSetGenSourceUv, ScreensAppearUprightAndUnmirroredInTheirCaptures)
{
    GenOptions O; // the probe points below are written for this room
    // A 400 x 400 x 300 room with the eye at its centre and mid-height, so the probe points are
    // easy to write.
    O.RoomDepth = O.RoomWidth = 400.0;
    O.RoomHeight = 300.0;
    O.Eye = {0.0, 0.0, 150.0};
    O.CylinderSegments = 1;
    O.CylinderRadius = 150.0;
    O.CylinderHeight = 250.0;
    O.CylinderBaseZ = 0.0;
    O.CylinderArcDeg = 120.0;
    O.CylinderYawDeg = 0.0;
    O.Density = 8;
    const DataSet D = Generate(O);
    const Decoded Dec = Decode(D.Mesh3d, D.UvData);
    // The ends of a 120-degree arc centred on yaw 0 lie at plus and minus 60 degrees on radius
    // 150.
    const double C60 = 150.0 * std::cos(std::numbers::pi / 3), S60 = 150.0 * std::sin(std::numbers::pi / 3);
    // NaN marks a case whose V is not probed.
    const double NoV = std::nan("");
    struct Case
    {
        const char* What;
        int Screen;
        V3 Point;
        double U, V;
        double Tol;
    };
    // Screens are numbered 1 front, 2 right, 3 back, 4 left, 5 floor and 6 curved, as the probe
    // points show.
    const Case Cases[] = {
        {"front wall centre", 1, {200, 0, 150}, 0.5, 0.5, 1e-6},
        {"front wall upper left", 1, {200, -200, 300}, 0.0, 0.0, 1e-6},
        {"front wall lower right", 1, {200, 200, 0}, 1.0, 1.0, 1e-6},
        {"right wall upper left", 2, {200, 200, 300}, 0.0, 0.0, 1e-6},
        {"back wall upper left", 3, {-200, 200, 300}, 0.0, 0.0, 1e-6},
        {"left wall upper left", 4, {-200, -200, 300}, 0.0, 0.0, 1e-6},
        {"left wall lower right", 4, {200, -200, 0}, 1.0, 1.0, 1e-6},
        // The floor's crop window is rounded outward, hence the looser tolerance.
        {"floor centre (cropped)", 5, {0, 0, 0}, 0.5, 0.5, 1e-6},
        {"floor corner under the front-left", 5, {200, -200, 0}, 0.0, 0.0, 1e-3},
        {"floor corner under the back-right", 5, {-200, 200, 0}, 1.0, 1.0, 1e-3},
        {"curved screen middle, top", 6, {150, 0, 250}, 0.5, NoV, 1e-6},
        // The arc ends bound the capture's width; its height is not filled exactly, so v is not probed.
        {"curved screen left end", 6, {C60, -S60, 0}, 0.0, NoV, 1e-6},
        {"curved screen right end", 6, {C60, S60, 250}, 1.0, NoV, 1e-6},
    };
    for (const Case& C : Cases)
    {
        SCOPED_TRACE(C.What);
        const auto& Pos = Dec.Positions.at(C.Screen);
        int Found = -1;
        // Finds the grid vertex within 1e-3 of the probe point. At density 8 each probe point is a
        // grid vertex, e.g. a wall centre is grid index 4.
        for (const auto& [Vid, P] : Pos)
        {
            if (std::abs(P[0] - C.Point.X) < 1e-3 && std::abs(P[1] - C.Point.Y) < 1e-3 &&
                std::abs(P[2] - C.Point.Z) < 1e-3)
            {
                Found = Vid;
            }
        }
        ASSERT_GE(Found, 0) << "no vertex at the probe point";
        // Set 38 is the source set under the default options.
        const auto& Uv = Dec.Uv.at({C.Screen, 38}).at(Found);
        EXPECT_NEAR(Uv[0], C.U, C.Tol);
        if (!std::isnan(C.V))
        {
            // The stored V is flipped back before it is compared.
            EXPECT_NEAR(1.0 - Uv[1], C.V, C.Tol);
        }
    }
}

// ================================================================ layouts of UV sets 0 and 10, outputs

struct Box2
{
    // Starts inverted, so the first Add sets both corners.
    double X0 = 1e9, Y0 = 1e9, X1 = -1e9, Y1 = -1e9;
    void Add(double X, double Y)
    {
        X0 = std::min(X0, X);
        Y0 = std::min(Y0, Y);
        X1 = std::max(X1, X);
        Y1 = std::max(Y1, Y);
    }
    // Width times height of the rectangle collected so far.
    double Area() const { return (X1 - X0) * (Y1 - Y0); }
};

// Rectangles that only touch, or do not meet at all, overlap by zero.
double OverlapArea(const Box2& A, const Box2& B)
{
    const double W = std::min(A.X1, B.X1) - std::max(A.X0, B.X0);
    const double H = std::min(A.Y1, B.Y1) - std::max(A.Y0, B.Y0);
    return W > 0 && H > 0 ? W * H : 0.0;
}

// For each layout set, each screen must lie in its own rectangle of the unit square, tiled once by
// its triangles, and no two screens' rectangles may overlap.
TEST(DataSetGenLayouts, ScreensTileUvSets0And10WithoutOverlapOrFolds)
{
    for (const auto& [Name, Options] : Configs())
    {
        SCOPED_TRACE(Name);
        const DataSet D = Generate(Options);
        const Decoded Dec = Decode(D.Mesh3d, D.UvData);
        for (int Set : {0, 10})
        {
            SCOPED_TRACE("UV set " + std::to_string(Set));
            std::map<int, Box2> Boxes;
            for (const auto& [Id, Faces] : Dec.Faces)
            {
                // The UV records of this screen in the layout set under test.
                const auto& Uv = Dec.Uv.at({Id, Set});
                Box2& B = Boxes[Id];
                for (const auto& [Vid, T] : Uv)
                {
                    // Unflips the stored V so the bounds are in image orientation.
                    const double U = T[0], V = 1.0 - T[1];
                    EXPECT_TRUE(U >= 0 && U <= 1 && V >= 0 && V <= 1) << "screen " << Id << " vertex " << Vid;
                    B.Add(U, V);
                }
                // Triangles fill the screen's rectangle exactly once with no folds, and each turns the same
                // way as in the capture, so no screen appears mirrored in the output.
                const auto& Src = Dec.Uv.at({Id, Options.SourceUvSet});
                // Twice the signed area of the triangle in the given UV map, taking its vertices
                // in face order.
                auto Cross = [](const std::map<int, std::array<float, 2>>& M, const std::array<float, 3>& F)
                {
                    const auto &A = M.at(int(F[0])), &Bv = M.at(int(F[1])), &Cv = M.at(int(F[2]));
                    // The stored V is 1 - v; the sign flip cancels in the comparison below.
                    return double(Bv[0] - A[0]) * double(Cv[1] - A[1]) -
                           double(Bv[1] - A[1]) * double(Cv[0] - A[0]);
                };
                double Sum = 0.0;
                for (const auto& F : Faces)
                {
                    // Layout is the triangle's turn in the layout set, Capture its turn in the
                    // source set.
                    const double Layout = Cross(Uv, F), Capture = Cross(Src, F);
                    Sum += std::abs(Layout) / 2;
                    // A matching sign means the triangle is not mirrored relative to the capture;
                    // a nonzero area means it is not degenerate.
                    EXPECT_TRUE((Layout > 0) == (Capture > 0) && Layout != 0 && Capture != 0)
                        << "screen " << Id << " face " << F[0] << "," << F[1] << "," << F[2];
                }
                EXPECT_GT(B.Area(), 0.0);
                // The unsigned areas add up to the bounding rectangle only if the triangles cover
                // it without gaps or overlap.
                EXPECT_NEAR(Sum, B.Area(), 1e-5) << "screen " << Id;
            }
            for (auto A = Boxes.begin(); A != Boxes.end(); ++A)
            {
                for (auto B = std::next(A); B != Boxes.end(); ++B)
                {
                    // Compares each pair of screens once; touching edges count as no overlap.
                    EXPECT_LT(OverlapArea(A->second, B->second), 1e-9)
                        << "screens " << A->first << " and " << B->first;
                }
            }
        }
    }
}

// Each ScrGrpSet entry is (screen ids, crop x y w h, a number or None, pixel size). Its crop must
// equal the combined UV set 0 bounds of its screens.
TEST(DataSetGenLayouts, OutputCropsAreTheWindowsOfTheirScreensInUvSet0)
{
    for (const auto& [Name, Options] : Configs())
    {
        SCOPED_TRACE(Name);
        const DataSet D = Generate(Options);
        const Decoded Dec = Decode(D.Mesh3d, D.UvData);
        const auto Ini = ReadIni(D.IniText);
        const Lit Outputs = ParseLit(Ini.at("ScrGrpSet"));
        // At least two outputs in every configuration.
        ASSERT_GE(Outputs.Items.size(), 2u);
        std::set<int> Enabled;
        int Disabled = 0;
        for (std::size_t J = 0; J < Outputs.Items.size(); ++J)
        {
            SCOPED_TRACE("output " + std::to_string(J + 1));
            const Lit& Out = Outputs.Items[J];
            ASSERT_EQ(Out.Items.size(), 4u);
            // A number in the third slot enables the output; None disables it.
            const bool IsEnabled = Out.Items[2].K == Lit::Kind::Number;
            if (IsEnabled)
            {
                Enabled.insert(static_cast<int>(J) + 1);
            }
            else
            {
                EXPECT_EQ(Out.Items[2].K, Lit::Kind::None);
                ++Disabled;
            }
            Box2 Window;
            // The window is the union of the bounds of the output's screens in set 0.
            for (double Id : Out.Items[0].Numbers())
            {
                for (const auto& [Vid, T] : Dec.Uv.at({static_cast<int>(Id), 0}))
                {
                    Window.Add(T[0], 1.0 - T[1]);
                }
            }
            const auto Crop = Out.Items[1].Numbers();
            ASSERT_EQ(Crop.size(), 4u);
            // 2e-6 allows for the float rounding of the stored UVs.
            EXPECT_NEAR(Crop[0], Window.X0, 2e-6);
            EXPECT_NEAR(Crop[1], Window.Y0, 2e-6);
            EXPECT_NEAR(Crop[2], Window.X1 - Window.X0, 2e-6);
            EXPECT_NEAR(Crop[3], Window.Y1 - Window.Y0, 2e-6);
            const auto Size = Out.Items[3].Numbers();
            ASSERT_EQ(Size.size(), 2u);
            // Each output must have a pixel size of at least 1 by 1.
            EXPECT_GE(Size[0], 1);
            EXPECT_GE(Size[1], 1);
        }
        if (Options.Box)
        {
            // Rooms that include the box have at least one disabled output.
            EXPECT_GE(Disabled, 1);
        }
        // Menu entries only name enabled outputs; names come in Chinese and in ASCII.
        const Lit Groups = ParseLit(Ini.at("OutGrpSet"));
        ASSERT_GE(Groups.Items.size(), 1u);
        bool AsciiName = false, NonAsciiName = false;
        for (const Lit& G : Groups.Items)
        {
            // Each group is a name paired with its list of entries.
            ASSERT_EQ(G.Items.size(), 2u);
            const std::string& GroupName = G.Items[0].Str;
            // A name counts as ASCII when every char is positive. UTF-8 bytes at or above 0x80 are
            // negative where char is signed, which marks the name non-ASCII; an empty name counts
            // as ASCII.
            const bool Ascii = std::all_of(GroupName.begin(), GroupName.end(), [](char C) { return C > 0; });
            (Ascii ? AsciiName : NonAsciiName) = true;
            ASSERT_GE(G.Items[1].Items.size(), 1u);
            for (const Lit& Entry : G.Items[1].Items)
            {
                ASSERT_EQ(Entry.Items.size(), 2u);
                // An entry names an output by its 1-based position in ScrGrpSet, which must be
                // enabled, and pairs it with a string.
                EXPECT_TRUE(Enabled.count(static_cast<int>(Entry.Items[0].Num))) << GroupName;
                EXPECT_EQ(Entry.Items[1].K, Lit::Kind::String);
            }
        }
        // Every configuration's menu includes at least one non-ASCII name.
        EXPECT_TRUE(NonAsciiName);
        if (Options.Box)
        {
            EXPECT_TRUE(AsciiName);
        }
    }
}

// ================================================================ info_data.ini

TEST(DataSetGenIni, DefaultFileCarriesEveryKeyInTheShapesTheLoaderReads)
{
    // The default options: five box screens and one curved screen, with set 38 as the source.
    const DataSet D = Generate();
    const auto All = Lines(D.IniText);
    ASSERT_GE(All.size(), 2u);
    // The file opens with a ';' comment line, then a section header.
    EXPECT_EQ(All[0].front(), ';');
    EXPECT_EQ(All[1].front(), '[');

    const auto Ini = ReadIni(D.IniText);
    for (const char* Key : {"UserName", "KXVersion", "CamPos", "CamFov", "State", "InPixDataSet",
                            "InRngDataSet", "InAngDataSet", "InFovDataSet", "ScrGrpSet", "OutGrpSet"})
    {
        EXPECT_TRUE(Ini.count(Key)) << Key;
    }
    EXPECT_EQ(Ini.at("UserName"), "SampleCave");
    EXPECT_EQ(Ini.at("KXVersion"), "1.12");
    EXPECT_EQ(Ini.at("CamPos"), "0.0, 0.0, 150.0");

    // Per-screen lists: one round-bracket tuple per screen; the advanced output under 10.
    const std::size_t Screens = D.Screens.size();
    const std::pair<const char*, std::size_t> Shapes[] = {
        {"InPixDataSet", 2}, {"InRngDataSet", 4}, {"InAngDataSet", 3}, {"InFovDataSet", 1}};
    for (const auto& [Key, Width] : Shapes)
    {
        SCOPED_TRACE(Key);
        const Lit Dict = ParseLit(Ini.at(Key));
        ASSERT_EQ(Dict.K, Lit::Kind::Dict);
        // Under the default source set, each screen has a round-bracket tuple of the given width.
        const auto List = Dict.Find(38);
        ASSERT_TRUE(List);
        EXPECT_EQ(List->Open, '(');
        ASSERT_EQ(List->Items.size(), Screens);
        for (const Lit& E : List->Items)
        {
            EXPECT_EQ(E.Open, '(');
            EXPECT_EQ(E.Items.size(), Width);
        }
    }
    // A one-number tuple is written with a trailing comma, which the reader accepts.
    EXPECT_NE(Ini.at("InFovDataSet").find("(90.0,)"), std::string::npos);
    // Set 10 is the advanced output: a pixel size of AdvancedWidth x AdvancedHeight and the full
    // crop.
    const auto AdvPix = ParseLit(Ini.at("InPixDataSet")).Find(10);
    const auto AdvRng = ParseLit(Ini.at("InRngDataSet")).Find(10);
    ASSERT_TRUE(AdvPix && AdvRng);
    EXPECT_EQ(AdvPix->Numbers(), (std::vector<double>{double(D.AdvancedWidth), double(D.AdvancedHeight)}));
    EXPECT_EQ(AdvRng->Numbers(), (std::vector<double>{0, 0, 1, 1}));
    // Right and left walls: the stored yaw runs counter-clockwise, opposite to the engine's.
    const auto Ang = ParseLit(Ini.at("InAngDataSet")).Find(38);
    ASSERT_TRUE(Ang);
    // Items 1 and 3 are screens 2 and 4, the right and left walls. Item 4 is the floor, whose -90
    // in the first slot turns the view downward.
    EXPECT_EQ(Ang->Items[1].Numbers(), (std::vector<double>{0, -90, 0}));
    EXPECT_EQ(Ang->Items[3].Numbers(), (std::vector<double>{0, 90, 0}));
    EXPECT_EQ(Ang->Items[4].Numbers(), (std::vector<double>{-90, 0, 0}));
}

// Each case edits the default options, generates, and checks the INI text read back by ReadIni.
TEST(DataSetGenIni, TestOptionsShapeTheFile)
{
    struct Case
    {
        const char* Name;
        std::function<void(GenOptions&)> Edit;
        std::function<void(const DataSet&, const std::map<std::string, std::string>&)> Check;
    };
    const Case Cases[] = {
        {"version text verbatim", [](GenOptions& O) { O.KxVersion = "abc"; },
         [](const DataSet&, const auto& Ini) { EXPECT_EQ(Ini.at("KXVersion"), "abc"); }},
        {"user name with blanks", [](GenOptions& O) { O.UserName = "My Cave 2"; },
         [](const DataSet&, const auto& Ini) { EXPECT_EQ(Ini.at("UserName"), "My Cave 2"); }},
        {"omitted key",
         [](GenOptions& O) {
             // A nullopt override drops the key from the text, and IniValue then returns null for
             // it.
             O.KeyOverrides = {{"OutGrpSet", std::nullopt}};
         },
         [](const DataSet& D, const auto& Ini)
         {
             EXPECT_FALSE(Ini.count("OutGrpSet"));
             EXPECT_TRUE(Ini.count("ScrGrpSet"));
             EXPECT_EQ(D.IniValue("OutGrpSet"), nullptr);
         }},
        {"key replaced, spelling included",
         [](GenOptions& O) {
             // The override replaces the generator's UserName line, and the file carries the
             // override's own spelling.
             O.KeyOverrides = {{"username", "lower"}};
         },
         [](const DataSet&, const auto& Ini)
         {
             // ReadIni is case-sensitive, so the old spelling must be gone.
             EXPECT_FALSE(Ini.count("UserName"));
             EXPECT_EQ(Ini.at("username"), "lower");
         }},
        {"new key appended",
         [](GenOptions& O) {
             // An override for a key the generator does not write is appended as the last line,
             // and an '=' in its value is kept.
             O.KeyOverrides = {{"Extra", "a=b"}};
         },
         [](const DataSet& D, const auto& Ini)
         {
             EXPECT_EQ(Ini.at("Extra"), "a=b");
             EXPECT_EQ(Lines(D.IniText).back(), "Extra=a=b");
         }},
        {"screen marked None in one list only",
         [](GenOptions& O) {
             // Turns screen 2's entry into None in InPixDataSet only.
             O.NoneScreens = {{"InPixDataSet", {2}}};
         },
         [](const DataSet&, const auto& Ini)
         {
             const auto Pix = ParseLit(Ini.at("InPixDataSet")).Find(38);
             ASSERT_TRUE(Pix);
             // The default room has six screens; list position 1 is screen 2.
             ASSERT_EQ(Pix->Items.size(), 6u);
             EXPECT_EQ(Pix->Items[0].K, Lit::Kind::Seq);
             EXPECT_EQ(Pix->Items[1].K, Lit::Kind::None);
             EXPECT_EQ(Pix->Items[2].K, Lit::Kind::Seq);
             EXPECT_EQ(ParseLit(Ini.at("InAngDataSet")).Find(38)->Items[1].K, Lit::Kind::Seq);
         }},
        {"source UV set id", [](GenOptions& O) { O.SourceUvSet = 5; },
         [](const DataSet& D, const auto& Ini)
         {
             // The four per-screen keys move to set 5, and the binary's UV sets become 0, 5 and
             // 10.
             for (const char* Key : {"InPixDataSet", "InRngDataSet", "InAngDataSet", "InFovDataSet"})
             {
                 const Lit Dict = ParseLit(Ini.at(Key));
                 EXPECT_TRUE(Dict.Find(5)) << Key;
                 EXPECT_FALSE(Dict.Find(38)) << Key;
             }
             std::set<int> Sets;
             for (const auto& [Key, _] : Decode(D.Mesh3d, D.UvData).Uv)
             {
                 Sets.insert(Key.second);
             }
             EXPECT_EQ(Sets, (std::set<int>{0, 5, 10}));
         }},
        {"camera position in brackets", [](GenOptions& O) { O.CamPosBrackets = true; },
         [](const DataSet&, const auto& Ini) { EXPECT_EQ(Ini.at("CamPos"), "[0.0, 0.0, 150.0]"); }},
        {"single screen keeps a round-bracket list",
         [](GenOptions& O)
         {
             // With a single screen the list is still round-bracketed, and its one entry is still
             // a tuple rather than a bare number.
             O.Box = false;
             O.CylinderSegments = 1;
         },
         [](const DataSet&, const auto& Ini)
         {
             const auto Fov = ParseLit(Ini.at("InFovDataSet")).Find(38);
             ASSERT_TRUE(Fov);
             EXPECT_EQ(Fov->Open, '(');
             ASSERT_EQ(Fov->Items.size(), 1u);
             EXPECT_EQ(Fov->Items[0].K, Lit::Kind::Seq);
         }},
    };
    for (const Case& C : Cases)
    {
        SCOPED_TRACE(C.Name);
        GenOptions O;
        C.Edit(O);
        const DataSet D = Generate(O);
        C.Check(D, ReadIni(D.IniText));
    }
}

TEST(DataSetGenIni, RejectsOptionsThatCannotMakeAValidDataSet)
{
    // Generate must throw std::invalid_argument for each of these option sets.
    const std::pair<const char*, std::function<void(GenOptions&)>> Cases[] = {
        {"density 0", [](GenOptions& O) { O.Density = 0; }},
        {"source set 0", [](GenOptions& O) { O.SourceUvSet = 0; }},
        {"source set 10", [](GenOptions& O) { O.SourceUvSet = 10; }},
        {"source set beyond a signed byte", [](GenOptions& O) { O.SourceUvSet = 128; }},
        {"no screen",
         [](GenOptions& O)
         {
             O.Box = false;
             O.CylinderSegments = 0;
         }},
        {"128 screens",
         [](GenOptions& O)
         {
             O.CylinderSegments = 123;
             O.CylinderArcDeg = 2.0;
         }},
        {"eye outside the room",
         [](GenOptions& O) {
             // The default room is 400 deep, spanning -200 to 200 on X, so an eye at 300 lies
             // outside it.
             O.Eye = {300.0, 0.0, 150.0};
         }},
        {"ceiling without the room",
         [](GenOptions& O)
         {
             O.Box = false;
             O.Ceiling = true;
         }},
        {"curved arcs beyond a full turn",
         [](GenOptions& O)
         {
             O.CylinderSegments = 4;
             // Four arcs of 100 degrees make 400, more than a full turn.
             O.CylinderArcDeg = 100.0;
         }},
    };
    for (const auto& [Name, Edit] : Cases)
    {
        GenOptions O;
        Edit(O);
        EXPECT_THROW(Generate(O), std::invalid_argument) << Name;
    }
}

// ================================================================ determinism and the command line

TEST(DataSetGenDeterminism, RepeatedRunsGiveIdenticalBytes)
{
    // Two runs with the same options must produce identical files and packages, byte for byte.
    for (const auto& [Name, Options] : Configs())
    {
        SCOPED_TRACE(Name);
        const DataSet A = Generate(Options);
        const DataSet B = Generate(Options);
        EXPECT_EQ(A.Mesh3d, B.Mesh3d);
        EXPECT_EQ(A.UvData, B.UvData);
        EXPECT_EQ(A.IniText, B.IniText);
        EXPECT_EQ(BuildPackage(A), BuildPackage(B));
    }
}

#ifdef TALMERO_GEN_EXE
// The command line, given flags equivalent to O, must write the same three files and the same flat
// package as the library. Two runs into separate folders must match too.
TEST(DataSetGenDeterminism, CommandLineWritesTheLibrarysBytes)
{
    TempDir Tmp;
    GenOptions O;
    O.UserName = "CliCave";
    O.Density = 3;
    O.CylinderSegments = 0;
    const DataSet Expected = Generate(O);
    for (const char* Run1 : {"a", "b"})
    {
        const fs::path Dir = Tmp.Path / Run1;
        const RunResult R =
            RunShell(std::string(TALMERO_GEN_EXE) + " --out " + Quote(Dir / "CliCave") + " --package " +
                     Quote(Dir / "p.vrz") + " --flat --name CliCave --density 3 --no-cylinder");
        ASSERT_EQ(R.Code, 0) << R.Output;
        EXPECT_EQ(ReadBytes(Dir / "CliCave" / kMeshFileName), Expected.Mesh3d);
        EXPECT_EQ(ReadBytes(Dir / "CliCave" / kUvFileName), Expected.UvData);
        EXPECT_EQ(ReadBytes(Dir / "CliCave" / kIniFileName), Bytes(Expected.IniText));
        EXPECT_EQ(ReadBytes(Dir / "p.vrz"), BuildPackage(Expected, FlatPackage(true)));
    }
    // A non-numeric density must make the program exit nonzero.
    EXPECT_NE(RunShell(std::string(TALMERO_GEN_EXE) + " --density x --out " + Quote(Tmp.Path / "c")).Code, 0);
    const RunResult Zero =
        RunShell(std::string(TALMERO_GEN_EXE) + " --density 0 --out " + Quote(Tmp.Path / "c"));
    EXPECT_NE(Zero.Code, 0);
    // One name in front of the message, not the program's and the library's.
    EXPECT_EQ(Zero.Output.rfind("talmero-gen: density must be in 1..1024", 0), 0u) << Zero.Output;
    // A refused density writes no output folder.
    EXPECT_FALSE(fs::exists(Tmp.Path / "c"));
}

// A count of curved screens the cylinder cannot hold is refused by name, with the range, before anything is
// written; the counts in the range make a data set.
TEST(DataSetGenDeterminism, CommandLineRefusesACylinderSegmentCountOutOfRange)
{
    // Each bad value must give exit code 2 and exactly this one-line message, with nothing
    // written. The values are zero, negative, non-numeric, too many, too large for an integer, and
    // fractional.
    TempDir Tmp;
    for (const char* Bad : {"0", "-1", "two", "4", "99999999999", "1.5"})
    {
        SCOPED_TRACE(Bad);
        const RunResult R =
            RunShell(std::string(TALMERO_GEN_EXE) + " --cylinder-segments " + Quote(Bad) + " --out " +
                     Quote(Tmp.Path / "c") + " --package " + Quote(Tmp.Path / "p.vrz"));
        EXPECT_EQ(R.Code, 2);
        EXPECT_EQ(R.Output,
                  std::string("talmero-gen: --cylinder-segments expects a whole number from 1 to 3 (curved "
                              "screens of 120 degrees each, at most 360 in all; --no-cylinder for none), "
                              "got '") +
                      Bad + "'\n");
        // TempDir starts empty, so any file or folder here came from the refused run.
        EXPECT_TRUE(fs::is_empty(Tmp.Path)) << "something was written";
    }
    // The values at both ends of the range are accepted and produce a data set folder.
    for (const char* Good : {"1", "3"})
    {
        const RunResult R = RunShell(std::string(TALMERO_GEN_EXE) + " --density 2 --cylinder-segments " +
                                     Good + " --out " + Quote(Tmp.Path / Good));
        EXPECT_EQ(R.Code, 0) << Good << ": " << R.Output;
        EXPECT_TRUE(fs::exists(Tmp.Path / Good / kIniFileName)) << Good;
    }
}
#endif

#ifdef TALMERO_EXE
// Builds a project that holds only the plugin descriptor and a generated data set beside it. It
// then runs inspect with several relative spellings of the same folder from different working
// directories.
TEST(TalmeroCommandLine, InspectResolvesTheFolderAndLeavesNoScratchBehind)
{
    TempDir Tmp;
    const fs::path Project = Tmp.Path / "Project";
    fs::create_directories(Project / "Plugins" / "TALMERO" / "Content" / "Datas");
    fs::copy_file(TALMERO_PLUGIN_DESCRIPTOR, Project / "Plugins" / "TALMERO" / "TALMERO.uplugin");
    GenOptions O;
    O.UserName = "Room";
    O.Density = 2;
    const fs::path Set = Tmp.Path / "Sets" / "Room";
    // A density of 2 keeps the data set small.
    WriteDataSetFolder(Generate(O), Set);
    // The tool's scratch projects go here, so that what it leaves behind can be seen.
    const fs::path Scratch = Tmp.Path / "tmp";
    fs::create_directories(Scratch);
    auto Inspect = [&](const fs::path& Cwd, const std::string& Arg, const fs::path& In)
    {
        // TMPDIR points the tool's scratch space into Scratch, so the checks below can see
        // anything it leaves behind.
        return RunShell("cd " + Quote(Cwd) + " && TMPDIR=" + Quote(Scratch) + " " + Quote(TALMERO_EXE) +
                        " --project " + Quote(In) + " inspect " + Quote(Arg));
    };

    struct FCase
    {
        const char* Arg;
        fs::path Cwd;
    };
    // Each spelling names the Sets/Room folder from its working directory.
    const FCase Cases[] = {
        {".", Set}, {"./", Set}, {"../Room", Set}, {"Room/", Set.parent_path()}, {"Sets/Room/.", Tmp.Path}};
    for (const FCase& C : Cases)
    {
        SCOPED_TRACE(C.Arg);
        const RunResult R = Inspect(C.Cwd, C.Arg, Project);
        EXPECT_EQ(R.Code, 0) << R.Output;
        // A successful inspect prints a quoted OutUVID key.
        EXPECT_NE(R.Output.find("\"OutUVID\""), std::string::npos) << R.Output;
        EXPECT_TRUE(fs::is_empty(Scratch));
    }

    // Failures leave nothing behind either.
    const fs::path NoPlugin = Tmp.Path / "Empty";
    fs::create_directories(NoPlugin);
    // A project without the plugin must fail with exit code 1 and leave no scratch files.
    const RunResult Missing = Inspect(Set, ".", NoPlugin);
    EXPECT_EQ(Missing.Code, 1);
    EXPECT_NE(Missing.Output.find("plugin TALMERO not found"), std::string::npos) << Missing.Output;
    EXPECT_TRUE(fs::is_empty(Scratch));
    // The filesystem root must be refused as not a data set folder.
    const RunResult Root = Inspect(Set, "/", Project);
    EXPECT_EQ(Root.Code, 1);
    EXPECT_NE(Root.Output.find("is not a data set folder"), std::string::npos) << Root.Output;
    EXPECT_TRUE(fs::is_empty(Scratch));
}
#endif

// ================================================================ zip packages

TEST(DataSetGenZip, Crc32MatchesKnownValues)
{
    // The empty input and the widely published CRC-32 check values.
    const std::pair<std::string, std::uint32_t> Cases[] = {
        {"", 0x00000000u},
        {"123456789", 0xCBF43926u},
        {"The quick brown fox jumps over the lazy dog", 0x414FA339u},
    };
    for (const auto& [Text, Crc] : Cases)
    {
        EXPECT_EQ(Crc32(reinterpret_cast<const std::uint8_t*>(Text.data()), Text.size()), Crc) << Text;
    }
}

// Tests that check packages with external archive tools; they are skipped when a tool is missing.
class DataSetGenZipTools : public ::testing::Test
{
protected:
    void SetUp() override
    {
        for (const char* Tool : {"unzip", "bsdtar"})
        {
            if (!HaveTool(Tool))
            {
                // GTEST_SKIP in SetUp skips the test body, and the TempDir member is still
                // destroyed normally.
                GTEST_SKIP() << Tool << " is not installed";
            }
        }
    }
    TempDir Tmp;
};

TEST_F(DataSetGenZipTools, PackagesPassTheToolsAndExtractToTheSameBytes)
{
    // Density 2 keeps the package small.
    const DataSet D = Generate(Configured([](GenOptions& O) { O.Density = 2; }));
    const std::map<std::string, std::vector<std::uint8_t>> Files = {
        {kMeshFileName, D.Mesh3d}, {kUvFileName, D.UvData}, {kIniFileName, Bytes(D.IniText)}};
    struct Case
    {
        const char* Name;
        bool Flat;
        std::string Prefix;
        std::vector<std::string> Listing;
    };
    // The expected listing order: with the Data folder, a directory entry comes first, then the
    // mesh, UV and INI files.
    const Case Cases[] = {
        {"Data folder",
         false,
         "Data/",
         {"Data/", "Data/3D_data.bin", "Data/uv_data.bin", "Data/info_data.ini"}},
        {"flat", true, "", {"3D_data.bin", "uv_data.bin", "info_data.ini"}},
    };
    for (const Case& C : Cases)
    {
        SCOPED_TRACE(C.Name);
        const fs::path Zip = Tmp.Path / (std::string(C.Flat ? "flat" : "data") + ".mzp");
        WritePackage(D, Zip, FlatPackage(C.Flat));

        // unzip -t checks the archive's structure and CRCs.
        const RunResult Test = RunShell("unzip -t " + Quote(Zip));
        EXPECT_EQ(Test.Code, 0) << Test.Output;
        EXPECT_NE(Test.Output.find("No errors detected"), std::string::npos) << Test.Output;

        const RunResult List = RunShell("bsdtar -tf " + Quote(Zip));
        EXPECT_EQ(List.Code, 0) << List.Output;
        // The listing must match entry for entry, in archive order.
        EXPECT_EQ(Lines(List.Output), C.Listing);

        // Extracts with both tools, each into its own folder.
        const std::pair<const char*, std::string> Extractors[] = {
            {"bsdtar", "bsdtar -xf " + Quote(Zip) + " -C "}, {"unzip", "unzip -q " + Quote(Zip) + " -d "}};
        for (const auto& [Tool, Command] : Extractors)
        {
            SCOPED_TRACE(Tool);
            const fs::path Out = Tmp.Path / (std::string(C.Flat ? "flat-" : "data-") + Tool);
            fs::create_directories(Out);
            const RunResult X = RunShell(Command + Quote(Out));
            ASSERT_EQ(X.Code, 0) << X.Output;
            for (const auto& [File, Content] : Files)
            {
                // Each extracted file must match the data set's bytes, under Data/ unless the
                // package is flat.
                EXPECT_EQ(ReadBytes(Out / (C.Prefix + File)), Content) << File;
            }
        }
    }
}

// The package writer must store path-traversal names, absolute names and a symlink exactly as
// given. The test only lists and tests the archive, so nothing is extracted.
TEST_F(DataSetGenZipTools, HostileEntriesAreWrittenAsGiven)
{
    const DataSet D = Generate(Configured([](GenOptions& O) { O.Density = 1; }));
    PackageOptions P;
    // The UV file is left out, so the listing has six rows: the folder, two data files and three
    // extra entries.
    P.OmitFiles = {kUvFileName};
    P.ExtraEntries = {ZipEntry::File("../evil.txt", "up"), ZipEntry::File("/abs.txt", "abs"),
                      ZipEntry::Symlink("Data/link", "../../outside/target")};
    const fs::path Zip = Tmp.Path / "hostile.vrz";
    WritePackage(D, Zip, P);

    const RunResult List = RunShell("bsdtar -tvf " + Quote(Zip));
    ASSERT_EQ(List.Code, 0) << List.Output;
    const auto Rows = Lines(List.Output);
    // Six rows, so the comparison below can index Expected for every row.
    ASSERT_EQ(Rows.size(), 6u) << List.Output;
    const std::pair<std::string, char> Expected[] = {
        {"Data/", 'd'},       {"Data/3D_data.bin", '-'}, {"Data/info_data.ini", '-'},
        {"../evil.txt", '-'}, {"/abs.txt", '-'},         {"Data/link -> ../../outside/target", 'l'},
    };
    for (std::size_t I = 0; I < Rows.size(); ++I)
    {
        // The first character of a bsdtar -tv row gives the entry's type: d for a folder, - for a
        // file, l for a link.
        EXPECT_EQ(Rows[I].front(), Expected[I].second) << Rows[I];
        // bsdtar shows a link's target after its name with " -> ".
        EXPECT_TRUE(Rows[I].ends_with(" " + Expected[I].first)) << Rows[I];
    }
    // The archive itself is sound: every CRC checks out.
    const RunResult Test = RunShell("unzip -t " + Quote(Zip));
    // Only unzip's message is checked, not its exit code.
    EXPECT_NE(Test.Output.find("No errors detected"), std::string::npos) << Test.Output;
}

} // namespace
