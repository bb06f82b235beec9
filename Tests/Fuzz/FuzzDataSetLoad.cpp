// A whole data-set load whose "info_data.ini" is the input, beside valid mesh files of a generated data
// set: the INI reader, the parser on every value and the loader's rules. Sanitizers, no escaping exception,
// and the shape of what loads (every screen's mesh indices valid) are the checks.
#include "Data_LoadData.h"
#include "DataSetGen.h"
#include "FuzzSupport.h"

#include <cstdint>

namespace
{
const std::filesystem::path& DataSetDir()
{
    static const std::filesystem::path Dir = []
    {
        talmero::gen::GenOptions Options;
        Options.UserName = "Fuzz";
        Options.Density = 2;
        const std::filesystem::path Folder =
            talmero::fuzz::Project() / "Plugins" / "TALMERO" / "Content" / "Datas" / "Fuzz";
        talmero::gen::WriteDataSetFolder(talmero::gen::Generate(Options), Folder);
        return Folder;
    }();
    return Dir;
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size)
{
    talmero::fuzz::WriteFile(DataSetDir() / talmero::gen::kIniFileName, Data, Size);
    talmero::fuzz::ResetRecords();
    (void)ReadINIConfigFile(FString((DataSetDir() / talmero::gen::kIniFileName).string()));
    for (const int32 UVSet : {38, 0})
    {
        int32 OutUVID = -1;
        const FConfigPair Pair = CreateAllConfig(TEXT("Fuzz"), UVSet, OutUVID);
        for (const FCaptureComponentConfig& Screen : Pair.InputConfigs)
            for (const FIndexedTriangle& T : Screen.Triangles)
                for (const int32 Index : {T.V0, T.V1, T.V2})
                    if (Index < 0 || Index >= Screen.UniqueVertices.Num())
                        talmero::fuzz::Fail("a loaded triangle names a vertex that does not exist");
    }
    talmero::fuzz::ResetRecords();
    return 0;
}
