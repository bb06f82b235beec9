// The output section's package import: the file dialog, the install, the option lists rebuilt from the new
// data set's menu groups, and what bad input leaves behind.
#include "SectionTestSupport.h"

#include "EngineUtils.h"
#include "Framework/Application/SlateApplication.h"
#include "HAL/PlatformFileManager.h"

namespace
{
// What the user sees of the instance and what it holds, to compare before and after a failed import.
struct FInstanceSnapshot
{
    FString Print;
    FString UserName;
    int32 OutUVID = 0;
    int32 OutputMode = 0;
    int32 OutputScreen = 0;
    int32 Captures = 0;
    int32 ActiveCaptures = 0;
    bool bLoaded = false;
    FIntPoint Output;

    bool operator==(const FInstanceSnapshot&) const = default;
};

void PrintTo(const FInstanceSnapshot& S, std::ostream* Os)
{
    *Os << ToStd(S.UserName) << " OutUVID " << S.OutUVID << " group " << S.OutputMode << " screen "
        << S.OutputScreen << " captures " << S.ActiveCaptures << "/" << S.Captures << " loaded " << S.bLoaded
        << " output " << S.Output.X << "x" << S.Output.Y << "\n"
        << ToStd(S.Print);
}
} // namespace

class OutputSectionImport : public FSectionPanelTest
{
protected:
    FInstanceSnapshot Snapshot()
    {
        FInstanceSnapshot S;
        S.Print = View->Print();
        const FTalmeroInstanceData* Data = Record();
        S.UserName = Data->UserName;
        S.OutUVID = Data->OutUVID;
        S.OutputMode = Data->CAVEOutputMode;
        S.OutputScreen = Data->CAVEOutputScreen;
        S.Captures = Data->CaveCaptures.Num();
        for (const FTalmeroCapture& Capture : Data->CaveCaptures)
            S.ActiveCaptures += Capture.bIsActive && Capture.RenderTarget && IsValid(Capture.RenderTarget);
        S.bLoaded = Data->bConfigDataLoaded;
        S.Output = Data->ProcessedRenderTarget
                       ? FIntPoint(Data->ProcessedRenderTarget->SizeX, Data->ProcessedRenderTarget->SizeY)
                       : FIntPoint(0, 0);
        return S;
    }

    static TArray<FString> Shown(const TArray<TSharedPtr<FString>>& Options)
    {
        TArray<FString> Out;
        for (const TSharedPtr<FString>& O : Options)
            Out.Add(O ? *O : FString(TEXT("(null)")));
        return Out;
    }
};

