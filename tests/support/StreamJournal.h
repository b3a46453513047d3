#pragma once
// The scripted Sender's record of the calls on its stream objects, each as
// "object.operation[ argument]" in arrival order, and the connection over
// which the receiver connected the video stream's media source (the one on
// which the Sender pushes frames, cursors and notifications back).
#include "support/Journal.h"

#include <Ice/Ice.h>

#include <functional>
#include <mutex>
#include <string>

namespace QxTest {

class StreamJournal : public Journal
{
public:
    // Runs on the dispatch thread after each entry is recorded: a test may
    // hold the call there, as a Sender that is slow to answer does.
    using Hook = std::function<void(const std::string& entry)>;

    void add(const std::string& entry)
    {
        Journal::add(entry);
        Hook hook;
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            hook = m_hook;
        }
        if (hook)
            hook(entry);
    }
    void setHook(Hook hook)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_hook = std::move(hook);
    }
    Ice::ConnectionPtr mediaConnection() const
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_mediaConnection;
    }
    void setMediaConnection(const Ice::ConnectionPtr& connection)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_mediaConnection = connection;
    }

private:
    mutable std::mutex m_mutex;
    Ice::ConnectionPtr m_mediaConnection;
    Hook m_hook;
};

} // namespace QxTest
