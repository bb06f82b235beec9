/*
 * SNew builds a TSlateDecl, which makes the widget at once. A temporary FArguments then collects
 * each chained setter call, and operator<<= passes the finished arguments to SWidgetConstruct for
 * the four common ones, then to the widget's Construct, then to any Expose target. The macros
 * below make the fields and setters. Each field is the setter's name with a leading underscore,
 * and every setter returns the derived FArguments so the chain keeps its type.
 */
#pragma once
// The declarative way widgets are made:
//   SNew(SCheckBox).IsChecked(this, &FPanel::IsOn).OnCheckStateChanged(this, &FPanel::OnChanged)
//   [ SNew(STextBlock).Text(LOCTEXT("Key", "Label")) ]
// Each widget declares its named arguments between SLATE_BEGIN_ARGS and SLATE_END_ARGS. An attribute takes a
// value, a TAttribute, an object with a getter (plus payload) or a lambda (Name_Lambda); an event takes a
// delegate, an object with a method (plus payload) or a lambda. Objects that live behind shared pointers are
// bound weakly.
#include "GenericPlatform/ICursor.h"
#include "Layout/Visibility.h"
#include "Misc/Attribute.h"
#include "Misc/Optional.h"

// Declared only, because SWidget.h includes this header; the slot macros need just pointers to it.
class SWidget;

// Opens FArguments, deriving from the base named arguments with itself as Derived. The constructor
// head is left open, so the widget writes its member initialisers and body right after the macro.
#define SLATE_BEGIN_ARGS(WidgetType)                                                                         \
public:                                                                                                      \
    struct FArguments : public TSlateBaseNamedArgs<FArguments>                                               \
    {                                                                                                        \
        using WidgetArgsType = FArguments;                                                                   \
        FArguments()

// Closes the struct; the widget's own argument macros sit between this and SLATE_BEGIN_ARGS.
#define SLATE_END_ARGS()                                                                                     \
    }                                                                                                        \
    ;

// Three setters. One takes a TAttribute, which a plain value converts to. One takes an object, a
// member getter and optional payload. The _Lambda form takes a callable. Each one replaces
// whatever was set before, a getter included.
#define SLATE_ATTRIBUTE(AttrType, AttrName)                                                                  \
    TAttribute<AttrType> _##AttrName;                                                                        \
    WidgetArgsType& AttrName(TAttribute<AttrType> InAttribute)                                               \
    {                                                                                                        \
        _##AttrName = std::move(InAttribute);                                                                \
        return static_cast<WidgetArgsType&>(*this);                                                          \
    }                                                                                                        \
    template <typename ObjT, typename MethodT, typename... PayloadT>                                         \
    requires std::is_member_function_pointer_v<MethodT> WidgetArgsType& AttrName(ObjT* Obj, MethodT Method,  \
                                                                                 PayloadT... Payload)        \
    {                                                                                                        \
        _##AttrName = TAttribute<AttrType>(Obj, Method, Payload...);                                         \
        return static_cast<WidgetArgsType&>(*this);                                                          \
    }                                                                                                        \
    template <typename FnT> WidgetArgsType& AttrName##_Lambda(FnT&& Fn)                                      \
    {                                                                                                        \
        _##AttrName = TAttribute<AttrType>::CreateLambda(std::forward<FnT>(Fn));                             \
        return static_cast<WidgetArgsType&>(*this);                                                          \
    }

// A plain value, value-initialised until set. It has no getter form, so what is passed cannot
// change afterwards.
#define SLATE_ARGUMENT(ArgType, ArgName)                                                                     \
    ArgType _##ArgName{};                                                                                    \
    WidgetArgsType& ArgName(ArgType InArg)                                                                   \
    {                                                                                                        \
        _##ArgName = std::move(InArg);                                                                       \
        return static_cast<WidgetArgsType&>(*this);                                                          \
    }

// Events take the same three forms. The member form goes through MakeDelegate, so a shared object
// is held weakly. A call after that object is gone returns TDeadBindingResult's value: a default
// value, an unhandled reply or the null widget.
#define SLATE_EVENT(DelegateName, EventName)                                                                 \
    DelegateName _##EventName;                                                                               \
    WidgetArgsType& EventName(const DelegateName& InDelegate)                                                \
    {                                                                                                        \
        _##EventName = InDelegate;                                                                           \
        return static_cast<WidgetArgsType&>(*this);                                                          \
    }                                                                                                        \
    template <typename ObjT, typename MethodT, typename... PayloadT>                                         \
    requires std::is_member_function_pointer_v<MethodT> WidgetArgsType& EventName(ObjT* Obj, MethodT Method, \
                                                                                  PayloadT... Payload)       \
    {                                                                                                        \
        _##EventName = SlateBinding::MakeDelegate<DelegateName>(Obj, Method, Payload...);                    \
        return static_cast<WidgetArgsType&>(*this);                                                          \
    }                                                                                                        \
    template <typename FnT> WidgetArgsType& EventName##_Lambda(FnT&& Fn)                                     \
    {                                                                                                        \
        _##EventName = DelegateName::CreateLambda(std::forward<FnT>(Fn));                                    \
        return static_cast<WidgetArgsType&>(*this);                                                          \
    }

