/*
 * Tracks whether a render resource's RHI side exists, so init and release each run at most once
 * until the other runs. It also queues those calls on the render thread.
 */
#include "RenderResource.h"

FRenderResource::~FRenderResource() = default;

void FRenderResource::InitResource(FRHICommandListImmediate& RHICmdList)
{
    if (bInitialized)
        return;
    InitRHI(RHICmdList);
    bInitialized = true;
}

void FRenderResource::ReleaseResource()
{
    if (!bInitialized)
        return;
    ReleaseRHI();
    bInitialized = false;
}

void BeginInitResource(FRenderResource* Resource)
{
    if (!Resource)
        return;
    ENQUEUE_RENDER_COMMAND(InitCommand)
    ([Resource](FRHICommandListImmediate& RHICmdList) { Resource->InitResource(RHICmdList); });
}

void BeginReleaseResource(FRenderResource* Resource)
{
    if (!Resource)
        return;
    ENQUEUE_RENDER_COMMAND(ReleaseCommand)
    ([Resource](FRHICommandListImmediate&) { Resource->ReleaseResource(); });
}

void ReleaseResourceAndFlush(FRenderResource* Resource)
{
    BeginReleaseResource(Resource);
    FlushRenderingCommands();
}
