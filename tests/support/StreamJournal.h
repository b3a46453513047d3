#pragma once
// The scripted Sender's record of the calls on its stream objects, each as
// "object.operation[ argument]" in arrival order, and the connection over
// which the receiver connected the video stream's media source (the one on
// which the Sender pushes frames, cursors and notifications back).
#include "support/Journal.h"

#include <Ice/Ice.h>

#include <mutex>

namespace QxTest {

class StreamJournal : public Journal
{
public:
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
};

} // namespace QxTest
