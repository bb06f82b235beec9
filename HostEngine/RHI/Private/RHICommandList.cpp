/*
 * Records GPU work for a Vulkan-backed layer: compute and graphics command lists cache shaders,
 * render-pass targets, vertex streams and named shader parameters in a shared FCommandListState,
 * then turn them into dispatches, full-screen draws or mesh draws on a lazily created
 * vkrhi::CommandList. Parameters gather in a pending set that is merged per call, applied to a
 * pipeline's bindings at the draw or dispatch, and cleared when the shader or pipeline changes and
 * at each flush. Clears requested by a render pass wait until the first successful draw folds them
 * in, or until EndRenderPass issues them. While an FRHICommandRecorder exists, each command also
 * appends a record to one mutex-guarded global list. Texture read-back and upload helpers at the
 * end go through the immediate list.
 */
#include "RHICommandList.h"
#include "RHIPrivate.h"

#include <algorithm>
#include <cstring>
#include <vector>
#include <mutex>

using namespace HostEngineRHI;

namespace
{
// Guards GRecording and GRecords, which any thread may reach through FRHICommandRecorder's static
// members.
std::mutex GRecorderMutex;
bool GRecording = false;
// Records appended while recording; emptied when a recorder is constructed or destroyed.
TArray<FRHICommandRecord> GRecords;

// Picks one access by priority, UAV first, then render target, copy destination, copy source,
// shader read; for example SRVMask|CopySrc gives CopySource. With none of these flags bOutKnown is
// false and the returned ShaderRead is only a placeholder that Transition ignores.
vkrhi::TextureAccess ToTextureAccess(ERHIAccess Access, bool& bOutKnown)
{
    bOutKnown = true;
    if (EnumHasAnyFlags(Access, ERHIAccess::UAVMask))
        return vkrhi::TextureAccess::ShaderReadWrite;
    if (EnumHasAnyFlags(Access, ERHIAccess::RTV))
        return vkrhi::TextureAccess::ColorTarget;
    if (EnumHasAnyFlags(Access, ERHIAccess::CopyDest))
        return vkrhi::TextureAccess::CopyDest;
    if (EnumHasAnyFlags(Access, ERHIAccess::CopySrc))
        return vkrhi::TextureAccess::CopySource;
    if (EnumHasAnyFlags(Access, ERHIAccess::SRVMask))
        return vkrhi::TextureAccess::ShaderRead;
    bOutKnown = false;
    return vkrhi::TextureAccess::ShaderRead;
}

// Applies the gathered parameters to a pipeline's bindings; returns the names that the shaders declare.
// Strict on purpose: a name the shaders do not declare (unless the caller allowed unused names), and a
// resource they declare that nothing set, are logged as binding errors, so a misspelled binding shows instead
// of reading zero. A resource set to null on purpose is left empty without complaint. Empty resources get a
// placeholder so the GPU work stays valid.
TArray<FString> ApplyParameters(const TArray<FRHIBatchedShaderParameters::FEntry>& Entries,
                                vkrhi::ShaderBindings& Bindings, const FString& ShaderName)
{
    // Names that were actually set on the bindings; the caller puts these into the draw or
    // dispatch record.
    TArray<FString> Bound;
    // Names given a null resource on purpose, so the unbound-slot pass below fills them without
    // logging an error.
    std::vector<std::string> LeftEmpty;
    for (const FRHIBatchedShaderParameters::FEntry& E : Entries)
    {
        const std::string Name = ToStd(E.Name);
        if (!Bindings.Has(Name))
        {
            if (!E.bAllowUnused)
                KX_LOG(LogRHIBinding, Error, TEXT("%s: no shader parameter named %s"), *ShaderName, *E.Name);
            continue;
        }
        bool bOk = true;
        bool bEmpty = false;
        switch (E.Kind)
        {
        case FRHIShaderParameterInfo::EKind::Value:
            bOk = Bindings.SetParameter(Name, E.Bytes.GetData(), size_t(E.Bytes.Num()));
            break;
        case FRHIShaderParameterInfo::EKind::Texture:
            if (E.Texture)
                bOk = Bindings.SetTexture(Name, E.Texture->GetImpl());
            else
                bEmpty = true;
            break;
        case FRHIShaderParameterInfo::EKind::SRVBuffer:
            if (E.SRV && E.SRV->GetBuffer())
                bOk = Bindings.SetBuffer(Name, E.SRV->GetBuffer()->GetImpl());
            else if (E.SRV && E.SRV->GetTexture())
                bOk = Bindings.SetTexture(Name, E.SRV->GetTexture()->GetImpl());
            else
                bEmpty = true;
            break;
        case FRHIShaderParameterInfo::EKind::UAV:
            if (E.UAV && E.UAV->GetTexture())
                bOk = Bindings.SetTexture(Name, E.UAV->GetTexture()->GetImpl());
            else if (E.UAV && E.UAV->GetBuffer())
                bOk = Bindings.SetBuffer(Name, E.UAV->GetBuffer()->GetImpl());
            else
                bEmpty = true;
            break;
        case FRHIShaderParameterInfo::EKind::Sampler:
            if (E.Sampler)
                bOk = Bindings.SetSampler(Name, ToSamplerDesc(E.Sampler->GetInitializer()));
            else
                bEmpty = true;
            break;
        // Nothing is set for a uniform block entry, yet bOk stays true and bEmpty false, so its
        // name lands in Bound.
        case FRHIShaderParameterInfo::EKind::UniformBlock:
            break;
        }
        if (bEmpty)
            LeftEmpty.push_back(Name);
        else if (bOk)
            Bound.Add(E.Name);
        else
            KX_LOG(LogRHI, Error, TEXT("%s: parameter %s not bound: %s"), *ShaderName, *E.Name,
                   *FromStd(Bindings.LastError()));
    }
    // Second pass over the layout: each slot whose first element is still unset after the entries
    // were applied gets a placeholder so the pipeline has something valid bound.
    const auto& Info = *Bindings.LayoutInfo();
    for (size_t SlotIndex = 0; SlotIndex < Info.Slots.size(); ++SlotIndex)
    {
        const vkrhi::BindingSlot& Slot = Info.Slots[SlotIndex];
        // Slots with no elements are skipped, and only element 0 is checked to decide whether the
        // slot was filled.
        if (Bindings.Slots()[SlotIndex].empty() || Bindings.Slots()[SlotIndex][0].IsSet)
            continue;
        if (Slot.Kind != vkrhi::ResourceKind::UniformBlock &&
            std::find(LeftEmpty.begin(), LeftEmpty.end(), Slot.Name) == LeftEmpty.end())
            KX_LOG(LogRHIBinding, Error, TEXT("%s: shader resource %s is not bound"), *ShaderName,
                   *FromStd(Slot.Name));
        switch (Slot.Kind)
        {
        case vkrhi::ResourceKind::SampledTexture:
        case vkrhi::ResourceKind::StorageTexture:
            // The placeholder matches the slot's kind, texel kind and storage format; if
            // GetDummyTexture returns null the slot stays unset.
            if (vkrhi::TexturePtr Dummy = GetDummyTexture(Slot.Kind, Slot.TexelKind, Slot.StorageFormat))
                Bindings.SetTexture(Slot.Name, Dummy);
            break;
        case vkrhi::ResourceKind::StructuredBuffer:
        case vkrhi::ResourceKind::RWStructuredBuffer:
            if (vkrhi::BufferPtr Dummy = GetDummyBuffer())
                Bindings.SetBuffer(Slot.Name, Dummy);
            break;
        case vkrhi::ResourceKind::Sampler:
            // Samplers need no placeholder resource: a point-filtered, clamped sampler is built in
            // place.
            Bindings.SetSampler(
                Slot.Name, vkrhi::SamplerDesc{vkrhi::SamplerFilter::Point, vkrhi::SamplerAddress::Clamp});
            break;
        case vkrhi::ResourceKind::UniformBlock:
            break;
        }
    }
    return Bound;
}

// Merges a batch into the pending set by name: an entry with the same name replaces the existing
// one whole, keeping its position, and new names are appended. For example pending {A, B} merged
// with {B', C} becomes {A, B', C}.
void MergeParameters(TArray<FRHIBatchedShaderParameters::FEntry>& Into,
                     const FRHIBatchedShaderParameters& From)
{
    for (const FRHIBatchedShaderParameters::FEntry& E : From.GetEntries())
    {
        FRHIBatchedShaderParameters::FEntry* Existing = Into.FindByPredicate(
            [&](const FRHIBatchedShaderParameters::FEntry& X) { return X.Name.Equals(E.Name); });
        if (Existing)
            *Existing = E;
        else
            Into.Add(E);
    }
}
} // namespace

