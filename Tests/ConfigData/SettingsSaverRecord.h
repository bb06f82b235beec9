#pragma once
// The record a settings-saver process saves in a round: every field that the file stores follows from the
// seed and the round, so a stored record shows whether it is one process's save, whole.
#include "Data_ConfigManager.h"

inline FVRCameraConfig SaverRecord(int Seed, int Round)
{
    FVRCameraConfig C;
    C.UserName = FString::Printf(TEXT("Saver%d-Round%d"), Seed, Round);
    C.OutUVID = Round;
    C.InUVID = Seed;
    C.CAVEOutputScreen = Seed * 1000 + Round;
    C.CaptureResolution = 256 + Seed;
    C.ExposureValue = 0.5f + static_cast<float>(Seed);
    C.HorizontalAngle = static_cast<float>(Round);
    C.VerticalAngle = static_cast<float>(-Seed);
    C.bShowEdges = (Seed % 2) == 0;
    C.PostProcessOverrideMask = 0x1000u * static_cast<uint32>(Seed) + static_cast<uint32>(Round);
    return C;
}
