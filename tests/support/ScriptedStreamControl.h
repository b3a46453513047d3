#pragma once
// The scripted Sender's stream control: answers "enctype:H264cpu;" for its
// capabilities and hands out the stream ids "vid7", "cur7" and "not7"; every
// call is journaled.
#include "support/StreamJournal.h"

#include <MediaStream/IStreamControl.h>

namespace QxTest {

class ScriptedStreamControl : public MediaStream::IStreamControl
{
public:
    static const std::string videoStreamId;
    static const std::string cursorStreamId;
    static const std::string notificationStreamId;

    explicit ScriptedStreamControl(StreamJournal& journal);

    void enableGridPipeline(const Ice::Current& current) override;
    std::string createVideoStream(Ice::Int gpu, const Ice::Current& current) override;
    void destroyVideoStream(const std::string& id, const Ice::Current& current) override;
    std::string getCapabilities(const Ice::Current& current) override;
    std::string createCursorStream(const Ice::Current& current) override;
    void destroyCursorStream(const std::string& id, const Ice::Current& current) override;
    std::string createNotificationStream(const Ice::Current& current) override;
    void destroyNotificationStream(const std::string& id, const Ice::Current& current) override;
    std::string getSenderStatus(const Ice::Current& current) override;

protected:
    StreamJournal& m_journal;
};

} // namespace QxTest
