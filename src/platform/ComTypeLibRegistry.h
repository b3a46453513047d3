#pragma once
// The process's table of type libraries: which module path carries which
// compiled-in library as which resource, and the registration of libraries
// in the registry model (see ComTypeLib.h for the entries). One per process
// (it lives in libqxcom.so); safe to use from any thread.
#include "platform/ComGuid.h"
#include "platform/ComTypeLibDescription.h"

#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace Platform {

class ComTypeLibText;

class ComTypeLibRegistry
{
public:
    static ComTypeLibRegistry& instance();

    // Declares that a module file carries a library as the resource of that
    // index, so that "<moduleFile>/<index>" loads it. The description must
    // outlive the process's use of it (a static of the module).
    void addResource(const std::u16string& moduleFile, int32_t index, const ComTypeLibDescription& description);
    // The library a path names, or null.
    const ComTypeLibDescription* find(const std::u16string& path) const;
    // The library of a text file (ComTypeLibText.h), read now and kept for the
    // process, with the file's full path; null when the file cannot be read
    // or is malformed.
    const ComTypeLibDescription* loadFile(const std::u16string& path, std::u16string& fullPath);
    // Writes the registration entries of a library loaded from a path; on a
    // failure removes what it wrote and returns TYPE_E_REGISTRYACCESS.
    HRESULT registerLibrary(const ComTypeLibDescription& description, const std::u16string& path);
    // Removes the entries of the library with that id and version.
    HRESULT unregisterLibrary(const GUID& libraryId, uint16_t majorVersion, uint16_t minorVersion,
                              uint32_t localeId, SYSKIND systemKind);

private:
    ComTypeLibRegistry() = default;

    const ComTypeLibDescription* findById(const GUID& libraryId, uint16_t majorVersion,
                                          uint16_t minorVersion) const;

    mutable std::mutex m_mutex; // the resources
    std::mutex m_registrationMutex; // one registration change at a time
    std::map<std::u16string, const ComTypeLibDescription*> m_resources;
    std::vector<std::unique_ptr<ComTypeLibText>> m_files; // every distinct text read
};

} // namespace Platform
