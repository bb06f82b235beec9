#pragma once
// Small enums shared by the widgets.
#include "CoreMinimal.h"

namespace ESelectInfo
{
// Why a selection changed.
enum Type
{
    OnKeyPress,
    OnNavigation,
    OnMouseClick,
    Direct
};
} // namespace ESelectInfo

namespace ETextCommit
{
// How a typed value was committed.
enum Type
{
    Default,
    OnEnter,
    OnUserMovedFocus,
    OnCleared
};
} // namespace ETextCommit

enum class ECheckBoxState : uint8
{
    Unchecked,
    Checked,
    Undetermined
};

enum EHorizontalAlignment : uint8
{
    HAlign_Fill,
    HAlign_Left,
    HAlign_Center,
    HAlign_Right
};

enum EVerticalAlignment : uint8
{
    VAlign_Fill,
    VAlign_Top,
    VAlign_Center,
    VAlign_Bottom
};

enum EOrientation : uint8
{
    Orient_Horizontal,
    Orient_Vertical
};

const TCHAR* LexToString(ESelectInfo::Type Info);
const TCHAR* LexToString(ETextCommit::Type Commit);
const TCHAR* LexToString(ECheckBoxState State);