TEST_F(OutputSectionImport, InstallsThePackageAndSelectsTheOutputTheLoaderSettled)
{
    Record()->OutUVID = 7;
    const int32 LayoutsBefore = View->GetLayoutCount();
    ImportSmallDataSet("PanelCave");

    // One dialog for one file, as the platform is asked for it.
    const TArray<FFileDialogRequest> Requests = FileDialogs();
    ASSERT_EQ(Requests.Num(), 1);
    EXPECT_EQ(Requests[0].DialogTitle, FString(TEXT("选择折幕数据文件")));
    EXPECT_EQ(Requests[0].FileTypes,
              FString(TEXT("配置文件|*.vrz;*.mzp|VRZ文件|*.vrz|MZP文件|*.mzp|所有文件|*.*")));
    EXPECT_TRUE(Requests[0].DefaultPath.IsEmpty());
    EXPECT_TRUE(Requests[0].DefaultFile.IsEmpty());
    EXPECT_EQ(Requests[0].Flags, 0u);
    EXPECT_EQ(Requests[0].ParentWindowHandle, FSlateApplication::GetMainWindowHandle());

    // The set is installed under its UserName and loaded; the output the loader settled on (the first: 0 is
    // no output) is the one selected in the lists, and the panel was laid out again.
    EXPECT_TRUE(
        FPaths::FileExists(FPaths::Combine(Project.DatasDir(), TEXT("PanelCave"), TEXT("info_data.ini"))));
    EXPECT_EQ(Panel().ImportedConfigName, FString(TEXT("PanelCave")));
    EXPECT_EQ(Record()->OutUVID, 1);
    EXPECT_EQ(Record()->CAVEOutputMode, 0);
    EXPECT_EQ(Record()->CAVEOutputScreen, 0);
    EXPECT_GT(View->GetLayoutCount(), LayoutsBefore);
    EXPECT_EQ(Shown(Panel().OutputModeOptions),
              (TArray<FString>{TEXT("全景"), TEXT("Walls"), TEXT("弧形屏 Curved")}));
    EXPECT_EQ(Shown(Panel().OutputScreenOptions), (TArray<FString>{TEXT("整个房间"), TEXT("全部屏幕")}));
    // The box room's five screens have targets and are active; the curved screen is not needed.
    EXPECT_EQ(Record()->CaveCaptures.Num(), 6);
    EXPECT_EQ(Snapshot().ActiveCaptures, 5);
    EXPECT_NE(Record()->ProcessedRenderTarget, nullptr);

    // A second set whose settings start in its second menu group: the loader settles on that group's first
    // entry, and the lists select it.
    gen::GenOptions Options = SmallDataSet("CurvedOnly");
    Options.Box = false;
    Options.CylinderSegments = 2;
    Options.State = 1;
    ASSERT_EQ(ImportThroughPanel(MakePackage(gen::Generate(Options), TEXT("Curved.mzp"))), FString());
    FlushRenderingCommands();
    EXPECT_EQ(Record()->UserName, FString(TEXT("CurvedOnly")));
    EXPECT_EQ(Record()->OutUVID, 1);
    EXPECT_EQ(Record()->CAVEOutputMode, 1);
    EXPECT_EQ(Record()->CAVEOutputScreen, 0);
    EXPECT_EQ(Shown(Panel().OutputModeOptions), (TArray<FString>{TEXT("全景"), TEXT("弧形屏 Curved")}));
    EXPECT_EQ(Shown(Panel().OutputScreenOptions), (TArray<FString>{TEXT("Curved screen")}));
    EXPECT_EQ(Record()->CaveCaptures.Num(), 2);
    EXPECT_EQ(Snapshot().ActiveCaptures, 2);
    const FString Printed = View->Print();
    EXPECT_TRUE(Printed.Contains(TEXT("combo \"弧形屏 Curved\" {\"全景\" | \"弧形屏 Curved\"}")))
        << ToStd(Printed);
    EXPECT_TRUE(Printed.Contains(TEXT("combo \"Curved screen\" {\"Curved screen\"}"))) << ToStd(Printed);
}

