// Compiled into every test program (not through the support library, whose unreferenced objects the linker
// may leave out): fails any test during which a shader binding error was logged, so a misspelled parameter
// or a forgotten resource cannot pass as a picture of zeros.
#include "TestSupport.h"
#include <atomic>
#include <gtest/gtest.h>

namespace
{
std::atomic<int32> GBindingMark{0};

TArray<FString> BindingErrorsSince(int32 Mark)
{
    TArray<FString> Out;
    for (const FLogLine& Line : FLogSink::Get().GetLinesSince(Mark))
        if (Line.Category.Equals(TEXT("LogRHIBinding")) && Line.Verbosity <= ELogVerbosity::Error)
            Out.Add(Line.Message);
    return Out;
}

class FStrictBindingListener : public testing::EmptyTestEventListener
{
    void OnTestStart(const testing::TestInfo&) override { GBindingMark = FLogSink::Get().Num(); }
    void OnTestEnd(const testing::TestInfo&) override
    {
        for (const FString& Message : TakeBindingErrors())
            ADD_FAILURE() << "shader binding error: " << ToStd(Message);
    }
};

const bool GInstalled = []
{
    testing::UnitTest::GetInstance()->listeners().Append(new FStrictBindingListener);
    return true;
}();
} // namespace

TArray<FString> TakeBindingErrors()
{
    const int32 Mark = GBindingMark.exchange(FLogSink::Get().Num());
    return BindingErrorsSince(Mark);
}