namespace HostEngineRHI
{
// Creates the underlying command list on first use, so a state that never recorded anything never
// allocates one.
vkrhi::CommandList& FCommandListState::GetList()
{
    if (!List)
        List = std::make_unique<vkrhi::CommandList>();
    return *List;
}

// Submits any recorded work before dropping the list, so work queued before a reset is not lost,
// then clears every cached shader, pipeline object, target, clear flag and stream.
void FCommandListState::Reset()
{
    if (List && !List->IsEmpty())
        List->Submit();
    List.reset();
    ComputeShader = nullptr;
    VertexShader = nullptr;
    PixelShader = nullptr;
    BlendState = nullptr;
    RasterizerState = nullptr;
    DepthStencilState = nullptr;
    PendingParameters.Empty();
    RenderPassTarget = nullptr;
    RenderPassTargets.Empty();
    PendingTargetClears.Empty();
    DepthTarget = nullptr;
    bPendingDepthClear = false;
    VertexDeclaration = nullptr;
    Streams.Empty();
    bInRenderPass = false;
}
} // namespace HostEngineRHI

// Resolves the texture a transition applies to: an explicit texture wins, then a UAV's texture,
// then an SRV's; buffer-only views give null and Transition skips them.
FRHITexture* FRHITransitionInfo::GetTexture() const
{
    if (Texture)
        return Texture;
    if (UAV)
        return UAV->GetTexture();
    if (SRV)
        return SRV->GetTexture();
    return nullptr;
}

// Counts every non-null entry, not only a leading run; BeginRenderPass by contrast stops at the
// first null entry.
int32 FRHIRenderPassInfo::GetNumColorRenderTargets() const
{
    int32 Count = 0;
    for (const FColorEntry& Entry : ColorRenderTargets)
        if (Entry.RenderTarget)
            ++Count;
    return Count;
}

// Matches names with FString::Equals. A reused entry keeps its old resource fields and only takes
// the batch's current bAllowUnused flag; the setters below overwrite Kind, so ApplyParameters
// reads only the field that matches the latest Kind.
FRHIBatchedShaderParameters::FEntry& FRHIBatchedShaderParameters::FindOrAdd(const FString& Name)
{
    for (FEntry& E : Entries)
        if (E.Name.Equals(Name))
        {
            E.bAllowUnused = bAllowUnused;
            return E;
        }
    FEntry& E = Entries.Emplace_GetRef();
    E.Name = Name;
    E.bAllowUnused = bAllowUnused;
    return E;
}

// Copies the raw bytes into the entry so the caller's buffer need not outlive the call; NumBytes
// of 0 leaves an empty value.
void FRHIBatchedShaderParameters::SetShaderParameter(const FString& Name, const void* Data, uint32 NumBytes)
{
    FEntry& E = FindOrAdd(Name);
    E.Kind = FRHIShaderParameterInfo::EKind::Value;
    E.Bytes.SetNum(int32(NumBytes));
    std::memcpy(E.Bytes.GetData(), Data, NumBytes);
}

void FRHIBatchedShaderParameters::SetShaderTexture(const FString& Name, FRHITexture* Texture)
{
    FEntry& E = FindOrAdd(Name);
    E.Kind = FRHIShaderParameterInfo::EKind::Texture;
    E.Texture = Texture;
}

void FRHIBatchedShaderParameters::SetShaderResourceViewParameter(const FString& Name,
                                                                 FRHIShaderResourceView* SRV)
{
    FEntry& E = FindOrAdd(Name);
    E.Kind = FRHIShaderParameterInfo::EKind::SRVBuffer;
    E.SRV = SRV;
}

void FRHIBatchedShaderParameters::SetUAVParameter(const FString& Name, FRHIUnorderedAccessView* UAV)
{
    FEntry& E = FindOrAdd(Name);
    E.Kind = FRHIShaderParameterInfo::EKind::UAV;
    E.UAV = UAV;
}

void FRHIBatchedShaderParameters::SetShaderSampler(const FString& Name, FRHISamplerState* Sampler)
{
    FEntry& E = FindOrAdd(Name);
    E.Kind = FRHIShaderParameterInfo::EKind::Sampler;
    E.Sampler = Sampler;
}

// Starting a recorder discards records from any earlier session and turns recording on. The
// records live in globals, so two recorders alive at once share one list and the first destroyed
// stops both.
FRHICommandRecorder::FRHICommandRecorder()
{
    std::lock_guard<std::mutex> Lock(GRecorderMutex);
    GRecords.Reset();
    GRecording = true;
}

// Stopping clears the records as well, so GetRecords must be called while the recorder is still
// alive.
FRHICommandRecorder::~FRHICommandRecorder()
{
    std::lock_guard<std::mutex> Lock(GRecorderMutex);
    GRecording = false;
    GRecords.Empty();
}