// .SlotName()[ SNew(...) ]
template <typename ArgsT> struct TNamedSlotProxy
{
    // Both members are references, so the proxy must be used within the same expression. Its []
    // writes into the arguments that made it and returns them for further chaining.
    ArgsT& Args;
    TSharedPtr<SWidget>& Slot;
    ArgsT& operator[](const TSharedRef<SWidget>& Widget)
    {
        // A second [] on the same slot replaces the first widget.
        Slot = Widget;
        return Args;
    }
};

// Each named slot is a widget pointer, null until filled. Calling the slot's name returns a proxy
// whose [] fills it.
#define SLATE_NAMED_SLOT(DeclarationType, SlotName)                                                          \
    TSharedPtr<SWidget> _##SlotName;                                                                         \
    TNamedSlotProxy<DeclarationType> SlotName()                                                              \
    {                                                                                                        \
        return TNamedSlotProxy<DeclarationType>{*this, _##SlotName};                                         \
    }

// The slot filled by [ ] right after the arguments.
#define SLATE_DEFAULT_SLOT(DeclarationType, SlotName)                                                        \
    SLATE_NAMED_SLOT(DeclarationType, SlotName)                                                              \
    DeclarationType& operator[](const TSharedRef<SWidget>& Widget)                                           \
    {                                                                                                        \
        _##SlotName = Widget;                                                                                \
        return *this;                                                                                        \
    }

// Named arguments every widget has.
template <typename Derived> struct TSlateBaseNamedArgs
{
    using WidgetArgsType = Derived;
    // Visible and enabled unless set. The tooltip and cursor stay unset.
    TSlateBaseNamedArgs() : _Visibility(EVisibility::Visible), _IsEnabled(true) {}

    // These four are the ones operator<<= passes to SWidgetConstruct ahead of the widget's own
    // Construct.
    SLATE_ATTRIBUTE(EVisibility, Visibility)
    SLATE_ATTRIBUTE(bool, IsEnabled)
    SLATE_ATTRIBUTE(FText, ToolTipText)
    SLATE_ATTRIBUTE(TOptional<EMouseCursor::Type>, Cursor)
};

// What SNew and SAssignNew expand to: makes the widget and constructs it from the finished arguments.
template <typename WidgetType> class TSlateDecl
{
public:
    // The widget exists before any argument is applied, but it is only constructed in operator<<=.
    TSlateDecl() : Widget(MakeShared<WidgetType>()) {}
    // The target is captured by reference and written only after Construct, so it must outlive the
    // SNew expression. A second Expose replaces the first.
    template <typename ExposeAsWidgetType> TSlateDecl& Expose(TSharedPtr<ExposeAsWidgetType>& OutVar)
    {
        ExposeFn = [&OutVar](const TSharedRef<WidgetType>& W) { OutVar = W; };
        return *this;
    }
    // The same for a shared-reference target, which is reassigned to the new widget.
    template <typename ExposeAsWidgetType> TSlateDecl& Expose(TSharedRef<ExposeAsWidgetType>& OutVar)
    {
        ExposeFn = [&OutVar](const TSharedRef<WidgetType>& W) { OutVar = W; };
        return *this;
    }
    // The common arguments go in first, so the widget's Construct sees them set and can change
    // them through the SWidget setters. An exposed variable only ever sees a fully constructed
    // widget.
    TSharedRef<WidgetType> operator<<=(const typename WidgetType::FArguments& Args)
    {
        Widget->SWidgetConstruct(Args._Visibility, Args._IsEnabled, Args._ToolTipText, Args._Cursor);
        Widget->Construct(Args);
        if (ExposeFn)
            ExposeFn(Widget);
        return Widget;
    }

private:
    TSharedRef<WidgetType> Widget;
    std::function<void(const TSharedRef<WidgetType>&)> ExposeFn;
};

// Extra macro arguments are ignored. Because <<= binds looser than member calls and [], the whole
// chain of setters and slots completes first, and the temporary FArguments then binds to the const
// reference.
#define SNew(WidgetType, ...) TSlateDecl<WidgetType>() <<= typename WidgetType::FArguments()
// ExposeAs must be an lvalue TSharedPtr or TSharedRef. It is assigned once the widget has been
// constructed.
#define SAssignNew(ExposeAs, WidgetType, ...)                                                                \
    TSlateDecl<WidgetType>().Expose(ExposeAs) <<= typename WidgetType::FArguments()
