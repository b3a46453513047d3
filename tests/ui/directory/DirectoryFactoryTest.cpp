// The factory that picks the process's directory of Senders from the command line.
#include "app/StartupOptions.h"
#include "display/WindowsFileDirectory.h"
#include "ui/directory/DirectoryFactory.h"

#include <gtest/gtest.h>

using Receiver::WindowsFileDirectory;

TEST(DirectoryFactory, FileDirectoryOnlyWithTheDirectoryOption)
{
    Receiver::StartupOptions& options = Receiver::StartupOptions::instance();
    Receiver::DirectoryFactory* factory = Receiver::DirectoryFactory::instance();
    ASSERT_NE(nullptr, factory);
    EXPECT_EQ(factory, Receiver::DirectoryFactory::instance());

    options.reset();
    options.useEnterpriseDirectory = true;
    EXPECT_EQ(nullptr, factory->create()) << "no enterprise directory client in this program";

    options.reset();
    options.useDirectoryFile = true;
    Receiver::Directory* directory = factory->create();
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
