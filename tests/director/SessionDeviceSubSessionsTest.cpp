// The program's device sub-sessions: the audio answers, and the clipboard's
// probe for the hook library.
#include "DirectorDoubles.h"

#include "director/SessionDeviceSubSessions.h"
#include "session/ClipboardSession.h"

#include <gtest/gtest.h>

#include <QTemporaryDir>

namespace {

TEST(SessionDeviceSubSessionsTest, AudioOutputFollowsTheProbe)
{
    // Made without a probe, the object answers that there is no audio output.
    EXPECT_FALSE(Receiver::SessionDeviceSubSessions().isAudioOutputDeviceAvailable());
    for (bool present : {false, true}) {
        int probes = 0;
        Receiver::SessionDeviceSubSessions devices([&] {
            ++probes;
            return present;
        });
        EXPECT_EQ(present, devices.isAudioOutputDeviceAvailable());
        // One question costs one probe: the constructor adds no call of its own.
        EXPECT_EQ(1, probes);
    }
}

TEST(SessionDeviceSubSessionsTest, NoAudioSubSessionWhenTheSessionGivesNone)
{
    DirectorTest::ScriptedSession session(0);
    Receiver::SessionDeviceSubSessions devices([] { return true; });
    // The probe answers true here, so a missing device cannot be the reason for the null result.
    EXPECT_EQ(nullptr, devices.createAudioSession(session));
}

TEST(SessionDeviceSubSessionsTest, TheClipboardFollowsTheHookLibraryInTheProgramsFolder)
{
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    Receiver::SessionDeviceSubSessions devices;
    Receiver::ClipboardSession::setLibraryFolder(folder.path().toStdString());
    EXPECT_FALSE(devices.isClipboardSupported());
    // The folder is set through the class and not through the devices object. The same object now
    // changes its answer, so it must look again at each question and not keep the first result.
    Receiver::ClipboardSession::setLibraryFolder(QX_CLIPBOARD_HOOK_DIR);
    EXPECT_TRUE(devices.isClipboardSupported());
    // Back to a folder without it, as for the other tests.
    Receiver::ClipboardSession::setLibraryFolder(folder.path().toStdString());
}

} // namespace
