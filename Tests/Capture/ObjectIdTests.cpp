// Stable object IDs: the key text of an actor, the CRC rule computed here on its own from the key text, and
// the lookup table from hit-proxy index to ID, which keeps every object's ID when the hit proxies are made
// again under new indices.
#include "CaptureTestSupport.h"

#include "HitProxies.h"
#include "SceneInterface.h"

#include <map>

namespace
{
FGuid MakeGuid(const TCHAR* Digits)
{
    FGuid Guid;
    EXPECT_TRUE(FGuid::Parse(Digits, Guid));
    return Guid;
}

// Stable ID of every live hit proxy, by the object it stands for.
std::map<std::pair<const UObject*, int32>, uint32> IdsByObject(const TArray<uint32>& Table)
{
    std::map<std::pair<const UObject*, int32>, uint32> Out;
    FHitProxyTable::FReadScope Scope;
    for (auto It = Scope.GetProxies().CreateConstIterator(); It; ++It)
    {
        const HHitProxy* Proxy = *It;
        const int32 Index = It.GetIndex();
        if (Index >= Table.Num())
            continue;
        if (Proxy->IsA(HActor::StaticGetType()))
            Out[{static_cast<const HActor*>(Proxy)->PrimComponent.Get(), -1}] = Table[Index];
        else if (Proxy->IsA(HInstancedStaticMeshInstance::StaticGetType()))
        {
            const auto* Instance = static_cast<const HInstancedStaticMeshInstance*>(Proxy);
            Out[{Instance->Component.Get(), Instance->InstanceIndex}] = Table[Index];
        }
    }
    return Out;
}
} // namespace

class FObjectIdTest : public FCaptureTest
{
};

TEST_F(FObjectIdTest, KeysAreThePackageAndGuidOrThePathAndIdsTheirStringCrc)
{
    ASSERT_TRUE(World->PersistentLevel->GetOutermost()->Rename(TEXT("/Game/Levels/SampleRoom")));
    AActor* WithGuid =
        SpawnBoxActor(World, FVector(500, 0, 0), FVector(50, 50, 50), FLinearColor::Red, TEXT("RedBox"));
    WithGuid->SetActorGuid(MakeGuid(TEXT("0123456789ABCDEF0123456789ABCDEF")));
    AActor* WithoutGuid = SpawnBoxActor(World, FVector(500, 200, 0), FVector(50, 50, 50), FLinearColor::Green,
                                        TEXT("GreenBox"));
    WithoutGuid->SetActorGuid(FGuid());
    UPrimitiveComponent* Box = Cast<UPrimitiveComponent>(WithGuid->GetRootComponent());

    const FString GuidKey = TEXT("/Game/Levels/SampleRoom:0123456789ABCDEF0123456789ABCDEF");
    EXPECT_EQ(CaveGBuffer::MakeStableObjectKey(WithGuid), GuidKey);
    EXPECT_EQ(CaveGBuffer::MakeStableObjectKey(WithoutGuid), WithoutGuid->GetPathName());
    EXPECT_TRUE(CaveGBuffer::MakeStableObjectKey(WithoutGuid).StartsWith(TEXT("/Game/Levels/SampleRoom.")));
    EXPECT_EQ(CaveGBuffer::MakeStableObjectKey(nullptr), FString());

    struct FCase
    {
        const AActor* Actor;
        const UPrimitiveComponent* Component;
        int32 Instance;
        FString Key;
    };
    const FCase Cases[] = {
        {WithGuid, Box, -1, GuidKey},
        {WithGuid, nullptr, -1, GuidKey},
        {WithoutGuid, nullptr, -1, WithoutGuid->GetPathName()},
        {WithGuid, Box, 3, GuidKey + TEXT("|Box|Instance:3")},
        {WithGuid, nullptr, 0, GuidKey + TEXT("|None|Instance:0")},
        // No actor: the component's path.
        {nullptr, Box, -1, Box->GetPathName()},
        {nullptr, Box, 7, Box->GetPathName() + TEXT("|Box|Instance:7")},
    };
    for (const FCase& Case : Cases)
    {
        SCOPED_TRACE(Case.Key.ToUtf8());
        EXPECT_EQ(CaveGBuffer::ComputeStableObjectId(Case.Actor, Case.Component, Case.Instance),
                  ReferenceCrc(Case.Key));
    }
    // Nothing to identify.
    EXPECT_EQ(CaveGBuffer::ComputeStableObjectId(nullptr, nullptr, -1), 0u);
}

