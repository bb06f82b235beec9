#pragma once
#include "CoreMinimal.h"

class IPlugin
{
public:
    virtual ~IPlugin() = default;
    virtual FString GetName() const = 0;
    // Folder holding the plugin's descriptor (and its Source, Shaders, ... folders).
    virtual FString GetBaseDir() const = 0;
    virtual FString GetContentDir() const = 0;
    virtual FString GetDescriptorFileName() const = 0;
};

// Finds plugins by their descriptor files ("<Name>.uplugin") in the project's Plugins folder and in any
// added search folders. Folders are scanned on each lookup, so a changed project directory is honoured.
class IPluginManager
{
public:
    virtual ~IPluginManager() = default;
    static IPluginManager& Get();
    virtual TSharedPtr<IPlugin> FindPlugin(const FString& Name) = 0;
    virtual TArray<TSharedRef<IPlugin>> GetDiscoveredPlugins() = 0;
    virtual void AddPluginSearchPath(const FString& Dir) = 0;
    virtual void ClearPluginSearchPaths() = 0;
};
