#include "UI_Customization.h"

// This section's rows are not built yet: the builder adds nothing.
void FVRCameraComponentCustomization::BuildActivationSection(IDetailCategoryBuilder& Category)
{
    (void)Category;
}
