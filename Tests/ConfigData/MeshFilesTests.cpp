/*
 * Builds mesh record files in memory, writes them to a scratch directory and checks what
 * LoadUVVerticesForObject_Indexed makes of them. The loader's outputs checked are unique vertices
 * in order of first use by faces, triangles indexing into them, edge segments, and its log lines.
 * FMeshBytes adds helpers for the three 3D record kinds on top of FMeshRecords. The MeshFiles
 * fixture owns the file paths and the three output arrays that each Load call fills. Cases cover
 * screen and UV-set filtering, incomplete vertices, float ids, signed bytes, trailing bytes,
 * unopenable or oversized files, random input and a large grid.
 */
#include "ConfigDataTestSupport.h"
#include "Data_LoadData.h"
#include "TestSupport.h"

#include <chrono>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <gtest/gtest.h>
#include <limits>
#include <random>

namespace
{
struct FMeshBytes : FMeshRecords
{
    // Record kind 0 carries a vertex id and its position.
    void Vertex(int32 Screen, int32 Id, float X, float Y, float Z) { Record3D(Screen, 0, Id, X, Y, Z); }
    // Kind 1 stores the three corner vertex ids as floats in the coordinate slots and leaves its
    // own id slot 0, which is why fractional, NaN or out-of-range corner ids can be written at
    // all.
    void Face(int32 Screen, float A, float B, float C) { Record3D(Screen, 1, 0, A, B, C); }
    // Kind 2 holds an edge id and its two end vertex ids as floats, with the third slot 0.
    void Edge(int32 Screen, int32 Id, float A, float B) { Record3D(Screen, 2, Id, A, B, 0.f); }
    // A vertex with coordinates in the requested set (38), the target set (0) and the advanced set (10).
    void FullVertex(int32 Screen, int32 Id, float X, float Y, float Z)
    {
        Vertex(Screen, Id, X, Y, Z);
        // The set 38 U varies with the id (id 7 gives 0.07), so the vertices of one mesh do not
        // all carry the same coordinate.
        UV(Screen, 38, Id, 0.01f * static_cast<float>(Id % 100), 0.1f);
        UV(Screen, 0, Id, 0.5f, 0.25f);
        UV(Screen, 10, Id, 0.75f, 0.5f);
    }
};

class MeshFiles : public ::testing::Test
{
protected:
    FTempProject Project;
    // Project is declared before Dir, so it exists by the time Scratch is called here; reordering
    // these members would break that.
    FString Dir = Project.Scratch(TEXT("mesh"));
    FString Path3D = Dir + TEXT("/3D_data.bin");
    FString PathUV = Dir + TEXT("/uv_data.bin");

    TArray<FEdgeSegment> Edges;
    TArray<FUVVertex> Vertices;
    TArray<FIndexedTriangle> Triangles;

