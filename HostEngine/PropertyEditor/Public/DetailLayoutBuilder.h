#pragma once
// What a details customization is given to lay a view out: the objects being customized, the categories to
// hide, the categories to fill.
#include "CoreMinimal.h"
#include "DetailCategoryBuilder.h"
#include "UObject/Object.h"

namespace ECategoryPriority
{
// Sort order of categories: lower values show first.
enum Type
{
    Variable = 0,
    Transform = 1,
    Important = 2,
    TypeSpecific = 3,
    Default = 4,
    Uncommon = 5
};
} // namespace ECategoryPriority

class IDetailLayoutBuilder
{
public:
    virtual ~IDetailLayoutBuilder() = default;
    virtual void GetObjectsBeingCustomized(TArray<TWeakObjectPtr<UObject>>& OutObjects) const = 0;
    virtual const TArray<TWeakObjectPtr<UObject>>& GetSelectedObjects() const = 0;
    virtual void HideCategory(const FName& CategoryName) = 0;
    // The category of that name, made on first use; a display name and priority given replace earlier ones.
    virtual IDetailCategoryBuilder&
    EditCategory(const FName& CategoryName, const FText& NewLocalizedDisplayName = FText::GetEmpty(),
                 ECategoryPriority::Type CategoryType = ECategoryPriority::Default) = 0;
    // Lays the view out again (after the running event, when called from one).
    virtual void ForceRefreshDetails() = 0;
};