// A new set replaces the old one whole: what the instance held for the earlier set (its scene-capture pool,
// its GPU resources) goes before the new set loads, and the output chosen for the earlier set is not
// carried over, so the new set starts on the output its loader settles on.
TEST_F(OutputSectionImport, ANewSetReleasesTheEarlierOneAndStartsOnItsOwnOutput)
{
    ImportSmallDataSet("PanelCave");
    // The pooled capture path, so that the earlier set has a pool actor in the world.
    Manager().SetCaptureType(ID, 1);
    Manager().RenderFrame(ID);
    FlushRenderingCommands();
    auto PoolActors = [&]()
    {
        TArray<AActor*> Out;
        for (TActorIterator<AActor> It(World); It; ++It)
            if ((*It)->ActorHasTag(FName(TEXT("TalmeroPool"))) && !(*It)->IsActorBeingDestroyed())
                Out.Add(*It);
        return Out;
    };
    const TArray<AActor*> EarlierPool = PoolActors();
    ASSERT_EQ(EarlierPool.Num(), 1);
    const TWeakObjectPtr<AActor> EarlierPoolActor = EarlierPool[0];
    // The user chose the third output of the earlier set; the new set has one of that number too.
    ASSERT_EQ(View->PickOption(TEXT("Output Mode"), TEXT("Walls")), FString());
    ASSERT_EQ(Record()->OutUVID, 3);

    FLogCapture Log;
    ASSERT_EQ(ImportThroughPanel(MakePackage(gen::Generate(SmallDataSet("PanelCaveTwo")), TEXT("Two.vrz"))),
              FString());
    FlushRenderingCommands();

    // The earlier set went first, then the new one loaded.
    const TArray<FString> Messages = Log.Messages();
    const int32 Released = Messages.Find(FString::Printf(TEXT("全部 清理 for %s"), *ID));
    const int32 Loaded = Messages.Find(FString::Printf(TEXT("读取配置 成功 for %s"), *ID));
    EXPECT_NE(Released, INDEX_NONE);
    EXPECT_NE(Loaded, INDEX_NONE);
    EXPECT_LT(Released, Loaded);
    EXPECT_FALSE(EarlierPoolActor.IsValid() && !EarlierPoolActor->IsActorBeingDestroyed())
        << "the earlier set's pool actor is still in the world";

    // The new set starts on the output its loader settled on (its first), not on the earlier choice.
    EXPECT_EQ(Record()->UserName, FString(TEXT("PanelCaveTwo")));
    EXPECT_EQ(Record()->OutUVID, 1);
    EXPECT_EQ(Record()->CAVEOutputMode, 0);
    EXPECT_EQ(Record()->CAVEOutputScreen, 0);
    const FString Printed = View->Print();
    EXPECT_TRUE(Printed.Contains(TEXT("combo \"全景\" {"))) << ToStd(Printed);
    EXPECT_TRUE(Printed.Contains(TEXT("combo \"整个房间\" {"))) << ToStd(Printed);
}

// A package that does not install leaves the instance and the panel as they were and says so; a cancelled
// dialog changes nothing and says nothing.
TEST_F(OutputSectionImport, BadPackagesAndCancelledDialogsChangeNothing)
{
    ImportSmallDataSet("PanelCave");
    const gen::DataSet Good = gen::Generate(SmallDataSet("Intruder"));
    const FString Outside = Project.Scratch(TEXT("Outside"));
    gen::WriteDataSetFolder(Good, std::filesystem::path(Outside.ToUtf8()));

    struct FCase
    {
        const char* Label;
        FString File; // empty: the dialog is cancelled
        // Part of the importer's log line saying why.
        const TCHAR* LoggedReason;
    };
    gen::PackageOptions NoUv;
    NoUv.OmitFiles = {gen::kUvFileName};
    std::vector<gen::ZipEntry> Huge = gen::PackageEntries(Good);
    for (gen::ZipEntry& Entry : Huge)
        if (Entry.Name == std::string("Data/") + gen::kMeshFileName)
            Entry.DeclaredSize = (1u << 30) + 1u;
    gen::GenOptions BadName = SmallDataSet("../Escape");
    const FString NotZip = Project.Scratch(TEXT("Packages")) + TEXT("/NotZip.vrz");
    WriteBytes(NotZip, "this is not a zip archive");
    const FCase Cases[] = {
        {"cancelled dialog", FString(), nullptr},
        {"file that is gone", Project.Scratch(TEXT("Nowhere")) + TEXT("/missing.vrz"),
         TEXT("refused: it is not a file")},
        {"not a zip archive", NotZip, TEXT("refused: it is not a zip archive")},
        {"broken: no UV file", MakePackage(Good, TEXT("NoUv.vrz"), NoUv),
         TEXT("refused: it holds no uv_data.bin")},
        {"hostile: data folder is a link out",
         MakePackage({gen::ZipEntry::Symlink("Data", Outside.ToUtf8())}, TEXT("Link.vrz")),
         TEXT("is a link")},
        {"hostile: name climbs out of Datas", MakePackage(gen::Generate(BadName), TEXT("Climb.vrz")),
         TEXT("cannot name a data set folder")},
        {"too large", MakePackage(Huge, TEXT("Huge.mzp")), TEXT("more than the 1073741824 allowed per file")},
    };

    const FInstanceSnapshot Before = Snapshot();
    for (const FCase& Case : Cases)
    {
        SCOPED_TRACE(Case.Label);
        FMessageDialog::ClearRecordedMessages();
        FLogCapture Log;
        const int32 Layouts = View->GetLayoutCount();
        EXPECT_EQ(ImportThroughPanel(Case.File), FString());
        FlushRenderingCommands();
        EXPECT_EQ(Snapshot(), Before);
        EXPECT_EQ(View->GetLayoutCount(), Layouts);
        EXPECT_EQ(Panel().ImportedConfigName, FString(TEXT("PanelCave")));
        EXPECT_FALSE(Log.HasSubstring(TEXT("UpdateMode for")));
        const TArray<FString> Messages = FMessageDialog::GetRecordedMessages();
        if (Case.File.IsEmpty())
        {
            EXPECT_TRUE(Messages.IsEmpty());
            continue;
        }
        ASSERT_EQ(Messages.Num(), 1);
        EXPECT_TRUE(Messages[0].Contains(TEXT("配置包导入失败"))) << ToStd(Messages[0]);
        EXPECT_TRUE(Messages[0].Contains(Case.File)) << ToStd(Messages[0]);
        if (Case.LoggedReason)
        {
            EXPECT_TRUE(Log.HasSubstring(Case.LoggedReason)) << ToStd(Log.Dump());
        }
    }
    EXPECT_FALSE(FPaths::DirectoryExists(FPaths::Combine(Project.DatasDir(), TEXT("Intruder"))));
}

