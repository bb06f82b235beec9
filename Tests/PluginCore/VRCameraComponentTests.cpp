/*
 * Tests the VR camera component's construction defaults. Each new object gets a distinct GUID as
 * its InstanceID, and a later PostInitProperties call leaves an assigned ID alone. The component
 * starts able to tick, with a black colour gain that GetCameraView passes on into the view.
 */
#include "TestSupport.h"
#include "VRCameraComponent.h"
#include <gtest/gtest.h>
#include <regex>
#include <string>

TEST(VRCameraComponent, NewComponentGetsAFreshGuidAsItsInstanceId)
{
    UVRCameraComponent* First = NewObject<UVRCameraComponent>();
    UVRCameraComponent* Second = NewObject<UVRCameraComponent>();
    ASSERT_NE(First, nullptr);
    ASSERT_NE(Second, nullptr);
    // Accepts only 32 upper-case hex digits with no separators.
    const std::regex GuidDigits("[0-9A-F]{32}");
    EXPECT_TRUE(std::regex_match(ToStd(First->InstanceID), GuidDigits)) << ToStd(First->InstanceID);
    EXPECT_TRUE(std::regex_match(ToStd(Second->InstanceID), GuidDigits)) << ToStd(Second->InstanceID);
    // Compared ignoring case, so two IDs that differ only in letter case would count as a clash.
    EXPECT_FALSE(First->InstanceID.Equals(Second->InstanceID, ESearchCase::IgnoreCase));

    // Only construction replaces "0": an ID set afterwards, "0" included, is kept.
    First->InstanceID = TEXT("0");
    Second->InstanceID = TEXT("MyCamera");
    // Running this again after construction must not swap "0" for a new GUID.
    First->PostInitProperties();
    Second->PostInitProperties();
    EXPECT_EQ(First->InstanceID, TEXT("0"));
    EXPECT_TRUE(Second->InstanceID.Equals(TEXT("MyCamera"), ESearchCase::CaseSensitive));

    First->ConditionalBeginDestroy();
    Second->ConditionalBeginDestroy();
    CollectGarbage();
}

TEST(VRCameraComponent, StartsTickableAndBlackedOut)
{
    UVRCameraComponent* Component = NewObject<UVRCameraComponent>();
    ASSERT_NE(Component, nullptr);
    EXPECT_TRUE(Component->PrimaryComponentTick.bCanEverTick);
    EXPECT_TRUE(Component->PostProcessSettings.bOverride_ColorGain);
    // A gain of (0,0,0,1) multiplies every colour channel by zero, so the image is black until
    // something changes it.
    EXPECT_EQ(Component->PostProcessSettings.ColorGain, FVector4(0, 0, 0, 1));
    EXPECT_TRUE(Component->IsA<UCameraComponent>());

    // The black gain reaches the camera's view.
    FMinimalViewInfo View;
    // A delta time of 0 is enough; the check only looks at what the view copies from the
    // component.
    Component->GetCameraView(0.0f, View);
    EXPECT_TRUE(View.PostProcessSettings.bOverride_ColorGain);
    EXPECT_EQ(View.PostProcessSettings.ColorGain, FVector4(0, 0, 0, 1));

    Component->ConditionalBeginDestroy();
    CollectGarbage();
}
