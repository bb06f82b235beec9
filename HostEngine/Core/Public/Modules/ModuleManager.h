#pragma once
// Modules by name. A module makes itself known with IMPLEMENT_MODULE; loading it creates its object and
// starts it, unloading shuts it down and deletes it. Names compare without regard to case.
#include "CoreMinimal.h"
#include "Modules/ModuleInterface.h"

class FModuleManager
{
public:
    using FInitializeModuleFunction = IModuleInterface* (*)();

    static FModuleManager& Get();

    // Makes a module known; registering a name again keeps the first initializer. Returns true.
    static bool RegisterModule(const FName& ModuleName, FInitializeModuleFunction Initializer);

    bool ModuleExists(const TCHAR* ModuleName) const;
    bool IsModuleLoaded(const FName& ModuleName) const;
    // Loads (creates and starts) the module if needed; null when no module of that name is known.
    IModuleInterface* LoadModule(const FName& ModuleName);
    // The loaded module, or null; never loads.
    IModuleInterface* GetModule(const FName& ModuleName) const;
    // Shuts the module down and deletes it; false when it was not loaded.
    bool UnloadModule(const FName& ModuleName);
    // Loaded modules, in load order.
    TArray<FName> GetLoadedModuleNames() const;
    // Modules made known so far (loaded or not), by name.
    TArray<FName> GetRegisteredModuleNames() const;
    // Engine exit: shuts every loaded module down, the last loaded first.
    void UnloadModulesAtShutdown();

    template <typename TModuleInterface> static TModuleInterface* LoadModulePtr(const FName& ModuleName)
    {
        return static_cast<TModuleInterface*>(Get().LoadModule(ModuleName));
    }
    template <typename TModuleInterface> static TModuleInterface& LoadModuleChecked(const FName& ModuleName)
    {
        IModuleInterface* Module = Get().LoadModule(ModuleName);
        check(Module);
        return *static_cast<TModuleInterface*>(Module);
    }
    template <typename TModuleInterface> static TModuleInterface* GetModulePtr(const FName& ModuleName)
    {
        return static_cast<TModuleInterface*>(Get().GetModule(ModuleName));
    }
    template <typename TModuleInterface> static TModuleInterface& GetModuleChecked(const FName& ModuleName)
    {
        IModuleInterface* Module = Get().GetModule(ModuleName);
        check(Module);
        return *static_cast<TModuleInterface*>(Module);
    }

private:
    FModuleManager() = default;
};

// In the module's source file: IMPLEMENT_MODULE(FMyModule, MyModule). The module's public header may name
// InitializeModule_<Name> and register it too (RegisterModule keeps the first), which keeps the module in
// programs that link its static library without otherwise referring to its source file.
#define IMPLEMENT_MODULE(ModuleImplClass, ModuleName)                                                        \
    extern "C" IModuleInterface* InitializeModule_##ModuleName()                                             \
    {                                                                                                        \
        return new ModuleImplClass();                                                                        \
    }                                                                                                        \
    static const bool GModuleRegistered_##ModuleName =                                                       \
        FModuleManager::RegisterModule(TEXT(#ModuleName), &InitializeModule_##ModuleName);
