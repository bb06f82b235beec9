#pragma once
#include "Containers/EngineString.h"

struct FPlatformProcess
{
    // Runs a program and waits for it. Params is split into arguments like a command line (double quotes
    // group), then the program is started directly, never through a shell.
    static bool ExecProcess(const TCHAR* URL, const TCHAR* Params, int32* OutReturnCode, FString* OutStdOut,
                            FString* OutStdErr, const TCHAR* OptionalWorkingDirectory = nullptr,
                            bool bShouldEndWithParentProcess = false);
    // The same with the arguments given one by one.
    static bool ExecProcess(const TCHAR* URL, const TArray<FString>& Args, int32* OutReturnCode,
                            FString* OutStdOut, FString* OutStdErr,
                            const TCHAR* OptionalWorkingDirectory = nullptr);
    static TArray<FString> SplitCommandLine(const FString& Params);
    static void Sleep(float Seconds);
    static void LaunchURL(const TCHAR* URL, const TCHAR* Params, FString* Error);
    // Recorded URLs handed to LaunchURL (the stand-in opens no browser).
    static TArray<FString> GetLaunchedURLs();
    static uint32 GetCurrentProcessId();
};
