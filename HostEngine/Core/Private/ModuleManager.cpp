/*
 * Keeps a name-keyed registry of modules whose initializers register during static initialisation.
 * A module is created lazily on its first LoadModule, followed by StartupModule and then
 * PostLoadCallback. Each load stamps an increasing order number, and shutdown unloads modules in
 * reverse of that order. All access goes through one recursive lock. A module's startup therefore
 * can load or query other modules on the same thread, and unloading calls the module's callbacks
 * only after releasing the lock.
 */
#include "Modules/ModuleManager.h"
#include <memory>
#include <mutex>

namespace
{
struct FModuleRecord
{
    FModuleManager::FInitializeModuleFunction Initializer = nullptr;
    std::unique_ptr<IModuleInterface> Module;
    uint64 LoadOrder = 0;
};

// Registrations run during static initialisation, so the table is reached through a function.
struct FModuleTable
{
    // Recursive because LoadModule holds it while a module's initializer and startup run, and
    // these may call back into the manager.
    mutable std::recursive_mutex Mutex;
    TMap<FName, FModuleRecord> Modules;
    uint64 NextLoadOrder = 1;
};

FModuleTable& Table()
{
    static FModuleTable Instance;
    return Instance;
}
} // namespace

FModuleManager& FModuleManager::Get()
{
    static FModuleManager Instance;
    return Instance;
}

bool FModuleManager::RegisterModule(const FName& ModuleName, FInitializeModuleFunction Initializer)
{
    FModuleTable& T = Table();
    std::lock_guard<std::recursive_mutex> Lock(T.Mutex);
    // The first initializer for a name is kept and later duplicates are ignored.
    FModuleRecord& Record = T.Modules.FindOrAdd(ModuleName);
    if (!Record.Initializer)
        Record.Initializer = Initializer;
    return true;
}

bool FModuleManager::ModuleExists(const TCHAR* ModuleName) const
{
    FModuleTable& T = Table();
    std::lock_guard<std::recursive_mutex> Lock(T.Mutex);
    const FModuleRecord* Record = T.Modules.Find(FName(ModuleName));
    // A registration with a null initializer does not count.
    return Record && Record->Initializer;
}

bool FModuleManager::IsModuleLoaded(const FName& ModuleName) const
{
    return GetModule(ModuleName) != nullptr;
}

IModuleInterface* FModuleManager::LoadModule(const FName& ModuleName)
{
    FModuleTable& T = Table();
    std::lock_guard<std::recursive_mutex> Lock(T.Mutex);
    FModuleRecord* Record = T.Modules.Find(ModuleName);
    if (!Record || !Record->Initializer)
        return nullptr;
    if (!Record->Module)
    {
        Record->Module.reset(Record->Initializer());
        // The order is stamped even when the initializer returns null; such a module stays
        // unloaded and is retried with a new number.
        Record->LoadOrder = T.NextLoadOrder++;
        if (Record->Module)
        {
            Record->Module->StartupModule();
            Record->Module->PostLoadCallback();
        }
    }
    return Record->Module.get();
}

IModuleInterface* FModuleManager::GetModule(const FName& ModuleName) const
{
    FModuleTable& T = Table();
    std::lock_guard<std::recursive_mutex> Lock(T.Mutex);
    const FModuleRecord* Record = T.Modules.Find(ModuleName);
    return Record ? Record->Module.get() : nullptr;
}

bool FModuleManager::UnloadModule(const FName& ModuleName)
{
    FModuleTable& T = Table();
    std::unique_ptr<IModuleInterface> Module;
    {
        std::lock_guard<std::recursive_mutex> Lock(T.Mutex);
        FModuleRecord* Record = T.Modules.Find(ModuleName);
        if (!Record || !Record->Module)
            return false;
        // Detaching under the lock lets the callbacks below load or unload other modules; the
        // module object is destroyed when it leaves scope after ShutdownModule.
        Module = std::move(Record->Module);
    }
    Module->PreUnloadCallback();
    Module->ShutdownModule();
    return true;
}

TArray<FName> FModuleManager::GetLoadedModuleNames() const
{
    FModuleTable& T = Table();
    std::lock_guard<std::recursive_mutex> Lock(T.Mutex);
    TArray<TPair<uint64, FName>> Loaded;
    for (const auto& Entry : T.Modules)
        if (Entry.Value.Module)
            Loaded.Add(TPair<uint64, FName>(Entry.Value.LoadOrder, Entry.Key));
    // Oldest load first.
    Loaded.Sort([](const TPair<uint64, FName>& A, const TPair<uint64, FName>& B) { return A.Key < B.Key; });
    TArray<FName> Names;
    for (const auto& Entry : Loaded)
        Names.Add(Entry.Value);
    return Names;
}

TArray<FName> FModuleManager::GetRegisteredModuleNames() const
{
    FModuleTable& T = Table();
    std::lock_guard<std::recursive_mutex> Lock(T.Mutex);
    TArray<FName> Names;
    for (const auto& Entry : T.Modules)
        if (Entry.Value.Initializer)
            Names.Add(Entry.Key);
    return Names;
}

void FModuleManager::UnloadModulesAtShutdown()
{
    // A module's shutdown may unload others: take the list again after each one.
    for (;;)
    {
        const TArray<FName> Loaded = GetLoadedModuleNames();
        if (Loaded.IsEmpty())
            return;
        // The most recently loaded module goes first, giving reverse load order.
        UnloadModule(Loaded.Last());
    }
}
