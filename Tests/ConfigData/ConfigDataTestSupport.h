#pragma once
// Helpers shared by the config-data suites: literal values as readable text, and mesh files built in memory.
#include "T_MyList.h"
#include "TestSupport.h"

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

// "i:", "d:", "s:" or "b:" and the value, so a wrong kind fails as clearly as a wrong value.
inline std::string Describe(const MyValue& V)
{
    switch (V.index())
    {
    case 0:
        return "i:" + std::to_string(std::get<0>(V));
    case 1:
    {
        char Buf[64];
        std::snprintf(Buf, sizeof(Buf), "d:%.17g", std::get<1>(V));
        return Buf;
    }
    case 2:
        return "s:" + ToStd(std::get<2>(V));
    default:
        return std::get<3>(V) ? "b:true" : "b:false";
    }
}

inline std::vector<std::string> Describe(const MyList& L)
{
    std::vector<std::string> Out;
    for (int32 I = 0; I < L.Size(); ++I)
        Out.push_back(Describe(L.Get(I)));
    return Out;
}

// Packed little-endian records as the exporter writes them: 18 bytes per 3D record, 14 per UV record.
struct FMeshRecords
{
    std::string Bytes3D;
    std::string BytesUV;

    static void PutI8(std::string& S, int32 V) { S.push_back(static_cast<char>(static_cast<uint8>(V))); }
    static void PutU32(std::string& S, uint32 V)
    {
        for (int32 K = 0; K < 4; ++K)
        {
            S.push_back(static_cast<char>((V >> (8 * K)) & 0xFF));
        }
    }
    static void PutF32(std::string& S, float F)
    {
        uint32 V;
        std::memcpy(&V, &F, 4);
        PutU32(S, V);
    }

    void Record3D(int32 Screen, int32 Type, int32 Id, float F0, float F1, float F2)
    {
        PutI8(Bytes3D, Screen);
        PutI8(Bytes3D, Type);
        PutU32(Bytes3D, static_cast<uint32>(Id));
        PutF32(Bytes3D, F0);
        PutF32(Bytes3D, F1);
        PutF32(Bytes3D, F2);
    }
    void UV(int32 Screen, int32 Set, int32 Id, float U, float V)
    {
        PutI8(BytesUV, Screen);
        PutI8(BytesUV, Set);
        PutU32(BytesUV, static_cast<uint32>(Id));
        PutF32(BytesUV, U);
        PutF32(BytesUV, V);
    }
};
