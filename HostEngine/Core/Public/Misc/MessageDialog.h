#pragma once
#include "Internationalization/Text.h"

namespace EAppMsgType
{
enum Type
{
    Ok,
    YesNo,
    OkCancel,
    YesNoCancel
};
}
namespace EAppReturnType
{
enum Type
{
    No,
    Yes,
    YesAll,
    NoAll,
    Cancel,
    Ok,
    Retry,
    Continue
};
}

// Modal message dialogs. Headless: each dialog is recorded and logged, and answered at once with the
// first button (or with the answer a test has queued).
struct FMessageDialog
{
    static EAppReturnType::Type Open(EAppMsgType::Type MessageType, const FText& Message);
    static EAppReturnType::Type Open(EAppMsgType::Type MessageType, const FText& Message, const FText& Title);
    static TArray<FString> GetRecordedMessages();
    static void ClearRecordedMessages();
};
