// Reflection generator of the host-engine stand-in. For each header it writes "<Name>.generated.h" with
// the body that GENERATED_BODY() expands to in every USTRUCT and UCLASS: the class boilerplate and a
// property visitor over the UPROPERTY members (name, member, flags). Config I/O and JSON dumps use it.
#include <cctype>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace
{
struct Property
{
    std::string Name;
    unsigned long long Flags = 0;
};
struct Reflected
{
    bool bIsClass = false;
    std::string Name;
    std::string Base;
    std::string ConfigName;
    int BodyLine = 0;
    std::vector<Property> Properties;
};

// Blanks out comments and string/char literals' contents while keeping line breaks, so that scanning
// never trips over text inside them.
std::string StripComments(const std::string& In)
{
    std::string Out = In;
    size_t I = 0;
    while (I < Out.size())
    {
        if (Out.compare(I, 2, "//") == 0)
        {
            while (I < Out.size() && Out[I] != '\n')
                Out[I++] = ' ';
        }
        else if (Out.compare(I, 2, "/*") == 0)
        {
            while (I < Out.size() && Out.compare(I, 2, "*/") != 0)
            {
                if (Out[I] != '\n')
                    Out[I] = ' ';
                ++I;
            }
            if (I < Out.size())
                Out[I] = Out[I + 1] = ' ', I += 2;
        }
        else if (Out[I] == '"' || Out[I] == '\'')
        {
            const char Q = Out[I++];
            while (I < Out.size() && Out[I] != Q && Out[I] != '\n')
            {
                if (Out[I] == '\\' && I + 1 < Out.size())
                    Out[I++] = ' ';
                Out[I++] = ' ';
            }
            ++I;
        }
        else
        {
            ++I;
        }
    }
    return Out;
}

bool IsIdent(char C)
{
    return std::isalnum(static_cast<unsigned char>(C)) || C == '_';
}

struct Scanner
{
    const std::string& S;
    size_t P = 0;
    int LineAt(size_t Pos) const
    {
        int L = 1;
        for (size_t I = 0; I < Pos && I < S.size(); ++I)
            L += S[I] == '\n';
        return L;
    }
    void SkipSpace()
    {
        while (P < S.size() && std::isspace(static_cast<unsigned char>(S[P])))
            ++P;
    }
    std::string Ident()
    {
        SkipSpace();
        size_t B = P;
        while (P < S.size() && IsIdent(S[P]))
            ++P;
        return S.substr(B, P - B);
    }
    // Text of a balanced group starting at an opening character.
    std::string Group(char Open, char Close)
    {
        SkipSpace();
        if (P >= S.size() || S[P] != Open)
            return "";
        int Depth = 0;
        size_t B = P;
        for (; P < S.size(); ++P)
        {
            if (S[P] == Open)
                ++Depth;
            else if (S[P] == Close && --Depth == 0)
            {
                ++P;
                return S.substr(B + 1, P - B - 2);
            }
        }
        return "";
    }
};

bool HasWord(const std::string& Text, const std::string& Word)
{
    size_t Pos = 0;
    while ((Pos = Text.find(Word, Pos)) != std::string::npos)
    {
        const bool bStart = Pos == 0 || !IsIdent(Text[Pos - 1]);
        const size_t End = Pos + Word.size();
        const bool bEnd = End >= Text.size() || !IsIdent(Text[End]);
        // "Config" alone is a flag; "config=Name" is the class's config file.
        size_t After = End;
        while (After < Text.size() && Text[After] == ' ')
            ++After;
        if (bStart && bEnd && (After >= Text.size() || Text[After] != '='))
            return true;
        Pos = End;
    }
    return false;
}

std::string ConfigNameOf(const std::string& Specifiers)
{
    // config=Name (case-insensitive key).
    std::string Lower = Specifiers;
    for (char& C : Lower)
        C = static_cast<char>(std::tolower(static_cast<unsigned char>(C)));
    size_t Pos = 0;
    while ((Pos = Lower.find("config", Pos)) != std::string::npos)
    {
        size_t I = Pos + 6;
        const bool bStart = Pos == 0 || !IsIdent(Lower[Pos - 1]);
        while (I < Lower.size() && Lower[I] == ' ')
            ++I;
        if (bStart && I < Lower.size() && Lower[I] == '=')
        {
            ++I;
            while (I < Lower.size() && Lower[I] == ' ')
                ++I;
            size_t B = I;
            while (I < Specifiers.size() && IsIdent(Specifiers[I]))
                ++I;
            return Specifiers.substr(B, I - B);
        }
        Pos += 6;
    }
    return "";
}

// Name of the member declared by "Type Name = init" / "Type Name{init}" / "Type Name : bits".
std::string DeclaredName(const std::string& Decl)
{
    int Depth = 0;
    size_t End = Decl.size();
    for (size_t I = 0; I < Decl.size(); ++I)
    {
        const char C = Decl[I];
        if (C == '<' || C == '(')
            ++Depth;
        else if (C == '>' || C == ')')
            --Depth;
        else if (Depth == 0 && (C == '=' || C == '{' || C == '[' ||
                                (C == ':' && (I + 1 >= Decl.size() || Decl[I + 1] != ':') &&
                                 (I == 0 || Decl[I - 1] != ':'))))
        {
            End = I;
            break;
        }
    }
    size_t E = End;
    while (E > 0 && std::isspace(static_cast<unsigned char>(Decl[E - 1])))
        --E;
    size_t B = E;
    while (B > 0 && IsIdent(Decl[B - 1]))
        --B;
    return Decl.substr(B, E - B);
}

std::vector<Reflected> Parse(const std::string& Text)
{
    std::vector<Reflected> Out;
    Scanner Sc{Text};
    while (Sc.P < Text.size())
    {
        if (!IsIdent(Text[Sc.P]))
        {
            ++Sc.P;
            continue;
        }
        const std::string Word = Sc.Ident();
        if (Word != "USTRUCT" && Word != "UCLASS")
            continue;
        Reflected R;
        R.bIsClass = Word == "UCLASS";
        const std::string Specifiers = Sc.Group('(', ')');
        R.ConfigName = ConfigNameOf(Specifiers);
        const std::string Kind = Sc.Ident();
        if (Kind != "struct" && Kind != "class")
            continue;
        std::string Name = Sc.Ident();
        if (Name.size() > 4 && Name.compare(Name.size() - 4, 4, "_API") == 0)
            Name = Sc.Ident();
        R.Name = Name;
        Sc.SkipSpace();
        if (Sc.P < Text.size() && Text[Sc.P] == ':')
        {
            ++Sc.P;
            std::string Access = Sc.Ident();
            R.Base =
                (Access == "public" || Access == "protected" || Access == "private") ? Sc.Ident() : Access;
        }
        while (Sc.P < Text.size() && Text[Sc.P] != '{')
            ++Sc.P;
        // Body, depth 1 members only.
        int Depth = 0;
        size_t I = Sc.P;
        for (; I < Text.size(); ++I)
        {
            const char C = Text[I];
            if (C == '{')
            {
                ++Depth;
                continue;
            }
            if (C == '}')
            {
                if (--Depth == 0)
                    break;
                continue;
            }
            if (Depth != 1 || !IsIdent(C) || (I > 0 && IsIdent(Text[I - 1])))
                continue;
            Scanner Inner{Text, I};
            const std::string Id = Inner.Ident();
            if (Id == "GENERATED_BODY" || Id == "GENERATED_USTRUCT_BODY" || Id == "GENERATED_UCLASS_BODY")
            {
                R.BodyLine = Sc.LineAt(I);
                I = Inner.P - 1;
            }
            else if (Id == "UPROPERTY")
            {
                const std::string PropSpec = Inner.Group('(', ')');
                size_t D = Inner.P;
                int Nest = 0;
                while (D < Text.size() && !(Nest == 0 && Text[D] == ';'))
                {
                    if (Text[D] == '(' || Text[D] == '{')
                        ++Nest;
                    else if (Text[D] == ')' || Text[D] == '}')
                        --Nest;
                    ++D;
                }
                Property Prop;
                Prop.Name = DeclaredName(Text.substr(Inner.P, D - Inner.P));
                if (HasWord(PropSpec, "Config") || HasWord(PropSpec, "GlobalConfig"))
                    Prop.Flags |= 0x4000;
                if (HasWord(PropSpec, "EditAnywhere") || HasWord(PropSpec, "EditDefaultsOnly") ||
                    HasWord(PropSpec, "EditInstanceOnly"))
                    Prop.Flags |= 0x1;
                if (HasWord(PropSpec, "BlueprintReadWrite") || HasWord(PropSpec, "BlueprintReadOnly"))
                    Prop.Flags |= 0x4;
                if (HasWord(PropSpec, "Transient"))
                    Prop.Flags |= 0x2000;
                if (!Prop.Name.empty())
                    R.Properties.push_back(Prop);
                I = D;
            }
            else
            {
                I = Inner.P - 1;
            }
        }
        Sc.P = I;
        if (R.BodyLine > 0)
            Out.push_back(R);
    }
    return Out;
}

std::string FileId(const std::string& Module, const std::string& Base)
{
    std::string Id = "FID_" + Module + "_" + Base + "_h";
    for (char& C : Id)
        if (!IsIdent(C))
            C = '_';
    return Id;
}

std::string StripPrefix(const std::string& Name)
{
    return Name.size() > 1 && std::isupper(static_cast<unsigned char>(Name[0])) &&
                   std::isupper(static_cast<unsigned char>(Name[1]))
               ? Name.substr(1)
               : Name;
}
} // namespace

