#pragma once
// Generated data sets for the UV precompute tests: installed into a temporary project and loaded the way the
// system loads them, and the mapping contract of one of their screens.
#include "DataSetGen.h"
#include "Data_LoadData.h"
#include "MappingReference.h"
#include "SysMgr_CaveTypes.h"
#include "TestSupport.h"
#include <filesystem>
#include <stdexcept>

namespace talmero::uvtest
{

// Writes the data set under the project's Datas folder and loads it; OutUVID is the output to show.
inline FConfigPair InstallAndLoad(const FTempProject& Project, const gen::DataSet& Data, int32& OutUVID)
{
    const FString Folder = Project.DatasDir() + TEXT("/") + FString(Data.Options.UserName.c_str());
    gen::WriteDataSetFolder(Data, std::filesystem::path(Folder.ToUtf8()));
    OutUVID = 0;
    FConfigPair Pair =
        CreateAllConfig(FString(Data.Options.UserName.c_str()), Data.Options.SourceUvSet, OutUVID);
    if (Pair.InputConfigs.IsEmpty())
        throw std::runtime_error("generated data set did not load");
    return Pair;
}

// The contract of screen ScreenIndex (0-based) of a loaded data set, with the output OutUVID (1-based).
inline mapref::FMappingContract ContractFor(const FConfigPair& Pair, int32 ScreenIndex, int32 RenderMode,
                                            int32 OutUVID, int32 Width, int32 Height)
{
    const FCaptureComponentConfig& In = Pair.InputConfigs[ScreenIndex];
    mapref::FMappingContract C;
    C.Vertices = In.UniqueVertices;
    C.Triangles = In.Triangles;
    C.Edges = In.EdgeSegments;
    C.RenderMode = RenderMode;
    C.OutputCropRegion = Pair.OutputConfigs[OutUVID - 1].OutputCropRegion;
    C.CropRegion = In.CropRegion;
    C.Width = Width;
    C.Height = Height;
    C.CameraPosition = Pair.CameraParams.CameraPosition;
    C.CameraFOV = Pair.CameraParams.CameraFOV;
    return C;
}

// The same contract as the record sets it up for screen ScreenIndex (its camera, angles and edge style), at
// Width x Height.
inline mapref::FMappingContract ContractOf(const FTalmeroInstanceData& R, int32 ScreenIndex, int32 Width,
                                           int32 Height)
{
    mapref::FMappingContract C =
        ContractFor(R.ConfigData, ScreenIndex, R.CAVERenderMode, R.OutUVID, Width, Height);
    C.CameraPosition = R.CameraPosition;
    C.CameraFOV = R.CameraFOV;
    C.HorizontalAngle = R.HorizontalAngle;
    C.VerticalAngle = R.VerticalAngle;
    C.bShowEdges = R.bShowEdges;
    C.EdgeThickness = R.EdgeThickness;
    C.EdgeColor = R.EdgeColor;
    return C;
}

inline gen::Vec3 ToGen(const FVector& V)
{
    return {V.X, V.Y, V.Z};
}

} // namespace talmero::uvtest