// A package whose data set does not load (a version outside the accepted range) or loads no screen geometry
// (a mesh file of random bytes, under the installed set's name) is refused before it replaces anything: the
// instance keeps rendering its set and the disk keeps its files, and the user is told why.
TEST_F(OutputSectionImport, ASetThatDoesNotLoadIsRefusedAndTheEarlierSetStays)
{
    ImportSmallDataSet("PanelCave");
    ASSERT_EQ(View->PickOption(TEXT("Output Mode"), TEXT("Walls")), FString());
    FlushRenderingCommands();
    const FInstanceSnapshot Before = Snapshot();
    ASSERT_EQ(Before.OutUVID, 3);
    const std::filesystem::path Installed = std::filesystem::path(Project.DatasDir().ToUtf8()) / "PanelCave";
    auto Files = [&]
    {
        std::string Out;
        for (const char* Name : {gen::kMeshFileName, gen::kUvFileName, gen::kIniFileName})
            Out += ReadFileBytes(Installed / Name);
        return Out;
    };
    const std::string FilesBefore = Files();

    gen::GenOptions Future = SmallDataSet("FutureCave");
    Future.KxVersion = "9.0";
    std::vector<gen::ZipEntry> Random = gen::PackageEntries(gen::Generate(SmallDataSet("PanelCave")));
    for (gen::ZipEntry& Entry : Random)
        if (Entry.Name == std::string("Data/") + gen::kMeshFileName)
        {
            std::uint32_t Seed = 12345;
            for (std::uint8_t& Byte : Entry.Data)
                Byte = static_cast<std::uint8_t>((Seed = Seed * 1103515245u + 12345u) >> 16);
        }
    struct FCase
    {
        const char* Label;
        FString File;
        const TCHAR* Reason;
        const TCHAR* LoaderDialog; // the loader's own message, when it shows one
    };
    const FCase Cases[] = {
        {"a version too high", MakePackage(gen::Generate(Future), TEXT("Future.vrz")),
         TEXT("its data set does not load"), TEXT("版本过高")},
        {"a mesh of random bytes", MakePackage(Random, TEXT("Random.vrz")),
         TEXT("its data set loads no screen geometry"), nullptr},
    };
    for (const FCase& Case : Cases)
    {
        SCOPED_TRACE(Case.Label);
        FMessageDialog::ClearRecordedMessages();
        FLogCapture Log;
        EXPECT_EQ(ImportThroughPanel(Case.File), FString());
        FlushRenderingCommands();
        Manager().ApplyPendingUVResults();

        const TArray<FString> Messages = FMessageDialog::GetRecordedMessages();
        ASSERT_EQ(Messages.Num(), Case.LoaderDialog ? 2 : 1);
        if (Case.LoaderDialog)
        {
            EXPECT_TRUE(Messages[0].Contains(Case.LoaderDialog)) << ToStd(Messages[0]);
        }
        EXPECT_TRUE(Messages.Last().Contains(TEXT("配置包导入失败"))) << ToStd(Messages.Last());
        EXPECT_TRUE(Log.HasSubstring(Case.Reason)) << ToStd(Log.Dump());
        EXPECT_EQ(Snapshot(), Before);
        EXPECT_EQ(Files(), FilesBefore);
        EXPECT_FALSE(std::filesystem::exists(Installed.parent_path() / "FutureCave"));
        for (const FTalmeroCapture& Capture : Record()->CaveCaptures)
            if (Capture.bIsActive)
            {
                EXPECT_TRUE(Capture.bGPUPrecomputed);
            }
    }
}