// Returns a copy taken under the lock, so the caller can walk it while other threads keep adding.
TArray<FRHICommandRecord> FRHICommandRecorder::GetRecords() const
{
    std::lock_guard<std::mutex> Lock(GRecorderMutex);
    return GRecords;
}

TArray<FRHICommandRecord> FRHICommandRecorder::GetRecords(FRHICommandRecord::EType Type) const
{
    std::lock_guard<std::mutex> Lock(GRecorderMutex);
    TArray<FRHICommandRecord> Out;
    for (const FRHICommandRecord& R : GRecords)
        if (R.Type == Type)
            Out.Add(R);
    return Out;
}

bool FRHICommandRecorder::IsRecording()
{
    std::lock_guard<std::mutex> Lock(GRecorderMutex);
    return GRecording;
}

// Checks GRecording again under the lock: callers test IsRecording first only to avoid building a
// record, and recording may stop between the two calls.
void FRHICommandRecorder::Add(FRHICommandRecord Record)
{
    std::lock_guard<std::mutex> Lock(GRecorderMutex);
    if (GRecording)
        GRecords.Add(std::move(Record));
}

// Attaches uploaded data to the first CreateBuffer record for this buffer pointer that has no
// contents yet, so a later buffer created at the same address gets its own data. Size is narrowed
// to int32.
void FRHICommandRecorder::SetBufferContents(const void* Buffer, const uint8* Data, uint64 Size)
{
    std::lock_guard<std::mutex> Lock(GRecorderMutex);
    if (!GRecording)
        return;
    for (FRHICommandRecord& R : GRecords)
    {
        if (R.Type == FRHICommandRecord::EType::CreateBuffer && R.Resource == Buffer && R.Contents.IsEmpty())
        {
            R.Contents = TArray<uint8>(Data, int32(Size));
            return;
        }
    }
}

FRHIComputeCommandList::FRHIComputeCommandList() : State(std::make_unique<FCommandListState>()) {}

// Flushing on destruction submits any work still recorded in the list.
FRHIComputeCommandList::~FRHIComputeCommandList()
{
    ImmediateFlush();
}

void FRHIComputeCommandList::Transition(std::initializer_list<FRHITransitionInfo> Infos)
{
    Transition(TArray<FRHITransitionInfo>(Infos));
}

// Only texture transitions reach the GPU list. Textures without a backing image are skipped, and
// unordered access on a texture created without TexCreate_UAV is warned about and skipped. A
// color-target transition is issued only for render-targetable textures, and unknown accesses are
// dropped. The record still holds the full Infos array, including skipped entries.
void FRHIComputeCommandList::Transition(const TArray<FRHITransitionInfo>& Infos)
{
    for (const FRHITransitionInfo& Info : Infos)
    {
        FRHITexture* Texture = Info.GetTexture();
        if (!Texture || !Texture->GetImpl())
            continue;
        if (EnumHasAnyFlags(Info.AccessAfter, ERHIAccess::UAVMask) &&
            !EnumHasAnyFlags(Texture->GetFlags(), TexCreate_UAV))
        {
            KX_LOG(LogRHI, Warning,
                   TEXT("Transition of %s to unordered access: the texture has no UAV support"),
                   *Texture->GetName());
            continue;
        }
        bool bKnown = false;
        const vkrhi::TextureAccess Access = ToTextureAccess(Info.AccessAfter, bKnown);
        if (bKnown && (Access != vkrhi::TextureAccess::ColorTarget ||
                       EnumHasAnyFlags(Texture->GetFlags(), TexCreate_RenderTargetable)))
            State->GetList().Transition(Texture->GetImpl(), Access);
    }
    if (FRHICommandRecorder::IsRecording())
    {
        FRHICommandRecord R;
        R.Type = FRHICommandRecord::EType::Transition;
        R.Transitions = Infos;
        FRHICommandRecorder::Add(std::move(R));
    }
}

// Changing shader drops pending parameters, so parameters must be set after SetComputeShader, not
// before.
void FRHIComputeCommandList::SetComputeShader(FRHIComputeShader* Shader)
{
    State->ComputeShader = Shader;
    State->PendingParameters.Reset();
}

void FRHIComputeCommandList::DispatchComputeShader(uint32 GroupsX, uint32 GroupsY, uint32 GroupsZ)
{
    FRHIComputeShader* Shader = State->ComputeShader;
    if (!Shader)
    {
        KX_LOG(LogRHI, Error, TEXT("Dispatch without a compute shader"));
        return;
    }
    // A null pipeline returns without logging here and without recording anything.
    std::shared_ptr<vkrhi::ComputePipeline> Pipeline = GetComputePipeline(Shader);
    if (!Pipeline)
        return;
    vkrhi::ShaderBindings Bindings(*Pipeline);
    // Bindings are built fresh for each dispatch from the pending parameters; the pending set is
    // kept, so consecutive dispatches with the same shader reuse it.
    TArray<FString> Bound = ApplyParameters(State->PendingParameters, Bindings, Shader->GetEntryPoint());
    // Recorded before the zero-group check and before the GPU call, so a dispatch of 0 groups or a
    // failed one still appears in the records.
    if (FRHICommandRecorder::IsRecording())
    {
        FRHICommandRecord R;
        R.Type = FRHICommandRecord::EType::Dispatch;
        R.Name = Shader->GetEntryPoint();
        R.Groups = FIntVector(int32(GroupsX), int32(GroupsY), int32(GroupsZ));
        R.BoundParameters = Bound;
        R.Resource = Shader;
        FRHICommandRecorder::Add(std::move(R));
    }
    // Any zero group count means no work, for example (8, 0, 1); the dispatch is not sent to the
    // list.
    if (GroupsX == 0 || GroupsY == 0 || GroupsZ == 0)
        return;
    std::string Error;
    if (!State->GetList().Dispatch(Pipeline, Bindings, GroupsX, GroupsY, GroupsZ, &Error))
        KX_LOG(LogRHI, Error, TEXT("Dispatch of %s failed: %s"), *Shader->GetEntryPoint(), *FromStd(Error));
}

// Shader is ignored: parameters go into the one pending set used by the next dispatch or draw,
// whichever shader that uses. The caller's batch is emptied afterwards so it can be reused.
void FRHIComputeCommandList::SetBatchedShaderParameters(FRHIShader* Shader,
                                                        FRHIBatchedShaderParameters& Parameters)
{
    (void)Shader;
    MergeParameters(State->PendingParameters, Parameters);
    Parameters.Reset();
}

