// The program's device sub-sessions: the audio answers.
#include "DirectorDoubles.h"

#include "director/SessionDeviceSubSessions.h"

#include <gtest/gtest.h>

namespace {

TEST(SessionDeviceSubSessionsTest, AudioOutputFollowsTheProbe)
{
    EXPECT_FALSE(Receiver::SessionDeviceSubSessions().isAudioOutputDeviceAvailable());
    for (bool present : {false, true}) {
        int probes = 0;
        Receiver::SessionDeviceSubSessions devices([&] {
            ++probes;
            return present;
        });
        EXPECT_EQ(present, devices.isAudioOutputDeviceAvailable());
        EXPECT_EQ(1, probes);
    }
}

TEST(SessionDeviceSubSessionsTest, NoAudioSubSessionWhenTheSessionGivesNone)
{
    DirectorTest::ScriptedSession session(0);
    Receiver::SessionDeviceSubSessions devices([] { return true; });
    EXPECT_EQ(nullptr, devices.createAudioSession(session));
}

} // namespace
