/*
 * Reads a level description from JSON text into FLevelDescription. The text is parsed whole with
 * nlohmann::json. Level then walks the tree through small checkers that throw FLevelError with a
 * dotted path such as actors[2].extent[1], and ParseLevel turns that error into "path: problem".
 * Objects are checked for unknown keys, and Out is replaced only when the whole level passed. A
 * number too large for a double is located by a second, event-based pass with FParsePosition, and
 * IsStorableInstanceID separately checks a camera instance ID for control characters.
 */
#include "Level.h"

#include <nlohmann/json.hpp>

#include <cctype>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <set>
#include <sstream>

namespace talmero::cli
{
namespace
{
using Json = nlohmann::json;

// Thrown with the path of the offending value and what is wrong with it.
struct FLevelError
{
    std::string Path;
    std::string Problem;
};

[[noreturn]] void Fail(const std::string& Path, const std::string& Problem)
{
    throw FLevelError{Path, Problem};
}

std::string Join(const std::string& Parent, const std::string& Key)
{
    // The empty parent is the top level, so top-level keys have no leading dot: ("", "package")
    // gives package, and ("camera", "location") gives camera.location.
    return Parent.empty() ? Key : Parent + "." + Key;
}

const char* TypeName(const Json& V)
{
    return V.type_name();
}

// Refuses every key of Object not in Allowed.
void CheckKeys(const Json& Object, const std::string& Path, std::initializer_list<const char*> Allowed)
{
    // Each key is compared with every allowed name, so one misspelt key such as "colour" fails at
    // actors[0].colour.
    for (auto It = Object.begin(); It != Object.end(); ++It)
    {
        bool bKnown = false;
        for (const char* Key : Allowed)
            bKnown = bKnown || It.key() == Key;
        if (!bKnown)
            Fail(Join(Path, It.key()), "unknown key");
    }
}

const Json& RequireObject(const Json& V, const std::string& Path)
{
    if (!V.is_object())
        Fail(Path, std::string("expected an object, found ") + TypeName(V));
    return V;
}

double Number(const Json& V, const std::string& Path)
{
    if (!V.is_number())
        Fail(Path, std::string("expected a number, found ") + TypeName(V));
    const double D = V.get<double>();
    // Refusing non-finite values here means the checkers built on Number only ever return finite
    // values.
    if (!std::isfinite(D))
        Fail(Path, "not a finite number");
    return D;
}

enum class ERange
{
    Any,
    NonNegative,
};

FVec3 Vector(const Json& V, const std::string& Path, ERange Range = ERange::Any)
{
    // Anything but an array of exactly three numbers fails, and the message names the actual
    // length or type; element errors point at paths such as extent[2].
    if (!V.is_array() || V.size() != 3)
        Fail(Path, V.is_array() ? "expected 3 numbers, found " + std::to_string(V.size())
                                : std::string("expected an array of 3 numbers, found ") + TypeName(V));
    FVec3 Out;
    for (std::size_t I = 0; I < 3; ++I)
    {
        const std::string ElementPath = Path + "[" + std::to_string(I) + "]";
        Out[I] = Number(V[I], ElementPath);
        if (Range == ERange::NonNegative && Out[I] < 0.0)
            Fail(ElementPath, "must not be negative");
    }
    return Out;
}

std::string String(const Json& V, const std::string& Path)
{
    if (!V.is_string())
        Fail(Path, std::string("expected a string, found ") + TypeName(V));
    return V.get<std::string>();
}

FLevelTransform Transform(const Json& Object, const std::string& Path)
{
    FLevelTransform T;
    // A missing location or rotation leaves FLevelTransform's default in place; other keys are not
    // checked here, so callers run CheckKeys themselves.
    if (Object.contains("location"))
        T.Location = Vector(Object["location"], Join(Path, "location"));
    if (Object.contains("rotation"))
        T.Rotation = Vector(Object["rotation"], Join(Path, "rotation"));
    return T;
}

FLevelActor Actor(const Json& V, const std::string& Path, std::size_t Index)
{
    RequireObject(V, Path);
    CheckKeys(V, Path,
              {"name", "guid", "location", "rotation", "extent", "color", "emissive", "hidden", "instances"});
    FLevelActor A;
    // An unnamed actor gets Box_ and its position in the list, e.g. the third one becomes Box_2;
    // that name still passes the checks below and the duplicate check in Level, so it clashes with
    // another actor explicitly named Box_2.
    A.Name = V.contains("name") ? String(V["name"], Join(Path, "name")) : "Box_" + std::to_string(Index);
    if (A.Name.empty())
        Fail(Join(Path, "name"), "must not be empty");
    for (const char C : A.Name)
        if (!(std::isalnum(static_cast<unsigned char>(C)) || C == '_' || C == '-'))
            Fail(Join(Path, "name"), "only letters, digits, '_' and '-' are allowed");
    if (V.contains("guid"))
    {
        A.Guid = String(V["guid"], Join(Path, "guid"));
        // The length must be exactly 32 and every character hexadecimal; the stored GUID is
        // upper-cased, so a lowercase GUID and its uppercase form give the same value.
        bool bHex = A.Guid.size() == 32;
        for (char& C : A.Guid)
        {
            bHex = bHex && std::isxdigit(static_cast<unsigned char>(C));
            C = static_cast<char>(std::toupper(static_cast<unsigned char>(C)));
        }
        if (!bHex)
            Fail(Join(Path, "guid"), "expected 32 hexadecimal digits");
    }
    A.Transform = Transform(V, Path);
    // extent is the only key an actor must have.
    if (!V.contains("extent"))
        Fail(Join(Path, "extent"), "missing (the box's half size)");
    A.Extent = Vector(V["extent"], Join(Path, "extent"), ERange::NonNegative);
    if (V.contains("color"))
        A.Color = Vector(V["color"], Join(Path, "color"), ERange::NonNegative);
    if (V.contains("emissive"))
        A.Emissive = Vector(V["emissive"], Join(Path, "emissive"), ERange::NonNegative);
    if (V.contains("hidden"))
    {
        if (!V["hidden"].is_boolean())
            Fail(Join(Path, "hidden"), std::string("expected true or false, found ") + TypeName(V["hidden"]));
        A.bHidden = V["hidden"].get<bool>();
    }
    if (V.contains("instances"))
    {
        const Json& List = V["instances"];
        const std::string ListPath = Join(Path, "instances");
        if (!List.is_array())
            Fail(ListPath, std::string("expected an array, found ") + TypeName(List));
        // The optional is engaged even for an empty list, so "instances": [] stays distinct from
        // leaving the key out.
        A.Instances.emplace();
        for (std::size_t I = 0; I < List.size(); ++I)
        {
            const std::string InstancePath = ListPath + "[" + std::to_string(I) + "]";
            RequireObject(List[I], InstancePath);
            CheckKeys(List[I], InstancePath, {"location", "rotation"});
            A.Instances->push_back(Transform(List[I], InstancePath));
        }
    }
    return A;
}

} // namespace

bool IsStorableInstanceID(const std::string& ID, std::string& Why)
{
    if (ID.empty())
    {
        Why = "an empty instance ID names no camera";
        return false;
    }
    for (std::size_t I = 0; I < ID.size(); ++I)
    {
        const unsigned char C = static_cast<unsigned char>(ID[I]);
        // C0 controls and DEL, and the C1 controls U+0080..U+009F (0xC2 0x80..0x9F in UTF-8).
        const bool bC1 = C == 0xC2 && I + 1 < ID.size() && static_cast<unsigned char>(ID[I + 1]) >= 0x80 &&
                         static_cast<unsigned char>(ID[I + 1]) <= 0x9F;
        // A 0xC2 in the last byte is not counted, and 0x80 to 0x9F not after 0xC2 pass; an ID of
        // "cam" followed by 0xC2 0x85 is refused with U+0085 in the reason.
        if (C < 0x20 || C == 0x7F || bC1)
        {
            const unsigned Code = bC1 ? static_cast<unsigned char>(ID[I + 1]) : C;
            char Hex[8];
            std::snprintf(Hex, sizeof(Hex), "U+%04X", Code);
            Why = std::string("a control character (") + Hex +
                  ") cannot be kept in the settings file as written";
            return false;
        }
    }
    return true;
}

namespace
{
void Level(const Json& Root, FLevelDescription& Out)
{
    RequireObject(Root, "(top level)");
    // The top-level path is empty, so an unknown key is reported by its bare name, e.g. "actor"
    // for a misspelt actors.
    CheckKeys(Root, "", {"package", "camera", "actors"});
    if (Root.contains("package"))
    {
        Out.Package = String(Root["package"], "package");
        // The name must start with '/', have at least one more character and contain no whitespace
        // or dot: "/Game/Levels/Room" passes, while "/" and "/Game/Room.umap" fail.
        if (Out.Package.size() < 2 || Out.Package[0] != '/' ||
            Out.Package.find_first_of(" \t\r\n.") != std::string::npos)
            Fail("package", "expected a package name such as \"/Game/Levels/Room\"");
    }
    if (Root.contains("camera"))
    {
        RequireObject(Root["camera"], "camera");
        CheckKeys(Root["camera"], "camera", {"location", "rotation", "instance_id"});
        Out.Camera = Transform(Root["camera"], "camera");
        if (Root["camera"].contains("instance_id"))
        {
            Out.CameraInstanceID = String(Root["camera"]["instance_id"], "camera.instance_id");
            // The flag records that the key was present, so an empty ID given in the file can be
            // told apart from no key.
            Out.bHasCameraInstanceID = true;
        }
    }
    if (Root.contains("actors"))
    {
        const Json& List = Root["actors"];
        if (!List.is_array())
            Fail("actors", std::string("expected an array, found ") + TypeName(List));
        std::set<std::string> Names;
        for (std::size_t I = 0; I < List.size(); ++I)
        {
            const std::string Path = "actors[" + std::to_string(I) + "]";
            Out.Actors.push_back(Actor(List[I], Path, I));
            // Each name is checked against the earlier ones after its actor was parsed, so the
            // error points at the later of two duplicates.
            if (!Names.insert(Out.Actors.back().Name).second)
                Fail(Join(Path, "name"), "\"" + Out.Actors.back().Name + "\" is used by an earlier actor");
        }
    }
}

// Where the parser is, so that a number the library cannot hold (1e999) is reported at its key. A handler of
// the library's event parser that builds nothing: run only after a range error, to find where it was.
class FParsePosition
{
public:
    // Each value event advances the index of the enclosing array after that value, so at the
    // failing number the index is that number's own position.
    bool null() { return Advance(); }
    bool boolean(bool) { return Advance(); }
    bool number_integer(Json::number_integer_t) { return Advance(); }
    bool number_unsigned(Json::number_unsigned_t) { return Advance(); }
    bool number_float(Json::number_float_t, const Json::string_t&) { return Advance(); }
    bool string(Json::string_t&) { return Advance(); }
    bool binary(Json::binary_t&) { return Advance(); }
    bool start_object(std::size_t) { return Push(false); }
    bool key(Json::string_t& Key)
    {
        // Only the latest key of each object is kept, which is the key of the value being read.
        Frames.back().Key = Key;
        return true;
    }
    bool end_object() { return Pop(); }
    bool start_array(std::size_t) { return Push(true); }
    bool end_array() { return Pop(); }
    // Returning false stops the pass at the first error, leaving Frames at the offending value.
    bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) { return false; }