// Each single-parameter setter wraps one value in a temporary batch and merges it, so it replaces
// any pending entry with the same name.
void FRHIComputeCommandList::SetShaderParameter(FRHIShader* Shader, const FString& Name, const void* Data,
                                                uint32 NumBytes)
{
    FRHIBatchedShaderParameters P;
    P.SetShaderParameter(Name, Data, NumBytes);
    SetBatchedShaderParameters(Shader, P);
}

void FRHIComputeCommandList::SetShaderTexture(FRHIShader* Shader, const FString& Name, FRHITexture* Texture)
{
    FRHIBatchedShaderParameters P;
    P.SetShaderTexture(Name, Texture);
    SetBatchedShaderParameters(Shader, P);
}

void FRHIComputeCommandList::SetShaderSampler(FRHIShader* Shader, const FString& Name,
                                              FRHISamplerState* Sampler)
{
    FRHIBatchedShaderParameters P;
    P.SetShaderSampler(Name, Sampler);
    SetBatchedShaderParameters(Shader, P);
}

void FRHIComputeCommandList::SetShaderResourceViewParameter(FRHIShader* Shader, const FString& Name,
                                                            FRHIShaderResourceView* SRV)
{
    FRHIBatchedShaderParameters P;
    P.SetShaderResourceViewParameter(Name, SRV);
    SetBatchedShaderParameters(Shader, P);
}

void FRHIComputeCommandList::SetUAVParameter(FRHIShader* Shader, const FString& Name,
                                             FRHIUnorderedAccessView* UAV)
{
    FRHIBatchedShaderParameters P;
    P.SetUAVParameter(Name, UAV);
    SetBatchedShaderParameters(Shader, P);
}

// Only texture UAVs are cleared; a buffer UAV or null returns with no clear and no record. The
// record is added even when the clear call failed.
void FRHIComputeCommandList::ClearUAVFloat(FRHIUnorderedAccessView* UAV, const FVector4f& Values)
{
    if (!UAV || !UAV->GetTexture())
        return;
    std::string Error;
    if (!State->GetList().ClearTexture(UAV->GetTexture()->GetImpl(),
                                       vkrhi::ClearColor::FromFloat(Values.X, Values.Y, Values.Z, Values.W),
                                       &Error))
        KX_LOG(LogRHI, Error, TEXT("Clear of %s failed: %s"), *UAV->GetTexture()->GetName(), *FromStd(Error));
    if (FRHICommandRecorder::IsRecording())
    {
        FRHICommandRecord R;
        R.Type = FRHICommandRecord::EType::ClearUAV;
        R.Name = UAV->GetTexture()->GetName();
        R.Resource = UAV->GetTexture();
        FRHICommandRecorder::Add(std::move(R));
    }
}

// Drops pending parameters, streams and Scratch before submitting, so their references do not keep
// resources alive after the flush; parameters and streams must be set again before the next
// dispatch or draw. Submission errors of type vkrhi::Error are logged, not rethrown.
void FRHIComputeCommandList::ImmediateFlush(EImmediateFlushType Type)
{
    (void)Type;
    if (!State)
        return;
    // Parameters and streams keep resources alive: none outlives the work that used it.
    State->PendingParameters.Empty();
    State->Streams.Empty();
    Scratch.Reset();
    if (!State->List || State->List->IsEmpty())
        return;
    try
    {
        State->List->Submit();
    }
    catch (const vkrhi::Error& E)
    {
        KX_LOG(LogRHI, Error, TEXT("Submission failed: %s"), *FromStd(E.what()));
    }
}

// Region choice: with a positive size on both axes the rectangle is taken as given. With no size
// but a nonzero source position it runs to the source's far edge, for example a 256x128 source at
// (64, 32) gives 192x96. Otherwise no region is passed.
void FRHICommandList::CopyTexture(FRHITexture* Source, FRHITexture* Dest, const FRHICopyTextureInfo& Info)
{
    if (!Source || !Dest || !Source->GetImpl() || !Dest->GetImpl())
        return;
    std::optional<vkrhi::Rect> Region;
    if (Info.Size.X > 0 && Info.Size.Y > 0)
        Region = vkrhi::Rect{Info.SourcePosition.X, Info.SourcePosition.Y, uint32(Info.Size.X),
                             uint32(Info.Size.Y)};
    else if (Info.SourcePosition.X != 0 || Info.SourcePosition.Y != 0)
        Region = vkrhi::Rect{Info.SourcePosition.X, Info.SourcePosition.Y,
                             Source->GetSizeX() - uint32(Info.SourcePosition.X),
                             Source->GetSizeY() - uint32(Info.SourcePosition.Y)};
    std::string Error;
    if (!State->GetList().CopyTexture(Source->GetImpl(), Dest->GetImpl(), Region, Info.DestPosition.X,
                                      Info.DestPosition.Y, &Error))
        KX_LOG(LogRHI, Error, TEXT("Copy %s -> %s failed: %s"), *Source->GetName(), *Dest->GetName(),
               *FromStd(Error));
    if (FRHICommandRecorder::IsRecording())
    {
        FRHICommandRecord R;
        R.Type = FRHICommandRecord::EType::CopyTexture;
        R.Name = Source->GetName() + TEXT(" -> ") + Dest->GetName();
        // The record names both textures but points at the destination, with the requested size in
        // Groups.
        R.Resource = Dest;
        R.Groups = Info.Size;
        FRHICommandRecorder::Add(std::move(R));
    }
}

