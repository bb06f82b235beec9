#pragma once
// Renders a scene capture component into its texture target (game thread); installed into the engine's scene
// interface by the renderer module.
class FSceneInterface;
class USceneCaptureComponent2D;

bool RenderSceneCapture(USceneCaptureComponent2D* Capture, FSceneInterface& Scene);
