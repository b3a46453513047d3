#pragma once
// Keeps the plug-in type library registered for its own lifetime. The
// program carries the library (CoQxreceiverPluginsTypeLibrary) as its
// type-library resource 1, which the path "<program file>/1" names; loading
// it registers it for the current user, and the destructor unregisters it.
// A path that names no library raises KvrPlugin::PluginException
// "ComTypeLibLoader: unable to load type library"; nothing is registered then.
#include <cstdint>
#include <string>

struct ITypeLib;

class ComTypelibLoader
{
public:
    // The program's own type-library resource of that index.
    explicit ComTypelibLoader(int32_t resourceIndex);
    // A library by its path.
    explicit ComTypelibLoader(const std::u16string& path);
    virtual ~ComTypelibLoader();

    ComTypelibLoader(const ComTypelibLoader&) = delete;
    ComTypelibLoader& operator=(const ComTypelibLoader&) = delete;

    // The running program's file (the first part of a resource's path).
    static std::u16string programFile();

private:
    void load(const std::u16string& path);

    ITypeLib* m_library = nullptr;
};