// Beginning a pass while one is open logs an error and ends the open pass first, which issues that
// pass's still-pending clears.
void FRHICommandList::BeginRenderPass(const FRHIRenderPassInfo& Info, const TCHAR* Name)
{
    if (State->bInRenderPass)
    {
        KX_LOG(LogRHI, Error, TEXT("BeginRenderPass %s inside render pass %s"), Name ? Name : TEXT(""),
               *State->RenderPassName);
        EndRenderPass();
    }
    // Entry 0 is the primary target: its clear is tracked in bPendingClear and it is what the
    // records and the full-screen path use. Info must hold at least one color entry, even if that
    // entry's target is null.
    const FRHIRenderPassInfo::FColorEntry& Entry = Info.ColorRenderTargets[0];
    State->bInRenderPass = true;
    State->RenderPassName = Name ? Name : TEXT("");
    State->RenderPassTarget = Entry.RenderTarget;
    State->RenderPassAction = Entry.Action;
    State->bPendingClear = GetLoadAction(Entry.Action) == ERenderTargetLoadAction::EClear;
    State->Viewport.reset();
    State->RenderPassTargets.Reset();
    State->PendingTargetClears.Reset();
    // Targets are taken up to the first null entry, so only a contiguous leading run joins the
    // pass. Each gets a 0 or 1 clear flag at the same index.
    for (const FRHIRenderPassInfo::FColorEntry& Color : Info.ColorRenderTargets)
    {
        if (!Color.RenderTarget)
            break;
        State->RenderPassTargets.Add(Color.RenderTarget);
        State->PendingTargetClears.Add(GetLoadAction(Color.Action) == ERenderTargetLoadAction::EClear ? 1
                                                                                                      : 0);
        // Entry 0 is skipped here because it is checked once below, even when its target is null;
        // this avoids logging it twice.
        if (!EnumHasAnyFlags(Color.RenderTarget->GetFlags(), TexCreate_RenderTargetable) && &Color != &Entry)
            KX_LOG(LogRHI, Error, TEXT("Render pass %s: %s is not a render target"), *State->RenderPassName,
                   *Color.RenderTarget->GetName());
    }
    State->DepthTarget = Info.DepthStencilRenderTarget.DepthStencilTarget;
    // A depth clear is pending only when a depth target exists and its load action is clear.
    State->bPendingDepthClear =
        State->DepthTarget &&
        GetDepthLoadAction(Info.DepthStencilRenderTarget.Action) == ERenderTargetLoadAction::EClear;
    if (State->DepthTarget &&
        !EnumHasAnyFlags(State->DepthTarget->GetFlags(), TexCreate_DepthStencilTargetable))
        KX_LOG(LogRHI, Error, TEXT("Render pass %s: %s is not a depth target"), *State->RenderPassName,
               *State->DepthTarget->GetName());
    if (Entry.RenderTarget && !EnumHasAnyFlags(Entry.RenderTarget->GetFlags(), TexCreate_RenderTargetable))
        KX_LOG(LogRHI, Error, TEXT("Render pass %s: %s is not a render target"), *State->RenderPassName,
               *Entry.RenderTarget->GetName());
    if (FRHICommandRecorder::IsRecording())
    {
        FRHICommandRecord R;
        R.Type = FRHICommandRecord::EType::BeginRenderPass;
        R.Name = State->RenderPassName;
        R.Resource = Entry.RenderTarget;
        R.Action = Entry.Action;
        FRHICommandRecorder::Add(std::move(R));
    }
}

void FRHICommandList::EndRenderPass()
{
    if (!State->bInRenderPass)
        return;
    // Clears that no successful draw consumed are issued here, so a pass with a clear action and
    // no draws still clears its targets.
    if (State->bPendingClear && State->RenderPassTarget)
    {
        const FLinearColor C = State->RenderPassTarget->GetClearColor();
        State->GetList().ClearTexture(State->RenderPassTarget->GetImpl(),
                                      vkrhi::ClearColor::FromFloat(C.R, C.G, C.B, C.A));
    }
    // The other targets' clears, when no draw took them over.
    for (int32 I = 1; I < State->RenderPassTargets.Num(); ++I)
    {
        if (!State->PendingTargetClears[I])
            continue;
        const FLinearColor C = State->RenderPassTargets[I]->GetClearColor();
        State->GetList().ClearTexture(State->RenderPassTargets[I]->GetImpl(),
                                      vkrhi::ClearColor::FromFloat(C.R, C.G, C.B, C.A));
    }
    // Depth is cleared through the color clear path with the depth value carried in the red
    // channel of the target's clear color.
    if (State->bPendingDepthClear && State->DepthTarget)
        State->GetList().ClearTexture(
            State->DepthTarget->GetImpl(),
            vkrhi::ClearColor::FromFloat(State->DepthTarget->GetClearColor().R, 0, 0, 0));
    State->bInRenderPass = false;
    State->bPendingClear = false;
    State->RenderPassTarget = nullptr;
    State->RenderPassTargets.Reset();
    State->PendingTargetClears.Reset();
    State->DepthTarget = nullptr;
    State->bPendingDepthClear = false;
    State->Viewport.reset();
    // RenderPassName is not reset above, so the record still carries the ended pass's name.
    if (FRHICommandRecorder::IsRecording())
    {
        FRHICommandRecord R;
        R.Type = FRHICommandRecord::EType::EndRenderPass;
        R.Name = State->RenderPassName;
        FRHICommandRecorder::Add(std::move(R));
    }
}

bool FRHICommandList::IsInsideRenderPass() const
{
    return State->bInRenderPass;
}

// With a primary target the count is the number of pass targets but at least 1; with none it is 0.
// Formats fill at most 8 slots, for example three targets fill formats 0 to 2.
void FRHICommandList::ApplyCachedRenderTargets(FGraphicsPipelineStateInitializer& Init) const
{
    Init.RenderTargetsEnabled =
        State->RenderPassTarget ? uint32(std::max(1, State->RenderPassTargets.Num())) : 0;
    Init.RenderTargetFormats[0] = State->RenderPassTarget ? State->RenderPassTarget->GetFormat() : PF_Unknown;
    for (int32 I = 1; I < State->RenderPassTargets.Num() && I < 8; ++I)
        Init.RenderTargetFormats[I] = State->RenderPassTargets[I]->GetFormat();
}

// Depth range is ignored and coordinates are truncated to integers, so (10.7, 0, 0, 64.9, 32, 1)
// gives X 10 to 64, a 54-pixel width. A reversed or empty range is stored as a zero-size rect,
// which DrawPrimitive treats as nothing to draw.
void FRHICommandList::SetViewport(float MinX, float MinY, float MinZ, float MaxX, float MaxY, float MaxZ)
{
    (void)MinZ;
    (void)MaxZ;
    const int32 X0 = int32(MinX), Y0 = int32(MinY), X1 = int32(MaxX), Y1 = int32(MaxY);
    if (X1 <= X0 || Y1 <= Y0)
    {
        State->Viewport = vkrhi::Rect{X0, Y0, 0, 0};
        return;
    }
    State->Viewport = vkrhi::Rect{X0, Y0, uint32(X1 - X0), uint32(Y1 - Y0)};
}

void FRHICommandList::SetScissorRect(bool, uint32, uint32, uint32, uint32) {}

