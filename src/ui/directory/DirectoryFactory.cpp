/*
 * Chooses between two directories by the useDirectoryFile option. The factory and the file
 * directory are each looked up first without a lock and again under a mutex, so threads that
 * arrive together get the same object.
 */
#include "ui/directory/DirectoryFactory.h"

#include "app/StartupOptions.h"
#include "display/WindowsFileDirectory.h"
#include "ui/directory/EsDirectory.h"

#include <atomic>
#include <mutex>

namespace Receiver {

namespace {

std::atomic<DirectoryFactory*> g_factory{nullptr};
std::mutex g_factoryMutex;
std::mutex g_fileDirectoryMutex;

} // namespace

DirectoryFactory::DirectoryFactory() = default;

DirectoryFactory::~DirectoryFactory() = default;

DirectoryFactory* DirectoryFactory::instance()
{
    DirectoryFactory* factory = g_factory.load();
    if (!factory) {
        std::lock_guard<std::mutex> lock(g_factoryMutex);
        factory = g_factory.load();
        if (!factory) {
            factory = new DirectoryFactory();
            g_factory.store(factory);
        }
    }
    return factory;
}

Directory* DirectoryFactory::create()
{
    if (!StartupOptions::instance().useDirectoryFile)
        return EsDirectory::instance();
    WindowsFileDirectory* directory = WindowsFileDirectory::instance();
    if (!directory) {
        // The new object is not stored here, so the second look relies on instance() finding it
        // once its constructor has run.
        std::lock_guard<std::mutex> lock(g_fileDirectoryMutex);
        directory = WindowsFileDirectory::instance();
        if (!directory)
            directory = new WindowsFileDirectory();
    }
    return directory;
}

} // namespace Receiver