// Getters read only the record, so a data set deleted from disk, or a component destroyed, under an open
// panel shows what the record holds, or the fallbacks, and crashes nothing.
TEST_F(OutputSectionImport, DataSetRemovedFromDiskWhileThePanelIsOpen)
{
    ImportSmallDataSet("PanelCave");
    const FString Printed = View->Print();
    ASSERT_TRUE(FPlatformFileManager::Get().GetPlatformFile().DeleteDirectoryRecursively(
        *FPaths::Combine(Project.DatasDir(), TEXT("PanelCave"))));

    EXPECT_EQ(View->Print(), Printed);
    View->ForceRefresh();
    EXPECT_EQ(View->Print(), Printed);
    // A fresh load of the missing set fails; the panel's lists empty out and show their prompts.
    Record()->bConfigDataLoaded = false;
    EXPECT_FALSE(Manager().LoadConfigData(ID));
    View->ForceRefresh();
    const FString Unloaded = View->Print();
    EXPECT_TRUE(Unloaded.Contains(TEXT("combo \"选择输出模式\" {}"))) << ToStd(Unloaded);
    EXPECT_TRUE(Unloaded.Contains(TEXT("combo \"选择输出屏幕\" {}"))) << ToStd(Unloaded);
    EXPECT_EQ(View->PressButton(TEXT("Activation"), TEXT("刷新")), FString());
    EXPECT_EQ(View->SetRowValue(TEXT("Render Quality"), TEXT("透视")), FString());
    EXPECT_EQ(Panel().GetSelectedOutUVID(), 1);

    // The component goes while the panel shows it: every getter falls back, nothing is driven.
    Camera->Destroy();
    CollectGarbage(RF_NoFlags, true);
    const FString Gone = View->Print();
    EXPECT_TRUE(Gone.Contains(TEXT("Output Info | \"输出信息\" | \"无效组件\""))) << ToStd(Gone);
    EXPECT_TRUE(Gone.Contains(TEXT("Activation | \"激活工作\" | [ ]  \"?\" {red, Bold 12}"))) << ToStd(Gone);
    EXPECT_NE(View->PressButton(TEXT("CAVE Button")), FString());
    EXPECT_EQ(Panel().OnImportConfigClicked().IsEventHandled(), true);
    EXPECT_TRUE(FileDialogs().Num() == 1) << "only the first import asked";
}