void FRHICommandList::SetGraphicsPipelineStateDirect(const FGraphicsPipelineStateInitializer& Init,
                                                     uint32 StencilRef)
{
    (void)StencilRef;
    // Only the state is cached here; the pipeline is looked up at each draw from these fields.
    State->VertexShader = Init.BoundShaderState.VertexShaderRHI;
    State->PixelShader = Init.BoundShaderState.PixelShaderRHI;
    State->BlendState = Init.BlendState;
    State->RasterizerState = Init.RasterizerState;
    State->DepthStencilState = Init.DepthStencilState;
    State->PrimitiveType = Init.PrimitiveType;
    State->VertexDeclaration = Init.BoundShaderState.VertexDeclarationRHI;
    // As with SetComputeShader, parameters must be set after the pipeline state, since this
    // empties the pending set.
    State->PendingParameters.Reset();
    // The Vulkan layer's pipelines are opaque: say so when asked for more. Depth needs a depth target.
    if (Init.BlendState && !Init.BlendState->IsOpaque())
        KX_LOG(LogRHI, Warning, TEXT("Graphics pipeline: blending other than opaque is drawn opaque"));
    if (Init.DepthStencilState &&
        (Init.DepthStencilState->bEnableDepthWrite || Init.DepthStencilState->DepthTest != CF_Always) &&
        !State->DepthTarget)
        KX_LOG(LogRHI, Warning, TEXT("Graphics pipeline: depth test or write without a depth target"));
}

namespace
{
// Draws that vertex buffers, several targets or depth make: through the Vulkan layer's mesh pipelines.
bool NeedsMeshPath(const FCommandListState& S)
{
    // For example a single color target with no vertex elements and no depth goes to the
    // full-screen path instead.
    return (S.VertexDeclaration && !S.VertexDeclaration->GetElements().IsEmpty()) ||
           S.RenderPassTargets.Num() > 1 || S.DepthTarget;
}

// The record of a draw into Target (the first target of the pass): its shaders, bound parameters and
// viewport (all of Target when none was set).
FRHICommandRecord DrawRecord(const FCommandListState& S, const TArray<FString>& Bound,
                             const FRHITexture* Target)
{
    // Dereferences both shaders and Target, so all three must be non-null.
    FRHICommandRecord R;
    R.Type = FRHICommandRecord::EType::Draw;
    R.Name = S.VertexShader->GetEntryPoint();
    R.PixelShaderEntry = S.PixelShader->GetEntryPoint();
    R.BoundParameters = Bound;
    R.Resource = Target;
    // The cached viewport is stored as origin and size and converted to min and max corners: X 8,
    // Y 4, 16x16 becomes (8, 4, 24, 20).
    if (S.Viewport)
        R.Viewport = FIntRect(S.Viewport->X, S.Viewport->Y, S.Viewport->X + int32(S.Viewport->Width),
                              S.Viewport->Y + int32(S.Viewport->Height));
    else
        R.Viewport = FIntRect(0, 0, int32(Target->GetSizeX()), int32(Target->GetSizeY()));
    return R;
}

// Shared body of indexed and non-indexed mesh draws. It needs an open pass with at least one color
// or depth target, both shaders, and a triangle list; otherwise it logs and returns without a
// record.
void DrawMesh(FCommandListState& S, FRHIBuffer* IndexBuffer, uint32 Count, uint32 First, int32 VertexOffset,
              uint32 NumInstances, uint32 FirstInstance, const TCHAR* Call)
{
    if (!S.bInRenderPass || (S.RenderPassTargets.IsEmpty() && !S.DepthTarget))
    {
        KX_LOG(LogRHI, Error, TEXT("%s outside a render pass"), Call);
        return;
    }
    if (!S.VertexShader || !S.PixelShader)
    {
        KX_LOG(LogRHI, Error, TEXT("%s without a graphics pipeline state"), Call);
        return;
    }
    if (S.PrimitiveType != PT_TriangleList)
    {
        KX_LOG(LogRHI, Error, TEXT("%s: only triangle lists are supported"), Call);
        return;
    }
    std::shared_ptr<vkrhi::MeshPipeline> Pipeline = GetMeshPipeline(
        S.VertexShader, S.PixelShader, S.VertexDeclaration, S.DepthStencilState, S.RasterizerState);
    if (!Pipeline)
        return;
    vkrhi::ShaderBindings Bindings(*Pipeline);
    TArray<FString> Bound = ApplyParameters(S.PendingParameters, Bindings, S.PixelShader->GetEntryPoint());

    // Pending clears go to the GPU with the draw instead of as separate clears: target 0 uses
    // bPendingClear, the others their PendingTargetClears entry.
    vkrhi::MeshTargets Targets;
    for (int32 I = 0; I < S.RenderPassTargets.Num(); ++I)
    {
        const FRHITexture* T = S.RenderPassTargets[I];
        const bool bClear = I == 0 ? S.bPendingClear : S.PendingTargetClears[I];
        const FLinearColor C = T->GetClearColor();
        Targets.Colors.push_back(T->GetImpl());
        Targets.ClearColors.push_back(bClear);
        Targets.ClearValues.push_back(vkrhi::ClearColor::FromFloat(C.R, C.G, C.B, C.A));
    }
    if (S.DepthTarget)
    {
        Targets.Depth = S.DepthTarget->GetImpl();
        Targets.ClearDepth = S.bPendingDepthClear;
        Targets.DepthClearValue = S.DepthTarget->GetClearColor().R;
    }
    Targets.Viewport = S.Viewport;

    vkrhi::MeshDraw Draw;
    // Builds one vertex buffer slot for each stream the pipeline declares; streams never set, or
    // set to null, go through as null with offset 0.
    const int32 NumStreams = int32(Pipeline->Desc().Streams.size());
    for (int32 I = 0; I < NumStreams; ++I)
    {
        const bool bSet = I < S.Streams.Num() && S.Streams[I].Buffer;
        Draw.VertexBuffers.push_back(bSet ? S.Streams[I].Buffer->GetImpl() : nullptr);
        Draw.VertexOffsets.push_back(bSet ? S.Streams[I].Offset : 0);
    }
    if (IndexBuffer)
    {
        Draw.IndexBuffer = IndexBuffer->GetImpl();
        // Only a stride of 2 selects 16-bit indices; any other stride, including 0, is read as
        // 32-bit.
        Draw.Index32 = IndexBuffer->GetStride() != 2;
    }
    Draw.Count = Count;
    Draw.First = First;
    Draw.VertexOffset = VertexOffset;
    Draw.InstanceCount = NumInstances;
    Draw.FirstInstance = FirstInstance;

    if (FRHICommandRecorder::IsRecording())
    {
        // The record's target is the first color target, or the depth target in a depth-only pass.
        FRHICommandRecord R =
            DrawRecord(S, Bound,
                       S.RenderPassTargets.IsEmpty() ? S.DepthTarget.GetReference()
                                                     : S.RenderPassTargets[0].GetReference());
        // Size is the total index or vertex count over all instances, widened to 64 bits first: 6
        // indices times 4 instances gives 24.
        R.Size = uint64(Count) * NumInstances;
        FRHICommandRecorder::Add(std::move(R));
    }
    std::string Error;
    if (!S.GetList().DrawMesh(Pipeline, Bindings, Targets, Draw, &Error))
    {
        KX_LOG(LogRHI, Error, TEXT("%s of %s failed in render pass %s: %s"), Call,
               *S.PixelShader->GetEntryPoint(), *S.RenderPassName, *FromStd(Error));
        return;
    }
    // The clears happened with this draw.
    S.bPendingClear = false;
    for (int32 I = 0; I < S.PendingTargetClears.Num(); ++I)
        S.PendingTargetClears[I] = 0;
    S.bPendingDepthClear = false;
}
} // namespace

