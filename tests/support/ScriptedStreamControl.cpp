/*
 * Answers stream control requests with fixed values and writes the enable, create and destroy
 * calls to a shared journal as text. Creating a stream returns the same id each time and
 * destroying one only journals the id it was given, so no stream state is kept here. The journal
 * is held by reference and must outlive this object.
 */
#include "support/ScriptedStreamControl.h"

namespace QxTest {

// ScriptedStreams names its planes with these same constants, so the id returned to the receiver
// always matches a served object.
const std::string ScriptedStreamControl::videoStreamId = "vid7";
const std::string ScriptedStreamControl::cursorStreamId = "cur7";
const std::string ScriptedStreamControl::notificationStreamId = "not7";

ScriptedStreamControl::ScriptedStreamControl(StreamJournal& journal) : m_journal(journal)
{
}

void ScriptedStreamControl::enableGridPipeline(const Ice::Current&)
{
    m_journal.add("ctl.enableGridPipeline");
}

std::string ScriptedStreamControl::createVideoStream(Ice::Int gpu, const Ice::Current&)
{
    // The argument is part of the entry: gpu 0 gives "ctl.createVideoStream 0".
    m_journal.add("ctl.createVideoStream " + std::to_string(gpu));
    return videoStreamId;
}

void ScriptedStreamControl::destroyVideoStream(const std::string& id, const Ice::Current&)
{
    m_journal.add("ctl.destroyVideoStream " + id);
}

std::string ScriptedStreamControl::getCapabilities(const Ice::Current&)
{
    return "enctype:H264cpu;";
}

std::string ScriptedStreamControl::createCursorStream(const Ice::Current&)
{
    m_journal.add("ctl.createCursorStream");
    return cursorStreamId;
}

void ScriptedStreamControl::destroyCursorStream(const std::string& id, const Ice::Current&)
{
    m_journal.add("ctl.destroyCursorStream " + id);
}

std::string ScriptedStreamControl::createNotificationStream(const Ice::Current&)
{
    m_journal.add("ctl.createNotificationStream");
    return notificationStreamId;
}

void ScriptedStreamControl::destroyNotificationStream(const std::string& id, const Ice::Current&)
{
    m_journal.add("ctl.destroyNotificationStream " + id);
}

std::string ScriptedStreamControl::getSenderStatus(const Ice::Current&)
{
    return std::string();
}

} // namespace QxTest
