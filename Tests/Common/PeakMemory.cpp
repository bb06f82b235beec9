// Compiled into every test program: when TALMERO_PEAK_RSS_FILE names a file, the program appends its peak
// resident memory and the tests it ran, so that Tools/test-memory.sh can show which tests need the most
// memory (ctest runs one test per process).
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

namespace
{
long PeakResidentKiB()
{
    std::ifstream Status("/proc/self/status");
    std::string Line;
    while (std::getline(Status, Line))
        if (Line.rfind("VmHWM:", 0) == 0)
            return std::strtol(Line.c_str() + 6, nullptr, 10);
    return -1;
}

class FPeakMemoryListener : public testing::EmptyTestEventListener
{
    std::string Names;

    void OnTestStart(const testing::TestInfo& Info) override
    {
        Names += (Names.empty() ? "" : ",") + std::string(Info.test_suite_name()) + "." + Info.name();
    }
    void OnTestProgramEnd(const testing::UnitTest&) override
    {
        const char* File = std::getenv("TALMERO_PEAK_RSS_FILE");
        if (!File || !*File || Names.empty())
            return;
        // One short line with O_APPEND: lines of tests running side by side do not interleave.
        if (std::FILE* Out = std::fopen(File, "a"))
        {
            std::fprintf(Out, "%ld %s\n", PeakResidentKiB(), Names.c_str());
            std::fclose(Out);
        }
    }
};

const bool GInstalled = []
{
    testing::UnitTest::GetInstance()->listeners().Append(new FPeakMemoryListener);
    return true;
}();
} // namespace
