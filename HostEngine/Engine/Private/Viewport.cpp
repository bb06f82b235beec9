/*
 * Reads a render target's texture back on the game thread, blocking until the render thread has
 * copied the pixels, and converts linear float pixels to 8-bit colours.
 */
#include "Viewport.h"
#include "RenderingThread.h"

bool FRenderTarget::ReadLinearColorPixels(TArray<FLinearColor>& OutPixels, FIntRect Rect)
{
    OutPixels.Reset();
    FRHITexture* Texture = GetRenderTargetTexture();
    if (!Texture)
        return false;
    bool bOk = false;
    TArray<FLinearColor>* Out = &OutPixels;
    TRefCountPtr<FRHITexture> Ref(Texture);
    // The command writes through Out and a reference to the local bOk; Ref holds a count on the
    // texture until the command has run.
    ENQUEUE_RENDER_COMMAND(ReadRenderTargetPixels)
    ([Ref, Out, Rect, &bOk](FRHICommandListImmediate& RHICmdList)
     { bOk = RHIReadTexturePixels(RHICmdList, Ref, *Out, Rect); });
    // Blocks until the command has run, so bOk is set and the local it refers to is still alive.
    FlushRenderingCommands();
    return bOk;
}

bool FRenderTarget::ReadPixels(TArray<FColor>& OutPixels, FIntRect Rect)
{
    OutPixels.Reset();
    TArray<FLinearColor> Linear;
    if (!ReadLinearColorPixels(Linear, Rect))
        return false;
    OutPixels.Reserve(Linear.Num());
    // Clamps to 0..1, scales to 255 and rounds with no gamma step: 0.5 becomes 127.5 + 0.5 = 128.
    auto To8 = [](float V) { return uint8(std::clamp(V, 0.0f, 1.0f) * 255.0f + 0.5f); };
    for (const FLinearColor& C : Linear)
        OutPixels.Add(FColor(To8(C.R), To8(C.G), To8(C.B), To8(C.A)));
    return true;
}