TEST_F(FObjectIdTest, TheSameGuidInAnotherLevelPackageAndEachInstanceGetTheirOwnId)
{
    ASSERT_TRUE(World->PersistentLevel->GetOutermost()->Rename(TEXT("/Game/Levels/A")));
    UWorld* Other = UWorld::CreateWorld(EWorldType::Game, true);
    ASSERT_TRUE(Other->PersistentLevel->GetOutermost()->Rename(TEXT("/Game/Levels/B")));
    const FGuid Guid = MakeGuid(TEXT("00000000000000000000000000000ABC"));
    AActor* InA = SpawnBoxActor(World, FVector(100, 0, 0), FVector(10, 10, 10), FLinearColor::Red);
    AActor* InB = SpawnBoxActor(Other, FVector(100, 0, 0), FVector(10, 10, 10), FLinearColor::Red);
    InA->SetActorGuid(Guid);
    InB->SetActorGuid(Guid);
    EXPECT_NE(CaveGBuffer::ComputeStableObjectId(InA, nullptr, -1),
              CaveGBuffer::ComputeStableObjectId(InB, nullptr, -1));

    UInstancedStaticMeshComponent* Pillars =
        SpawnInstancedActor(World, {FVector(0, 0, 0), FVector(0, 100, 0), FVector(0, 200, 0)},
                            FVector(5, 5, 5), FLinearColor::Gray);
    TSet<uint32> Ids;
    for (int32 Instance = 0; Instance < 3; ++Instance)
        Ids.Add(CaveGBuffer::ComputeStableObjectId(Pillars->GetOwner(), Pillars, Instance));
    EXPECT_EQ(Ids.Num(), 3);
    Other->DestroyWorld();
}

TEST_F(FObjectIdTest, TheLookupTableGivesEveryLiveHitProxyItsObjectsIdUnderAnyIndex)
{
    ASSERT_TRUE(World->PersistentLevel->GetOutermost()->Rename(TEXT("/Game/Levels/Table")));
    AActor* Red =
        SpawnBoxActor(World, FVector(300, 0, 0), FVector(20, 20, 20), FLinearColor::Red, TEXT("Red"));
    Red->SetActorGuid(MakeGuid(TEXT("11111111222222223333333344444444")));
    AActor* Plain =
        SpawnBoxActor(World, FVector(300, 100, 0), FVector(20, 20, 20), FLinearColor::Green, TEXT("Plain"));
    Plain->SetActorGuid(FGuid());
    UInstancedStaticMeshComponent* Pillars = SpawnInstancedActor(
        World, {FVector(0, 300, 0), FVector(0, 400, 0)}, FVector(5, 5, 5), FLinearColor::Gray);

    const TSharedRef<TArray<uint32>> Table = CaveGBuffer::BuildStableObjectIdRemapLUT();
    EXPECT_EQ(Table->Num(), FMath::Max(FHitProxyTable::Get().GetMaxIndex(), 1));
    // Slots without a proxy hold 0, among them the reserved slot 0.
    EXPECT_EQ((*Table)[0], 0u);
    std::map<std::pair<const UObject*, int32>, uint32> Ids = IdsByObject(*Table);
    const std::pair<const UObject*, int32> RedKey{Red->GetRootComponent(), -1},
        PlainKey{Plain->GetRootComponent(), -1}, Pillar0{Pillars, 0}, Pillar1{Pillars, 1};
    EXPECT_EQ(Ids[RedKey], ReferenceCrc(TEXT("/Game/Levels/Table:11111111222222223333333344444444")));
    EXPECT_EQ(Ids[PlainKey], ReferenceCrc(Plain->GetPathName()));
    // Actors made in a world have a GUID of their own.
    const FString PillarsKey =
        TEXT("/Game/Levels/Table:") + Pillars->GetOwner()->GetActorGuid().ToString(EGuidFormats::Digits);
    ASSERT_TRUE(Pillars->GetOwner()->GetActorGuid().IsValid());
    EXPECT_EQ(Ids[Pillar0], ReferenceCrc(PillarsKey + TEXT("|Pillars|Instance:0")));
    EXPECT_EQ(Ids[Pillar1], ReferenceCrc(PillarsKey + TEXT("|Pillars|Instance:1")));

    // The hit proxies made again under other indices: the same IDs.
    World->GetScene()->RecreateHitProxies();
    const TSharedRef<TArray<uint32>> Again = CaveGBuffer::BuildStableObjectIdRemapLUT();
    std::map<std::pair<const UObject*, int32>, uint32> IdsAgain = IdsByObject(*Again);
    for (const auto& Key : {RedKey, PlainKey, Pillar0, Pillar1})
        EXPECT_EQ(IdsAgain[Key], Ids[Key]);

    // A proxy whose actor is gone leaves its entry 0.
    Red->Destroy();
    const TSharedRef<TArray<uint32>> AfterDestroy = CaveGBuffer::BuildStableObjectIdRemapLUT();
    for (const uint32 Id : *AfterDestroy)
        EXPECT_NE(Id, Ids[RedKey]);
}

