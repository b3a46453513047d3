/*
 * Notes each connect call in the shared stream journal and stores the caller's connection there.
 */
#include "support/ScriptedMediaSource.h"

namespace QxTest {

ScriptedMediaSource::ScriptedMediaSource(StreamJournal& journal) : m_journal(journal)
{
}

void ScriptedMediaSource::connect(const Ice::Current& current)
{
    m_journal.add("media.connect");
    m_journal.setMediaConnection(current.con);
}

} // namespace QxTest
