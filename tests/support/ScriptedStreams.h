#pragma once
// The scripted Sender's media streams: the stream control and, under the
// control's name as category, each stream's objects (the video, cursor and
// notification signaling planes under the stream ids, and the video
// stream's media source "MediaSource" + id). Calls are journaled, and each
// object stands behind the Sender's log and scripts like its other objects
// (scripted by its name); once the receiver has connected the media source,
// the receiver's planes are reached over that connection.
#include "support/JournaledSignalingPlanes.h"
#include "support/ScriptedMediaSource.h"
#include "support/ScriptedStreamControl.h"
#include "support/SenderCallLog.h"
#include "support/SenderScripts.h"
#include "support/StreamJournal.h"

#include <MediaStream/ICursorMediaPlane.h>
#include <MediaStream/IMediaPlane.h>
#include <MediaStream/INotificationPlane.h>

#include <memory>
#include <string>

namespace QxTest {

class ScriptedStreams
{
public:
    // Adds the per-stream objects to the adapter under the category; the
    // control itself is served by the owner (see control()).
    ScriptedStreams(const Ice::ObjectAdapterPtr& adapter, const std::string& category,
                    std::shared_ptr<const SenderScripts> scripts, std::shared_ptr<SenderCallLog> log);

    const Ice::ObjectPtr& control() const { return m_control; }

    // The receiver's planes as the Sender reaches them over the media
    // source's connection; Ice::ConnectionLostException before it connected.
    MediaStream::IMediaPlanePrx videoPlane() const;
    MediaStream::ICursorMediaPlanePrx cursorPlane() const;
    MediaStream::INotificationPlanePrx notificationPlane() const;

    StreamJournal journal;

private:
    Ice::ObjectPrx receiverPlane(const std::string& name) const;
    void add(const Ice::ObjectAdapterPtr& adapter, const std::string& name, const Ice::ObjectPtr& servant);

    std::string m_category;
    std::shared_ptr<const SenderScripts> m_scripts;
    std::shared_ptr<SenderCallLog> m_log;
    Ice::ObjectPtr m_control;
};

} // namespace QxTest
