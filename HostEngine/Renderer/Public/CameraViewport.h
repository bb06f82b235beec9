#pragma once
// Headless viewports that show what a camera actor sees, as a game viewport piloting that camera would.
//
// A viewport owns a render target of its size. Draw() builds a view family on it with one view: the camera
// actor is the view actor, the view sits at the camera component's world location and rotation with its
// horizontal field of view, the component's post-process settings (blendables included) are blended in with
// its blend weight, and the scene view extensions active for the camera's world are gathered for the family.
// With bConstrainAspectRatio the view is letterboxed to the component's aspect ratio, otherwise it fills the
// target.
//
// Registered viewports draw at the end of every engine-loop frame (FCoreDelegates::OnEndFrame).
#include "CoreMinimal.h"
#include "SceneTypes.h"
#include "ShowFlags.h"
#include "UObject/Object.h"

class ACameraActor;
class UTextureRenderTarget2D;

class FCameraViewport : public TSharedFromThis<FCameraViewport>
{
public:
    FCameraViewport(ACameraActor* InCamera, int32 InSizeX, int32 InSizeY);
    ~FCameraViewport();
    FCameraViewport(const FCameraViewport&) = delete;
    FCameraViewport& operator=(const FCameraViewport&) = delete;

    // Game thread. Nothing happens when the camera is gone or not in a world with a scene.
    void Draw();
    // Game thread: waits for the render thread, then reads the target (linear colours, top row first).
    bool ReadPixels(TArray<FLinearColor>& OutPixels);

    ACameraActor* GetCamera() const;
    UTextureRenderTarget2D* GetRenderTarget() const { return RenderTarget; }
    FSceneViewStateInterface* GetViewState() const { return ViewState.GetReference(); }
    FIntRect GetViewRect() const;
    int32 GetNumDraws() const { return NumDraws; }

    // Flags of the view family (game mode by default).
    // Game-mode flags; a game viewport shows the scene, not hit proxies.
    FEngineShowFlags ShowFlags = []
    {
        FEngineShowFlags Flags(ESFIM_Game);
        Flags.SetHitProxies(false);
        return Flags;
    }();
    FLinearColor ClearColor = FLinearColor(0, 0, 0, 1);

private:
    TWeakObjectPtr<ACameraActor> Camera;
    UTextureRenderTarget2D* RenderTarget = nullptr;
    FSceneViewStateReference ViewState;
    int32 SizeX;
    int32 SizeY;
    int32 NumDraws = 0;
};

// The viewports drawn by the engine loop. Registering the first one subscribes to the frame-end delegate,
// unregistering the last one unsubscribes.
struct FCameraViewports
{
    static void Register(const TSharedRef<FCameraViewport>& Viewport);
    static void Unregister(const TSharedRef<FCameraViewport>& Viewport);
    static void UnregisterAll();
    static int32 Num();
    // Draws every registered viewport (what the frame-end delegate does).
    static void DrawAll();
};
