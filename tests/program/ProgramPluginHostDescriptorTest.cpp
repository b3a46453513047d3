// The program's plug-in host with no plug-in program or library to start has
// nothing to start, so the plug-in thread builds no communicator, controller
// or connection descriptor (one per user, for a receiver that has plug-ins).
#include "plugins/ConnectionDescriptor.h"
#include "program/ProgramPluginHost.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <functional>
#include <string>

namespace {

bool descriptorExists()
{
    const int fd = shm_open(KvrPlugin::ConnectionDescriptor::objectName().c_str(), O_RDONLY, 0);
    if (fd < 0)
        return false;
    ::close(fd);
    return true;
}

TEST(ProgramPluginHostDescriptorTest, AFolderWithoutPluginProgramsOrLibrariesHasNothingToStartAndPublishesNothing)
{
    if (descriptorExists())
        GTEST_SKIP() << "another receiver of this user has published its connection descriptor";
    QTemporaryDir root;
    ASSERT_TRUE(root.isValid());
    const QDir dir(root.path());
    const auto owner = QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner;
    const struct
    {
        const char* what;
        std::function<bool()> make;
    } folders[] = {
        {"no ice folder", [] { return true; }},
        {"an empty ice folder",
         [&] { return dir.mkpath("ice") && QFile::setPermissions(dir.filePath("ice"), owner); }},
        {"a plug-in folder with a file that is no program",
         [&] {
             QFile text(dir.filePath("ice/sample/readme.txt"));
             return dir.mkpath("ice/sample") && QFile::setPermissions(dir.filePath("ice/sample"), owner) &&
                    text.open(QIODevice::WriteOnly) && text.write("text") == 4;
         }},
        {"a component folder with a file that is no library",
         [&] {
             QFile text(dir.filePath("com/sample/readme.txt"));
             return dir.mkpath("com/sample") && QFile::setPermissions(dir.filePath("com"), owner) &&
                    QFile::setPermissions(dir.filePath("com/sample"), owner) &&
                    text.open(QIODevice::WriteOnly) && text.write("text") == 4;
         }},
    };
    Receiver::ProgramPluginHost host;
    for (const auto& folder : folders) {
        ASSERT_TRUE(folder.make()) << folder.what;
        EXPECT_FALSE(host.hasPlugins(root.path().toStdString())) << folder.what;
        EXPECT_FALSE(descriptorExists()) << folder.what;
    }
    // A program in a plug-in folder of its own is something to start.
    QFile program(dir.filePath("ice/sample/plugin"));
    ASSERT_TRUE(program.open(QIODevice::WriteOnly));
    program.close();
    ASSERT_TRUE(QFile::setPermissions(dir.filePath("ice"), owner) && program.setPermissions(owner));
    EXPECT_TRUE(host.hasPlugins(root.path().toStdString()));
}

} // namespace
