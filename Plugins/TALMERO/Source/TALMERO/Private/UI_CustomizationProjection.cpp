#include "UI_Customization.h"

// This section's rows are not built yet: the builder adds nothing.
void FVRCameraComponentCustomization::BuildProjectionModeSection(IDetailCategoryBuilder& Category)
{
    (void)Category;
}

void FVRCameraComponentCustomization::BuildPanoramaSection(IDetailCategoryBuilder& Category)
{
    (void)Category;
}
