/*
 * Turns the receiver's session events into log lines and, for two of them, into work for the run.
 * Each callback enters the listener state first, then logs, then posts if there is work, and
 * answers S_OK without waiting for that work.
 */
#include "ComSampleSessionListener.h"

namespace ComSamplePlugin {

ComSampleSessionListener::ComSampleSessionListener(std::shared_ptr<ComSampleRun> run) : m_run(std::move(run))
{
}

HRESULT ComSampleSessionListener::onConnected()
{
    m_run->state().enterListener();
    m_run->log().write("onConnected");
    ComSampleRun* run = m_run.get();
    m_run->state().post([run] { run->openChannel(); });
    return S_OK;
}

HRESULT ComSampleSessionListener::onDisconnected()
{
    m_run->state().enterListener();
    m_run->log().write("onDisconnected");
    return S_OK;
}

HRESULT ComSampleSessionListener::onVirtualChannelCreated(BSTR id, BSTR type)
{
    m_run->state().enterListener();
    // Converted now, because the posted work runs later, when the caller's BSTR may already be
    // freed.
    const std::string text = ComSampleValues::utf8(id);
    m_run->log().write("onVirtualChannelCreated " + text + " " + ComSampleValues::utf8(type));
    ComSampleRun* run = m_run.get();
    m_run->state().post([run, text] { run->takeSenderChannel(text); });
    return S_OK;
}

HRESULT ComSampleSessionListener::onVirtualChannelDestroyed(BSTR id)
{
    m_run->state().enterListener();
    m_run->log().write("onVirtualChannelDestroyed " + ComSampleValues::utf8(id));
    return S_OK;
}

} // namespace ComSamplePlugin
