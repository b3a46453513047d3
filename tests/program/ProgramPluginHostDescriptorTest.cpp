// The program's plug-in host with no plug-in program or library to start
// builds nothing: no controller, no plug-in listener, and no connection
// descriptor, which is one per user and belongs to a receiver that has
// plug-ins.
#include "director/PluginControllerThread.h"
#include "plugins/ConnectionDescriptor.h"
#include "program/ProgramPluginHost.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <Ice/Ice.h>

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

TEST(ProgramPluginHostDescriptorTest, AFolderWithoutPluginProgramsOrLibrariesStartsNothingAndPublishesNothing)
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
    // The plug-in communicator the program's plug-in thread would give.
    Ice::InitializationData data;
    data.properties = Ice::createProperties();
    Receiver::PluginControllerThread::setCommunicatorProperties(data.properties);
    Ice::CommunicatorHolder communicator(data);
    Receiver::ProgramPluginHost host;
    for (const auto& folder : folders) {
        ASSERT_TRUE(folder.make()) << folder.what;
        const std::shared_ptr<void> running =
            host.startController(nullptr, root.path().toStdString(), 1000, communicator.communicator());
        EXPECT_EQ(nullptr, running) << folder.what;
        EXPECT_FALSE(descriptorExists()) << folder.what;
    }
}

} // namespace
