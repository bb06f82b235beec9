/*
 * Declares the delegate type that makes a detail customization on request.
 */
#pragma once
#include "IDetailCustomization.h"

DECLARE_DELEGATE_RetVal(TSharedRef<IDetailCustomization>, FOnGetDetailCustomizationInstance);
