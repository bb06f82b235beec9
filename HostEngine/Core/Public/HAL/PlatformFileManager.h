#pragma once
#include "GenericPlatform/GenericPlatformFile.h"

class FPlatformFileManager
{
public:
    static FPlatformFileManager& Get();
    IPlatformFile& GetPlatformFile();
    // Installs another file interface (null restores the physical one).
    void SetPlatformFile(IPlatformFile* NewPlatformFile);

private:
    IPlatformFile* Current = nullptr;
};