    // Both files are rewritten on every call, so a test may load several times with one fixture;
    // screen and set pass straight to the loader.
    void Load(const FMeshBytes& Mesh, int32 Screen, int32 UVSet = 38)
    {
        WriteBytes(Path3D, Mesh.Bytes3D);
        WriteBytes(PathUV, Mesh.BytesUV);
        LoadUVVerticesForObject_Indexed(Path3D, PathUV, Screen, UVSet, Edges, Vertices, Triangles);
    }
};

TEST_F(MeshFiles, TwoFacesSharingAnEdgeBecomeFourVerticesInOrderOfFirstUse)
{
    FMeshBytes M;
    // Screen 2 records in between must not leak into screen 1.
    M.Vertex(1, 10, 1.f, 2.f, 3.f);
    M.Vertex(2, 11, 99.f, 99.f, 99.f);
    M.Vertex(1, 11, 4.f, 5.f, 6.f);
    M.Vertex(1, 12, 7.f, 8.f, 9.f);
    M.Vertex(1, 13, -1.f, -2.f, -3.f);
    M.Vertex(1, 14, 0.f, 0.f, 0.f); // used by no face
    // Faces (12,10,11) and then (11,13,12) give indices 0,1,2 and 2,3,0: the shared corners 11 and
    // 12 reuse their first slots.
    M.Face(1, 12.f, 10.f, 11.f);
    M.Face(2, 11.f, 11.f, 11.f);
    M.Face(1, 11.f, 13.f, 12.f);
    M.Edge(1, 77, 10.f, 13.f);
    M.Record3D(1, 7, 10, 5.f, 5.f, 5.f); // unknown record type
    for (int32 Id = 10; Id <= 14; ++Id)
    {
        M.UV(1, 38, Id, 0.25f, 0.1f);
        M.UV(1, 0, Id, 0.5f, 0.75f);
        M.UV(1, 10, Id, 0.125f, 1.0f);
        M.UV(1, 5, Id, 0.9f, 0.9f); // a set nobody asked for
    }
    M.UV(2, 38, 11, 0.f, 0.f);
    M.UV(1, 38, 13, 0.3f, 0.4f); // a later record for the same vertex and set wins

    const FLogCapture Log;
    Load(M, 1);

    // Vertex 14 is used by nothing, so four of the five screen 1 vertices remain.
    ASSERT_EQ(Vertices.Num(), 4);
    // 12 is met first, then 10, 11, 13.
    EXPECT_EQ(Vertices[0].VertexPosition, FVector(7, 8, 9));
    EXPECT_EQ(Vertices[1].VertexPosition, FVector(1, 2, 3));
    EXPECT_EQ(Vertices[2].VertexPosition, FVector(4, 5, 6));
    EXPECT_EQ(Vertices[3].VertexPosition, FVector(-1, -2, -3));
    // V is flipped in single precision before widening.
    EXPECT_EQ(Vertices[0].SourceUV, FVector2D(0.25f, 1.0f - 0.1f));
    EXPECT_NE(Vertices[0].SourceUV.Y, 0.9);
    // Target and advanced V are flipped as well: 0.75 becomes 0.25 and 1.0 becomes 0.0.
    EXPECT_EQ(Vertices[0].TargetUV, FVector2D(0.5, 0.25));
    EXPECT_EQ(Vertices[0].AdvUV, FVector2D(0.125, 0.0));
    // Vertex 13's later set 38 record (0.3, 0.4) has replaced the earlier (0.25, 0.1).
    EXPECT_EQ(Vertices[3].SourceUV, FVector2D(0.3f, 1.0f - 0.4f));

    ASSERT_EQ(Triangles.Num(), 2);
    EXPECT_EQ(Triangles[0].V0, 0);
    EXPECT_EQ(Triangles[0].V1, 1);
    EXPECT_EQ(Triangles[0].V2, 2);
    EXPECT_EQ(Triangles[1].V0, 2);
    EXPECT_EQ(Triangles[1].V1, 3);
    EXPECT_EQ(Triangles[1].V2, 0);

    ASSERT_EQ(Edges.Num(), 1);
    EXPECT_EQ(Edges[0].StartPosition, FVector(1, 2, 3));
    EXPECT_EQ(Edges[0].EndPosition, FVector(-1, -2, -3));
    EXPECT_EQ(Edges[0].EdgeID, 77);

    // The summary counts records read for screen 1: five vertices, two faces and one edge, with
    // the unknown kind not counted. The expected 33.3% equals 1 - 4/6, four unique vertices
    // against six face corners.
    const TArray<FString> Expected = {
        TEXT("✅ Indexed Loading: ScrID 1 - 5 vertices, 2 faces, 1 edges"),
        TEXT("✅ 索引化完成 - ScrID 1:"),
        TEXT("   唯一顶点: 4"),
        TEXT("   三角形: 2"),
        TEXT("   边缘: 1"),
        TEXT("   内存节省: 33.3%"),
    };
    EXPECT_EQ(Log.Messages(), Expected) << ToStd(Log.Dump());
    // The first line is logged at Log verbosity and every line after it at Warning.
    EXPECT_TRUE(Log.Has(TEXT("LogTemp"), ELogVerbosity::Log, Expected[0]));
    for (int32 K = 1; K < Expected.Num(); ++K)
    {
        EXPECT_TRUE(Log.Has(TEXT("LogTemp"), ELogVerbosity::Warning, Expected[K])) << ToStd(Expected[K]);
    }
}

TEST_F(MeshFiles, IncompleteVerticesDropTheirFacesButNotTheirNeighbours)
{
    FMeshBytes M;
    M.FullVertex(1, 1, 1.f, 0.f, 0.f);
    M.FullVertex(1, 2, 2.f, 0.f, 0.f);
    // Vertex 3 lacks the target (set 0) coordinate.
    M.Vertex(1, 3, 3.f, 0.f, 0.f);
    M.UV(1, 38, 3, 0.f, 0.f);
    M.UV(1, 10, 3, 0.f, 0.f);
    // Vertices 4 and 5 have positions only.
    M.Vertex(1, 4, 4.f, 0.f, 0.f);
    M.Vertex(1, 5, 5.f, 0.f, 0.f);
    M.Vertex(1, 1, 1.5f, 0.f, 0.f); // a later position replaces the earlier one
    M.Face(1, 1.f, 2.f, 3.f);
    M.Edge(1, 40, 4.f, 5.f); // needs no UVs
    M.Edge(1, 41, 4.f, 6.f); // 6 does not exist

    const FLogCapture Log;
    Load(M, 1);

    // Vertices 1 and 2 stay although vertex 3 costs their face. Vertices 4 and 5 have no UVs and
    // are not in Vertices, yet edge 40 still uses their positions.
    ASSERT_EQ(Vertices.Num(), 2);
    EXPECT_EQ(Vertices[0].VertexPosition, FVector(1.5, 0, 0));
    EXPECT_EQ(Vertices[1].VertexPosition, FVector(2, 0, 0));
    EXPECT_EQ(Triangles.Num(), 0);
    ASSERT_EQ(Edges.Num(), 1);
    EXPECT_EQ(Edges[0].EdgeID, 40);
    // Edge 40 runs from (4,0,0) to (5,0,0), so its length is 1.
    EXPECT_DOUBLE_EQ(Edges[0].GetLength(), 1.0);
    // Five distinct vertex ids come from six position records, and one face and two edges are
    // counted before any of them is dropped.
    EXPECT_TRUE(Log.HasMessage(TEXT("✅ Indexed Loading: ScrID 1 - 5 vertices, 1 faces, 2 edges")))
        << ToStd(Log.Dump());
    EXPECT_TRUE(Log.HasMessage(TEXT("   内存节省: 33.3%"))) << ToStd(Log.Dump());
}

TEST_F(MeshFiles, FloatVertexIdsTruncateAndIdsThatFitNoInt32NameNoVertex)
{
    const float IntMin = -2147483648.0f;
    FMeshBytes M;
    M.FullVertex(1, 5, 5.f, 0.f, 0.f);
    M.FullVertex(1, 0, 0.f, 0.f, 0.f);
    M.FullVertex(1, -1, -1.f, 0.f, 0.f);
    M.FullVertex(1, std::numeric_limits<int32>::min(), 9.f, 9.f, 9.f);
    M.FullVertex(1, std::numeric_limits<int32>::max(), 8.f, 8.f, 8.f);
    // Truncation toward zero turns 5.9, -0.5 and -1.7 into ids 5, 0 and -1.
    M.Face(1, 5.9f, -0.5f, -1.7f);
    // A plain float-to-int cast of these gives the lowest int32 on common hardware, which is a real id here.
    const float NaN = std::numeric_limits<float>::quiet_NaN();
    const float Inf = std::numeric_limits<float>::infinity();
    // Each of these two faces has a corner that fits no int32, so the whole face is rejected even
    // though IntMin names a vertex.
    M.Face(1, 1e30f, NaN, IntMin);
    M.Face(1, -1e30f, -Inf, IntMin);
    M.Face(1, 2147483648.0f, 5.f, 0.f); // the nearest float to the highest int32 is just above it
    M.Edge(1, 3, NaN, 5.f);
    // Edge 3 is dropped for its NaN end, while edge 4 is kept and its IntMin end matches the
    // vertex at (9,9,9).
    M.Edge(1, 4, 5.f, IntMin);

    Load(M, 1);

    ASSERT_EQ(Triangles.Num(), 1);
    ASSERT_EQ(Vertices.Num(), 4);
    EXPECT_EQ(Vertices[Triangles[0].V0].VertexPosition, FVector(5, 0, 0));
    EXPECT_EQ(Vertices[Triangles[0].V1].VertexPosition, FVector(0, 0, 0));
    EXPECT_EQ(Vertices[Triangles[0].V2].VertexPosition, FVector(-1, 0, 0));
    // The one exactly representable extreme id is a real id.
    EXPECT_EQ(Vertices[3].VertexPosition, FVector(9, 9, 9));
    ASSERT_EQ(Edges.Num(), 1);
    EXPECT_EQ(Edges[0].EdgeID, 4);
    EXPECT_EQ(Edges[0].EndPosition, FVector(9, 9, 9));
}

TEST_F(MeshFiles, RecordsMatchScreenAndSetAsSignedBytes)
{
    FMeshBytes M;
    // 0xC8 is screen -56 as a signed byte; screen 200 cannot be expressed.
    for (int32 Screen : {1, 0xC8})
    {
        M.Vertex(Screen, 1, 1.f, 0.f, 0.f);
        M.Vertex(Screen, 2, 2.f, 0.f, 0.f);
        M.Vertex(Screen, 3, 3.f, 0.f, 0.f);
        M.Face(Screen, 1.f, 2.f, 3.f);
        for (int32 Id = 1; Id <= 3; ++Id)
        {
            for (int32 Set : {38, 0, 10, 0xC8})
            {
                M.UV(Screen, Set, Id, 0.5f, 0.5f);
            }
        }
    }
    struct FCase
    {
        int32 Screen;
        int32 UVSet;
        int32 ExpectedVertices;
    };
    // Set 200 fails in the same way screen 200 does, while set -56 matches the records written as
    // 0xC8.
    const FCase Cases[] = {
        {1, 38, 3},
        {-56, 38, 3},
        {200, 38, 0},
        // Asking for set 0 or 10 takes those records as source, leaving target or advanced empty.
        {1, 0, 0},
        {1, 10, 0},
        {1, 200, 0},
        {1, -56, 3},
    };
    // Every Load reuses the fixture's arrays, so these expectations hold only if each load
    // replaces what the previous one left.
    for (const FCase& C : Cases)
    {
        Load(M, C.Screen, C.UVSet);
        EXPECT_EQ(Vertices.Num(), C.ExpectedVertices) << "screen " << C.Screen << " set " << C.UVSet;
        EXPECT_EQ(Triangles.Num(), C.ExpectedVertices == 3 ? 1 : 0)
            << "screen " << C.Screen << " set " << C.UVSet;
    }
}

TEST_F(MeshFiles, TrailingBytesAreIgnored)
{
    FMeshBytes M;
    M.Vertex(1, 1, 0.f, 0.f, 0.f);
    M.Vertex(1, 2, 3.f, 4.f, 0.f);
    M.Bytes3D += '\x01'; // 37 bytes: two records and one stray byte
    M.UV(1, 38, 1, 0.f, 0.f);
    // Thirteen stray UV bytes, which is less than a whole record.
    M.BytesUV += std::string(13, '\x01');
    ASSERT_EQ(M.Bytes3D.size(), 37u);

    const FLogCapture Log;
    Load(M, 1);
    // Both stray tails pass without an error or a count, and with no faces the saving is 0.0%.
    EXPECT_TRUE(Log.HasMessage(TEXT("✅ Indexed Loading: ScrID 1 - 2 vertices, 0 faces, 0 edges")))
        << ToStd(Log.Dump());
    EXPECT_TRUE(Log.HasMessage(TEXT("   内存节省: 0.0%"))) << ToStd(Log.Dump());
}

TEST_F(MeshFiles, UnreadableFilesLeaveEmptyArrays)
{
    FMeshBytes M;
    M.FullVertex(1, 1, 0.f, 0.f, 0.f);
    // Valid files are written first, so each case below has exactly one bad path.
    WriteBytes(Path3D, M.Bytes3D);
    WriteBytes(PathUV, M.BytesUV);
    const FString Missing = Dir + TEXT("/nothing.bin");
    struct FCase
    {
        FString Path3D;
        FString PathUV;
        FString Expected;
    };
    // Passing the directory itself as the 3D path must also fail to open.
    const FCase Cases[] = {
        {Missing, PathUV, FString::Printf(TEXT("Failed to open 3D data file: %s"), *Missing)},
        {Dir, PathUV, FString::Printf(TEXT("Failed to open 3D data file: %s"), *Dir)},
        {Path3D, Missing, FString::Printf(TEXT("Failed to open UV data file: %s"), *Missing)},
    };
    for (const FCase& C : Cases)
    {
        // Stale entries go in first, so the zero total proves that a failed load empties the
        // arrays rather than leaving them as they were.
        Edges.Add(FEdgeSegment());
        Vertices.Add(FUVVertex());
        Triangles.Add(FIndexedTriangle());
        const FLogCapture Log;
        LoadUVVerticesForObject_Indexed(C.Path3D, C.PathUV, 1, 38, Edges, Vertices, Triangles);
        EXPECT_EQ(Edges.Num() + Vertices.Num() + Triangles.Num(), 0);
        EXPECT_TRUE(Log.Has(TEXT("LogTemp"), ELogVerbosity::Error, C.Expected)) << ToStd(Log.Dump());
        // The open error is the only log line, with no summary after it.
        EXPECT_EQ(Log.Lines().Num(), 1) << ToStd(Log.Dump());
    }
}

TEST_F(MeshFiles, FilesTooLargeForTheLoaderAreRefusedNotNarrowed)
{
    // Sparse files: the sizes are real, the disk blocks are not. The loader's arrays count in int32, so
    // 2 GiB is one byte too many; at 4 GiB + 37 a narrowed size would read two records.
    FMeshBytes M;
    M.FullVertex(1, 1, 0.f, 0.f, 0.f);
    // 2^31 bytes, one more than the largest int32 value.
    const std::uintmax_t TwoGiB = std::uintmax_t(1) << 31;
    struct FCase
    {
        const char* Label;
        std::uintmax_t Size3D; // 0: the small mesh
        std::uintmax_t SizeUV;
        const TCHAR* Expected;
    };
    const FCase Cases[] = {
        {"3D file of 2 GiB", TwoGiB, 0, TEXT("Failed to open 3D data file: %s")},
        {"3D file of 4 GiB + 37 bytes", (TwoGiB << 1) + 37, 0, TEXT("Failed to open 3D data file: %s")},
        {"UV file of 2 GiB", 0, TwoGiB, TEXT("Failed to open UV data file: %s")},
    };
    for (const FCase& C : Cases)
    {
        SCOPED_TRACE(C.Label);
        // Both files are rewritten small each round, which undoes the previous case's resize.
        WriteBytes(Path3D, M.Bytes3D);
        WriteBytes(PathUV, M.BytesUV);
        if (C.Size3D)
            std::filesystem::resize_file(ToStd(Path3D), C.Size3D);
        if (C.SizeUV)
            std::filesystem::resize_file(ToStd(PathUV), C.SizeUV);
        const FLogCapture Log;
        LoadUVVerticesForObject_Indexed(Path3D, PathUV, 1, 38, Edges, Vertices, Triangles);
        EXPECT_EQ(Edges.Num() + Vertices.Num() + Triangles.Num(), 0);
        // The 3D path is named whenever that file was the one resized, and the UV path otherwise.
        const FString Expected = FString::Printf(C.Expected, C.Size3D ? *Path3D : *PathUV);
        EXPECT_TRUE(Log.Has(TEXT("LogTemp"), ELogVerbosity::Error, Expected)) << ToStd(Log.Dump());
        EXPECT_EQ(Log.Lines().Num(), 1) << ToStd(Log.Dump());
    }
}

TEST_F(MeshFiles, GarbageBytesNeverIndexOutOfRange)
{
    // A fixed seed means every run sees the same bytes.
    std::mt19937 Rng(1234);
    for (int32 Round = 0; Round < 8; ++Round)
    {
        FMeshBytes M;
        // Small ids and screen bytes so that records actually meet each other.
        for (int32 K = 0; K < 3000; ++K)
        {
            const int32 Kind = static_cast<int32>(Rng() % 4);
            // The extra 0.5 on about half the records makes fractional ids that must truncate, and
            // A spans -5 to 35.
            const float A = static_cast<float>(Rng() % 40) - 5.f + (Rng() % 2 ? 0.5f : 0.f);
            const float B = static_cast<float>(Rng() % 40) - 5.f;
            // About one in fifty third values is NaN.
            const float C =
                Rng() % 50 ? static_cast<float>(Rng() % 40) : std::numeric_limits<float>::quiet_NaN();
            const int32 Id = static_cast<int32>(Rng() % 40) - 5;
            if (Kind == 3)
            {
                // Kind 3 becomes a UV record, in set 0 about a third of the time and otherwise in
                // set 38 or 10.
                M.UV(1, (Rng() % 3 == 0) ? 0 : ((Rng() % 2) ? 38 : 10), Id, A, B);
            }
            else
            {
                M.Record3D(1, Kind, Id, A, B, C);
            }
        }
        // A random tail: up to eleven records of noise and a partial one.
        const int32 TailBytes = static_cast<int32>(Rng() % 200);
        for (int32 K = 0; K < TailBytes; ++K)
        {
            M.Bytes3D.push_back(static_cast<char>(Rng()));
            M.BytesUV.push_back(static_cast<char>(Rng()));
        }
        Load(M, 1);
        for (const FIndexedTriangle& T : Triangles)
        {
            ASSERT_TRUE(Vertices.IsValidIndex(T.V0) && Vertices.IsValidIndex(T.V1) &&
                        Vertices.IsValidIndex(T.V2));
        }
        // The random data must still yield faces, or the index check above would prove nothing.
        EXPECT_GT(Triangles.Num(), 0);
    }
}

TEST_F(MeshFiles, HundredThousandRecordsLoadQuickly)
{
    // A grid of quads: 160 x 160 vertices, two faces per cell, records of another screen interleaved.
    const int32 N = 160;
    FMeshBytes M;
    for (int32 Y = 0; Y < N; ++Y)
    {
        for (int32 X = 0; X < N; ++X)
        {
            // Ids run row by row: the vertex at (X,Y) gets Y*160+X.
            const int32 Id = Y * N + X;
            M.FullVertex(3, Id, static_cast<float>(X), static_cast<float>(Y), 0.f);
            M.Vertex(4, Id, 0.f, 0.f, 0.f);
        }
    }
    for (int32 Y = 0; Y + 1 < N; ++Y)
    {
        for (int32 X = 0; X + 1 < N; ++X)
        {
            // A is a cell's top-left id, B its right neighbour, C the one below and D the diagonal
            // one; A=0 gives 1, 160 and 161.
            const float A = static_cast<float>(Y * N + X), B = A + 1, C = A + N, D = C + 1;
            M.Face(3, A, B, C);
            M.Face(3, B, D, C);
        }
    }
    const auto Start = std::chrono::steady_clock::now();
    // 25600 full vertices, 25600 screen 4 vertices and 50562 faces make 101762 3D records, plus
    // 76800 UV records.
    Load(M, 3);
    const double Seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - Start).count();

    EXPECT_EQ(Vertices.Num(), N * N);
    // 2*159*159 = 50562 triangles.
    EXPECT_EQ(Triangles.Num(), 2 * (N - 1) * (N - 1));
    // Generous: a lookup that scans the records instead of hashing them takes minutes here.
    EXPECT_LT(Seconds, 10.0);
}
} // namespace
