// The mesh reader on any pair of files. Input: screen ID (1 byte), UV set (1 byte), length of the
// "3D_data.bin" part (4 bytes, little-endian, cut to what is there), that part, then "uv_data.bin". Checks:
// sanitizers, no escaping exception, every triangle names an existing vertex.
#include "Data_LoadData.h"
#include "FuzzSupport.h"

#include <cstdint>
#include <cstring>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size)
{
    if (Size < 6)
        return 0;
    const int32 ScreenID = int8_t(Data[0]);
    const int32 UVSet = int8_t(Data[1]);
    uint32_t Length3D = 0;
    std::memcpy(&Length3D, Data + 2, 4); // the build machines are little-endian
    const size_t Rest = Size - 6;
    const size_t Part3D = std::min<size_t>(Length3D, Rest);
    const std::filesystem::path Dir = talmero::fuzz::Project() / "Mesh";
    std::filesystem::create_directories(Dir);
    talmero::fuzz::WriteFile(Dir / "3D_data.bin", Data + 6, Part3D);
    talmero::fuzz::WriteFile(Dir / "uv_data.bin", Data + 6 + Part3D, Rest - Part3D);
    talmero::fuzz::ResetRecords();

    TArray<FEdgeSegment> Edges;
    TArray<FUVVertex> Vertices;
    TArray<FIndexedTriangle> Triangles;
    LoadUVVerticesForObject_Indexed(FString((Dir / "3D_data.bin").string()),
                                    FString((Dir / "uv_data.bin").string()), ScreenID, UVSet, Edges, Vertices,
                                    Triangles);
    for (const FIndexedTriangle& T : Triangles)
        for (const int32 Index : {T.V0, T.V1, T.V2})
            if (Index < 0 || Index >= Vertices.Num())
                talmero::fuzz::Fail("a triangle names a vertex that does not exist");
    talmero::fuzz::ResetRecords();
    return 0;
}