// Up to 16 streams are accepted. The array grows to fit the index, so setting stream 2 on an empty
// list adds three entries, the first two empty.
void FRHICommandList::SetStreamSource(uint32 StreamIndex, FRHIBuffer* VertexBuffer, uint32 Offset)
{
    if (StreamIndex >= 16)
    {
        KX_LOG(LogRHI, Error, TEXT("SetStreamSource: stream %u is out of range"), StreamIndex);
        return;
    }
    while (State->Streams.Num() <= int32(StreamIndex))
        State->Streams.Emplace();
    State->Streams[StreamIndex].Buffer = VertexBuffer;
    State->Streams[StreamIndex].Offset = Offset;
}

void FRHICommandList::DrawIndexedPrimitive(FRHIBuffer* IndexBuffer, int32 BaseVertexIndex,
                                           uint32 FirstInstance, uint32 NumVertices, uint32 StartIndex,
                                           uint32 NumPrimitives, uint32 NumInstances)
{
    (void)NumVertices;
    // A null index buffer or one without a backing buffer is refused before DrawMesh; only
    // triangle lists reach the GPU, so the index count is NumPrimitives * 3.
    if (!IndexBuffer || !IndexBuffer->GetImpl())
    {
        KX_LOG(LogRHI, Error, TEXT("DrawIndexedPrimitive without an index buffer"));
        return;
    }
    DrawMesh(*State, IndexBuffer, NumPrimitives * 3, StartIndex, BaseVertexIndex, NumInstances, FirstInstance,
             TEXT("DrawIndexedPrimitive"));
}

// Draws needing vertex streams, several targets or depth take the mesh path; everything else must
// be exactly one full-screen triangle into the pass's primary target.
void FRHICommandList::DrawPrimitive(uint32 BaseVertexIndex, uint32 NumPrimitives, uint32 NumInstances)
{
    FCommandListState& S = *State;
    if (NeedsMeshPath(S))
    {
        DrawMesh(S, nullptr, NumPrimitives * 3, BaseVertexIndex, 0, NumInstances, 0, TEXT("DrawPrimitive"));
        return;
    }
    if (!S.bInRenderPass || !S.RenderPassTarget)
    {
        KX_LOG(LogRHI, Error, TEXT("DrawPrimitive outside a render pass"));
        return;
    }
    if (BaseVertexIndex != 0 || NumPrimitives != 1 || NumInstances != 1 || S.PrimitiveType != PT_TriangleList)
    {
        KX_LOG(LogRHI, Error,
               TEXT("DrawPrimitive(%u, %u, %u): only one full-screen triangle per draw is supported"),
               BaseVertexIndex, NumPrimitives, NumInstances);
        return;
    }
    std::shared_ptr<vkrhi::FullscreenPipeline> Pipeline = GetGraphicsPipeline(S.VertexShader, S.PixelShader);
    if (!Pipeline)
        return;
    vkrhi::ShaderBindings Bindings(*Pipeline);
    TArray<FString> Bound = ApplyParameters(S.PendingParameters, Bindings, S.PixelShader->GetEntryPoint());
    vkrhi::RenderTarget Target;
    Target.Target = S.RenderPassTarget->GetImpl();
    Target.Viewport = S.Viewport;
    // A pending clear of the primary target is folded into this draw and marked done at once,
    // before the zero-size viewport check below.
    Target.Clear = S.bPendingClear;
    const FLinearColor C = S.RenderPassTarget->GetClearColor();
    Target.ClearValue = vkrhi::ClearColor::FromFloat(C.R, C.G, C.B, C.A);
    S.bPendingClear = false;
    if (FRHICommandRecorder::IsRecording())
    {
        FRHICommandRecorder::Add(DrawRecord(S, Bound, S.RenderPassTarget));
    }
    // A zero-size viewport, as SetViewport stores for an empty range, skips the GPU draw after the
    // record is added.
    if (S.Viewport && (S.Viewport->Width == 0 || S.Viewport->Height == 0))
        return;
    std::string Error;
    if (!S.GetList().DrawFullscreen(Pipeline, Bindings, Target, &Error))
        KX_LOG(LogRHI, Error, TEXT("Draw of %s into %s failed: %s"), *S.PixelShader->GetEntryPoint(),
               *S.RenderPassTarget->GetName(), *FromStd(Error));
}

// The lock, unlock and creation calls forward to the global RHI functions and do not touch this
// list's State.
void* FRHICommandList::LockBuffer(FRHIBuffer* Buffer, uint32 Offset, uint32 SizeRHI,
                                  EResourceLockMode LockMode)
{
    return RHILockBuffer(Buffer, Offset, SizeRHI, LockMode);
}

void FRHICommandList::UnlockBuffer(FRHIBuffer* Buffer)
{
    RHIUnlockBuffer(Buffer);
}

TRefCountPtr<FRHIBuffer> FRHICommandList::CreateBuffer(uint32 Size, EBufferUsageFlags Usage, uint32 Stride,
                                                       ERHIAccess InitialState,
                                                       FRHIResourceCreateInfo& CreateInfo)
{
    return RHICreateBuffer(Size, Usage, Stride, InitialState, CreateInfo);
}

TRefCountPtr<FRHIBuffer> FRHICommandList::CreateVertexBuffer(uint32 Size, EBufferUsageFlags Usage,
                                                             FRHIResourceCreateInfo& CreateInfo)
{
    return RHICreateVertexBuffer(Size, Usage, CreateInfo);
}

TRefCountPtr<FRHIBuffer> FRHICommandList::CreateStructuredBuffer(uint32 Stride, uint32 Size,
                                                                 EBufferUsageFlags Usage,
                                                                 FRHIResourceCreateInfo& CreateInfo)
{
    return RHICreateStructuredBuffer(Stride, Size, Usage, CreateInfo);
}

TRefCountPtr<FRHIShaderResourceView> FRHICommandList::CreateShaderResourceView(FRHIBuffer* Buffer,
                                                                               uint32 Stride, uint8 Format)
{
    return RHICreateShaderResourceView(Buffer, Stride, Format);
}

TRefCountPtr<FRHIShaderResourceView> FRHICommandList::CreateShaderResourceView(FRHITexture* Texture,
                                                                               uint8 MipLevel)
{
    return RHICreateShaderResourceView(Texture, MipLevel);
}

