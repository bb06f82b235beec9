/*
 * Discovers plugins by rescanning the disk on every request, with nothing cached. Roots are
 * scanned in this order: the paths added at run time, the project plugin folder, then
 * colon-separated folders from an environment variable. Each .uplugin file in a subfolder of a
 * root yields a plugin named after the file and based at that subfolder. A name already found is
 * skipped, so earlier roots win.
 */
#include "Interfaces/IPluginManager.h"
#include "HAL/PlatformFileManager.h"
#include "Misc/Paths.h"
#include <cstdlib>
#include <mutex>

namespace
{
class FPlugin : public IPlugin
{
public:
    FPlugin(const FString& InName, const FString& InBase) : Name(InName), Base(InBase) {}
    FString GetName() const override { return Name; }
    FString GetBaseDir() const override { return Base; }
    FString GetContentDir() const override { return Base + TEXT("/Content"); }
    FString GetDescriptorFileName() const override { return Base + TEXT("/") + Name + TEXT(".uplugin"); }

private:
    FString Name;
    FString Base;
};

class FPluginManager : public IPluginManager
{
public:
    TSharedPtr<IPlugin> FindPlugin(const FString& Name) override
    {
        // Names are compared ignoring case here, but discovery dedupes case-sensitively, so when
        // both Foo and foo are found, the earlier one is returned.
        for (const auto& P : GetDiscoveredPlugins())
            if (P->GetName().Equals(Name, ESearchCase::IgnoreCase))
                return P.ToSharedPtr();
        return nullptr;
    }
    TArray<TSharedRef<IPlugin>> GetDiscoveredPlugins() override
    {
        TArray<FString> Roots;
        {
            std::lock_guard<std::mutex> L(Mutex);
            // Copies the roots under the lock so that the slow disk scan runs without holding it.
            Roots = SearchPaths;
        }
        // Appended only to the copy on each call, so ClearPluginSearchPaths never removes the
        // project folder.
        Roots.Add(FPaths::ProjectPluginsDir());
        if (const char* Env = std::getenv("KALVEX_PLUGIN_DIRS"))
        {
            TArray<FString> Extra;
            // Empty pieces are dropped, so "a::b" gives two roots.
            FString(Env).ParseIntoArray(Extra, TEXT(":"), true);
            Roots.Append(Extra);
        }
        TArray<TSharedRef<IPlugin>> Found;
        IPlatformFile& PF = FPlatformFileManager::Get().GetPlatformFile();
        for (FString Root : Roots)
        {
            FPaths::NormalizeDirectoryName(Root);
            PF.IterateDirectory(
                *Root,
                [&](const TCHAR* Path, bool bIsDir)
                {
                    // Files directly in a root are skipped; only folders are searched for
                    // descriptors.
                    if (!bIsDir)
                        return true;
                    // A plugin folder holds "<FolderName>.uplugin" or any single descriptor.
                    PF.IterateDirectory(
                        Path,
                        [&](const TCHAR* Inner, bool bInnerDir)
                        {
                            const FString File(Inner);
                            if (!bInnerDir &&
                                FPaths::GetExtension(File).Equals(TEXT("uplugin"), ESearchCase::IgnoreCase))
                            {
                                // For <Root>/Foo/Foo.uplugin, the name is Foo and the base
                                // directory is <Root>/Foo.
                                const FString Name = FPaths::GetBaseFilename(File);
                                if (!Found.ContainsByPredicate([&](const TSharedRef<IPlugin>& P)
                                                               { return P->GetName() == Name; }))
                                    Found.Add(MakeShared<FPlugin>(Name, FString(Path)));
                            }
                            return true;
                        });
                    return true;
                });
        }
        return Found;
    }
    void AddPluginSearchPath(const FString& Dir) override
    {
        std::lock_guard<std::mutex> L(Mutex);
        // A root added twice is stored once. A root that overlaps the project or environment roots
        // is scanned twice, but the name check yields no duplicate plugins.
        SearchPaths.AddUnique(Dir);
    }
    void ClearPluginSearchPaths() override
    {
        std::lock_guard<std::mutex> L(Mutex);
        SearchPaths.Empty();
    }

private:
    std::mutex Mutex;
    TArray<FString> SearchPaths;
};
} // namespace

IPluginManager& IPluginManager::Get()
{
    // Built on the first call; C++ makes the initialisation of this local static thread-safe.
    static FPluginManager Manager;
    return Manager;
}
