/*
 * Logs the receiver's session-manager events and posts the taking of a new session, so the
 * callback returns without calling the receiver itself.
 */
#include "ComSampleSessionManagerListener.h"

namespace ComSamplePlugin {

ComSampleSessionManagerListener::ComSampleSessionManagerListener(std::shared_ptr<ComSampleRun> run)
    : m_run(std::move(run))
{
}

HRESULT ComSampleSessionManagerListener::onSessionCreated(BSTR id)
{
    m_run->state().enterListener();
    // The posted work keeps this copy, as the BSTR belongs to the caller.
    const std::string text = ComSampleValues::utf8(id);
    m_run->log().write("onSessionCreated " + text);
    ComSampleRun* run = m_run.get();
    m_run->state().post([run, text] { run->takeSession(text); });
    return S_OK;
}

HRESULT ComSampleSessionManagerListener::onSessionDestroyed(BSTR id)
{
    m_run->state().enterListener();
    m_run->log().write("onSessionDestroyed " + ComSampleValues::utf8(id));
    return S_OK;
}

} // namespace ComSamplePlugin
