/*
 * Lets a test check which plane operations arrived, and in what order, by reading a journal. A
 * class template supplies start and stop for the Ice interface it derives from, and the video and
 * cursor classes add the operations beyond these; the notification plane adds none, so it is a
 * plain alias. Each entry begins with the plane's name, so several planes can share one journal.
 */
#pragma once
// The Sender's signaling planes of the video, cursor and notification
// streams on the scripted Sender: each call is journaled as
// "<name>.<operation>[ argument]" and otherwise does nothing.
#include "support/StreamJournal.h"

#include <MediaStream/ICursorSignalingPlane.h>
#include <MediaStream/INotificationSignalingPlane.h>
#include <MediaStream/IVideoSignalingPlane.h>

#include <string>
#include <utility>

namespace QxTest {

template <typename Base> class JournaledPlane : public Base
{
public:
    JournaledPlane(StreamJournal& journal, std::string name) : m_journal(journal), m_name(std::move(name)) {}
    void start(const Ice::Current&) override { m_journal.add(m_name + ".start"); }
    void stop(const Ice::Current&) override { m_journal.add(m_name + ".stop"); }

protected:
    // Held by reference, so the journal must outlive the plane.
    StreamJournal& m_journal;
    std::string m_name;
};

class JournaledVideoPlane : public JournaledPlane<MediaStream::IVideoSignalingPlane>
{
public:
    using JournaledPlane::JournaledPlane;
    void pause(const Ice::Current&) override { m_journal.add(m_name + ".pause"); }
    void resume(const Ice::Current&) override { m_journal.add(m_name + ".resume"); }
    void setQuality(Ice::Int quality, const Ice::Current&) override
    {
        // With the name "video" and quality 2 the entry reads "video.setQuality 2".
        m_journal.add(m_name + ".setQuality " + std::to_string(quality));
    }
    // These three add no journal entry, so the journal does not show whether they were called.
    void setFramerate(Ice::Float, const Ice::Current&) override {}
    void setLens(const Ice::Current&) override {}
    std::string getStreamProperties(const Ice::Current&) override { return std::string(); }
};

class JournaledCursorPlane : public JournaledPlane<MediaStream::ICursorSignalingPlane>
{
public:
    using JournaledPlane::JournaledPlane;
    void pause(const Ice::Current&) override { m_journal.add(m_name + ".pause"); }
    void resume(const Ice::Current&) override { m_journal.add(m_name + ".resume"); }
};

using JournaledNotificationPlane = JournaledPlane<MediaStream::INotificationSignalingPlane>;

} // namespace QxTest
