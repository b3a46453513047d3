/*
 * Registers the Sender's stream objects with an Ice adapter and builds proxies to the receiver's
 * planes. Each object added is wrapped in a ScriptedDispatch with the shared scripts and log. The
 * journal links both directions: the servants are constructed with it, and the connection it
 * reports carries the proxies.
 */
#include "support/ScriptedStreams.h"

#include "support/ScriptedDispatch.h"

namespace QxTest {

// The class declares journal before m_control, so it exists when the control binds its reference
// to it; keep that order.
ScriptedStreams::ScriptedStreams(const Ice::ObjectAdapterPtr& adapter, const std::string& category,
                                 std::shared_ptr<const SenderScripts> scripts, std::shared_ptr<SenderCallLog> log)
    : m_category(category), m_scripts(std::move(scripts)), m_log(std::move(log)),
      m_control(new ScriptedStreamControl(journal))
{
    add(adapter, ScriptedStreamControl::videoStreamId, new JournaledVideoPlane(journal, "video"));
    add(adapter, ScriptedStreamControl::cursorStreamId, new JournaledCursorPlane(journal, "cursor"));
    add(adapter, ScriptedStreamControl::notificationStreamId, new JournaledNotificationPlane(journal, "notification"));
    add(adapter, "MediaSource" + ScriptedStreamControl::videoStreamId, new ScriptedMediaSource(journal));
}

MediaStream::IMediaPlanePrx ScriptedStreams::videoPlane() const
{
    return MediaStream::IMediaPlanePrx::uncheckedCast(receiverPlane(ScriptedStreamControl::videoStreamId));
}

MediaStream::ICursorMediaPlanePrx ScriptedStreams::cursorPlane() const
{
    return MediaStream::ICursorMediaPlanePrx::uncheckedCast(receiverPlane(ScriptedStreamControl::cursorStreamId));
}

MediaStream::INotificationPlanePrx ScriptedStreams::notificationPlane() const
{
    return MediaStream::INotificationPlanePrx::uncheckedCast(
        receiverPlane(ScriptedStreamControl::notificationStreamId));
}

Ice::ObjectPrx ScriptedStreams::receiverPlane(const std::string& name) const
{
    const Ice::ConnectionPtr connection = journal.mediaConnection();
    if (!connection)
        throw Ice::ConnectionLostException(__FILE__, __LINE__);
    // The category stays empty here, so the receiver's plane is addressed by the stream id alone,
    // such as "vid7", unlike the objects in add.
    Ice::Identity identity;
    identity.name = name;
    // A proxy made from a connection sends its requests back over it, so the receiver needs no
    // endpoint of its own.
    return connection->createProxy(identity);
}

void ScriptedStreams::add(const Ice::ObjectAdapterPtr& adapter, const std::string& name,
                          const Ice::ObjectPtr& servant)
{
    Ice::Identity identity;
    identity.category = m_category;
    identity.name = name;
    adapter->add(new ScriptedDispatch(servant, m_scripts, m_log), identity);
}

} // namespace QxTest