    std::string Path() const
    {
        std::string P;
        for (const FFrame& F : Frames)
            P = F.bArray ? P + "[" + std::to_string(F.Index) + "]" : Join(P, F.Key);
        return P;
    }

private:
    struct FFrame
    {
        bool bArray;
        std::size_t Index;
        std::string Key;
    };
    bool Push(bool bArray)
    {
        Frames.push_back({bArray, 0, ""});
        return true;
    }
    bool Pop()
    {
        Frames.pop_back();
        return Advance();
    }
    bool Advance()
    {
        // Object frames carry no index; values inside them are located by key.
        if (!Frames.empty() && Frames.back().bArray)
            ++Frames.back().Index;
        return true;
    }
    std::vector<FFrame> Frames;
};
} // namespace

bool ParseLevel(const std::string& Text, FLevelDescription& Out, std::string& Error)
{
    Json Root;
    try
    {
        // No per-value callback here: the library's callback parser rescans an array at the end of each of
        // its objects, which makes a level of many instances take time quadratic in their number.
        Root = Json::parse(Text, nullptr, true, false);
    }
    catch (const Json::parse_error& E)
    {
        // The library's text starts with its own prefix; keep what follows it.
        std::string What = E.what();
        // Keeps the message from "parse error" onward; if that text is absent, the whole message
        // is used.
        const std::size_t Colon = What.find("parse error");
        Error = "not valid JSON: " + (Colon == std::string::npos ? What : What.substr(Colon));
        return false;
    }
    catch (const Json::out_of_range&)
    {
        // The only range error of parsing: a number too large for a double. A second pass finds its key.
        FParsePosition Position;
        // Same strictness and comment setting as the first parse; nothing is built, and only the
        // frames left in Position are read.
        Json::sax_parse(Text, &Position, Json::input_format_t::json, true, false);
        Error = Position.Path() + ": not a finite number";
        return false;
    }
    // The level is parsed into a local so that Out is left untouched when any check fails.
    FLevelDescription Parsed;
    try
    {
        Level(Root, Parsed);
    }
    catch (const FLevelError& E)
    {
        // A message with a path reads e.g. actors[1].name: must not be empty.
        Error = E.Path.empty() ? E.Problem : E.Path + ": " + E.Problem;
        return false;
    }
    Out = std::move(Parsed);
    return true;
}

bool ReadLevelFile(const std::filesystem::path& File, FLevelDescription& Out, std::string& Error)
{
    std::error_code Ec;
    // With an error code neither check throws; any path that is not a regular file is reported as
    // missing unless it is a folder.
    if (!std::filesystem::is_regular_file(File, Ec))
    {
        Error = File.string() + (std::filesystem::is_directory(File, Ec) ? ": is a folder, not a level file"
                                                                         : ": no such level file");
        return false;
    }
    std::ifstream In(File, std::ios::binary);
    std::ostringstream Text;
    Text << In.rdbuf();
    // End of file is expected after reading everything; any other bad stream state counts as a
    // read error.
    if (!In.good() && !In.eof())
    {
        Error = File.string() + ": cannot be read";
        return false;
    }
    if (!ParseLevel(Text.str(), Out, Error))
    {
        // The file name goes in front, e.g. room.json: actors[0].extent: missing (the box's half
        // size).
        Error = File.string() + ": " + Error;
        return false;
    }
    return true;
}

} // namespace talmero::cli