// The object-ID channel after real captures of a room of boxes: every pixel holds the ID the rule gives the
// object the reference sees there (0 for the sky), and each object keeps its ID from frame to frame, when the
// hit proxies are made again under new indices, and when the captures are rebuilt.
TEST_F(FObjectIdTest, EveryPixelOfTheChannelHoldsTheIdOfItsObjectAndKeepsItAcrossRebuilds)
{
    ASSERT_TRUE(World->PersistentLevel->GetOutermost()->Rename(TEXT("/Game/Levels/Room")));
    MakeCaptures({{1, 80, 60}, {2, 64, 64}});
    FTestRoom Room = SpawnTestRoom(World, Component->GetComponentLocation());
    // One box without a GUID: its ID comes from its path.
    Room.Boxes[1]->SetActorGuid(FGuid());
    Record()->PreviewChannelIndex = 3; // ObjectID

    const int32 Slot = int32(ECaveGBufferChannel::ObjectID);
    // Reads both captures' channel, checks it against the reference of the world as it is, and returns the
    // IDs of all pixels.
    const auto CheckIds = [&](const char* When)
    {
        SCOPED_TRACE(When);
        const FSceneReference Scene = FSceneReference::FromWorld(World);
        TArray<TArray<uint32>> All;
        for (int32 Index = 0; Index < 2; ++Index)
        {
            const FCaveGBufferConfig::FSlot& Channel = CaptureAt(Index).GBufferConfig.Slots[Slot];
            EXPECT_TRUE(Channel.bWritten);
            const TArray<FLinearColor> Pixels = ReadRenderTargetPixels(Channel.RenderTarget);
            const FSceneReferenceView View = ReferenceView(Index);
            const int32 W = View.ViewRect.Width(), H = View.ViewRect.Height();
            TArray<uint32>& Ids = All.Emplace_GetRef();
            EXPECT_EQ(Pixels.Num(), W * H);
            if (Pixels.Num() != W * H)
                continue;
            TSet<uint32> Seen;
            int32 Wrong = 0, Compared = 0;
            for (int32 P = 0; P < Pixels.Num(); ++P)
            {
                const uint32 Got = DecodeObjectId(Pixels[P]);
                Ids.Add(Got);
                const FSceneReferencePixel R = Scene.TracePixel(View, P % W, P / W);
                if (R.bNearEdge)
                    continue;
                ++Compared;
                const uint32 Want =
                    R.Hit.bHitBox ? ReferenceObjectId(R.Hit.Actor, R.Hit.Component, R.Hit.InstanceIndex) : 0u;
                Seen.Add(Want);
                if (Got != Want && ++Wrong <= 5)
                    ADD_FAILURE() << "capture " << Index << " pixel (" << P % W << ", " << P / W << "): got "
                                  << std::hex << Got << ", want " << Want;
            }
            EXPECT_EQ(Wrong, 0) << "capture " << Index;
            EXPECT_GT(Compared, Pixels.Num() / 2);
            // Sky, boxes and pillars in view.
            EXPECT_GE(Seen.Num(), 4) << "capture " << Index;
        }
        return All;
    };

    RenderViews();
    const TArray<TArray<uint32>> First = CheckIds("first frame");
    RenderViews();
    EXPECT_EQ(CheckIds("second frame"), First);

    // New hit-proxy indices: the views draw other colours, the channel the same IDs.
    const TArray<FLinearColor> ColoursBefore = ReadRenderTargetPixels(CaptureAt(0).RenderTarget);
    World->GetScene()->RecreateHitProxies();
    RenderViews();
    const TArray<FLinearColor> ColoursAfter = ReadRenderTargetPixels(CaptureAt(0).RenderTarget);
    ASSERT_EQ(ColoursBefore.Num(), ColoursAfter.Num());
    int32 Moved = 0;
    for (int32 P = 0; P < ColoursBefore.Num(); ++P)
        Moved += ColoursBefore[P] != ColoursAfter[P] ? 1 : 0;
    EXPECT_GT(Moved, 0) << "the hit proxies kept their indices; the test proves nothing";
    EXPECT_EQ(CheckIds("hit proxies made again"), First);

    // The captures rebuilt (new targets, extensions and view states).
    Manager().CreateCaveComponents(ID);
    RenderViews();
    EXPECT_EQ(CheckIds("captures rebuilt"), First);

    // A box in view destroyed between frames: its pixels show what was behind it, with that object's ID.
    AActor* Doomed = nullptr;
    for (AActor* Box : Room.Boxes)
        if (!Doomed && First[0].Contains(ReferenceObjectId(Box, nullptr, -1)))
            Doomed = Box;
    ASSERT_NE(Doomed, nullptr);
    const uint32 Gone = ReferenceObjectId(Doomed, nullptr, -1);
    Doomed->Destroy();
    RenderViews();
    for (const TArray<uint32>& Ids : CheckIds("a box destroyed"))
        EXPECT_FALSE(Ids.Contains(Gone));
}

