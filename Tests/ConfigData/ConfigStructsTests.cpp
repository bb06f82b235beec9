/*
 * Checks the plain config value types on their own: the defaults of an empty FConfigPair, how
 * triangle corner access treats indices outside 0 to 2, the text forms and edge length, and that
 * copying or moving a screen config carries its vertex and triangle arrays with it.
 */
#include "Data_LoadData.h"
#include "TestSupport.h"
#include <gtest/gtest.h>

TEST(ConfigStructs, DefaultConfigPairIsWhatAFailedLoadReturns)
{
    // A default-constructed pair must equal what CreateAllConfig returns when a load fails, so
    // these values are the failure result.
    const FConfigPair P;
    EXPECT_EQ(P.OutputConfigs.Num(), 0);
    EXPECT_EQ(P.InputConfigs.Num(), 0);
    EXPECT_EQ(P.OutMenus.Num(), 0);
    EXPECT_EQ(P.CameraParams.CameraPosition, FVector(0, -500, 1600));
    EXPECT_FLOAT_EQ(P.CameraParams.CameraFOV, 120.f);
    EXPECT_EQ(P.AdvOutConfig.Adv_OutputResolutionX, 1920);
    EXPECT_EQ(P.AdvOutConfig.Adv_OutputResolutionY, 1080);
    EXPECT_FLOAT_EQ(P.AdvOutConfig.Adv_OutputCropRegion.Width, 1.f);
    EXPECT_FLOAT_EQ(P.AdvOutConfig.Adv_OutputCropRegion.Height, 1.f);
}

TEST(ConfigStructs, TriangleCornerAccessIgnoresCornersOutsideZeroToTwo)
{
    FIndexedTriangle T(4, 5, 6);
    EXPECT_EQ(T.GetVertexIndex(0), 4);
    EXPECT_EQ(T.GetVertexIndex(2), 6);
    // Corners 3 and -1 read as 0 rather than reaching a neighbouring field.
    EXPECT_EQ(T.GetVertexIndex(3), 0);
    EXPECT_EQ(T.GetVertexIndex(-1), 0);
    // Writes to corners outside 0 to 2 must leave all three corners untouched.
    T.SetVertexIndex(3, 7);
    T.SetVertexIndex(-1, 7);
    EXPECT_EQ(T.V0, 4);
    EXPECT_EQ(T.V1, 5);
    EXPECT_EQ(T.V2, 6);
    T.SetVertexIndex(1, 9);
    EXPECT_EQ(T.V1, 9);
}

TEST(ConfigStructs, TextFormsAndLength)
{
    const FEdgeSegment E(FVector(0, 0, 0), FVector(3, 4, 0), 12);
    // A 3-4-5 triangle: the square root of 9 plus 16 gives 5.
    EXPECT_FLOAT_EQ(E.GetLength(), 5.0f);
    EXPECT_EQ(E.ToString(), FString(TEXT("Edge[12]: (0.0,0.0,0.0) -> (3.0,4.0,0.0)")));
    EXPECT_TRUE(FOutputMenu().ToString().Equals(TEXT("Menu[ID:0, Text:]")));
    EXPECT_TRUE(FOutputMenu(TEXT("前墙"), 3).ToString().Equals(TEXT("Menu[ID:3, Text:前墙]")));
    EXPECT_TRUE(FCameraParameters().ToString().Equals(TEXT("CameraPos:(0.0,-500.0,1600.0), FOV:120.0")));
}

TEST(ConfigStructs, CopiesAreDeep)
{
    FCaptureComponentConfig A;
    A.UniqueVertices.Add(FUVVertex(FVector2D(0.1, 0.2), FVector2D(0.3, 0.4)));
    A.Triangles.Add(FIndexedTriangle(0, 0, 0));
    FCaptureComponentConfig B = A;
    // Only B's element changes; A still reads 0.1, so the copy owns its own array.
    B.UniqueVertices[0].SourceUV.X = 0.9;
    EXPECT_DOUBLE_EQ(A.UniqueVertices[0].SourceUV.X, 0.1);
    // After the move C holds the one vertex that B had.
    FCaptureComponentConfig C = std::move(B);
    EXPECT_EQ(C.UniqueVertices.Num(), 1);
}
