/*
 * Holds a fixed resolution fraction for one view family and reports that fraction, unchanged, as
 * the family's primary upper bound.
 */
#pragma once
// Fixed screen percentage for a view family.
#include "SceneView.h"

class FLegacyScreenPercentageDriver : public ISceneViewFamilyScreenPercentage
{
public:
    FLegacyScreenPercentageDriver(const FSceneViewFamily& InViewFamily, float InGlobalResolutionFraction)
        : ViewFamily(&InViewFamily), GlobalResolutionFraction(InGlobalResolutionFraction)
    {
    }
    float GetPrimaryResolutionFractionUpperBound() const override { return GlobalResolutionFraction; }
    const FSceneViewFamily* GetViewFamily() const { return ViewFamily; }

private:
    // Points at the family passed to the constructor and does not own it, so that family must
    // outlive the driver.
    const FSceneViewFamily* ViewFamily;
    float GlobalResolutionFraction;
};