TRefCountPtr<FRHIUnorderedAccessView> FRHICommandList::CreateUnorderedAccessView(FRHITexture* Texture,
                                                                                 uint32 MipLevel)
{
    return RHICreateUnorderedAccessView(Texture, MipLevel);
}

// Created on the first call through a function-local static, whose initialization C++ makes
// thread-safe; each later call returns the same instance.
FRHICommandListImmediate& FRHICommandListImmediate::Get()
{
    static FRHICommandListImmediate* Instance = new FRHICommandListImmediate();
    return *Instance;
}

namespace
{
// Reads one channel of one texel and converts it to float. Half formats take 2 bytes per channel
// and float formats 4, so channel 2 of RGBA32F starts at byte 8. RGBA8 is normalized, so 128 gives
// about 0.502, and R32_UINT is converted by value, so 7 gives 7.0. A channel the format lacks, or
// an unlisted format, sets bPresent false.
float ConvertComponent(const uint8* Texel, vkrhi::Format Format, int32 Channel, bool& bPresent)
{
    bPresent = true;
    switch (Format)
    {
    case vkrhi::Format::RGBA8_UNORM:
        return Texel[Channel] / 255.0f;
    case vkrhi::Format::RGBA16F:
    {
        uint16 H;
        std::memcpy(&H, Texel + Channel * 2, 2);
        return HalfToFloat(H);
    }
    case vkrhi::Format::RGBA32F:
    {
        float F;
        std::memcpy(&F, Texel + Channel * 4, 4);
        return F;
    }
    case vkrhi::Format::R32F:
    case vkrhi::Format::R32_UINT:
        if (Channel > 0)
            break;
        if (Format == vkrhi::Format::R32F)
        {
            float F;
            std::memcpy(&F, Texel, 4);
            return F;
        }
        else
        {
            uint32 U;
            std::memcpy(&U, Texel, 4);
            return float(U);
        }
    case vkrhi::Format::R16F:
    case vkrhi::Format::RG16F:
        if (Channel > (Format == vkrhi::Format::R16F ? 0 : 1))
            break;
        {
            uint16 H;
            std::memcpy(&H, Texel + Channel * 2, 2);
            return HalfToFloat(H);
        }
    case vkrhi::Format::RG32F:
        if (Channel > 1)
            break;
        {
            float F;
            std::memcpy(&F, Texel + Channel * 4, 4);
            return F;
        }
    default:
        break;
    }
    bPresent = false;
    return 0.0f;
}
} // namespace

// Queues a whole-texture read-back, then flushes the immediate list so the copy is submitted; that
// flush also drops pending parameters and streams. If the data is not ready right after the flush
// it returns false with OutBytes empty.
bool RHIReadTextureBytes(FRHICommandListImmediate& RHICmdList, FRHITexture* Texture, TArray<uint8>& OutBytes)
{
    OutBytes.Reset();
    if (!Texture || !Texture->GetImpl())
        return false;
    vkrhi::CommandList& List = RHICmdList.GetState().GetList();
    std::string Error;
    std::shared_ptr<vkrhi::TextureReadback> Readback =
        List.ReadTexture(Texture->GetImpl(), std::nullopt, &Error);
    if (!Readback)
    {
        KX_LOG(LogRHI, Error, TEXT("Read-back of %s failed: %s"), *Texture->GetName(), *FromStd(Error));
        return false;
    }
    RHICmdList.ImmediateFlush();
    if (!Readback->Ready())
        return false;
    OutBytes = TArray<uint8>(Readback->Data().data(), int32(Readback->Data().size()));
    return true;
}

// Turns a read-back into linear colors row by row over the requested rectangle; missing channels
// keep the defaults 0, 0, 0 and alpha 1.
bool RHIReadTexturePixels(FRHICommandListImmediate& RHICmdList, FRHITexture* Texture,
                          TArray<FLinearColor>& OutPixels, FIntRect Rect)
{
    OutPixels.Reset();
    TArray<uint8> Bytes;
    if (!RHIReadTextureBytes(RHICmdList, Texture, Bytes))
        return false;
    const vkrhi::Format Format = Texture->GetImpl()->GetFormat();
    const uint32 Bpp = vkrhi::BytesPerPixel(Format);
    const int32 W = int32(Texture->GetSizeX());
    const int32 H = int32(Texture->GetSizeY());
    // An empty or reversed rectangle means the whole texture. Otherwise it is clamped to the
    // texture, so (-5, 10, 300, 20) on a 256x256 texture becomes (0, 10, 256, 20).
    if (Rect.Width() <= 0 || Rect.Height() <= 0)
        Rect = FIntRect(0, 0, W, H);
    Rect.Min.X = std::clamp(Rect.Min.X, 0, W);
    Rect.Min.Y = std::clamp(Rect.Min.Y, 0, H);
    Rect.Max.X = std::clamp(Rect.Max.X, Rect.Min.X, W);
    Rect.Max.Y = std::clamp(Rect.Max.Y, Rect.Min.Y, H);
    OutPixels.Reserve(Rect.Width() * Rect.Height());
    for (int32 Y = Rect.Min.Y; Y < Rect.Max.Y; ++Y)
    {
        for (int32 X = Rect.Min.X; X < Rect.Max.X; ++X)
        {
            // Offset assumes tightly packed rows of W texels: with W 256 and 4 bytes per pixel,
            // texel (3, 2) starts at (2 * 256 + 3) * 4 = 2060.
            const uint8* Texel = Bytes.GetData() + (size_t(Y) * W + X) * Bpp;
            float C[4] = {0, 0, 0, 1};
            for (int32 Channel = 0; Channel < 4; ++Channel)
            {
                bool bPresent = false;
                const float V = ConvertComponent(Texel, Format, Channel, bPresent);
                if (bPresent)
                    C[Channel] = V;
            }
            OutPixels.Add(FLinearColor(C[0], C[1], C[2], C[3]));
        }
    }
    return true;
}

// Queues the upload of the whole texture on the immediate list without flushing; true means the
// upload was accepted into the list, not that it has reached the GPU.
bool RHIUpdateTexture(FRHICommandListImmediate& RHICmdList, FRHITexture* Texture, const void* Data,
                      uint64 NumBytes)
{
    if (!Texture || !Texture->GetImpl())
        return false;
    std::string Error;
    if (!RHICmdList.GetState().GetList().UploadTexture(Texture->GetImpl(), Data, size_t(NumBytes),
                                                       std::nullopt, &Error))
    {
        KX_LOG(LogRHI, Error, TEXT("Upload to %s failed: %s"), *Texture->GetName(), *FromStd(Error));
        return false;
    }
    return true;
}
