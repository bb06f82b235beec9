#pragma once
// A solid box: the stand-in's mesh. The box spans -BoxExtent..BoxExtent in the component's space (extent =
// half size, scaled by the component's transform), lit by the renderer's fixed light in its base colour,
// plus its emissive colour.
#include "Components/PrimitiveComponent.h"

class UBoxComponent : public UPrimitiveComponent
{
    DECLARE_HOST_CLASS(UBoxComponent, UPrimitiveComponent, "Engine", "", CLASS_Native)
public:
    UBoxComponent();
    explicit UBoxComponent(const FObjectInitializer& ObjectInitializer);

    // Negative components are taken as their magnitude.
    void SetBoxExtent(const FVector& InBoxExtent, bool bUpdateOverlaps = true);
    FVector GetUnscaledBoxExtent() const { return BoxExtent; }
    FVector GetScaledBoxExtent() const;

    // Linear colours; alpha is not used.
    void SetBaseColor(const FLinearColor& InColor) { BaseColor = InColor; }
    void SetEmissiveColor(const FLinearColor& InColor) { EmissiveColor = InColor; }
    const FLinearColor& GetBaseColor() const { return BaseColor; }
    const FLinearColor& GetEmissiveColor() const { return EmissiveColor; }

    void GetSceneBoxes(TArray<FSceneBox>& Out) const override;
    void CopyStateForDuplicate(const UObject& Source) override;

protected:
    // Local bounds from the extent (instanced boxes override it with their instances).
    virtual void UpdateLocalBounds();

    FVector BoxExtent = FVector(32, 32, 32);
    FLinearColor BaseColor = FLinearColor(0.5f, 0.5f, 0.5f, 1.0f);
    FLinearColor EmissiveColor = FLinearColor(0, 0, 0, 1);
};
