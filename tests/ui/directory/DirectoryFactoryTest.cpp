// The factory that picks the process's directory of Senders from the command line.
#include "app/StartupOptions.h"
#include "display/WindowsFileDirectory.h"
#include "ui/directory/DirectoryFactory.h"
#include "ui/directory/EsDirectory.h"

#include <gtest/gtest.h>

using Receiver::WindowsFileDirectory;

// Both choices are walked through in one process. The options and the directories are
// process-wide, so each half resets the options and deletes the directory it made, leaving nothing
// for the other half or for later tests.
TEST(DirectoryFactory, FileDirectoryWithTheDirectoryOptionElseTheEnterpriseClient)
{
    Receiver::StartupOptions& options = Receiver::StartupOptions::instance();
    Receiver::DirectoryFactory* factory = Receiver::DirectoryFactory::instance();
    ASSERT_NE(nullptr, factory);
    EXPECT_EQ(factory, Receiver::DirectoryFactory::instance());

    options.reset();
    options.useEnterpriseDirectory = true;
    Receiver::Directory* enterprise = factory->create();
    ASSERT_NE(nullptr, enterprise);
    EXPECT_EQ(Receiver::EsDirectory::instance(), enterprise);
    EXPECT_EQ(enterprise, factory->create()) << "one client per process";
    Receiver::EsDirectory::deleteInstance();
    Receiver::EsDirectory* renewed = Receiver::EsDirectory::instance();
    // The factory has to return the current instance, so a pointer it had kept from the first
    // create() would be stale here.
    EXPECT_EQ(renewed, factory->create()) << "a new client after the old one ended";
    Receiver::EsDirectory::deleteInstance();

    options.reset();
    options.useDirectoryFile = true;
    Receiver::Directory* directory = factory->create();
    // Reset ahead of the ASSERT, which would return from the test on failure and leave
    // useDirectoryFile set for later tests.
    options.reset();
    ASSERT_NE(nullptr, directory);
    EXPECT_EQ(WindowsFileDirectory::instance(), directory);
    EXPECT_NE(nullptr, dynamic_cast<WindowsFileDirectory*>(directory));
    options.useDirectoryFile = true;
    EXPECT_EQ(directory, factory->create()) << "one directory per process";
    options.reset();

    delete directory;
    EXPECT_EQ(nullptr, WindowsFileDirectory::instance());
}
