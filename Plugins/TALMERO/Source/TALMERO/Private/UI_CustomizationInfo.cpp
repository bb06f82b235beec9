/*
 * Builds the info section of the component's detail panel: one read-only line describing the
 * capture or output resolution, and a link-styled button that hands the resource package address
 * to the platform to open. The line's text comes from a bound getter that reads the instance
 * record and the processed render target each time it is queried. Because of that, it follows
 * changes to the mode and the target size without the rows being rebuilt.
 */
#include "DetailLayoutBuilder.h"
#include "Engine/TextureRenderTarget2D.h"
#include "HAL/PlatformProcess.h"
#include "Styling/AppStyle.h"
#include "SysMgr_SystemManager.h"
#include "UI_Customization.h"
#include "Widgets/Input/SButton.h"
#include "Widgets/Text/STextBlock.h"

#define LOCTEXT_NAMESPACE "VRCameraComponentCustomization"

namespace
{
// Where the full resource package (sample data sets, materials) is offered for download.
const TCHAR* const FullResourcePackageURL = TEXT("https://talmero.example/downloads/full-resource-package");
} // namespace

void FVRCameraComponentCustomization::BuildInfoSection(IDetailCategoryBuilder& Category)
{
    // The value text is bound to GetOutputInfoText rather than set once, so it is recomputed
    // whenever Slate queries it. The light cyan colour sets it apart from editable rows.
    Category.AddCustomRow(LOCTEXT("InfoRow", "Output Info"))
        .NameContent()[SNew(STextBlock).Text(LOCTEXT("InfoLabel", "输出信息"))]
        .ValueContent()[SNew(STextBlock)
                            .Text(this, &FVRCameraComponentCustomization::GetOutputInfoText)
                            .ColorAndOpacity(FLinearColor(0.7f, 0.9f, 1.0f, 1.0f))];

    // The NoBorder style and the hand cursor make this button look like a hyperlink. Its only
    // content is the coloured text block.
    Category.AddCustomRow(LOCTEXT("DownloadFullResourcePackageRow", "Download Full Resource Package"))
        .NameContent()[SNew(STextBlock).Text(LOCTEXT("DownloadFullResourcePackageLabel", "资源下载"))]
        .ValueContent()[SNew(SButton)
                            .ButtonStyle(&FAppStyle::Get().GetWidgetStyle<FButtonStyle>(TEXT("NoBorder")))
                            .Cursor(EMouseCursor::Hand)
                            .OnClicked(this,
                                       &FVRCameraComponentCustomization::OnDownloadFullResourcePackageClicked)
                                [SNew(STextBlock)
                                     .Text(LOCTEXT("DownloadFullResourcePackageText", "下载完整资源包"))
                                     .ColorAndOpacity(FLinearColor(0.35f, 0.65f, 1.0f, 1.0f))]];
}

// The result depends on the record's projection mode. A missing component gives the
// invalid-component text, and a missing record or mode 1 gives the panorama capture size. Any mode
// other than 1 or 2 gives the plain camera text, and mode 2 compares the theoretical output with
// the processed target's real size.
FText FVRCameraComponentCustomization::GetOutputInfoText() const
{
    if (!GetCameraComponent())
        return FText::FromString(TEXT("无效组件"));
    const FTalmeroInstanceData* Record = GetInstanceData();
    // A missing record falls into the panorama branch with 1024 as the size, so the text reads
    // 1024x1024.
    if (!Record || Record->VRProjectionMode == 1)
    {
        const int32 Resolution = Record ? Record->CaptureResolution : 1024;
        return FText::FromString(
            FString::Printf(TEXT("全景模式 | 捕获分辨率: %dx%d"), Resolution, Resolution));
    }
    if (Record->VRProjectionMode != 2)
        return FText::FromString(TEXT("常规相机模式"));

    const FIntPoint Output = Record->TheoreticalOutputResolution;
    // Until the processed target exists the output is compared with the default size.
    const UTextureRenderTarget2D* Target = Record->ProcessedRenderTarget;
    // For example, a theoretical output of 3840x1080 with a 1920x1080 target gives the longer text
    // listing both sizes. If the two sizes are equal, only the single size is shown.
    const FIntPoint Rendered =
        Target && IsValid(Target) ? FIntPoint(Target->SizeX, Target->SizeY) : FIntPoint(1920, 1080);
    if (Output == Rendered)
        return FText::FromString(FString::Printf(TEXT("输出分辨率: %dx%d"), Output.X, Output.Y));
    return FText::FromString(FString::Printf(TEXT("输出分辨率: %dx%d (限制为: %dx%d)"), Output.X, Output.Y,
                                             Rendered.X, Rendered.Y));
}

// LaunchURL gets no parameters and no error string, so any failure to open the address is not
// reported here. Returning Handled keeps the click from reaching other widgets.
FReply FVRCameraComponentCustomization::OnDownloadFullResourcePackageClicked()
{
    FPlatformProcess::LaunchURL(FullResourcePackageURL, nullptr, nullptr);
    return FReply::Handled();
}

#undef LOCTEXT_NAMESPACE