// The remap writes IDs only from one texture into another: a call it cannot carry out leaves both alone.
TEST_F(FObjectIdTest, TheRemapRefusesCallsItCannotCarryOut)
{
    MakeCaptures({{1, 40, 30}});
    SpawnTestRoom(World, Component->GetComponentLocation());
    Record()->PreviewChannelIndex = 3; // ObjectID: the capture holds hit-proxy colours, the slot their IDs
    RenderViews();
    UTextureRenderTarget2D* HitProxies = CaptureAt(0).RenderTarget;
    UTextureRenderTarget2D* Ids =
        CaptureAt(0).GBufferConfig.Slots[int32(ECaveGBufferChannel::ObjectID)].RenderTarget;
    ASSERT_NE(Ids, nullptr);
    const TArray<FLinearColor> WantIds = ReadRenderTargetPixels(Ids);
    const TArray<FLinearColor> Colours = ReadRenderTargetPixels(HitProxies);
    TSharedPtr<FGBufferRawCaptureExtension> Extension = Record()->GBufferExtensions[0];
    ASSERT_TRUE(Extension.IsValid());
    const TSharedRef<TArray<uint32>> Table = CaveGBuffer::BuildStableObjectIdRemapLUT();
    const TSharedRef<TArray<uint32>> NoTable = MakeShared<TArray<uint32>>();
    UTextureRenderTarget2D* NoResource = NewObject<UTextureRenderTarget2D>();
    NoResource->InitCustomFormat(40, 30, PF_FloatRGBA, false);

    const FLinearColor Mark(0.25f, 0.5f, 0.75f, 1.0f);
    struct FCase
    {
        const char* Name;
        UTextureRenderTarget2D* Source;
        UTextureRenderTarget2D* Target;
        TSharedRef<TArray<uint32>> Table;
        bool bWrites;
    };
    const FCase Cases[] = {
        {"source and target the same texture", Ids, Ids, Table, false},
        {"no source", nullptr, Ids, Table, false},
        {"no target", HitProxies, nullptr, Table, false},
        {"an empty table", HitProxies, Ids, NoTable, false},
        {"a source without resource", NoResource, Ids, Table, false},
        {"a target without resource", HitProxies, NoResource, Table, false},
        {"a usable call", HitProxies, Ids, Table, true},
    };
    for (const FCase& Case : Cases)
    {
        SCOPED_TRACE(Case.Name);
        FillTarget(Ids, Mark);
        const FLogCapture Log;
        Extension->RemapHitProxyToObjectID(Case.Source, Case.Target, Case.Table);
        FlushRenderingCommands();
        // Refused before any GPU work: nothing reaches the device to fail there.
        for (const FLogLine& Line : Log.Lines())
            EXPECT_GT(Line.Verbosity, ELogVerbosity::Error) << ToStd(Line.Message);
        const TArray<FLinearColor> Got = ReadRenderTargetPixels(Ids);
        ASSERT_EQ(Got.Num(), WantIds.Num());
        int32 Wrong = 0;
        for (int32 P = 0; P < Got.Num(); ++P)
            Wrong += (Case.bWrites ? Got[P] != WantIds[P] : Got[P] != Mark) ? 1 : 0;
        EXPECT_EQ(Wrong, 0);
        EXPECT_EQ(ReadRenderTargetPixels(HitProxies), Colours);
    }
}