int main(int Argc, char** Argv)
{
    if (Argc < 3)
    {
        std::cerr << "usage: HeaderTool <Module> <OutDir> <headers...>\n";
        return 2;
    }
    const std::string Module = Argv[1];
    const fs::path OutDir = Argv[2];
    fs::create_directories(OutDir);
    int Failures = 0;
    for (int A = 3; A < Argc; ++A)
    {
        const fs::path Header = Argv[A];
        std::ifstream In(Header);
        if (!In)
        {
            std::cerr << "HeaderTool: cannot read " << Header << "\n";
            ++Failures;
            continue;
        }
        std::stringstream Buf;
        Buf << In.rdbuf();
        const std::vector<Reflected> Types = Parse(StripComments(Buf.str()));
        const std::string Base = Header.stem().string();
        const std::string Id = FileId(Module, Base);
        std::ostringstream G;
        G << "// Generated from " << Header.filename().string() << ". Do not edit.\n#pragma once\n";
        G << "#include \"UObject/Object.h\"\n\n#undef CURRENT_FILE_ID\n#define CURRENT_FILE_ID " << Id
          << "\n\n";
        for (const Reflected& R : Types)
        {
            G << "#define " << Id << "_" << R.BodyLine << "_GENERATED_BODY \\\n";
            if (R.bIsClass)
            {
                G << "    DECLARE_HOST_CLASS(" << R.Name << ", " << (R.Base.empty() ? "UObject" : R.Base)
                  << ", \"" << Module << "\", \"" << R.ConfigName << "\", CLASS_Native) \\\n";
            }
            G << "public: \\\n";
            G << "    static const TCHAR* StaticStructName() { return TEXT(\"" << StripPrefix(R.Name)
              << "\"); } \\\n";
            // A struct without properties leaves both arguments unused.
            G << "    template <typename SelfT, typename VisitorT> static void VisitProperties("
                 "[[maybe_unused]] SelfT& Self, [[maybe_unused]] VisitorT&& Visitor) \\\n    { \\\n";
            if (R.bIsClass)
                G << "        Super::VisitProperties(Self, Visitor); \\\n";
            else if (!R.Base.empty())
                G << "        if constexpr (HostEngine::THasVisitProperties<" << R.Base << ">::value) "
                  << R.Base << "::VisitProperties(Self, Visitor); \\\n";
            for (const Property& P : R.Properties)
                G << "        Visitor(TEXT(\"" << P.Name << "\"), Self." << P.Name << ", static_cast<uint64>("
                  << P.Flags << "ull)); \\\n";
            G << "    } \\\n" << (R.bIsClass ? "private:" : "public:") << "\n\n";
        }
        const fs::path OutFile = OutDir / (Base + ".generated.h");
        // Rewrite only on change, so unchanged headers do not trigger rebuilds.
        std::string Old;
        {
            std::ifstream Prev(OutFile);
            if (Prev)
            {
                std::stringstream PB;
                PB << Prev.rdbuf();
                Old = PB.str();
            }
        }
        if (Old != G.str())
        {
            std::ofstream Out(OutFile, std::ios::trunc);
            Out << G.str();
        }
    }
    return Failures ? 1 : 0;
}
